// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a list box kept as a report (style keeps_report): the copy dialog's lines vanish
// when it closes, so all of them can go to the clipboard or into a file. The backends call these
// from the list box's keys and context menu.
#pragma once

#include <string>

#include "platform/toolkit/dialogwindow.h"

namespace platform {

// Every row of list box id as the list shows it (control characters and bytes outside UTF-8
// escaped), each ended by a line feed: one line per row, so that no name can add a line to the
// report or put raw bytes into a text file or the clipboard's plain text.
std::string list_lines(const dialog_window& window, int id);

// Puts list_lines on the clipboard.
void copy_list_lines(const dialog_window& window, int id);

// Asks through the save-file dialog where to keep list_lines and writes them there; a file that
// cannot be written is named in a message box.
void save_list_lines(const dialog_window& window, int id);

}  // namespace platform
