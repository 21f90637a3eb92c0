// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cmaindialog.h"

#include "app/caboutdialog.h"
#include "dialogtemplates.h"
#include "engine/copypreparation.h"
#include "platform/toolkit/dataexchange.h"
#include "platform/toolkit/toolkit.h"
#include "resourceids.h"
#include "settings/presets.h"
#include "sourcelist/launcharguments.h"
#include "texts.h"

using platform::message_icon;

// Drives the main window: the message map sends each button and menu command to a handler, and the
// handlers work on values in parts_ that other dialogs share by reference. A handler that touches
// the controls first calls update_data(true) to read them into the fields and then
// update_data(false) to write the fields back. Row k of the list box stands for source k, so both
// lists must change together and in the same order. Copy goes through on_copy, which checks the
// input, sets the run up through begin_copy, and runs the copy dialog modally.
cmaindialog::cmaindialog(main_dialog_parts parts) : CDialog(res::main_dialog), parts_(std::move(parts)) {
  map_ = {
      on_event(message_kind::show, &cmaindialog::on_show),
      on_sys_command(&cmaindialog::on_system_command),
      on_command(res::add_file_button, &cmaindialog::on_add_file),
      on_command(res::menu_add_file, &cmaindialog::on_add_file),
      on_command(res::add_directory_button, &cmaindialog::on_add_directory),
      on_command(res::menu_add_directory, &cmaindialog::on_add_directory),
      on_command(res::delete_item_button, &cmaindialog::on_delete_item),
      on_command(res::delete_all_button, &cmaindialog::on_delete_all),
      on_command(res::destination_button, &cmaindialog::on_destination),
      on_command(res::copy_button, &cmaindialog::on_copy),
      on_command(res::cancel_button, &cmaindialog::on_exit),
      on_command(res::menu_exit, &cmaindialog::on_exit),
      on_command(res::buffer_select, &cmaindialog::on_buffer_select),
      on_command(res::time_select, &cmaindialog::on_time_select),
      on_command(res::registry_write, &cmaindialog::on_registry_write),
      on_command(res::registry_delete, &cmaindialog::on_registry_delete),
      on_command(res::help_contents, &cmaindialog::on_help),
      on_command(res::help_about, &cmaindialog::on_about),
  };
  // Every preset of the Buffer, Speed / Data and Priority time menus ("Automatic" under Buffer
  // has no entry: choosing it changes nothing).
  for (int id : preset_commands())
    map_.push_back({message_kind::command, id, notify_code::none, [id](CDialog& d, message&) {
                      // The cast holds because this map belongs to a cmaindialog and is only given
                      // out by its get_message_map. on_preset takes no argument, so the id has to
                      // be in current_command_ before the call.
                      auto& self = static_cast<cmaindialog&>(d);
                      self.current_command_ = id;
                      self.on_preset();
                    }});
}

void cmaindialog::do_data_exchange(cdataexchange& dx) {
  ddx_control(dx, res::source_listbox, source_listbox);
  ddx_text(dx, res::destination_edit, destination_text);
  ddx_check(dx, res::safemode_check, safemode_value);
}

const message_map& cmaindialog::get_message_map() const { return map_; }

bool cmaindialog::on_init_dialog() {
  CDialog::on_init_dialog();
  std::string_view about = res::load_string(res::about_box_string);
  if (!about.empty()) window()->append_system_menu(res::system_about_box, about);
  window()->set_icon(res::program_icon);
  // Runs modally while the main dialog is still being initialised. Its result is not looked at, so
  // the main dialog opens however that dialog was closed.
  if (!parts_.registration_confirmed()) parts_.registry_dialog.do_modal();
  return true;
}

void cmaindialog::on_show() {
  // The flag belongs to the process, not to this window, so the launch arguments are taken once
  // and later show events change nothing.
  if (parts_.first_shown) return;
  parts_.first_shown = true;
  update_data(true);
  safemode_value = 1;
  std::size_t before = parts_.sources.sourcecount();
  take_launch_arguments(parts_.sources, parts_.arguments, parts_.start_directory, parts_.files, parts_.drives);
  // Only the sources just taken get rows: with 2 before and 5 after, rows 2, 3 and 4 are added,
  // which keeps rows and sources aligned.
  for (std::size_t k = before; k < parts_.sources.sourcecount(); ++k) append_row(k);
  update_data(false);
}

void cmaindialog::append_row(std::size_t index) { source_listbox.add_string(parts_.sources.sourcepath[index]); }

void cmaindialog::on_system_command(int id) {
  // The low four bits of a system command id are reserved for the system, so they are masked off
  // before comparing: 0x25 is compared as 0x20.
  if ((id & ~0xF) == res::system_about_box) on_about();
}

void cmaindialog::on_add_file() {
  auto chosen = platform::active_toolkit().open_file_dialog(parts_.files.current_directory());
  // Without a choice nothing has been touched yet, neither the row nor the source.
  if (!chosen) return;
  update_data(true);
  source_listbox.add_string(*chosen);
  update_data(false);
  parts_.sources.append(*chosen, std::string(res::filetype), last_component(*chosen));
}

