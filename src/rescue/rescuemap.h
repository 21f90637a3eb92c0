// SPDX-License-Identifier: GPL-3.0-or-later
// The rescue map: for every file of a run whose copy has started, which of its
// bytes were read (+), which could not be read and hold filler in the copy, and which were not
// tried yet (?), and its text form. Pure logic: mapfile.h reads and writes it on disk.
//
// A file's bytes are tried mostly in order, so its record is: [0, done) tried, of which the
// unreadable ranges hold filler, the ranges left for later (a run that reads damage last defers
// what follows a failed read) are not tried yet, and the rest was read; [done, size) not tried yet. An unreadable range
// is in one of three states, as far as the retry passes have come with it: '*' not trimmed (a slice's filler, never
// read again), '/' not scraped (trimmed from both ends, its inside not read again),
// '-' bad sectors (read one sector at a time, and failed). A retry turns them into '+' or moves
// them on to a later state, never back.
//
//   rescue_map map;
//   map.destination = "/backup/";  map.items = {"/media/disc/photos/"};
//   std::size_t r = map.add("photos/a.jpg", "/media/disc/photos/a.jpg");
//   map.restart(r, size, modified);
//   map.add_slice(r, 0, 16000, 16384);   // [16000, 16384) holds filler
//   map.mark_read(r, 16000, 16384);      // a retry read it
//   std::string text;  map.append_header(text, "# ...");  map.append_section(text, r);
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/hashindex.h"
#include "platform/files/filesystem.h"

struct map_span {
  platform::offset from = 0;
  platform::offset to = 0;  // one past the last byte
  bool operator==(const map_span&) const = default;
};

// One block line: "0x<position> 0x<size> <status>".
struct map_block {
  platform::offset position = 0;
  platform::offset size = 0;
  char status = '?';  // '+' read, '?' not tried yet, '*' '/' '-' not readable (see above)
  bool operator==(const map_block&) const = default;
};

class rescue_map {
 public:
  // Kept small: a run of a million files holds a million of them (64 bytes each). The paths of a
  // record are a head shared with many others (a source's directory, the item's place in the
  // destination) and the tail they have in common; the copy's device and the source's file system
  // are of the few the map has seen. What only a copy left part way or with filler has (its
  // fingerprint, lent bits) is kept beside, in extras_.
  struct record {
    platform::offset size = 0;  // the source's size when its copy began
    platform::offset done = 0;  // [done, size) not tried yet
    std::int64_t modified_seconds = 0;
    std::uint64_t copy_inode = 0;                   // the copy's identity with copy_device; 0, 0 when not known
    std::int32_t damage = -1;                       // its unreadable ranges in damage_, or -1 when none
    std::int32_t head = 0;                          // in heads_
    std::uint32_t tail_chunk = 0, tail_offset = 0;  // in tails_, its length stored before it
    std::uint16_t copy_device = 0;                  // in devices_
    // The source's file system (in volumes_, 0 when none that lasts is known), and its inode there
    // (source_inode), 0 where that file system does not keep inode numbers across mounts: what
    // tells the source apart from another of its size and time.
    std::uint16_t source_volume = 0;
    std::uint32_t modified_nanoseconds : 30 = 0;
    std::uint32_t started : 1 = 0;  // its copy has begun: it has a section
    std::uint32_t in_run : 1 = 0;   // a file of the run under way (see mark)
    std::uint64_t source_inode = 0;
  };

  // The run the map belongs to: the destination directory (absolute, normalised, ending in '/')
  // and the items as they were taken, in order.
  std::string destination;
  std::vector<std::string> items;
  // The file system the destination lies on, when the map says (a map of format 4 always does).
  std::optional<platform::volume_identity> destination_volume;

  rescue_map() = default;
  rescue_map(const rescue_map&) = delete;
  rescue_map& operator=(const rescue_map&) = delete;
  rescue_map(rescue_map&&) = default;
  rescue_map& operator=(rescue_map&&) = default;

