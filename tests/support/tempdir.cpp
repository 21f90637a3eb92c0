// SPDX-License-Identifier: GPL-3.0-or-later
#include "tempdir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "deeptree.h"

namespace fs = std::filesystem;

// On failure path_ stays empty, which tells the destructor there is nothing to remove.
temp_dir::temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/norvessa-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory from " << pattern << ": " << std::strerror(errno);
    return;
  }
  std::error_code error;
  // Resolves links and a relative TMPDIR, so path_ is absolute; if that fails, the name as made is
  // kept.
  fs::path made = fs::canonical(name.data(), error);
  path_ = error ? std::string(name.data()) : made.string();
}

namespace {

// Gives the owner full access to every directory of the tree so that removal can enter it.
void open_up(const fs::path& directory) {
  std::error_code error;
  // Must come before the listing below, since a directory without owner read permission cannot be
  // listed.
  fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, error);
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    std::error_code type_error;
    // Links are skipped because following one could change permissions outside the tree.
    if (it->is_directory(type_error) && !it->is_symlink(type_error)) open_up(it->path());
  }
}

}  // namespace

temp_dir::~temp_dir() {
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(path_, error);
  // Permissions are touched only after a plain removal fails; the second attempt overwrites error
  // with its own outcome.
  if (error) {
    open_up(path_);
    fs::remove_all(path_, error);
  }
  // A tree deeper than PATH_MAX is beyond removal by paths.
  if (error && remove_tree(path_)) error.clear();
  if (error) ADD_FAILURE() << "cannot remove " << path_ << ": " << error.message();
}

std::string temp_dir::file(std::string_view name, std::string_view bytes) const {
  // An absolute name would replace path_ here and land outside the directory.
  fs::path full = fs::path(path_) / name;
  std::error_code error;
  if (full.has_parent_path()) fs::create_directories(full.parent_path(), error);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, which flushes, so a failed open, write or flush all show up here.
  if (!out) ADD_FAILURE() << "cannot write the fixture file " << full.string();
  return full.string();
}

std::string temp_dir::sub(std::string_view name) const {
  fs::path full = fs::path(path_) / name;
  std::error_code error;
  fs::create_directories(full, error);
  if (error || !fs::is_directory(full))
    ADD_FAILURE() << "cannot make the directory " << full.string() << ": " << error.message();
  // A name such as "out/" keeps its slash in the joined path, so it is stripped to end in "/out".
  std::string text = full.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// An existing empty file gives an empty string, not nullopt.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string file_bytes(const std::string& path) { return read_file(path).value_or(std::string()); }
