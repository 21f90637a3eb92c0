// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the tests of norvessa-cli: running the built program in a test's directory, reading
// what it wrote, and the bytes each copy mode must give for a source with unreadable ranges.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/childprocess.h"
#include "support/copysizes.h"
#include "support/tempdir.h"

inline const std::string cli_program = NORVESSA_CLI_PATH;

// Runs norvessa-cli with args in work_dir, with configuration and data directories of the test's
// own (dir/config and dir/data) so that nothing lands in the machine's. Standard error comes back
// whole.
inline child_result run_cli_wholly(const temp_dir& dir, const std::vector<std::string>& args,
                                   const std::string& work_dir = {}) {
  std::vector<std::string> argv = {cli_program};
  argv.insert(argv.end(), args.begin(), args.end());
  child_setup setup;
  setup.work_dir = work_dir.empty() ? dir.path() : work_dir;
  setup.environment = {{"XDG_CONFIG_HOME", dir.path() + "/config"},
                       {"XDG_DATA_HOME", dir.path() + "/data"},
                       {"XDG_STATE_HOME", dir.path() + "/state"}};
  return run_child(argv, setup);
}

// The course line of a run whose items lie on the file system of the test's maps folder
// (dir/state/norvessa/maps), as the files of the test's own directory do.
inline std::string maps_line(const temp_dir& dir) {
  return "keeping the rescue maps on a medium being copied, in " + dir.path() + "/state/norvessa/maps.";
}

// Whether line (without its line feed) is the summary line that a run prints on standard error
// when that is no terminal: "norvessa-cli: N files, N bytes copied, N bytes filled, in S.S s",
// "file" and "byte" where N is 1, and "; stopped" after a signal.
inline bool is_summary_line(std::string_view line) {
  auto take = [&](std::string_view word) {
    if (!line.starts_with(word)) return false;
    line.remove_prefix(word.size());
    return true;
  };
  auto number = [&] {
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    line.remove_prefix(digits);
    return digits > 0;
  };
  if (take("norvessa-cli: nothing left to do: "))
    return number() && (take(" files were complete already, in ") || take(" file was complete already, in ")) &&
           number() && take(".") && number() && take(" s") && line.empty();
  return take("norvessa-cli: ") && number() && (take(" files, ") || take(" file, ")) && number() &&
         (take(" bytes copied, ") || take(" byte copied, ")) && number() &&
         (take(" bytes filled, in ") || take(" byte filled, in ")) && number() && take(".") && number() && take(" s") &&
         (line.empty() || (take("; stopped") && line.empty()));
}

// The summary line taken out of err, with its line feed; empty when err holds none.
inline std::string take_summary(std::string& err) {
  for (std::size_t start = 0; start < err.size();) {
    std::size_t end = err.find('\n', start);
    if (end == std::string::npos) break;
    if (is_summary_line(std::string_view(err).substr(start, end - start))) {
      std::string line = err.substr(start, end + 1 - start);
      err.erase(start, end + 1 - start);
      return line;
    }
    start = end + 1;
  }
  return {};
}

// As run_cli_wholly, with the summary line taken out of standard error: the tests of everything
// else see standard error as it was without it, and the summary's own tests look at it.
inline child_result run_cli(const temp_dir& dir, const std::vector<std::string>& args,
                            const std::string& work_dir = {}) {
  child_result result = run_cli_wholly(dir, args, work_dir);
  take_summary(result.err);
  return result;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The maps folder of the runs of one test, as $XDG_STATE_HOME for the program it starts.
class state_folder {
 public:
  explicit state_folder(const std::string& path) : path_(path) {
    if (const char* was = std::getenv("XDG_STATE_HOME")) saved_ = was;
    setenv("XDG_STATE_HOME", path.c_str(), 1);
  }
  ~state_folder() {
    if (saved_)
      setenv("XDG_STATE_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
  }
  state_folder(const state_folder&) = delete;
  state_folder& operator=(const state_folder&) = delete;
  // The maps in it.
  std::vector<std::string> maps() const {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path_ + "/norvessa/maps", error))
      if (entry.path().extension() == ".map") found.push_back(entry.path().string());
    return found;
  }

 private:
  std::string path_;
  std::optional<std::string> saved_;
};

// True when the run's standard output holds line once.
inline bool said_line(const child_result& result, const std::string& line) {
  const std::vector<std::string> lines = lines_of(result.out);
  return std::count(lines.begin(), lines.end(), line) == 1;
}

