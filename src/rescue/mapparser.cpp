// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/mapparser.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// "0x" and 1 to 16 hex digits, within the offset range.
std::optional<platform::offset> parse_hex(std::string_view text) {
  // from_chars does not take a "0x" prefix, so it is checked here and skipped below. 18 characters
  // is the prefix and 16 digits, which a uint64_t always holds.
  if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
  // Stopping before the end means a character that is no hex digit. The last test keeps the cast
  // below from turning negative: "0xFFFFFFFFFFFFFFFF" fits the unsigned value and is refused here.
  if (error != std::errc() || end != text.data() + text.size() || value > INT64_MAX) return std::nullopt;
  return static_cast<platform::offset>(value);
}

// Whole decimal digits, within the offset range.
std::optional<platform::offset> parse_decimal(std::string_view text) {
  // from_chars would accept a leading minus for a signed type, so the digits are checked first. 19
  // digits can still be too large: "9223372036854775808" passes here and fails below as out of
  // range.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// SECONDS.NANOSECONDS, the seconds possibly negative, the nanoseconds nine digits.
std::optional<platform::file_time> parse_time(std::string_view text) {
  // The sign is taken off here because parse_decimal refuses one; a second minus therefore fails.
  // It is put back on the seconds alone: "-2.500000000" gives -2 and 500000000.
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot - 1 != 9) return std::nullopt;
  auto seconds = parse_decimal(text.substr(0, dot));
  auto nanoseconds = parse_decimal(text.substr(dot + 1));
  if (!seconds || !nanoseconds) return std::nullopt;
  return platform::file_time{negative ? -*seconds : *seconds, *nanoseconds};
}

// The words of a line split at runs of blanks.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> result;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // The words are views into the line and live no longer than it does. Trailing blanks leave i
    // at the end with nothing after start, so no empty word is added.
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) result.push_back(line.substr(start, i - start));
  }
  return result;
}

// The rest of a line after "keyword ": the value exactly as written.
std::optional<std::string_view> value(std::string_view line, std::string_view keyword) {
  // The size test comes first, so that the character after the keyword exists when it is looked
  // at. That character must be a blank: "sizes 5" is no "size" line. "size " with nothing after it
  // gives an empty value, which is not the same as no value.
  if (line.size() <= keyword.size() || line.compare(0, keyword.size(), keyword) != 0 || line[keyword.size()] != ' ')
    return std::nullopt;
  return line.substr(keyword.size() + 1);
}

}  // namespace

// Only the first failure is kept, with its line; a later one cannot replace what the user is told.
// The result is false in either case, so that a caller can fail and return in one statement.
bool map_parser::fail(verdict v, std::string problem) {
  if (verdict_ == verdict::good) {
    verdict_ = v;
    problem_ = std::move(problem);
    problem_line_ = line_no_;
  }
  return false;
}

// A section is complete when its blocks cover its file; it then replaces any earlier one.
bool map_parser::close_section() {
  if (stage_ != stage::blocks) return fail(verdict::damaged, "the section of a file ends before its blocks");
  // The sum shows only that the sizes add up. Two blocks that both start at 0 could pass it, so
  // set_blocks is still asked whether they follow each other. A file of size 0 needs a block too,
  // one of size 0, as an empty list is refused.
  platform::offset covered = 0;
  for (const map_block& b : blocks_) covered += b.size;
  if (covered != size_ || blocks_.empty()) return fail(verdict::damaged, "the blocks do not cover the file");
  const std::size_t r = map_.add_read(relative_, source_);
  if (!map_.set_blocks(r, size_, modified_, blocks_))
    return fail(verdict::damaged, "the blocks do not follow each other");
  map_.set_copy_identity(r, copy_);
  // Only the line forms of format 4 fill these three members; for an older map they hold nothing
  // read from it, so its records are not given them.
  if (format_ >= 4) {
    map_.set_source_identity(r, from_volume_, source_inode_);
    map_.set_fingerprint(r, fingerprint_);
    map_.set_lent_bits(r, lent_);
  }
  // The next section appends to this list, so it must start empty. The stage is left as it is:
  // each caller moves it on.
  blocks_.clear();
  return true;
}

