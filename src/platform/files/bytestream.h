// SPDX-License-Identifier: GPL-3.0-or-later
// A buffered byte stream over one open file, standing in for stdio's FILE: reading a byte,
// writing a byte and asking the position cost no system call. The common cases are inline here: a
// byte in the buffer, room in the buffer. Everything else (refill, flush, a closed or failed stream)
// goes out of line. A loop that moves many bytes (the safe copy) goes through a reader and a writer:
// cursors that keep the window in the caller's locals, so that it stays in registers byte after byte.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/alignedbuffer.h"
#include "platform/files/filesystem.h"

namespace platform {

class byte_stream {
 public:
  class reader;
  class writer;

  byte_stream() = default;
  ~byte_stream();
  byte_stream(const byte_stream&) = delete;
  byte_stream& operator=(const byte_stream&) = delete;

  // Opens path in mode ("rb", "wb", "ab"); false when it cannot be opened. Closes first.
  bool open(filesystem& files, const std::string& path, openmode mode);
  // The same for a file the caller opened in mode; false when it is null.
  bool open(std::unique_ptr<raw_file> file, openmode mode);
  bool is_open() const;

  // Reading streams: position at an absolute offset or at the end; report the position.
  bool seek(offset at);
  bool seek_end();
  offset tell() const { return base_ + (next_ - buffer_.data()); }
  // The next byte (0 to 255), or -1 when none could be read (end of file or read error); a
  // failed read leaves the position where it was. Bytes obtained before a failed refill are
  // still served. After a read error get_byte keeps answering -1 without reading until the stream
  // is positioned again, so a damaged spot is not read twice; at the end of the file it reads
  // again (the file may have grown).
  int get_byte() {
    if (next_ < read_end_) return static_cast<unsigned char>(*next_++);
    return get_byte_slow();
  }

  // Writing streams: the low 8 bits of value; a string without terminator. False once a write
  // failed (reported at the latest when the buffer is flushed). After a failure nothing more is
  // written, so the file never holds later bytes after a gap. A writing stream can be positioned
  // only where it stands (seek) or at the end of its file (seek_end).
  bool put_byte(int value) {
    // The byte that fills the buffer goes the slow way, which flushes it at once.
    if (write_end_ - next_ > 1) {
      *next_++ = static_cast<octet>(value & 0xFF);
      return true;
    }
    return put_byte_slow(value);
  }
  bool write(std::string_view bytes);
  bool flush();
  // Flushes, then gives the open file this modification time; false when a write failed or the
  // file layer sets times only by path.
  bool set_modification_time(file_time time);
  bool writefailed() const { return write_failed_; }
  // Reading: true when the latest failed refill failed because the medium stopped answering
  // (reason gone).
  bool medium_gone() const { return gone_; }

  // Flushes and releases the file; false when any write of this stream failed.
  bool close();

  // Holes (bytestreamholes.cpp). Reading: where the next data at or after at begins
  // (raw_file::next_data); the bytes before it are hole, which read as zeros without a read.
  // Writing: flushes, then lengthens the file to size bytes with a hole, the position at its new
  // end; false once a write failed.
  offset next_data(offset at);
  // The sector a read of the file that failed at at failed in (raw_file::failed_sector).
  std::int32_t failed_sector(offset at) { return file_ ? file_->failed_sector(at) : 0; }
  // The bad sectors the latest failed read found (raw_file::bad_sectors_found).
  std::vector<offset> bad_sectors_found() { return file_ ? file_->bad_sectors_found() : std::vector<offset>{}; }
  bool extend_to(offset size);

 private:
  // The buffer's element: unlike unsigned char, a store of one cannot alias the stream's own
  // members, so the compiler keeps the cursor in a register across a caller's loop of put_byte and
  // get_byte instead of reloading it from memory after every byte.
  enum class octet : unsigned char {};

  int get_byte_slow();
  bool put_byte_slow(int value);
  bool refill();
  void narrow();
  void empty_window(offset at);

