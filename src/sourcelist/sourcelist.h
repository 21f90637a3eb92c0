// SPDX-License-Identifier: GPL-3.0-or-later
// The files, directories and drives the user wants copied, in the order of entry. Item k of
// the design's 1-based numbering is index k - 1 here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct sourcelist {
  std::vector<std::string> sourcepath;  // the row text: a file's path, a directory's path ending in '/'
  std::vector<std::string> sourcetype;  // "filetype" or "directorytype"
  std::vector<std::string> sourcename;  // the name the item takes inside the destination

  std::size_t sourcecount() const { return sourcepath.size(); }
  void append(std::string path, std::string type, std::string name) {
    sourcepath.push_back(std::move(path));
    sourcetype.push_back(std::move(type));
    sourcename.push_back(std::move(name));
  }
  // Removes the item at index, keeping the order of the others.
  void remove(std::size_t index) {
    if (index >= sourcecount()) return;
    sourcepath.erase(sourcepath.begin() + static_cast<std::ptrdiff_t>(index));
    sourcetype.erase(sourcetype.begin() + static_cast<std::ptrdiff_t>(index));
    sourcename.erase(sourcename.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void clear() {
    sourcepath.clear();
    sourcetype.clear();
    sourcename.clear();
  }
};
