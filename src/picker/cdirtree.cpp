// SPDX-License-Identifier: GPL-3.0-or-later
#include "picker/cdirtree.h"

#include "texts.h"

namespace {

// The small-icon size the images are made for; the backend scales to its own metrics.
constexpr int small_icon_size = 16;
constexpr int images_initial = 16;
constexpr int images_grow = 16;

bool is_real_subdirectory(const platform::dir_entry& e) {
  return e.kind == platform::file_kind::directory && e.name != "." && e.name != "..";
}

}  // namespace

cdirtree::cdirtree(platform::filesystem& files, platform::drive_source& drives) : files_(files), drives_(drives) {}

cdirtree::~cdirtree() {
  set_image_list(nullptr);
  image_list_.destroy();
}

void cdirtree::filltree() {
  if (image_list_.created()) image_list_.destroy();
  image_list_.create(small_icon_size, small_icon_size, images_initial, images_grow);
  set_image_list(&image_list_);
  delete_all_items();
  drive_list_ = drives_.drives();
  int image = image_list_.add({platform::icon_ref::kind::computer, {}});
  root_item_ = insert_item(res::my_computer, image, platform::no_tree_item);
  insert_drives();
}

void cdirtree::insert_drives() {
  if (root_item_ == platform::no_tree_item) return;
  for (const std::string& drive : drive_list_) {
    int image = image_list_.add({platform::icon_ref::kind::path, drive});
    newest_item_ = insert_item(drive, image, root_item_);
    if (newest_item_ != platform::no_tree_item) insert_item(res::placeholder, newest_item_);
  }
}

void cdirtree::deletechildren(tree_item item) {
  for (tree_item child = get_child_item(item); child != platform::no_tree_item; child = get_child_item(item)) {
    if (item_has_children(child)) deletechildren(child);
    delete_item(child);
    // A child that would not go must not keep this loop turning.
    if (get_child_item(item) == child) break;
  }
}

std::string cdirtree::getitempath(tree_item item) const {
  std::string path;
  if (!bound() || item == root_item_) return path;
  for (; item != platform::no_tree_item && item != root_item_; item = get_parent_item(item)) {
    std::string text = get_item_text(item);
    // A drive's text already ends in the separator; a directory name never holds one.
    if (!text.empty() && text.back() == platform::separator)
      path.insert(0, text);
    else
      path.insert(0, text + platform::separator);
  }
  return path;
}

// The listing stops at the first subdirectory: a directory of many entries, or one on a failing
// disc, is read no further than that.
bool cdirtree::hassubdirectories(tree_item item) {
  std::string path = getitempath(item);
  if (path.empty()) return false;
  bool found = false;
  bool complete = true;
  // A listing that broke off still counts what it found before the break.
  files_.scan_directory(
      path,
      [&found](const platform::dir_entry& e) {
        found = is_real_subdirectory(e);
        return !found;
      },
      complete);
  return found;
}

void cdirtree::onitemexpanded(tree_item item, unsigned state) {
  if (!bound() || item == platform::no_tree_item) return;
  if (item == root_item_) {
    deletechildren(root_item_);
    drive_list_ = drives_.drives();
    insert_drives();
    return;
  }
  if (!(state & tvis_expanded)) return;  // collapsed: the children stay until the next expansion
  deletechildren(item);
  std::string path = getitempath(item);
  std::vector<platform::dir_entry> entries;
  bool complete = true;
  if (!files_.list_directory(path, entries, complete)) return;
  for (const auto& e : entries) {
    if (!is_real_subdirectory(e)) continue;
    int image = image_list_.add({platform::icon_ref::kind::path, path + e.name});
    newest_item_ = insert_item(e.name, image, item);
    if (newest_item_ != platform::no_tree_item && hassubdirectories(newest_item_))
      insert_item(res::placeholder, newest_item_);
  }
}
