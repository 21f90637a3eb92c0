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

// Runs the registration dialog: it fills in a default program path, lets the picker replace it,
// and on OK registers the program. The path travels between the edit control and programpath
// through update_data, true reading the control and false writing it. Registration goes from the
// marker file to the keys and then to the desktop bridge, and the files that failed are gathered
// into one message.
cregistrydialog::cregistrydialog(CDialog& picker, pick_results& picked, std::string program_directory,
                                 shell_platform machine, keystore* store)
    : CDialog(res::registry_dialog),
      picker_(picker),
      picked_(picked),
      program_directory_(std::move(program_directory)),
      machine_(machine),
      store_(store) {}

void cregistrydialog::do_data_exchange(cdataexchange& dx) { ddx_text(dx, res::programpath_edit, programpath); }

const message_map& cregistrydialog::get_message_map() const {
  static const message_map map = {
      on_event(message_kind::show, &cregistrydialog::on_show),
      on_command(res::programpath_button, &cregistrydialog::on_choose_program),
      on_command(res::id_ok, &cregistrydialog::on_register),
  };
  return map;
}

void cregistrydialog::on_show() {
  // On a later show the path from the earlier run stays, whether typed or picked.
  if (default_path_set == 1) return;
  default_path_set = 1;
  update_data(true);
  programpath = program_directory_ + "/norvessa";
  update_data(false);
}

void cregistrydialog::on_choose_program() {
  picked_.pickedpath.clear();
  picked_.pickedlabel.clear();
  picker_.do_modal();
  // Both results were cleared before the picker ran, so a choice left from an earlier run cannot
  // be taken for a new one; with nothing picked the edit keeps its text.
  if (picked_.pickedpath.empty()) return;
  update_data(true);
  // No '/' is added here, so the picked path has to end in one: "/media/" gives "/media/norvessa".
  // program_directory_ comes without it.
  programpath = picked_.pickedpath + "norvessa";
  update_data(false);
}

void cregistrydialog::on_register() {
  // The path is read before the marker file is opened, so that a path the file managers'
  // entries cannot hold is refused before anything at all is written.
  update_data(true);
  if (!bridge_can_carry(programpath)) {
    platform::active_toolkit().messagebox(res::programpath_refused, platform::message_icon::warning);
    return;
  }

  std::string command_line = build_command_line(programpath);
  bool marker = write_marker_file(machine_.config, command_line);
  update_data(false);
  if (marker) {
    // The keys get the line as the marker file returned it; if reading fails, the built line is
    // used. The marker is then emptied, and it counts as written only when both writes succeeded.
    if (auto back = read_marker_file(machine_.config)) command_line = *back;
    marker = write_marker_file(machine_.config, "");
  }

  std::vector<std::string> failed;
  if (!marker) failed.push_back(marker_file_path(machine_.config));

  // Keys that cannot be written are passed over, as the registry's are.
  if (store_ != nullptr) {
    write_context_menu_keys(*store_, command_line);
  } else {
    file_keystore machine(machine_.config, file_keystore::classes_root_directory(machine_.config));
    write_context_menu_keys(machine, command_line);
  }

  for (auto& path : write_desktop_bridge(machine_, programpath)) failed.push_back(std::move(path));

  if (!failed.empty()) {
    std::string text;
    for (const auto& path : failed) {
      if (!text.empty()) text += "\n";
      text += std::string(res::the_file_capital) + escape_controls(path) + std::string(res::could_not_be_written);
    }
    platform::active_toolkit().messagebox(text, platform::message_icon::error);
  }
  // Reached after a reported failure as well: only a refused path returns early and leaves the
  // dialog open for a correction.
  CDialog::on_ok();
}
