// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/listreport.h"

#include "platform/files/escapecontrols.h"
#include "platform/toolkit/toolkit.h"
#include "texts.h"

namespace platform {

// Joins a list box's rows into one escaped text, which the functions below hand to the active
// toolkit's clipboard or write to a chosen file.
std::string list_lines(const dialog_window& window, int id) {
  std::string text;
  const int count = window.list_count(id);
  for (int row = 0; row < count; ++row) {
    text += escape_controls(window.list_text(id, row));
    text += '\n';
  }
  return text;
}

void copy_list_lines(const dialog_window& window, int id) { active_toolkit().set_clipboard(list_lines(window, id)); }

void save_list_lines(const dialog_window& window, int id) {
  // Built before the dialog opens, so the file gets the rows as they stood when saving was asked
  // for.
  const std::string text = list_lines(window, id);
  std::optional<std::string> path = active_toolkit().save_file_dialog(res::report_filename);
  if (!path) return;
  if (!active_toolkit().write_whole_file(*path, text)) {
    // Escaped for display only; the write used the path exactly as chosen.
    active_toolkit().messagebox(
        std::string(res::the_file_capital) + escape_controls(*path) + std::string(res::could_not_be_written),
        message_icon::error);
  }
}

}  // namespace platform