// "+" or "~", the size, the time, the copy's inode and the source's ("-" when not known), and the
// name, the source's after a tab where it differs.
bool map_parser::file_line(std::string_view text) {
  // Each "in" line clears have_from_, so a file line never pairs a new directory of copies with
  // the source directory of the one before.
  if (!have_in_ || !have_from_) return fail(verdict::damaged, "a file line before its directory");
  std::string_view rest = text.substr(2);
  std::string_view fields[4];
  // Exactly one blank ends each field, and what is left is the name, which may hold blanks itself.
  // "+ 5 7.000000000 12 34 a b" gives the fields 5, 7.000000000, 12 and 34, and the name "a b". A
  // doubled blank makes an empty field, which is refused below.
  for (std::string_view& field : fields) {
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return fail(verdict::damaged, "a file line that cannot be read");
    field = rest.substr(0, blank);
    rest.remove_prefix(blank + 1);
  }
  // 0 stands for an inode that is not known, written as "-". A written 0 is refused, so that the
  // value keeps this one meaning.
  auto inode = [](std::string_view field) -> std::optional<std::uint64_t> {
    if (field == "-") return 0;
    auto value = parse_decimal(field);
    if (!value || *value == 0) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
  };
  const auto size = parse_decimal(fields[0]);
  const auto time = parse_time(fields[1]);
  const auto copy = inode(fields[2]), source = inode(fields[3]);
  // The tab is looked for before the names are unescaped, so only one that stands raw in the line
  // separates them. Without it the source has the copy's name.
  const std::size_t tab = rest.find('\t');
  const auto name = unescape_path(rest.substr(0, tab));
  const auto source_name = tab == std::string_view::npos ? name : unescape_path(rest.substr(tab + 1));
  // Names are single path components: the directories come from the "in" and "from" lines, and a
  // separator in a name would lead to another directory than those.
  if (!size || !time || time->nanoseconds > 999999999 || !copy || !source || !name || !source_name || name->empty() ||
      source_name->empty() || name->find(platform::separator) != std::string::npos ||
      source_name->find(platform::separator) != std::string::npos)
    return fail(verdict::damaged, "a file line that cannot be read");
  relative_ = in_dir_ + *name;
  source_ = from_dir_ + *source_name;
  size_ = *size;
  modified_ = *time;
  // The line gives no device. map_keeper::is_mapped_copy takes a device of 0 as matching whichever
  // one the copy is on and compares the inode alone.
  copy_ = {0, *copy};
  source_inode_ = *source;
  // The lines that set these are optional, so the values of the file before must not carry over to
  // this one.
  fingerprint_ = 0;
  lent_.reset();
  blocks_.clear();
  section_line_ = line_no_;
  // A file marked "+" has no lines of its own after this one: a single block covers it, and the
  // section closes at once. For an empty file that is a block of size 0, which close_section
  // needs.
  if (text[0] == '+') {
    blocks_.push_back({0, size_, '+'});
    stage_ = stage::blocks;
    return close_section() && (stage_ = stage::directory, true);
  }
  // A file marked "~" goes on with its optional "fingerprint" and "lent" lines, then its blocks.
  stage_ = stage::file_rest;
  return true;
}

