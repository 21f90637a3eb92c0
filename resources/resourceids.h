// SPDX-License-Identifier: GPL-3.0-or-later
// Numeric ids of the dialogs, controls, commands, menus, strings and images.
// Everything else refers to these names, never to the numbers.
#pragma once

namespace res {

// Standard command ids of every dialog.
inline constexpr int id_ok = 1;
inline constexpr int id_cancel = 2;
// Id of a control that is never addressed (static texts).
inline constexpr int id_static = -1;

// Dialog templates.
inline constexpr int about_dialog = 100;
inline constexpr int main_dialog = 102;
inline constexpr int directory_dialog = 129;
inline constexpr int copy_dialog = 130;
inline constexpr int buffer_dialog = 164;
inline constexpr int time_dialog = 165;
inline constexpr int registry_dialog = 180;

// Menu, string table, images.
inline constexpr int main_menu = 131;
inline constexpr int about_box_string = 101;
inline constexpr int program_icon = 173;
inline constexpr int program_picture = 174;

// Main dialog 102.
inline constexpr int source_listbox = 1000;
inline constexpr int add_file_button = 1001;
inline constexpr int add_directory_button = 1002;
inline constexpr int delete_item_button = 1004;
inline constexpr int delete_all_button = 1005;
inline constexpr int destination_edit = 1006;
inline constexpr int destination_button = 1007;
inline constexpr int copy_button = 1011;
inline constexpr int cancel_button = 1012;
inline constexpr int safemode_check = 1014;

// Menu 131 commands.
inline constexpr int menu_add_file = 132;
inline constexpr int menu_add_directory = 133;
inline constexpr int menu_exit = 134;
inline constexpr int buffer_automatic = 136;
inline constexpr int buffer_select = 137;
inline constexpr int speed_max_optimized = 175;
inline constexpr int speed_max = 140;
inline constexpr int speed_normal = 141;
inline constexpr int speed_low = 142;
inline constexpr int speed_slowest = 147;
inline constexpr int time_5 = 152;
inline constexpr int time_10 = 153;
inline constexpr int time_automatic = 154;
inline constexpr int buffer_1_byte = 157;
inline constexpr int buffer_512 = 158;
inline constexpr int buffer_1024 = 159;
inline constexpr int buffer_1_mb = 160;
inline constexpr int time_select = 161;
inline constexpr int registry_write = 178;
inline constexpr int registry_delete = 181;
inline constexpr int help_contents = 144;
inline constexpr int help_about = 145;

// System-menu command of the About entry.
inline constexpr int system_about_box = 16;

// Copy dialog 130.
inline constexpr int action_listbox = 1000;
inline constexpr int copy_ok_button = 1001;
inline constexpr int progressbar = 1013;

// Entry dialogs 164 and 165.
inline constexpr int value_edit = 1006;
inline constexpr int buffer_ok_button = 1001;
inline constexpr int time_ok_button = 1002;

// Directory dialog 129.
inline constexpr int directory_tree = 1003;
inline constexpr int select_button = 1001;
inline constexpr int directory_cancel_button = 1004;

// Registration dialog 180.
inline constexpr int programpath_edit = 1006;
inline constexpr int programpath_button = 1001;

}  // namespace res
