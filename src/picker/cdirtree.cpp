// SPDX-License-Identifier: GPL-3.0-or-later
#include "picker/cdirtree.h"

#include "texts.h"

namespace {

// The small-icon size the images are made for; the backend scales to its own metrics.
constexpr int smalliconsize = 16;
constexpr int imagesinitial = 16;
constexpr int imagesgrow = 16;

bool isrealsubdirectory(const platform::direntry& e) {
  return e.kind == platform::filekind::directory && e.name != "." && e.name != "..";
}

}  // namespace

cdirtree::cdirtree(platform::filesystem& files, platform::drivesource& drives) : files_(files), drives_(drives) {}

cdirtree::~cdirtree() {
  set_image_list(nullptr);
  imagelist_.destroy();
}

void cdirtree::filltree() {
  if (imagelist_.created()) imagelist_.destroy();
  imagelist_.create(smalliconsize, smalliconsize, imagesinitial, imagesgrow);
  set_image_list(&imagelist_);
  delete_all_items();
  drivelist_ = drives_.drives();
  int image = imagelist_.add({platform::icon_ref::kind::computer, {}});
  rootitem_ = insert_item(res::mycomputer, image, platform::no_tree_item);
  insertdrives();
}

void cdirtree::insertdrives() {
  if (rootitem_ == platform::no_tree_item) return;
  for (const std::string& drive : drivelist_) {
    int image = imagelist_.add({platform::icon_ref::kind::path, drive});
    newestitem_ = insert_item(drive, image, rootitem_);
    if (newestitem_ != platform::no_tree_item) insert_item(res::placeholder, newestitem_);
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
  if (!bound() || item == rootitem_) return path;
  for (; item != platform::no_tree_item && item != rootitem_; item = get_parent_item(item)) {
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
  files_.scandirectory(
      path,
      [&found](const platform::direntry& e) {
        found = isrealsubdirectory(e);
        return !found;
      },
      complete);
  return found;
}

void cdirtree::onitemexpanded(tree_item item, unsigned state) {
  if (!bound() || item == platform::no_tree_item) return;
  if (item == rootitem_) {
    deletechildren(rootitem_);
    drivelist_ = drives_.drives();
    insertdrives();
    return;
  }
  if (!(state & tvis_expanded)) return;  // collapsed: the children stay until the next expansion
  deletechildren(item);
  std::string path = getitempath(item);
  std::vector<platform::direntry> entries;
  bool complete = true;
  if (!files_.listdirectory(path, entries, complete)) return;
  for (const auto& e : entries) {
    if (!isrealsubdirectory(e)) continue;
    int image = imagelist_.add({platform::icon_ref::kind::path, path + e.name});
    newestitem_ = insert_item(e.name, image, item);
    if (newestitem_ != platform::no_tree_item && hassubdirectories(newestitem_))
      insert_item(res::placeholder, newestitem_);
  }
}