  std::unique_ptr<raw_file> file_;
  openmode mode_ = openmode::read;
  aligned_buffer<octet> buffer_;  // page-aligned: the kernel's copies into it and out of it are fastest
  // The position is base_ + (next_ - buffer_.data()). Reading: [next_, read_end_) are buffered bytes
  // get_byte may hand out as they stand; writing: [next_, write_end_) is room put_byte may fill. The
  // other end pointer stays at buffer_.data(), and both do in a closed or failed stream, so the
  // inline paths never act on a stream of the wrong mode or one that must not go on.
  octet* next_ = nullptr;
  octet* read_end_ = nullptr;
  octet* write_end_ = nullptr;
  offset base_ = 0;
  offset buffer_start_ = 0;      // file offset of buffer_[0] (reading)
  std::size_t buffer_fill_ = 0;  // bytes of buffer_ read from the file (reading)
  bool read_failed_ = false;     // the last refill ended in an error: no more bytes past the buffer until a seek
  bool gone_ = false;            // that error was a medium that stopped answering
  // The device of the latest file that gave the bytes before a bad spot with a short count, kept
  // across opens: its failed refills are not narrowed. std::nullopt before any did.
  std::optional<std::uint64_t> short_count_device_;
  bool write_failed_ = false;
};

// Reads a stream byte by byte through a copy of its window. While a reader is held, the stream is
// read only through it: its own position is brought up to date (commit) before every refill, and
// when the reader goes out of scope, which must happen before the stream is closed, positioned or
// opened again. get and tell keep every contract of get_byte and tell.
class byte_stream::reader {
 public:
  explicit reader(byte_stream& stream) : stream_(stream) { take(); }
  ~reader() { commit(); }
  reader(const reader&) = delete;
  reader& operator=(const reader&) = delete;

  int get() {
    if (next_ < end_) [[likely]]
      return static_cast<unsigned char>(*next_++);
    return get_slow();
  }
  offset tell() const { return end_position_ - (end_ - next_); }
  // The byte get would return, read the same way, but left at the position: after a refill it
  // heads the new window, to be taken with the rest in one go.
  int peek() {
    const int value = get();
    if (value >= 0) --next_;
    return value;
  }
  // The bytes the window holds from the position on, which get would hand out one by one, each
  // moving the position on by one, without a read: a loop takes them in one go and then skips
  // them. When there are none, the next get refills.
  const unsigned char* window() const { return reinterpret_cast<const unsigned char*>(next_); }
  std::int64_t window_size() const { return end_ - next_; }
  // Moves the position on over n bytes of the window (at most window_size()).
  void skip(std::int64_t n) { next_ += n; }
  // Hands the position back to the stream.
  void commit() { stream_.next_ = next_; }

 private:
  // The stream's slow path runs on the committed position; its new window is taken back. Nothing
  // here hands out the reader's address, so the compiler may keep its members in registers.
  int get_slow() {
    commit();
    const int value = stream_.get_byte_slow();
    take();
    return value;
  }
  // The position is counted from the window's end, which get compares with anyway: one value
  // fewer to hold in the caller's loop.
  void take() {
    next_ = stream_.next_;
    end_ = stream_.read_end_;
    end_position_ = stream_.tell() + (end_ - next_);
  }

  byte_stream& stream_;
  octet* next_;
  octet* end_;
  offset end_position_;  // the file offset of end_
};

// Writes a stream byte by byte through a copy of its window, on the terms of the reader above; put
// and tell keep every contract of put_byte and tell, the report of a failed flush included.
class byte_stream::writer {
 public:
  explicit writer(byte_stream& stream) : stream_(stream) { take(); }
  ~writer() { commit(); }
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;

  bool put(int value) {
    // As in put_byte: the byte that fills the buffer goes the slow way, which flushes it at once.
    if (next_ < last_) [[likely]] {
      *next_++ = static_cast<octet>(value & 0xFF);
      return true;
    }
    return put_slow(value);
  }
  // n bytes in one go, exactly as n calls of put would write them (the byte that fills the buffer
  // flushes it); returns how many of them put would have taken: all n, or the bytes before the
  // first one whose put failed.
  std::int64_t put(const unsigned char* bytes, std::int64_t n);
  // n bytes of the low 8 bits of value, on the same terms.
  std::int64_t fill(int value, std::int64_t n);
  offset tell() const { return last_position_ - (last_ - next_); }
  void commit() { stream_.next_ = next_; }

 private:
  bool put_slow(int value) {
    commit();
    const bool ok = stream_.put_byte_slow(value);
    take();
    return ok;
  }
  // last_ is the room's last byte, the one put leaves to the slow way; a shut window has none.
  void take() {
    next_ = stream_.next_;
    last_ = stream_.write_end_ > next_ ? stream_.write_end_ - 1 : next_;
    last_position_ = stream_.tell() + (last_ - next_);
  }

  byte_stream& stream_;
  octet* next_;
  octet* last_;
  offset last_position_;  // the file offset of last_
};

}  // namespace platform