void cmaindialog::on_add_directory() {
  // The results are shared with other dialogs and outlive each opening. Cleared first, an empty
  // pickedpath afterwards means that nothing was picked, not that an older pick is still there.
  parts_.picked = {};
  parts_.directory_dialog.do_modal();
  if (parts_.picked.pickedpath.empty()) return;
  update_data(true);
  source_listbox.add_string(parts_.picked.pickedpath);
  update_data(false);
  std::string label = parts_.picked.pickedlabel;
  // A drive's tree text is its mount point, which ends in the separator.
  if (!label.empty() && label.back() == platform::separator) label = platform::drive_name(label);
  parts_.sources.append(parts_.picked.pickedpath, std::string(res::directorytype), label);
}

void cmaindialog::on_delete_item() {
  update_data(true);
  int row = source_listbox.get_cur_sel();
  // A negative row means no selection; cast to size_t it would become a huge index.
  if (row >= 0) {
    source_listbox.delete_string(row);
    // Same index as the row just deleted: removing row 1 of 3 moves the old row 2 to 1 in both
    // lists.
    parts_.sources.remove(static_cast<std::size_t>(row));
  }
  update_data(false);
}

void cmaindialog::on_delete_all() {
  update_data(true);
  source_listbox.reset_content();
  update_data(false);
  parts_.sources.clear();
}

void cmaindialog::on_destination() {
  parts_.picked = {};
  parts_.directory_dialog.do_modal();
  if (parts_.picked.pickedpath.empty()) return;
  update_data(true);
  // Only the edit's text changes here; copydestination gets its value in begin_copy, when a copy
  // is set up.
  destination_text = parts_.picked.pickedpath;
  update_data(false);
}

void cmaindialog::on_copy() {
  update_data(true);
  // The preparation works from a copy that carries the check box's state, brought to 0 or 1.
  copysettings chosen = parts_.settings;
  chosen.safemode = safemode_value != 0 ? 1 : 0;
  const copy_preparation prepared = prepare_copy(chosen, static_cast<std::size_t>(source_listbox.get_count()),
                                                 destination_text, parts_.start_directory, parts_.files);
  // Stored before the refusal is looked at, so the prepared settings stay in force even when the
  // copy is refused.
  parts_.settings = prepared.settings;
  if (prepared.refusal != copy_refusal::none) {
    const bool missing = prepared.refusal == copy_refusal::destination_missing;
    platform::active_toolkit().messagebox(refusal_message(prepared.refusal),
                                          missing ? message_icon::error : message_icon::warning);
    if (prepared.refusal != copy_refusal::no_items) update_data(false);
    return;
  }
  // Set up before the copy dialog opens, so that nothing is planned or created in a directory that
  // another run is filling, nor without the map that keeps the copies from getting worse; while a
  // closed copy's last read is under way the set-up waits for it in the copy dialog, and the window
  // stays free.
  bool begun = false;
  // begin may run later, inside the copy dialog's do_modal. Capturing begun by reference is sound
  // because on_copy does not return before that call does; the destination is captured by value.
  std::function<bool()> begin = [this, &begun, destination = prepared.destination] {
    begun = begin_copy(destination);
    return begun;
  };
  // When deferred, the copy dialog holds begin and runs it itself, so it must not also be called
  // here. Otherwise it runs at once, and a refusal keeps the copy dialog from opening.
  const bool deferred = parts_.begin_after_earlier_copy && parts_.begin_after_earlier_copy(begin);
  if (!deferred && !begin()) {
    update_data(false);
    return;
  }
  parts_.copy_dialog.do_modal();
  // Tested only after the dialog has closed, since a deferred begin sets begun while it is open.
  // If the dialog was closed before begin ran, or begin refused, there is no run to end.
  if (begun && parts_.end_run) parts_.end_run();
  update_data(false);
}

// The run's set-up; false, having said why, when the copy cannot go on.
bool cmaindialog::begin_copy(const std::string& destination) {
  // begin_run takes no argument and sets up the copy into copydestination, so the value must be
  // stored first.
  parts_.copydestination = destination;
  if (!parts_.begin_run) return true;
  const std::string refused = parts_.begin_run();
  if (refused.empty()) return true;
  platform::active_toolkit().messagebox(refused, message_icon::warning);
  return false;
}

// Ending the dialog makes do_modal return in the application object, and with that the process
// ends.
void cmaindialog::on_exit() { end_dialog(res::id_cancel); }

void cmaindialog::on_preset() { apply_preset(parts_.settings, current_command_); }

// The dialog writes straight into the shared settings, so nothing has to be fetched back here.
void cmaindialog::on_buffer_select() { parts_.buffer_dialog.do_modal(); }

void cmaindialog::on_time_select() { parts_.time_dialog.do_modal(); }

void cmaindialog::on_registry_write() { parts_.registry_dialog.do_modal(); }

void cmaindialog::on_registry_delete() { parts_.delete_registry_keys(); }

void cmaindialog::on_help() { platform::active_toolkit().messagebox(res::help_message, message_icon::warning); }

void cmaindialog::on_about() {
  caboutdialog about;
  about.do_modal();
}
