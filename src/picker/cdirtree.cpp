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
  setimagelist(nullptr);
  imagelist_.destroy();
}

void cdirtree::filltree() {
  if (imagelist_.created()) imagelist_.destroy();
  imagelist_.create(smalliconsize, smalliconsize, imagesinitial, imagesgrow);
  setimagelist(&imagelist_);
  deleteallitems();
  drivelist_ = drives_.drives();
  int image = imagelist_.add({platform::iconref::kind::computer, {}});
  rootitem_ = insertitem(res::mycomputer, image, platform::notreeitem);
  insertdrives();
}

void cdirtree::insertdrives() {
  if (rootitem_ == platform::notreeitem) return;
  for (const std::string& drive : drivelist_) {
    int image = imagelist_.add({platform::iconref::kind::path, drive});
    newestitem_ = insertitem(drive, image, rootitem_);
    if (newestitem_ != platform::notreeitem) insertitem(res::placeholder, newestitem_);
  }
}

void cdirtree::deletechildren(treeitem item) {
  for (treeitem child = getchilditem(item); child != platform::notreeitem; child = getchilditem(item)) {
    if (itemhaschildren(child)) deletechildren(child);
    deleteitem(child);
    // A child that would not go must not keep this loop turning.
    if (getchilditem(item) == child) break;
  }
}

std::string cdirtree::getitempath(treeitem item) const {
  std::string path;
  if (!bound() || item == rootitem_) return path;
  for (; item != platform::notreeitem && item != rootitem_; item = getparentitem(item)) {
    std::string text = getitemtext(item);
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
bool cdirtree::hassubdirectories(treeitem item) {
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

void cdirtree::onitemexpanded(treeitem item, unsigned state) {
  if (!bound() || item == platform::notreeitem) return;
  if (item == rootitem_) {
    deletechildren(rootitem_);
    drivelist_ = drives_.drives();
    insertdrives();
    return;
  }
  if (!(state & tvisexpanded)) return;  // collapsed: the children stay until the next expansion
  deletechildren(item);
  std::string path = getitempath(item);
  std::vector<platform::direntry> entries;
  bool complete = true;
  if (!files_.listdirectory(path, entries, complete)) return;
  for (const auto& e : entries) {
    if (!isrealsubdirectory(e)) continue;
    int image = imagelist_.add({platform::iconref::kind::path, path + e.name});
    newestitem_ = insertitem(e.name, image, item);
    if (newestitem_ != platform::notreeitem && hassubdirectories(newestitem_))
      insertitem(res::placeholder, newestitem_);
  }
}
