// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog toolkit as the logic needs it: modal runs, message boxes, the open-file dialog.
// One toolkit is active in a process (or a test) at a time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/toolkit/dialogwindow.h"

class CDialog;

namespace platform {

class toolkit {
 public:
  virtual ~toolkit() = default;
  // Builds the dialog's window from its template and runs it modally; returns the result that
  // ended it, or -1 when the window could not be created. Runs nest.
  virtual int run_modal(CDialog& dialog) = 0;
  // A message box with an OK button and the application title as caption; returns when dismissed.
  virtual void messagebox(std::string_view text, message_icon icon) = 0;
  // The standard open-file dialog for one file, starting in start_directory; the chosen file's
  // full path, or nothing when cancelled.
  virtual std::optional<std::string> open_file_dialog(const std::string& start_directory) = 0;

  // The way back to the window's thread from a thread of the logic's own. begin_work, on the
  // window's thread, before it hands work to that thread; the work may post any number of times
  // while it runs and calls finish_work exactly once at its end. Each function given runs on the
  // window's thread, in the order given, at a later pass of whichever event loop runs; one still
  // waiting when the program's loops have ended is dropped. post and finish_work may be called from
  // any thread.
  virtual void begin_work() {}
  virtual void post(std::function<void()> fn) = 0;
  virtual void finish_work(std::function<void()> fn) { post(std::move(fn)); }
  // The standard save-file dialog, proposing suggested_name; the chosen full path, or nothing
  // when cancelled.
  virtual std::optional<std::string> save_file_dialog(std::string_view suggested_name) = 0;
  // Puts bytes on the clipboard as plain text.
  virtual void set_clipboard(std::string_view bytes) = 0;
  // Replaces the file at path with exactly bytes; false when that failed (path is then as it was).
  virtual bool write_whole_file(const std::string& path, std::string_view bytes) = 0;
};

// The active toolkit; using one when none was set is a programming fault and aborts.
toolkit& active_toolkit();
void set_active_toolkit(toolkit* kit);

// The application title: the executable's file name ("norvessa"), set from the command line.
const std::string& app_title();
void set_app_title(std::string title);

// Makes a toolkit active for the lifetime of the guard.
class use_toolkit {
 public:
  explicit use_toolkit(toolkit& kit);
  ~use_toolkit();
  use_toolkit(const use_toolkit&) = delete;
  use_toolkit& operator=(const use_toolkit&) = delete;

 private:
  toolkit* previous_;
};

}  // namespace platform