  std::size_t record_count() const { return records_.size(); }
  const record& at(std::size_t r) const { return records_[r]; }
  // The copy's path below the destination, and the source's path.
  std::string relative_path(std::size_t r) const;
  std::string sourcepath(std::size_t r) const;
  platform::file_time modified(std::size_t r) const {
    return {records_[r].modified_seconds, records_[r].modified_nanoseconds};
  }
  // The copy's identity (device and inode), when the map knows it; the last of its file's section.
  std::optional<platform::file_identity> copy_identity(std::size_t r) const {
    const std::uint64_t device = devices_[records_[r].copy_device];
    if (device == 0 && records_[r].copy_inode == 0) return std::nullopt;
    return platform::file_identity{device, records_[r].copy_inode};
  }
  void set_copy_identity(std::size_t r, const platform::file_identity& copy);
  // The source's file system and inode (see record); volume empty: none that lasts.
  void set_source_identity(std::size_t r, std::string_view volume, std::uint64_t inode);
  const std::string& source_volume(std::size_t r) const { return volumes_[records_[r].source_volume]; }
  // A digest of a few sectors of the copy that hold what was read (copy_fingerprint); 0 when none
  // was taken: a copy read whole needs none.
  std::uint64_t fingerprint(std::size_t r) const;
  void set_fingerprint(std::size_t r, std::uint64_t fingerprint);
  // The copy's bits while a retry lent it the write bit; nothing when it holds its own.
  std::optional<std::uint32_t> lent_bits(std::size_t r) const;
  void set_lent_bits(std::size_t r, std::optional<std::uint32_t> bits);
  // Bytes in unreadable ranges.
  platform::offset filled(std::size_t r) const;
  // Bytes in unreadable ranges below limit.
  platform::offset filled_below(std::size_t r, platform::offset limit) const;
  // The record of the copy at relative, among those read from a map's text (one added in this
  // run is found only when it replaced one of those).
  std::optional<std::size_t> find(std::string_view relative) const;

  // A record for the copy at relative, not started, nothing tried. When one read from a map is
  // there, it is that one, its state and source replaced.
  std::size_t add(std::string_view relative, std::string_view source);
  // The same for a section read from a map's text: find() finds it.
  std::size_t add_read(std::string_view relative, std::string_view source);
  // Says that the record belongs to the run under way (at(r).in_run).
  void mark(std::size_t r) { records_[r].in_run = true; }
  // The copy begins anew: size and time of the source, nothing tried, and started.
  void restart(std::size_t r, platform::offset size, platform::file_time modified);
  // A slice [start, end) was copied, filler from filled_from on. False (and nothing changed) unless
  // it starts where the tried part ends, filled_from lies within it and end within the file.
  bool add_slice(std::size_t r, platform::offset start, platform::offset filled_from, platform::offset end);
  // The same for a range [start, end) read anywhere that was not tried: at done (as add_slice),
  // beyond it (what lies between is left not tried) or inside a range left for later. False (and
  // nothing changed) when any of it was tried.
  bool add_range(std::size_t r, platform::offset start, platform::offset filled_from, platform::offset end);
  // The ranges not tried yet, in order: those left for later below done, then [done, size).
  std::vector<map_span> untried(std::size_t r) const;
  // The bytes [from, to) were read after all: they leave the unreadable ranges.
  void mark_read(std::size_t r, platform::offset from, platform::offset to);
  // The unreadable bytes within [from, to) take status ('*', '/' or '-'); read bytes stay read.
  void mark_state(std::size_t r, platform::offset from, platform::offset to, char status);
  // A read that failed at at was narrowed to the sector of size sector there (counted from the
  // file's start): where a range not trimmed begins there, or the sector begins there inside it,
  // that sector of it is bad ('-'), as a trim's first read would leave it, and the trim begins
  // past it.
  void mark_failed_sector(std::size_t r, platform::offset at, platform::offset sector);
  // The unreadable ranges, in order, whatever their state; ranges of different states that touch
  // are one.
  std::vector<map_span> unreadable(std::size_t r) const;
  // The unreadable ranges, in order, as blocks with their state; touching blocks differ in it.
  std::vector<map_block> unreadable_blocks(std::size_t r) const;
  // The block lines of the record, in order, covering [0, size): one block for a file of size 0.
  std::vector<map_block> blocks(std::size_t r) const;
  // Sets a record as read from a map: blocks in order, covering [0, size), adjacent blocks of one
  // status merged. False (nothing changed) when they are not so.
  bool set_blocks(std::size_t r, platform::offset size, platform::file_time modified,
                  const std::vector<map_block>& blocks);

