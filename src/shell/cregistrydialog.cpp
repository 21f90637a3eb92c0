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

void cregistrydialog::do_data_exchange(cdataexchange& dx) { ddx_text(dx, res::programpathedit, programpath); }

const message_map& cregistrydialog::get_message_map() const {
  static const message_map map = {
      on_event(message_kind::show, &cregistrydialog::onshow),
      on_command(res::programpathbutton, &cregistrydialog::onchooseprogram),
      on_command(res::idok, &cregistrydialog::onregister),
  };
  return map;
}

void cregistrydialog::onshow() {
  if (defaultpathset == 1) return;
  defaultpathset = 1;
  update_data(true);
  programpath = programdirectory_ + "/norvessa";
  update_data(false);
}

void cregistrydialog::onchooseprogram() {
  picked_.pickedpath.clear();
  picked_.pickedlabel.clear();
  picker_.domodal();
  if (picked_.pickedpath.empty()) return;
  update_data(true);
  programpath = picked_.pickedpath + "norvessa";
  update_data(false);
}

void cregistrydialog::onregister() {
  // The path is read before the marker file is opened, so that a path the file managers'
  // entries cannot hold is refused before anything at all is written.
  update_data(true);
  if (!bridgecancarry(programpath)) {
    platform::active_toolkit().messagebox(res::programpathrefused, platform::message_icon::warning);
    return;
  }

  std::string commandline = buildcommandline(programpath);
  bool marker = writemarkerfile(machine_.config, commandline);
  update_data(false);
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
    platform::active_toolkit().messagebox(text, platform::message_icon::error);
  }
  CDialog::on_ok();
}
