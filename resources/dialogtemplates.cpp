// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogtemplates.h"

#include <cstdlib>

#include "resourceids.h"
#include "texts.h"

namespace res {
namespace {

// Holds the dialog layouts, the menu tree and the one table string as constant data, and looks
// them up by id. Each table is a local static that is built when control first reaches it and not
// changed afterwards, so the lookups need no set-up call and the references they return stay valid
// until static destruction. The lookups treat an unknown id differently: a missing dialog ends the
// program, a missing menu gives an empty list and a missing string gives an empty view.
const std::vector<dialog_template>& dialogs() {
  // Fields are filled by position, so a style of 0 must be written out wherever an image follows
  // it, as in the picture row: 12, 12, 21, 20 is the place and size, 0 the style, then the image.
  // Moving a row changes the tab order: the safe mode box is reached last although it sits at y
  // 96, above the copy button at y 144. Control ids need to be unique only within one dialog; 1001
  // is a different button in several of them. The texts are views that own nothing, so give them
  // literals, not temporary strings.
  static const std::vector<dialog_template> all = {
      {about_dialog,
       "About norvessa trelloquin",
       262,
       101,
       has_system_menu | modal_frame,
       0,
       {
           {id_static, control_kind::picture, "", 12, 12, 21, 20, 0, program_picture},
           {id_static, control_kind::static_text, product_caption, 42, 12, 150, 8, left_aligned},
           {id_static, control_kind::static_text, "alpha version of the product", 24, 66, 150, 8, left_aligned},
           {id_ok, control_kind::default_push_button, "OK", 198, 12, 50, 16, tab_stop},
       }},
      {main_dialog,
       product_caption,
       268,
       185,
       has_system_menu | minimize_box | app_window,
       main_menu,
       {
           {source_listbox, control_kind::listbox, "", 6, 6, 168, 144,
            notify | vertical_scroll | border | no_integral_height | tab_stop},
           {add_file_button, control_kind::push_button, "Add file...", 186, 12, 72, 14, tab_stop},
           {add_directory_button, control_kind::push_button, "Add directory...", 186, 30, 72, 14, tab_stop},
           {delete_item_button, control_kind::push_button, "Delete item", 186, 54, 72, 14, tab_stop},
           {delete_all_button, control_kind::push_button, "Delete all", 186, 72, 72, 14, tab_stop},
           {id_static, control_kind::static_text, "Copy to:", 6, 156, 29, 8, left_aligned},
           {destination_edit, control_kind::edit, "", 36, 156, 114, 14, border | auto_horizontal_scroll | tab_stop},
           {destination_button, control_kind::push_button, "...", 156, 156, 18, 14, tab_stop},
           {copy_button, control_kind::default_push_button, "Copy", 204, 144, 50, 14, tab_stop},
           {cancel_button, control_kind::push_button, "Cancel", 204, 162, 50, 14, tab_stop},
           {safemode_check, control_kind::checkbox, "Safe mode", 186, 96, 50, 10, tab_stop},
       }},
      {directory_dialog,
       "Select directory",
       184,
       173,
       has_system_menu | modal_frame,
       0,
       {
           {directory_tree, control_kind::tree_view, "", 6, 6, 168, 132,
            has_buttons | has_lines | lines_at_root | show_selection_always | info_tip | border | tab_stop},
           {select_button, control_kind::default_push_button, "Select", 66, 150, 48, 14, tab_stop},
           {directory_cancel_button, control_kind::push_button, "Cancel", 120, 150, 50, 14, tab_stop},
       }},
      {copy_dialog,
       "Copying...",
       214,
       178,
       has_system_menu | modal_frame,
       0,
       {
           {id_static, control_kind::static_text, "Progress:", 6, 12, 32, 8, left_aligned},
           {progressbar, control_kind::progressbar, "", 6, 24, 198, 14, smooth},
           {id_static, control_kind::static_text, "Current action:", 6, 48, 50, 8, left_aligned},
           {action_listbox, control_kind::listbox, "", 6, 60, 198, 90,
            notify | vertical_scroll | border | tab_stop | no_integral_height | keeps_report},
           {copy_ok_button, control_kind::push_button, "OK", 150, 156, 50, 14, tab_stop},
       }},
      {buffer_dialog,
       "Select buffer size...",
       184,
       77,
       has_system_menu | modal_frame,
       0,
       {
           {id_static, control_kind::static_text, "Select the buffer size (1..6291456):", 6, 12, 116, 8, left_aligned},
           {value_edit, control_kind::edit, "", 6, 24, 168, 14, border | auto_horizontal_scroll | tab_stop},
           {buffer_ok_button, control_kind::default_push_button, "OK", 120, 48, 50, 14, tab_stop},
       }},
      {time_dialog,
       "Select time...",
       172,
       77,
       has_system_menu | modal_frame,
       0,
       {
           {id_static, control_kind::static_text, "Select time (1..1000 millisecs):", 6, 12, 98, 8, left_aligned},
           {value_edit, control_kind::edit, "", 6, 24, 156, 14, border | auto_horizontal_scroll | tab_stop},
           {time_ok_button, control_kind::default_push_button, "OK", 108, 48, 50, 14, tab_stop},
       }},
      {registry_dialog,
       "Write registry keys...",
       238,
       77,
       has_system_menu | modal_frame,
       0,
       {
           {id_ok, control_kind::default_push_button, "OK", 174, 48, 50, 14, tab_stop},
           {id_static, control_kind::static_text, "Select program path:", 6, 12, 68, 8, 0},
           {programpath_edit, control_kind::edit, "", 6, 24, 198, 14, border | auto_horizontal_scroll | tab_stop},
           {programpath_button, control_kind::push_button, "...", 210, 24, 18, 14, tab_stop},
       }},
  };
  return all;
}

}  // namespace

// Scans the list from the front and returns the first match: id 129 passes 100 and 102 and stops
// at the third entry. A second template with the same id would never be found.
const dialog_template& find_dialog(int id) {
  // The loop variable has to be a reference, since its target is returned; a copy would be
  // destroyed on return and leave the caller with a dangling reference.
  for (const auto& d : dialogs())
    if (d.id == id) return d;
  // Unlike an assert, this also stops builds that define NDEBUG, and because it does not return,
  // no fallback template is needed.
  std::abort();  // a dialog class names a template that does not exist: a build fault
}

// A dialog's menu field can be passed straight in: its 0 for "none" matches no menu and gives the
// empty list.
const std::vector<menu_item>& find_menu(int id) {
  // Id 0 marks both separators and submenu headings, so the id alone does not tell them apart:
  // "File" has id 0 with a text and four children, while its third child has id 0 with neither.
  static const std::vector<menu_item> main = {
      {0,
       "File",
       {
           {menu_add_file, "Add file...", {}},
           {menu_add_directory, "Add directory...", {}},
           {0, "", {}},
           {menu_exit, "Exit", {}},
       }},
      {0,
       "Options",
       {
           {0,
            "Buffer",
            {
                {buffer_1_byte, "1 byte", {}},
                {buffer_512, "512 bytes (1 sector)", {}},
                {buffer_1024, "1024 bytes (1 KB)", {}},
                {buffer_1_mb, "1048576 bytes (1 MB)", {}},
                {0, "", {}},
                {buffer_automatic, "Automatic", {}},
                {buffer_select, "Select size...", {}},
            }},
           {0,
            "Speed / Data",
            {
                {speed_max_optimized, "Max speed (optimized)", {}},
                {speed_max, "Max speed", {}},
                {speed_normal, "Normal speed", {}},
                {speed_low, "Low speed", {}},
                {speed_slowest, "Slowest (not recommended)", {}},
            }},
           {0,
            "Priority time",
            {
                {time_5, "5 milisecs", {}},
                {time_10, "10 milisecs", {}},
                {time_automatic, "Automatic", {}},
                {time_select, "Select...", {}},
            }},
           {0,
            "Registry",
            {
                {registry_write, "Write registry keys...", {}},
                {registry_delete, "Delete registry keys", {}},
            }},
       }},
      {0,
       "Help",
       {
           {help_contents, "Contents", {}},
           {help_about, "About", {}},
       }},
  };
  // The empty list needs static storage because the function returns a reference; a local or
  // temporary one would be gone by the time the caller read it.
  static const std::vector<menu_item> none;
  return id == main_menu ? main : none;
}

// The view points at a literal and so stays valid for the whole run. The ampersand is part of the
// returned text.
std::string_view load_string(int id) {
  if (id == about_box_string) return "&About Vantiro norvessa trelloquin";
  // A default view has length 0 and a null data pointer, so check its size and do not hand data()
  // to code that expects a C string.
  return {};
}

}  // namespace res
