// SPDX-License-Identifier: GPL-3.0-or-later
// The directory tree of the directory selection dialog: the single root "my computer", the
// drives below it, and below each drive its directories, read lazily one level per expansion.
// Files are never shown; paths are always rebuilt from the item texts, nothing is cached.
#pragma once

#include <string>
#include <vector>

#include "platform/files/drivelist.h"
#include "platform/files/filesystem.h"
#include "platform/toolkit/cdialog.h"
#include "platform/toolkit/controls.h"

class cdirtree : public CTreeCtrl {
 public:
  cdirtree(platform::filesystem& files, platform::drive_source& drives);
  ~cdirtree() override;
  cdirtree(const cdirtree&) = delete;
  cdirtree& operator=(const cdirtree&) = delete;

  // Starts afresh: a new image list and the single collapsed item "my computer", its drives
  // below it, each with a placeholder so that it shows an expand button.
  void filltree();

  // The tree's item-expanded notification. An expanded drive or directory is listed anew; a
  // collapsed one keeps its children; "my computer", expanded or collapsed, gets its drives anew.
  void onitemexpanded(message& m) { onitemexpanded(m.item, m.state); }
  void onitemexpanded(tree_item item, unsigned state);

  // The full path of an item, ending in '/': a drive's own text, or the drive followed by each
  // directory name and '/'. Empty for "my computer", for no item and while unbound.
  std::string getitempath(tree_item item) const;

  // True when the item's directory holds at least one directory other than "." and ".."
  // (hidden ones count); false when it holds none or cannot be listed.
  bool hassubdirectories(tree_item item);

  // Removes every descendant of the item; the item itself stays.
  void deletechildren(tree_item item);

  // The "my computer" item of the last filltree.
  tree_item root_item() const { return root_item_; }

 private:
  // Appends one item per drive below the root, in the drive list's order, each with a placeholder.
  void insert_drives();

  platform::filesystem& files_;
  platform::drive_source& drives_;
  std::vector<std::string> drive_list_;  // as the drive source gave it at the last listing
  tree_item newest_item_ = platform::no_tree_item;
  tree_item root_item_ = platform::no_tree_item;
  CImageList image_list_;
};