// Bytes that differ from one position to the next and from one file to another.
inline std::string pattern_bytes(std::size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  std::uint32_t x = 2463534242u ^ (seed * 2654435761u);
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x >> 24);
  }
  return bytes;
}

// Where the first difference lies, for a message that says more than "not equal".
inline std::string first_difference(const std::string& got, const std::string& want) {
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "equal";
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + ", first difference at " +
         std::to_string(i);
}

struct bad_bytes {
  std::int64_t offset;
  std::int64_t length;
  bool operator==(const bad_bytes&) const = default;
};

// The first unreadable position in [from, to), or to when all can be read.
inline std::int64_t first_unreadable(const std::vector<bad_bytes>& bad, std::int64_t from, std::int64_t to) {
  std::int64_t first = to;
  for (const bad_bytes& b : bad) {
    if (b.offset + b.length <= from || b.offset >= to) continue;
    first = std::min(first, std::max(b.offset, from));
  }
  return first;
}

struct expected_copy {
  std::string bytes;
  std::int64_t filled = 0;               // positions holding filler instead of the source's bytes
  std::vector<bad_bytes> filler_ranges;  // where they are, in order, adjacent ones joined

  void add_filler(std::int64_t offset, std::int64_t length) {
    if (length <= 0) return;
    filled += length;
    if (!filler_ranges.empty() && filler_ranges.back().offset + filler_ranges.back().length == offset)
      filler_ranges.back().length += length;
    else
      filler_ranges.push_back({offset, length});
  }
};

// Normal mode with slices of b bytes: a slice that reads whole is appended; one that fails gives
// one block of 16384 bytes (no further than the source's end) holding the bytes the read
// obtained before the first unreadable one, then zeros, and the copy steps on by 16384. The
// read obtains every byte before the first unreadable one.
inline expected_copy normal_image(const std::string& source, const std::vector<bad_bytes>& bad, std::int64_t b) {
  expected_copy copy;
  const std::int64_t n = static_cast<std::int64_t>(source.size());
  std::int64_t o = 0;
  while (o < n) {
    const std::int64_t length = o + b <= n ? b : n - o;
    const std::int64_t first = first_unreadable(bad, o, o + length);
    if (first == o + length) {
      copy.bytes.append(source, static_cast<std::size_t>(o), static_cast<std::size_t>(length));
      o += b;
      continue;
    }
    const std::int64_t block = std::min(kib16, n - o);
    const std::int64_t kept = std::min(first - o, block);
    copy.bytes.append(source, static_cast<std::size_t>(o), static_cast<std::size_t>(kept));
    copy.bytes.append(static_cast<std::size_t>(block - kept), '\0');
    copy.add_filler(o + kept, block - kept);
    o += kib16;
  }
  return copy;
}

// Safe mode, slices of 16384 positions moved byte by byte: from the first unreadable byte of a
// slice to its end (or the source's) every position is 0xFF.
inline expected_copy safe_image(const std::string& source, const std::vector<bad_bytes>& bad) {
  expected_copy copy;
  const std::int64_t n = static_cast<std::int64_t>(source.size());
  for (std::int64_t o = 0; o < n; o += kib16) {
    const std::int64_t end = std::min(o + kib16, n);
    const std::int64_t first = first_unreadable(bad, o, end);
    copy.bytes.append(source, static_cast<std::size_t>(o), static_cast<std::size_t>(first - o));
    copy.bytes.append(static_cast<std::size_t>(end - first), '\xff');
    copy.add_filler(first, end - first);
  }
  return copy;
}

// A copy mode of the tests that compare copies with the image each mode must give.
struct mode_case {
  const char* name;
  std::vector<std::string> options;
  bool safe;
  std::int64_t buffersize;  // the slice of normal mode
};

inline void PrintTo(const mode_case& mode, std::ostream* out) { *out << mode.name; }

// What mode gives for source with these unreadable ranges.
inline expected_copy image_of(const mode_case& mode, const std::string& source, const std::vector<bad_bytes>& bad) {
  return mode.safe ? safe_image(source, bad) : normal_image(source, bad, mode.buffersize);
}

// Every regular file below root, by its path relative to root, with its bytes.
inline std::vector<std::pair<std::string, std::string>> tree_content(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (it->is_directory()) {
      files.emplace_back(fs::relative(it->path(), root).string() + "/", "");
    } else if (it->is_regular_file()) {
      files.emplace_back(fs::relative(it->path(), root).string(), file_bytes(it->path().string()));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}
