// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/cregistrydialog.h"

#include <vector>

#include "platform/files/escapecontrols.h"
#include "platform/toolkit/dataexchange.h"
#include "platform/toolkit/toolkit.h"
#include "resourceids.h"
#include "shell/contextmenukeys.h"
#include "shell/desktopbridge.h"
#include "shell/filekeystore.h"
#include "shell/markerfile.h"
#include "texts.h"

cregistrydialog::cregistrydialog(CDialog& picker, pickresults& picked, std::string programdirectory,
                                 shellplatform machine, keystore* store)
    : CDialog(res::registrydialog),
      picker_(picker),
      picked_(picked),
      programdirectory_(std::move(programdirectory)),
      machine_(machine),
      store_(store) {}

void cregistrydialog::dodataexchange(cdataexchange& dx) { ddxtext(dx, res::programpathedit, programpath); }

const messagemap& cregistrydialog::getmessagemap() const {
  static const messagemap map = {
      on_event(messagekind::show, &cregistrydialog::onshow),
      on_command(res::programpathbutton, &cregistrydialog::onchooseprogram),
      on_command(res::idok, &cregistrydialog::onregister),
  };
  return map;
}

void cregistrydialog::onshow() {
  if (defaultpathset == 1) return;
  defaultpathset = 1;
  updatedata(true);
  programpath = programdirectory_ + "/norvessa";
  updatedata(false);
}

void cregistrydialog::onchooseprogram() {
  picked_.pickedpath.clear();
  picked_.pickedlabel.clear();
  picker_.domodal();
  if (picked_.pickedpath.empty()) return;
  updatedata(true);
  programpath = picked_.pickedpath + "norvessa";
  updatedata(false);
}

void cregistrydialog::onregister() {
  // The path is read before the marker file is opened, so that a path the file managers'
  // entries cannot hold is refused before anything at all is written.
  updatedata(true);
  if (!bridgecancarry(programpath)) {
    platform::activetoolkit().messagebox(res::programpathrefused, platform::messageicon::warning);
    return;
  }

  std::string commandline = buildcommandline(programpath);
  bool marker = writemarkerfile(machine_.config, commandline);
  updatedata(false);
  if (marker) {
    if (auto back = readmarkerfile(machine_.config)) commandline = *back;
    marker = writemarkerfile(machine_.config, "");
  }

  std::vector<std::string> failed;
  if (!marker) failed.push_back(markerfilepath(machine_.config));

  // Keys that cannot be written are passed over, as the registry's are.
  if (store_ != nullptr) {
    writecontextmenukeys(*store_, commandline);
  } else {
    filekeystore machine(machine_.config, filekeystore::classesrootdirectory(machine_.config));
    writecontextmenukeys(machine, commandline);
  }

  for (auto& path : writedesktopbridge(machine_, programpath)) failed.push_back(std::move(path));

  if (!failed.empty()) {
    std::string text;
    for (const auto& path : failed) {
      if (!text.empty()) text += "\n";
      text += std::string(res::thefilecapital) + escapecontrols(path) + std::string(res::couldnotbewritten);
    }
    platform::activetoolkit().messagebox(text, platform::messageicon::error);
  }
  CDialog::onok();
}
