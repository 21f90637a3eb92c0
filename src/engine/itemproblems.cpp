// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/itemproblems.h"

#include <optional>

problem unreachable_item(platform::filesystem& files, const std::string& source, bool directory_item) {
  if (files.missing(source)) return directory_item ? problem::directory_missing : problem::file_missing;
  // A file item may name a directory that cannot be entered (the launch arguments take such a one
  // as a file).
  const platform::result<platform::fileinfo> info = files.status(source, true);
  const bool directory = directory_item || (info && info->kind == platform::file_kind::directory);
  return directory ? problem::not_listed : problem::not_read;
}
