// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/itemproblems.h"

#include <optional>

problem unreachableitem(platform::filesystem& files, const std::string& source, bool directoryitem) {
  if (files.missing(source)) return directoryitem ? problem::directorymissing : problem::filemissing;
  // A file item may name a directory that cannot be entered (the launch arguments take such a one
  // as a file).
  const std::optional<platform::fileinfo> info = files.status(source, true);
  const bool directory = directoryitem || (info && info->kind == platform::file_kind::directory);
  return directory ? problem::notlisted : problem::notread;
}