bool map_parser::line_by_directory(std::string_view text) {
  if (stage_ == stage::file_rest) {
    if (text.compare(0, 2, "0x") == 0) {
      // line_of_blocks reads a block only in this stage, so it is set for the call and put back
      // while blocks are still to come.
      stage_ = stage::blocks;
      if (!line_of_blocks(text)) return false;
      platform::offset covered = 0;
      for (const map_block& b : blocks_) covered += b.size;
      // Nothing marks the last block; the section ends when the sizes reach the file's. For a size
      // of 768, a block of 0x200 bytes leaves the section open, and one of 0x100 after it closes
      // it. Going past the size makes close_section fail.
      if (covered < size_) {
        stage_ = stage::file_rest;
        return true;
      }
      stage_ = stage::blocks;
      if (!close_section()) return false;
      stage_ = stage::directory;
      return true;
    }
    // After the first block only blocks may follow, so the optional lines must stand before them.
    if (!blocks_.empty()) return fail(verdict::damaged, "the blocks do not cover the file");
    if (auto v = value(text, "fingerprint")) {
      std::uint64_t digest = 0;
      auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), digest, 16);
      // All 16 digits are required, leading zeros included, so a digest cut short is not taken for
      // a smaller number.
      if (v->size() != 16 || error != std::errc() || end != v->data() + v->size())
        return fail(verdict::damaged, "a fingerprint that cannot be read");
      fingerprint_ = digest;
      return true;
    }
    if (auto v = value(text, "lent")) {
      std::uint32_t bits = 0;
      auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), bits, 8);
      // The bits are octal: "644" is read as 0644, while "648" stops at the 8 and is refused.
      // map_keeper::give_back_bits later sets them on the copy, hence the limit to the twelve mode
      // bits.
      if (v->empty() || error != std::errc() || end != v->data() + v->size() || bits > 07777)
        return fail(verdict::damaged, "lent bits that cannot be read");
      lent_ = bits;
      return true;
    }
    return fail(verdict::damaged, "the section of a file ends before its blocks");
  }
  if (auto v = value(text, "in")) {
    auto path = unescape_path(*v);
    const std::string& root = map_.destination;
    // The destination ends in a separator, so a prefix match cannot hit a sibling: "/mnt/out2/"
    // does not begin with "/mnt/out/". The destination itself is allowed and leaves in_dir_ empty.
    if (!path || path->size() < root.size() || path->compare(0, root.size(), root) != 0 ||
        path->back() != platform::separator)
      return fail(verdict::damaged, "a directory outside the destination");
    in_dir_ = path->substr(root.size());
    have_in_ = true;
    have_from_ = false;
    return true;
  }
  if (auto v = value(text, "from")) {
    const std::size_t blank = v->find(' ');
    auto path = blank == std::string_view::npos ? std::nullopt : unescape_path(v->substr(blank + 1));
    // A further "from" under the same "in" is accepted and holds for the file lines after it, so
    // one directory of copies can be filled from several source directories.
    if (!have_in_ || !path || path->empty() || path->front() != platform::separator ||
        path->back() != platform::separator)
      return fail(verdict::damaged, "no source directory");
    from_volume_ = v->substr(0, blank) == "-" ? std::string() : std::string(v->substr(0, blank));
    from_dir_ = *path;
    have_from_ = true;
    return true;
  }
  if (text.size() > 2 && (text[0] == '+' || text[0] == '~') && text[1] == ' ') return file_line(text);
  return fail(verdict::damaged, "a line that is neither a directory nor a file");
}

// A block line of the section under way, or the start of the next section.
bool map_parser::line_of_blocks(std::string_view text) {
  auto unescaped = [&](std::string_view keyword) -> std::optional<std::string> {
    auto v = value(text, keyword);
    if (!v) return std::nullopt;
    return unescape_path(*v);
  };
  if (stage_ == stage::blocks && text.compare(0, 2, "0x") == 0) {
    std::vector<std::string_view> w = words(text);
    auto position = w.size() == 3 ? parse_hex(w[0]) : std::nullopt;
    auto size = w.size() == 3 ? parse_hex(w[1]) : std::nullopt;
    const std::string_view statuses = format_ >= 3 ? "+?*/-" : "+?-";
    if (!position || !size || w[2].size() != 1 || statuses.find(w[2][0]) == std::string_view::npos)
      return fail(verdict::damaged, "a block line that cannot be read");
    // Before format 3 a "-" is stored as "*"; from format 3 on each status is kept as written. In
    // a map of format 2, "0x0 0x200 -" becomes the block {0, 512, '*'}.
    blocks_.push_back({*position, *size, format_ >= 3 || w[2][0] != '-' ? w[2][0] : '*'});
    return true;
  }
  // In the older formats a section ends only where another line than a block follows. It must be
  // closed before that line overwrites relative_ and the other fields it is stored with.
  if (stage_ == stage::blocks && !close_section()) return false;
  if (auto path = unescaped("file")) {
    const std::string& root = map_.destination;
    if (path->size() <= root.size() || path->compare(0, root.size(), root) != 0)
      return fail(verdict::damaged, "a file outside the destination");
    relative_ = path->substr(root.size());
    section_line_ = line_no_;
    stage_ = stage::source;
    return true;
  }
  return fail(verdict::damaged, "a line that is neither a block nor the start of a file's section");
}

