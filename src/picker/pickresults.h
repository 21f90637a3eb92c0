// SPDX-License-Identifier: GPL-3.0-or-later
// What the directory selection dialog hands back to its callers.
#pragma once

#include <string>

struct pick_results {
  std::string pickedpath;   // the chosen item's full path, ending in '/'; empty for none or "my computer"
  std::string pickedlabel;  // the chosen item's text in the tree
};
