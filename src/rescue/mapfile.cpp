// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/mapfile.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "rescue/mapparser.h"

namespace {

constexpr std::size_t chunk = std::size_t{1} << 20;
// A map is written whole once its appended part has grown past this or past the whole map.
constexpr std::int64_t append_allowance = std::int64_t{1} << 20;

bool write_all(platform::raw_file& file, std::string_view bytes) {
  while (!bytes.empty()) {
    std::int64_t put = file.write(bytes.data(), static_cast<std::int64_t>(bytes.size())).count();
    if (put <= 0 || put > static_cast<std::int64_t>(bytes.size())) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// A hidden name in the map's directory for a whole map to be written to before the rename: the
// first try ".NAME.new", the later ones with a number, so that a name someone else took is passed
// over.
std::string temporary_name(const std::string& name, int attempt) {
  // Appended piece by piece: GCC 12 takes "literal" + string for an overlapping copy in Release.
  std::string temporary(1, '.');
  temporary.append(name);
  if (attempt > 0) temporary.append(".").append(std::to_string(attempt));
  return temporary.append(".new");
}

// The whole map's text, header first, handed to put in pieces of about a chunk; false as soon as
// put is.
template <typename put_text>
bool whole_text(const rescue_map& map, const std::string& first_line, put_text put) {
  std::string text;
  text.reserve(chunk + 4096);
  map.append_header(text, first_line);
  rescue_map::text_place place;
  for (std::size_t r = 0; r < map.record_count(); ++r) {
    if (!map.at(r).started) continue;
    map.append_section(text, r, place);
    if (text.size() >= chunk) {
      if (!put(std::string_view(text))) return false;
      text.clear();
    }
  }
  return put(std::string_view(text));
}

// True when file holds exactly the bytes of text at offset at.
bool holds_at(platform::raw_file& file, std::string_view text, std::int64_t at, std::vector<char>& buffer) {
  buffer.resize(text.size());
  std::int64_t have = 0;
  while (have < static_cast<std::int64_t>(text.size())) {
    const std::int64_t got =
        file.read_at(buffer.data() + have, static_cast<std::int64_t>(text.size()) - have, at + have).count();
    if (got <= 0) return false;
    have += got;
  }
  return std::string_view(buffer.data(), buffer.size()) == text;
}

}  // namespace

map_file::~map_file() {
  if (appending_) appending_->close();
}

map_file::loaded map_file::load(rescue_map& map, std::string& problem) {
  auto status = files_.status(path_, false);
  if (!status) return loaded::missing;
  // Replaced by the rename, a link would go and its target stay as it was: the map must be named
  // where it is.
  if (status->kind == platform::file_kind::symlink) {
    problem = "it is a symbolic link; name the file it leads to";
    return loaded::foreign;
  }
  if (status->kind != platform::file_kind::regular) {
    problem = "it is not a regular file";
    return loaded::unreadable;
  }
  auto file = files_.open(path_, platform::openmode::read);
  if (!file) {
    problem = "it cannot be opened";
    return loaded::unreadable;
  }
  map_parser parser(map);
  std::vector<char> buffer(chunk);
  std::string pending;  // a line begun in an earlier chunk
  platform::offset at = 0;
  bool any = false;
  for (;;) {
    std::int64_t got = file->read_at(buffer.data(), static_cast<std::int64_t>(buffer.size()), at).count();
    if (got < 0) {
      file->close();
      problem = "it cannot be read";
      return loaded::unreadable;
    }
    if (got == 0) break;
    any = true;
    at += got;
    std::string_view text(buffer.data(), static_cast<std::size_t>(got));
    while (!text.empty()) {
      const std::size_t newline = text.find('\n');
      if (newline == std::string_view::npos) {
        pending.append(text);
        break;
      }
      bool going;
      if (pending.empty()) {
        going = parser.line(text.substr(0, newline));
      } else {
        pending.append(text.substr(0, newline));
        going = parser.line(pending);
        pending.clear();
      }
      text.remove_prefix(newline + 1);
      if (!going) break;
    }
    if (parser.result() != map_parser::verdict::good) break;
  }
  file->close();
  // A last line without its newline is what an interrupted append left: it is not read. A map is
  // never empty (its first write is whole): an empty file is someone else's.
  if (!any) {
    problem = "it is empty, not a rescue map";
    return loaded::foreign;
  }
  switch (parser.end()) {
    case map_parser::verdict::good:
      as_loaded_ = true;
      return loaded::good;
    case map_parser::verdict::foreign:
      problem = parser.problem();
      return loaded::foreign;
    case map_parser::verdict::damaged:
      break;
  }
  problem = parser.problem() + " (line " + std::to_string(parser.problem_line()) + ")";
  return loaded::damaged;
}

std::unique_ptr<platform::raw_file> map_file::create_temporary(std::string& temporary) {
  const std::size_t slash = path_.find_last_of(platform::separator);
  const std::string directory = slash == std::string::npos ? "." : path_.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  auto dir = files_.open_directory(directory);
  if (!dir) return nullptr;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string candidate = temporary_name(name, attempt);
    if (auto file = dir->create_file(candidate, 0600, std::nullopt)) {
      temporary = (slash == std::string::npos ? "" : path_.substr(0, slash + 1)) + candidate;
      return std::move(file).value();
    }
  }
  return nullptr;
}

bool map_file::rewrite(const rescue_map& map, const std::string& first_line) {
  if (as_loaded_ && keep_as_it_stands(map, first_line)) return true;
  std::string temporary;
  auto file = create_temporary(temporary);
  if (!file) return false;
  std::int64_t total = 0;
  bool ok = whole_text(map, first_line, [&](std::string_view text) {
    total += static_cast<std::int64_t>(text.size());
    return write_all(*file, text);
  });
  // On the medium before the rename: a power cut leaves the old map or the whole new one.
  ok = ok && file->sync();
  ok = file->close() && ok;
  ok = ok && files_.rename_file(temporary, path_);
  if (!ok) {
    files_.remove_file(temporary);
    return false;
  }
  if (appending_) appending_->close();
  written(map, files_.open(path_, platform::openmode::update).value(), total);
  return true;
}

// A run with nothing to do finds its map as it would write it: read again and compared piece by
// piece, it is kept (flushed, in case the run that wrote it did not get so far) and not written.
bool map_file::keep_as_it_stands(const rescue_map& map, const std::string& first_line) {
  as_loaded_ = false;
  std::unique_ptr<platform::raw_file> file = files_.open(path_, platform::openmode::update).value();
  if (!file) return false;
  std::vector<char> buffer;
  std::int64_t total = 0;
  bool same = whole_text(map, first_line, [&](std::string_view text) {
    if (!holds_at(*file, text, total, buffer)) return false;
    total += static_cast<std::int64_t>(text.size());
    return true;
  });
  char after = 0;
  same = same && file->read_at(&after, 1, total).count() == 0 && file->sync();
  if (!same) {
    file->close();
    return false;
  }
  if (appending_) appending_->close();
  written(map, std::move(file), total);
  return true;
}

void map_file::written(const rescue_map& map, std::unique_ptr<platform::raw_file> appending, std::int64_t total) {
  appending_ = std::move(appending);
  written_ = end_ = total;
  superseded_ = 0;
  in_section_.assign(map.record_count(), false);
  for (std::size_t r = 0; r < map.record_count(); ++r) in_section_[r] = map.at(r).started;
  needs_rewrite_ = !appending_;
}

// Written at the map's end in one request: a crash cannot cut a section in two.
bool map_file::append_bytes(std::string_view bytes) {
  while (!bytes.empty()) {
    std::int64_t put = appending_->write_at(bytes.data(), static_cast<std::int64_t>(bytes.size()), end_).count();
    if (put <= 0 || put > static_cast<std::int64_t>(bytes.size())) return false;
    end_ += put;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool map_file::append(const rescue_map& map, std::size_t r, const std::string& first_line) {
  return append(map, std::span<const std::size_t>(&r, 1), first_line);
}

bool map_file::append(const rescue_map& map, std::span<const std::size_t> records, const std::string& first_line) {
  as_loaded_ = false;
  if (needs_rewrite_ || !appending_ || superseded_ > std::max(written_, append_allowance))
    return rewrite(map, first_line);
  section_.clear();
  std::int64_t replaced = 0;
  // Each write gives its own directory lines: text after a part lost to a power cut reads alone.
  rescue_map::text_place place;
  for (std::size_t r : records) {
    const std::size_t before = section_.size();
    map.append_section(section_, r, place);
    // A record that has a section already makes it dead text, about as long as the new one.
    if (r >= in_section_.size()) in_section_.resize(std::max(r + 1, 2 * in_section_.size()), false);
    if (in_section_[r]) replaced += static_cast<std::int64_t>(section_.size() - before);
    in_section_[r] = true;
  }
  if (!append_bytes(section_)) {
    needs_rewrite_ = true;
    return false;
  }
  superseded_ += replaced;
  return true;
}

bool map_file::close(const rescue_map& map, const std::string& first_line) {
  // The sections that later ones replaced cost the next load little while they are fewer bytes
  // than the rest: the map stands as it is, and a run that changed a few files of a large tree
  // does not write the whole tree's map again. Once they outweigh it, it is written whole.
  bool ok = appending_ && !needs_rewrite_ && superseded_ <= end_ - superseded_;
  if (ok) {
    ok = appending_->close().ok();
    appending_.reset();
  }
  if (!ok) ok = rewrite(map, first_line);
  if (appending_) ok = appending_->close() && ok;
  appending_.reset();
  return ok;
}