bool map_parser::line(std::string_view text) {
  if (verdict_ != verdict::good) return false;
  ++line_no_;
  if (text.find('\0') != std::string_view::npos) {
    if (stage_ == stage::start) return fail(verdict::foreign, "it is not a rescue map of norvessa-cli");
    if (stage_ == stage::destination || (stage_ == stage::items && map_.items.empty()))
      return fail(verdict::damaged, "zeros in its head");
    // Zeros where appended text had not reached the disk before a power cut: the section they fall
    // in is lost (an earlier one of its copy stands), and reading goes on at the next section.
    blocks_.clear();
    stage_ = stage::lost;
    return true;
  }
  // Reading resumes only at a line that needs nothing from the lost part. In format 4 that is an
  // "in" line, since a file line alone would not tell its directories. The line found is not used
  // up here: it goes on to the switch below.
  if (stage_ == stage::lost) {
    if (format_ >= 4) {
      if (text.compare(0, 3, "in ") != 0) return true;
      stage_ = stage::directory;
      have_in_ = have_from_ = false;
    } else {
      if (text.compare(0, 5, "file ") != 0) return true;
      stage_ = stage::section_file;
    }
  }
  // Comments are passed over before the format line is looked for, as the map's own first line is
  // one. They have been counted already, so the line of a problem matches the file.
  if (!text.empty() && text.front() == '#') return true;
  if (stage_ == stage::start) {
    if (text == format_line || text == third_format_line || text == second_format_line || text == first_format_line) {
      // The number is the last character of the matched line, which works only while formats have
      // one digit.
      format_ = text.back() - '0';
      stage_ = stage::destination;
      return true;
    }
    if (text.compare(0, 10, "rescuemap ") == 0) return fail(verdict::foreign, "it is a rescue map of a later format");
    return fail(verdict::foreign, "it is not a rescue map of norvessa-cli");
  }
  if (text.empty()) return fail(verdict::damaged, "an empty line");
  auto unescaped = [&](std::string_view keyword) -> std::optional<std::string> {
    auto v = value(text, keyword);
    if (!v) return std::nullopt;
    return unescape_path(*v);
  };
  switch (stage_) {
    case stage::start:
    case stage::lost:
      break;
    case stage::destination: {
      auto path = unescaped("destination");
      // The closing slash is required because the paths of copies are checked and cut by this
      // prefix.
      if (!path || path->empty() || path->front() != '/' || path->back() != '/')
        return fail(verdict::damaged, "no destination");
      map_.destination = *path;
      stage_ = format_ >= 4 ? stage::volume : stage::items;
      return true;
    }
    case stage::volume: {
      auto v = value(text, "volume");
      const std::size_t blank = v ? v->find(' ') : std::string_view::npos;
      auto within = blank == std::string_view::npos ? std::nullopt : unescape_path(v->substr(blank + 1));
      // An id that is not known is written "-" and kept as an empty string; one that is simply
      // absent is refused. map_keeper::begin compares both parts with the file system the
      // destination is on now.
      if (!within || blank == 0 || within->empty()) return fail(verdict::damaged, "no volume of the destination");
      const std::string_view id = v->substr(0, blank);
      map_.destination_volume = platform::volume_identity{id == "-" ? std::string() : std::string(id), *within, false};
      stage_ = stage::items;
      return true;
    }
    case stage::directory:
    case stage::file_rest:
      return line_by_directory(text);
    case stage::items:
      if (auto path = unescaped("item")) {
        if (path->empty() || path->front() != '/')
          return fail(verdict::damaged, "an item that is not an absolute path");
        map_.items.push_back(*path);
        return true;
      }
      // The first line that is no item ends the list and is itself the first line of what follows,
      // so it is handed on and not skipped.
      if (map_.items.empty()) return fail(verdict::damaged, "no items");
      if (format_ >= 4) {
        stage_ = stage::directory;
        return line_by_directory(text);
      }
      stage_ = stage::section_file;
      [[fallthrough]];
    case stage::section_file:
    case stage::blocks:
      return line_of_blocks(text);
    case stage::source:
      if (auto path = unescaped("source"); path && !path->empty() && path->front() == '/') {
        source_ = *path;
        stage_ = stage::size;
        return true;
      }
      return fail(verdict::damaged, "no source in a file's section");
    case stage::size:
      if (auto v = value(text, "size")) {
        if (auto size = parse_decimal(*v)) {
          size_ = *size;
          stage_ = stage::modified;
          return true;
        }
      }
      return fail(verdict::damaged, "no size in a file's section");
    case stage::modified:
      if (auto v = value(text, "modified")) {
        if (auto time = parse_time(*v); time && time->nanoseconds <= 999999999) {
          modified_ = *time;
          // The "copy" line may be absent, and the identity of the section before must not stay in
          // its place.
          copy_ = {};
          stage_ = stage::copy;
          return true;
        }
      }
      return fail(verdict::damaged, "no modification time in a file's section");
    case stage::copy:
      // The stage moves on before the line is looked at: if it is no "copy" line, it is already
      // the first block and is read as one below.
      stage_ = stage::blocks;
      if (auto v = value(text, "copy")) {
        std::vector<std::string_view> w = words(*v);
        auto device = w.size() == 2 ? parse_decimal(w[0]) : std::nullopt;
        auto inode = w.size() == 2 ? parse_decimal(w[1]) : std::nullopt;
        if (!device || !inode) return fail(verdict::damaged, "a copy's identity that cannot be read");
        copy_ = {static_cast<std::uint64_t>(*device), static_cast<std::uint64_t>(*inode)};
        return true;
      }
      return line_of_blocks(text);
  }
  return fail(verdict::damaged, "a line out of place");
}

