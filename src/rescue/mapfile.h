// SPDX-License-Identifier: GPL-3.0-or-later
// The rescue map on disk. It is read once, at the start of a run; from then on every change of a
// file's record is appended to it as a whole new section, the changes of a moment in one write (a
// crash can cut only the last section short), and once the sections that later ones replaced have
// piled up the whole map is written afresh to a temporary file, flushed to disk and renamed over
// it. A crash thus leaves the last whole map with whole sections appended, and at most a last one
// cut short; a power cut may leave zeros where the last appends had not reached the disk. Reading
// passes over both.
//
//   map_file file(files, "/backup/photos.map");
//   switch (file.load(map, problem)) { ... }
//   file.rewrite(map, first_line);   // the header and every started record
//   file.append(map, r);            // one record's new state
//   file.close(map, first_line);     // tidy: as it stands, or written whole once more
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/filesystem.h"
#include "rescue/rescuemap.h"

class map_file {
 public:
  enum class loaded {
    missing,     // no file there: a new map
    good,        // read into the map
    unreadable,  // there, but not a regular file that reads
    foreign,     // not a rescue map (an empty file, a symbolic link among them)
    damaged,     // a rescue map that cannot be read as one
  };

  map_file(platform::filesystem& files, std::string path) : files_(files), path_(std::move(path)) {}
  ~map_file();
  map_file(const map_file&) = delete;
  map_file& operator=(const map_file&) = delete;

  const std::string& path() const { return path_; }

  // Reads the file into map; problem says what is wrong (and where) when it is not good.
  loaded load(rescue_map& map, std::string& problem);
  // Writes the whole map, header first (first_line is its comment), replacing the file as one: the
  // text goes to a new file of its own beside it, made so that it can take over no other file, and
  // that is renamed over it. False when it could not be written; the file is then as it was. A map
  // just loaded that holds that very text already is kept as it stands, unwritten.
  bool rewrite(const rescue_map& map, const std::string& first_line);
  // Appends the section of record r; when the sections replaced by later ones have grown past the
  // map last written whole (or an append failed before), the map is written whole instead. False
  // on failure.
  bool append(const rescue_map& map, std::size_t r, const std::string& first_line);
  // The same for several records at once, their sections in one write.
  bool append(const rescue_map& map, std::span<const std::size_t> records, const std::string& first_line);
  // Leaves the map tidy and releases it: as it stands while the sections that later ones replaced
  // are fewer bytes than the rest, else written whole once more. False when that failed.
  bool close(const rescue_map& map, const std::string& first_line);

 private:
  platform::filesystem& files_;
  std::string path_;
  bool append_bytes(std::string_view bytes);
  // A new empty file in the map's directory under a hidden name of its own (temporary), made
  // exclusively: nothing that stands there is taken over. Null when none could be made.
  std::unique_ptr<platform::raw_file> create_temporary(std::string& temporary);
  // True when the file holds the whole map's text as rewrite would write it; it is then the map
  // appended to.
  bool keep_as_it_stands(const rescue_map& map, const std::string& first_line);
  // The map's text of total bytes is what the file holds, open for appending on appending.
  void written(const rescue_map& map, std::unique_ptr<platform::raw_file> appending, std::int64_t total);

  std::unique_ptr<platform::raw_file> appending_;  // the map as it stands, open for appending
  std::int64_t end_ = 0;                           // where the map's content ends
  std::int64_t written_ = 0;                       // bytes of the last whole map
  std::int64_t superseded_ = 0;                    // bytes of sections appended since that later ones replaced
  std::vector<bool> in_section_;                   // by record: the file holds a section of it
  bool needs_rewrite_ = false;  // an append may have left a part of a section: only a rewrite mends that
  bool as_loaded_ = false;      // the file is as load read it, nothing written since
  std::string section_;         // the text of the section being appended, its room kept
};
