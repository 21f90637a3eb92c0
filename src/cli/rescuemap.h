// The rescue map of norvessa-cli: for every file of a run whose copy has started, which of its
// bytes were read (+), which could not be read and hold filler in the copy (-), and which were not
// tried yet (?), and its text form. Pure logic: mapfile.h reads and writes it on disk.
//
// A file's bytes are tried in order, so its record is: [0, done) tried, of which the '-' ranges
// hold filler and the rest was read; [done, size) not tried yet. A retry turns '-' into '+' only.
//
//   rescuemap map;
//   map.destination = "/backup/";  map.items = {"/media/disc/photos/"};
//   std::size_t r = map.add("photos/a.jpg", "/media/disc/photos/a.jpg");
//   map.restart(r, size, modified);
//   map.addslice(r, 0, 16000, 16384);    // [16000, 16384) holds filler
//   map.markread(r, 16000, 16384);       // a retry read it
//   std::string text;  map.appendheader(text, "# ...");  map.appendsection(text, r);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/joblist.h"
#include "platform/files/filesystem.h"

struct mapspan {
  platform::offset from = 0;
  platform::offset to = 0;  // one past the last byte
  bool operator==(const mapspan&) const = default;
};

// One block line: "0x<position> 0x<size> <status>".
struct mapblock {
  platform::offset position = 0;
  platform::offset size = 0;
  char status = '?';  // '+' read, '-' not readable, '?' not tried yet
  bool operator==(const mapblock&) const = default;
};

class rescuemap {
 public:
  struct record {
    std::int64_t paths = 0;        // the pair (source, copy below the destination) in paths_
    platform::offset size = 0;     // the source's size when its copy began
    platform::filetime modified;   // and its modification time
    platform::offset done = 0;     // [done, size) not tried yet
    platform::offset filled = 0;   // bytes in '-' ranges
    std::int32_t damage = -1;      // its '-' ranges in damage_, or -1 when it has none
    bool started = false;          // its copy has begun: it has a section
  };

  // The run the map belongs to: the destination directory (absolute, normalised, ending in '/')
  // and the items as they were taken, in order.
  std::string destination;
  std::vector<std::string> items;

  std::size_t recordcount() const { return records_.size(); }
  const record& at(std::size_t r) const { return records_[r]; }
  // The copy's path below the destination, and the source's path.
  std::string_view relativepath(std::size_t r) const { return paths_.jobdestination(records_[r].paths); }
  std::string_view sourcepath(std::size_t r) const { return paths_.jobsource(records_[r].paths); }
  // The record of the copy at relative, if the map has one.
  std::optional<std::size_t> find(std::string_view relative) const;

  // A record for the copy at relative (replacing the source of one already there), not started,
  // nothing tried.
  std::size_t add(std::string_view relative, std::string_view source);
  // The copy begins anew: size and time of the source, nothing tried, and started.
  void restart(std::size_t r, platform::offset size, platform::filetime modified);
  // A slice [start, end) was copied, filler from filledfrom on. False (and nothing changed) unless
  // it starts where the tried part ends, filledfrom lies within it and end within the file.
  bool addslice(std::size_t r, platform::offset start, platform::offset filledfrom, platform::offset end);
  // The bytes [from, to) were read after all: they leave the '-' ranges.
  void markread(std::size_t r, platform::offset from, platform::offset to);
  // The '-' ranges, in order.
  std::vector<mapspan> unreadable(std::size_t r) const;
  // The block lines of the record, in order, covering [0, size): one block for a file of size 0.
  std::vector<mapblock> blocks(std::size_t r) const;
  // Sets a record as read from a map: blocks in order, covering [0, size), '?' only last, adjacent
  // blocks of one status merged. False (nothing changed) when they are not so.
  bool setblocks(std::size_t r, platform::offset size, platform::filetime modified, const std::vector<mapblock>& blocks);

  // The text form. The header: firstline (a comment), the format line, the destination and the
  // items; a section: "file" with the copy's full path, "source", "size", "modified", the blocks.
  void appendheader(std::string& out, std::string_view firstline) const;
  void appendsection(std::string& out, std::size_t r) const;

 private:
  std::vector<record> records_;
  joblist paths_;  // packed: a million records cost little more than their paths
  std::unordered_map<std::string_view, std::size_t> index_;  // relative path -> record; views into paths_
  std::vector<std::map<platform::offset, platform::offset>> damage_;  // '-' ranges: from -> to
  std::vector<std::int32_t> freedamage_;                               // entries of damage_ free again
  void dropdamage(record& rec);
  std::map<platform::offset, platform::offset>& damageof(record& rec);
};

// Paths in map lines: control characters and backslashes as a backslash and three octal digits,
// as the action-list lines are printed; unescapepath reads that back, nothing for a malformed one.
std::string escapepath(std::string_view path);
std::optional<std::string> unescapepath(std::string_view text);

// Reads a map's text line by line into a map. The first line that is not a comment must be the
// format line, then the destination, the items, the sections; a later section of a copy replaces an
// earlier one. A last section that stops short of its file's size is what an interrupted write left:
// it is passed over, and an earlier section of the same copy stands.
class mapparser {
 public:
  enum class verdict { good, foreign, damaged };

  explicit mapparser(rescuemap& into) : map_(into) {}
  // One line without its newline. False once the text is found foreign or damaged.
  bool line(std::string_view text);
  // The end of the text: the verdict on the whole.
  verdict end();
  verdict result() const { return verdict_; }
  // What is wrong, and on which line (1-based), when the verdict is not good.
  const std::string& problem() const { return problem_; }
  std::int64_t problemline() const { return problemline_; }

 private:
  bool fail(verdict v, std::string problem);
  bool closesection();

  rescuemap& map_;
  verdict verdict_ = verdict::good;
  std::string problem_;
  std::int64_t problemline_ = 0;
  std::int64_t lineno_ = 0;
  enum class stage { start, destination, items, sectionfile, source, size, modified, blocks } stage_ = stage::start;
  std::int64_t sectionline_ = 0;
  std::string relative_, source_;
  platform::offset size_ = 0;
  platform::filetime modified_;
  std::vector<mapblock> blocks_;
};
