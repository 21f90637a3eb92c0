// SPDX-License-Identifier: GPL-3.0-or-later
// The reading of a rescue map's text, line by line, into a rescue_map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/filesystem.h"
#include "rescue/rescuemap.h"

// Reads a map's text line by line into a map. The first line that is not a comment must be the
// format line, then the destination, the items, the sections; a later section of a copy replaces an
// earlier one. A last section that stops short of its file's size is what an interrupted write left:
// it is passed over, and an earlier section of the same copy stands. So is a section that holds
// zero bytes, what a power cut leaves of text that had not reached the disk.
class map_parser {
 public:
  enum class verdict { good, foreign, damaged };

  explicit map_parser(rescue_map& into) : map_(into) {}
  // One line without its newline. False once the text is found foreign or damaged.
  bool line(std::string_view text);
  // The end of the text: the verdict on the whole.
  verdict end();
  verdict result() const { return verdict_; }
  // What is wrong, and on which line (1-based), when the verdict is not good.
  const std::string& problem() const { return problem_; }
  std::int64_t problem_line() const { return problem_line_; }

 private:
  bool fail(verdict v, std::string problem);
  bool close_section();
  bool line_of_blocks(std::string_view text);
  // A line after the items of a map of format 4.
  bool line_by_directory(std::string_view text);
  bool file_line(std::string_view text);

  // The format of the text: 1 and 2 knew one state of an unreadable range, '-', which they are
  // read as: not trimmed, since nothing says how far a retry came with it.
  int format_ = 0;
  rescue_map& map_;
  verdict verdict_ = verdict::good;
  std::string problem_;
  std::int64_t problem_line_ = 0;
  std::int64_t line_no_ = 0;
  enum class stage {
    start,
    destination,
    items,
    section_file,
    source,
    size,
    modified,
    copy,
    blocks,
    lost,
    volume,     // format 4: the destination's file system, after the destination
    directory,  // format 4: "in" and "from" lines and file lines
    file_rest,  // format 4: the lines after a "~" file line
  } stage_ = stage::start;
  std::int64_t section_line_ = 0;
  std::string relative_, source_;
  platform::offset size_ = 0;
  platform::file_time modified_;
  platform::file_identity copy_;
  std::vector<map_block> blocks_;
  // Format 4: the directories of the lines that follow, and what a file line adds.
  std::string in_dir_, from_dir_, from_volume_;
  bool have_in_ = false, have_from_ = false;
  std::uint64_t source_inode_ = 0, fingerprint_ = 0;
  std::optional<std::uint32_t> lent_;
};
