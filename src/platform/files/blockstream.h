// SPDX-License-Identifier: GPL-3.0-or-later
// Block file streams: a file read in blocks at absolute offsets, and a file appended to.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/files/filesystem.h"

namespace platform {

class block_output;

class block_input {
 public:
  // Opens path for binary reading; false when it cannot be opened (later reads then fail).
  bool open(filesystem& files, const std::string& path);
  // Reads file, which the caller opened for reading; false when it is null.
  bool open(std::unique_ptr<raw_file> file);
  bool is_open() const { return file_ != nullptr; }
  // Positions at an absolute offset; a failure (or an earlier failed open) makes the next read fail.
  bool seek(offset at);
  bool seek_end();
  offset tell() const { return position_; }
  // Reads n bytes into buffer, looping over short reads until n came, the end of the file or
  // an error. The bytes obtained stand at the start of buffer, the rest is left unchanged;
  // got tells how many. Returns true only when all n came.
  bool read(void* buffer, std::int64_t n, std::int64_t& got);
  // How a copy inside the system went: all n bytes; a read that failed at the position reached
  // (not to be made again: on a failing medium every failed read costs); or part of the way or not
  // at all for another reason (the end of the file, no such copy between these files, a failed
  // write), the rest to be moved with read and write.
  enum class copy_result { whole, failed, partial };
  // One try at copying n bytes from the position to the end of out inside the system, where it
  // copies by reading them (raw_file::copy_to); copied tells how many came, and the position moves
  // on by them.
  copy_result copy_to(block_output& out, std::int64_t n, std::int64_t& copied);
  // Where the next data at or after the position begins (raw_file::next_data): the bytes before
  // it are hole, which read as zeros and need no read.
  offset next_data();
  // The sector a read of the file that failed at at failed in (raw_file::failed_sector).
  std::int32_t failed_sector(offset at) { return file_ ? file_->failed_sector(at) : 0; }
  // The bad sectors the latest failed read found (raw_file::bad_sectors_found).
  std::vector<offset> bad_sectors_found() { return file_ ? file_->bad_sectors_found() : std::vector<offset>{}; }
  // The open file's status.
  fileinfo info();
  // True when the latest read or copy failed because the medium stopped answering (reason gone).
  bool medium_gone() const { return gone_; }
  void close();

 private:
  std::unique_ptr<raw_file> file_;
  offset position_ = 0;
  bool position_failed_ = false;
  bool gone_ = false;
};

class block_output {
 public:
  // Opens path for binary appending, creating it; never through a link. False on failure.
  bool open(filesystem& files, const std::string& path);
  // Appends to file, which the caller opened for appending; false when it is null.
  bool open(std::unique_ptr<raw_file> file);
  bool is_open() const { return file_ != nullptr; }
  // Appends n bytes; false when they could not all be written (disk full, no file open). After a
  // failure the stream writes nothing more until it is opened again, so no later bytes land after
  // a gap.
  bool write(const void* buffer, std::int64_t n);
  // Takes back the last bytes this opening appended (a copy that went further than it should),
  // cutting the file short by them; false when they cannot be, and then the stream has failed.
  bool take_back(std::int64_t bytes);
  // Lengthens the file to size bytes with a hole (the copy of a source's hole, no byte written);
  // false when it cannot be, and then the stream has failed.
  bool extend_to(offset size);
  // Gives the open file this modification time; false when it cannot be given so (none is open, a
  // write failed, or the file layer sets times only by path).
  bool set_modification_time(file_time time);
  // Releases the file; false when a write of this opening failed or closing reported a failure.
  bool close();

 private:
  friend class block_input;

  std::unique_ptr<raw_file> file_;
  bool failed_ = false;
  std::int64_t appended_ = 0;  // bytes this opening appended, by writes and copies
};

}  // namespace platform