  // The text form. The header: first_line (a comment), the format line, the destination and the
  // items; a section: "file" with the copy's full path, "source", "size", "modified", "copy" with
  // the copy's device and inode where they are known, the blocks.
  // Format 4 gives the paths once per directory: "in" the copy's directory and "from" the source's
  // (after its file system's identity), then a line per file, which for a file read whole is all
  // of it: "+ SIZE MODIFIED COPY-INODE SOURCE-INODE NAME", the source's name after a tab where it
  // differs. Any other file's line starts with "~" and is followed by its fingerprint, its lent
  // bits, and its blocks.
  void append_header(std::string& out, std::string_view first_line) const;
  // Where the sections written so far in one write left off: the directory lines they gave. Each
  // write starts with a fresh one, so that each holds the lines its sections need.
  struct text_place {
    std::string relative_dir, source_dir;
    std::uint32_t volume = 0;
    bool any = false;
  };
  void append_section(std::string& out, std::size_t r, text_place& place) const;
  void append_section(std::string& out, std::size_t r) const {
    text_place place;
    append_section(out, r, place);
  }

 private:
  struct span {
    platform::offset to;
    char status;  // '*', '/' or '-'
  };
  struct damage {
    std::map<platform::offset, span> ranges;  // from -> to and state
    platform::offset filled = 0;
    std::map<platform::offset, platform::offset> untried;  // from -> to: left for later, below done
  };
  struct chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0, capacity = 0;
  };

  std::size_t new_record(std::string_view relative, std::string_view source);
  void set_paths(record& rec, std::string_view relative, std::string_view source);
  std::string_view tail(const record& rec) const;
  bool same_relative(const record& rec, std::string_view relative) const;
  void drop_damage(record& rec);
  // Adds [from, to) with status after every range of d, joined to the last when they touch and
  // share it.
  static void append(damage& d, platform::offset from, platform::offset to, char status);
  // Adds [from, to) with status among the ranges of d, joined to those it touches that share it.
  static void insert(damage& d, platform::offset from, platform::offset to, char status);
  damage& damage_of(record& rec);

  std::deque<record> records_;  // grown without copying what is there
  std::vector<chunk> tails_;
  struct head {
    std::string source, relative;
    std::string escaped_source, escaped_relative;  // as a section writes them, made once
  };
  std::vector<head> heads_;
  mutable std::string escaped_destination_, escaped_from_;  // destination escaped, and what it was made of
  mutable std::string escaped_tail_;                        // room for a section's tail, escaped
  std::unordered_map<std::string, std::int32_t> head_index_;
  std::int32_t last_head_ = -1;            // the head the last record took
  hash_index index_;                       // the records read from a map, by their relative paths
  std::vector<std::uint64_t> devices_{0};  // the copies' devices, 0 first
  std::vector<std::string> volumes_{""};   // the sources' file systems, none first
  std::uint16_t last_volume_ = 0;          // the one the last record took
  struct extra {
    std::uint64_t fingerprint = 0;
    std::optional<std::uint32_t> lent_bits;
  };
  std::unordered_map<std::size_t, extra> extras_;  // by record, where either is there
  std::unordered_map<std::string, std::uint32_t> volume_index_{{"", 0}};
  std::unordered_map<std::uint64_t, std::uint32_t> device_index_{{0, 0}};
  std::vector<damage> damage_;
  std::vector<std::int32_t> free_damage_;  // entries of damage_ free again
};

// The format this program writes; it reads the earlier ones too: 3 with a section per file, its
// full paths in it, and without the identities of the file systems; 2 also without the states of
// an unreadable range ('-' for all of them), 1 also without "copy" lines.
inline constexpr std::string_view format_line = "rescuemap 4";
inline constexpr std::string_view third_format_line = "rescuemap 3";
inline constexpr std::string_view second_format_line = "rescuemap 2";
inline constexpr std::string_view first_format_line = "rescuemap 1";

// Paths in map lines: control characters and backslashes as a backslash and three octal digits,
// as the action-list lines are printed; unescape_path reads that back, nothing for a malformed one.
std::string escape_path(std::string_view path);
std::optional<std::string> unescape_path(std::string_view text);
