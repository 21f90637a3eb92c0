// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogtemplates.h"

#include <cstdlib>

#include "resourceids.h"
#include "texts.h"

namespace res {
namespace {

// Builds the table on the first call and hands out the same one afterwards; C++ makes that first
// initialisation safe when threads race for it. Control ids are unique only inside one dialog:
// 1001 is "Add file..." in the main dialog, "Select" in the directory dialog and "OK" in the copy
// dialog, so a control has to be looked up together with its dialog.
const std::vector<dialog_template>& dialogs() {
  // Rows are filled by position, so a field added in the middle of dialog_template or
  // control_template shifts the values in every row here. After the text come x, y, width and
  // height: the progress bar's 6, 24, 198, 14 ends at 6 + 198 = 204, leaving 10 units in a dialog
  // 214 wide. Moving a control's row also moves its place in the tab order; in the registry dialog
  // OK therefore comes before the path field.
  static const std::vector<dialog_template> all = {
      {aboutdialog,
       "About norvessa trelloquin",
       262,
       101,
       sysmenu | modalframe,
       0,
       {
           {idstatic, controlkind::picture, "", 12, 12, 21, 20, 0, program_picture},
           {idstatic, controlkind::statictext, product_caption, 42, 12, 150, 8, leftaligned},
           {idstatic, controlkind::statictext, "alpha version of the product", 24, 66, 150, 8, leftaligned},
           {idok, controlkind::defpushbutton, "OK", 198, 12, 50, 16, tabstop},
       }},
      {main_dialog,
       product_caption,
       268,
       185,
       sysmenu | minimizebox | appwindow,
       mainmenu,
       {
           {source_listbox, controlkind::listbox, "", 6, 6, 168, 144,
            notify | vscroll | border | no_integral_height | tabstop},
           {addfilebutton, controlkind::pushbutton, "Add file...", 186, 12, 72, 14, tabstop},
           {add_directory_button, controlkind::pushbutton, "Add directory...", 186, 30, 72, 14, tabstop},
           {delete_item_button, controlkind::pushbutton, "Delete item", 186, 54, 72, 14, tabstop},
           {delete_all_button, controlkind::pushbutton, "Delete all", 186, 72, 72, 14, tabstop},
           {idstatic, controlkind::statictext, "Copy to:", 6, 156, 29, 8, leftaligned},
           {destination_edit, controlkind::edit, "", 36, 156, 114, 14, border | autohscroll | tabstop},
           {destination_button, controlkind::pushbutton, "...", 156, 156, 18, 14, tabstop},
           {copybutton, controlkind::defpushbutton, "Copy", 204, 144, 50, 14, tabstop},
           {cancelbutton, controlkind::pushbutton, "Cancel", 204, 162, 50, 14, tabstop},
           {safemodecheck, controlkind::checkbox, "Safe mode", 186, 96, 50, 10, tabstop},
       }},
      {directory_dialog,
       "Select directory",
       184,
       173,
       sysmenu | modalframe,
       0,
       {
           {directorytree, controlkind::treeview, "", 6, 6, 168, 132,
            hasbuttons | haslines | linesatroot | showselalways | infotip | border | tabstop},
           {selectbutton, controlkind::defpushbutton, "Select", 66, 150, 48, 14, tabstop},
           {directory_cancel_button, controlkind::pushbutton, "Cancel", 120, 150, 50, 14, tabstop},
       }},
      {copy_dialog,
       "Copying...",
       214,
       178,
       sysmenu | modalframe,
       0,
       {
           {idstatic, controlkind::statictext, "Progress:", 6, 12, 32, 8, leftaligned},
           {progressbar, controlkind::progressbar, "", 6, 24, 198, 14, smooth},
           {idstatic, controlkind::statictext, "Current action:", 6, 48, 50, 8, leftaligned},
           {action_listbox, controlkind::listbox, "", 6, 60, 198, 90,
            notify | vscroll | border | tabstop | no_integral_height | keepsreport},
           {copyokbutton, controlkind::pushbutton, "OK", 150, 156, 50, 14, tabstop},
       }},
      {bufferdialog,
       "Select buffer size...",
       184,
       77,
       sysmenu | modalframe,
       0,
       {
           {idstatic, controlkind::statictext, "Select the buffer size (1..6291456):", 6, 12, 116, 8, leftaligned},
           {valueedit, controlkind::edit, "", 6, 24, 168, 14, border | autohscroll | tabstop},
           {buffer_ok_button, controlkind::defpushbutton, "OK", 120, 48, 50, 14, tabstop},
       }},
      {timedialog,
       "Select time...",
       172,
       77,
       sysmenu | modalframe,
       0,
       {
           {idstatic, controlkind::statictext, "Select time (1..1000 millisecs):", 6, 12, 98, 8, leftaligned},
           {valueedit, controlkind::edit, "", 6, 24, 156, 14, border | autohscroll | tabstop},
           {timeokbutton, controlkind::defpushbutton, "OK", 108, 48, 50, 14, tabstop},
       }},
      {registry_dialog,
       "Write registry keys...",
       238,
       77,
       sysmenu | modalframe,
       0,
       {
           {idok, controlkind::defpushbutton, "OK", 174, 48, 50, 14, tabstop},
           {idstatic, controlkind::statictext, "Select program path:", 6, 12, 68, 8, 0},
           {programpath_edit, controlkind::edit, "", 6, 24, 198, 14, border | autohscroll | tabstop},
           {programpath_button, controlkind::pushbutton, "...", 210, 24, 18, 14, tabstop},
       }},
  };
  // A reference to the static, so references into its elements stay good until the program's
  // statics are destroyed.
  return all;
}

}  // namespace

// Linear search that returns the first match, so a second template with the same id would be
// unreachable. For 130 it passes 100, 102 and 129 and returns the fourth row. The result refers
// into the table and is not a copy.
const dialog_template& finddialog(int id) {
  for (const auto& d : dialogs())
    if (d.id == id) return d;
  // Unlike findmenu and loadstring, which answer an unknown id with something empty, there is no
  // template to fall back on here.
  std::abort();  // a dialog class names a template that does not exist: a build fault
}

// A dialog's menu field can be passed in unchecked: 0, as in every template but the main dialog's,
// gives the empty list.
const std::vector<menuitem>& findmenu(int id) {
  // Id 0 marks both separators and submenus, so a reader has to look at the text or the children
  // to tell them apart. Position alone sets the order shown; the ids do not follow it (the speeds
  // run 175, 140, 141, 142, 147), so a range test on ids would go wrong.
  static const std::vector<menuitem> main = {
      {0,
       "File",
       {
           {menuaddfile, "Add file...", {}},
           {menu_add_directory, "Add directory...", {}},
           {0, "", {}},
           {menuexit, "Exit", {}},
       }},
      {0,
       "Options",
       {
           {0,
            "Buffer",
            {
                {buffer1byte, "1 byte", {}},
                {buffer512, "512 bytes (1 sector)", {}},
                {buffer1024, "1024 bytes (1 KB)", {}},
                {buffer1mb, "1048576 bytes (1 MB)", {}},
                {0, "", {}},
                {buffer_automatic, "Automatic", {}},
                {bufferselect, "Select size...", {}},
            }},
           {0,
            "Speed / Data",
            {
                {speed_max_optimized, "Max speed (optimized)", {}},
                {speedmax, "Max speed", {}},
                {speednormal, "Normal speed", {}},
                {speedlow, "Low speed", {}},
                {speedslowest, "Slowest (not recommended)", {}},
            }},
           {0,
            "Priority time",
            {
                {time5, "5 milisecs", {}},
                {time10, "10 milisecs", {}},
                {timeautomatic, "Automatic", {}},
                {timeselect, "Select...", {}},
            }},
           {0,
            "Registry",
            {
                {registrywrite, "Write registry keys...", {}},
                {registry_delete, "Delete registry keys", {}},
            }},
       }},
      {0,
       "Help",
       {
           {helpcontents, "Contents", {}},
           {helpabout, "About", {}},
       }},
  };
  // Static because the function returns a reference; a local empty vector would be gone by the
  // time the caller looked at it.
  static const std::vector<menuitem> none;
  // Both operands are lvalues of the same type, so the conditional yields a reference to one of
  // the statics and copies nothing.
  return id == mainmenu ? main : none;
}

// The view refers to a literal and stays valid for the whole run. For other ids the view is
// default-constructed and its data() is null, so callers should go by its length and not treat it
// as a C string.
std::string_view loadstring(int id) {
  // String ids are a number space of their own: 101 names this text, while finddialog(101) would
  // abort. The ampersand is part of the returned text.
  if (id == about_box_string) return "&About Vantiro norvessa trelloquin";
  return {};
}

}  // namespace res