map_parser::verdict map_parser::end() {
  if (verdict_ != verdict::good) return verdict_;
  switch (stage_) {
    case stage::start:
      fail(verdict::foreign, "it is not a rescue map of norvessa-cli");
      break;
    case stage::destination:
      fail(verdict::damaged, "no destination");
      break;
    // A map with items and no files yet is good: it is what a run writes before anything is
    // planned.
    case stage::items:
      if (map_.items.empty()) fail(verdict::damaged, "no items");
      break;
    case stage::volume:
      fail(verdict::damaged, "no volume of the destination");
      break;
    // An unfinished section in these stages was never added to the map, so it is dropped without a
    // failure and what was read before it stands.
    case stage::section_file:
    case stage::lost:
    case stage::directory:
    case stage::file_rest:
      break;
    case stage::blocks: {
      platform::offset covered = 0;
      for (const map_block& b : blocks_) covered += b.size;
      // Short of its size: the last append was cut off; the earlier state of the copy stands.
      if (covered < size_ || blocks_.empty()) break;
      // The last section of an older map has no line after it to close it, so it is closed here.
      // The result can be ignored: a failure is kept in verdict_, which is returned below.
      close_section();
      break;
    }
    default:
      break;  // cut off within a section's fields
  }
  return verdict_;
}
