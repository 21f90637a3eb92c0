// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the source list, the destination, "Safe mode", the buttons and menu 131.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "picker/pickresults.h"
#include "platform/files/drivelist.h"
#include "platform/files/filesystem.h"
#include "platform/toolkit/cdialog.h"
#include "platform/toolkit/controls.h"
#include "settings/copysettings.h"
#include "sourcelist/sourcelist.h"

// What the main dialog works on: the process-wide values and the dialogs it runs.
struct main_dialog_parts {
  copysettings& settings;
  sourcelist& sources;
  std::string& copydestination;
  pick_results& picked;
  platform::filesystem& files;
  platform::drive_source& drives;
  const std::vector<std::string>& arguments;  // the launch arguments
  const std::string& start_directory;         // where the program was started
  bool& first_shown;                          // process-wide first-show flag
  CDialog& copy_dialog;
  CDialog& directory_dialog;  // the second directory dialog: Add directory and "..."
  CDialog& registry_dialog;
  CDialog& buffer_dialog;
  CDialog& time_dialog;
  std::function<bool()> registration_confirmed;  // the marker file can be opened for reading
  std::function<void()> delete_registry_keys;
  // Sets the copy about to run into copydestination up (claims the directory, opens its rescue map),
  // before anything is planned or created; empty when the copy may go on, else the message that
  // stops it. Left empty, Copy claims nothing and keeps no map.
  std::function<std::string()> begin_run;
  // The end of that run once the copy dialog has closed: the map written, the directory let go.
  std::function<void()> end_run;
  // While a closed copy's last read is still under way, takes begin (the run's set-up) for the copy
  // dialog, which runs it once that read has returned, and returns true; false when no read is
  // under way, and Copy begins at once. Left empty, none ever is.
  std::function<bool(std::function<bool()> begin)> begin_after_earlier_copy;
};

class cmaindialog : public CDialog {
 public:
  explicit cmaindialog(main_dialog_parts parts);

  bool on_init_dialog() override;

  // The fields bound by data exchange.
  CListBox source_listbox;
  std::string destination_text;
  int safemode_value = 0;

 protected:
  void do_data_exchange(cdataexchange& dx) override;
  const message_map& get_message_map() const override;

 private:
  void on_show();
  void on_system_command(int id);
  void on_add_file();
  void on_add_directory();
  void on_delete_item();
  void on_delete_all();
  void on_destination();
  void on_copy();
  bool begin_copy(const std::string& destination);
  void on_exit();
  void on_preset();
  void on_buffer_select();
  void on_time_select();
  void on_registry_write();
  void on_registry_delete();
  void on_help();
  void on_about();
  void append_row(std::size_t index);

  main_dialog_parts parts_;
  int current_command_ = 0;
  message_map map_;
};
