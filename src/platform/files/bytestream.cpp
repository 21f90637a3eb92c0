// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/bytestream.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// One refill reads this much. It matches the safe copy's 16,384-byte slice, so a slice costs one
// read and a damaged spot is reached only by the slice that holds it, not by the slices before
// it reading ahead into it (each read of a bad sector can take the drive seconds of retries).
constexpr std::size_t stream_buffersize = 16384;

// What a narrowed refill reads at a time: the sector of discs and of most disks, which a read
// through the page cache widens to its page by itself.
constexpr std::int64_t narrow_size = 512;

// Writes all n bytes, looping over short counts; false at the first write that takes nothing.
bool write_all(raw_file& file, const void* bytes, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    std::int64_t put =
        file.write(static_cast<const unsigned char*>(bytes) + done, static_cast<std::int64_t>(n - done)).count();
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

byte_stream::~byte_stream() { close(); }

// No bytes to hand out and no room to fill: every get_byte and put_byte goes the slow way.
void byte_stream::empty_window(offset at) {
  base_ = at;
  next_ = buffer_.data();
  read_end_ = next_;
  write_end_ = next_;
}

// The earlier file is closed (and flushed) before the new one is opened.
bool byte_stream::open(filesystem& files, const std::string& path, openmode mode) {
  close();
  return open(files.open(path, mode).value(), mode);
}

bool byte_stream::open(std::unique_ptr<raw_file> file, openmode mode) {
  close();
  mode_ = mode;
  buffer_start_ = 0;
  buffer_fill_ = 0;
  read_failed_ = false;
  gone_ = false;
  write_failed_ = false;
  file_ = std::move(file);
  if (!file_) return false;
  if (buffer_.size() != stream_buffersize) buffer_.assign(stream_buffersize, octet{});
  empty_window(mode == openmode::append ? file_->info().size : 0);
  if (mode != openmode::read) write_end_ = buffer_.data() + buffer_.size();
  return true;
}

bool byte_stream::is_open() const { return file_ != nullptr; }

bool byte_stream::seek(offset at) {
  if (!file_ || at < 0) return false;
  if (mode_ != openmode::read) return flush() && at == tell();
  // The next get_byte finds the byte in the buffer if it is there, or refills.
  empty_window(at);
  read_failed_ = false;
  gone_ = false;
  return true;
}

bool byte_stream::seek_end() {
  if (!file_) return false;
  if (mode_ != openmode::read) {
    if (!flush()) return false;
    base_ = file_->info().size;
    return true;
  }
  empty_window(file_->info().size);
  read_failed_ = false;
  gone_ = false;
  return true;
}

// The position is outside the bytes get_byte may hand out inline: serve it from the buffer when the
// buffer holds it, else refill there.
int byte_stream::get_byte_slow() {
  if (!file_ || mode_ != openmode::read) return -1;
  const offset position = tell();
  if (position < buffer_start_ || position >= buffer_start_ + static_cast<offset>(buffer_fill_)) {
    if (!refill()) {
      empty_window(position);
      return -1;
    }
  }
  base_ = buffer_start_;
  next_ = buffer_.data() + static_cast<std::size_t>(position - buffer_start_);
  read_end_ = buffer_.data() + buffer_fill_;
  return static_cast<unsigned char>(*next_++);
}

// Fills the buffer from the current position, going on after short counts; keeps what came before
// an error. False when not one byte came.
bool byte_stream::refill() {
  if (read_failed_) return false;
  buffer_start_ = tell();
  buffer_fill_ = 0;
  while (buffer_fill_ < buffer_.size()) {
    std::int64_t want = static_cast<std::int64_t>(buffer_.size() - buffer_fill_);
    const byte_count read =
        file_->read_at(buffer_.data() + buffer_fill_, want, buffer_start_ + static_cast<offset>(buffer_fill_));
    const std::int64_t got = read.count();
    if (got < 0 || got > want) {
      gone_ = !read.ok() && read.error().why() == reason::gone;
      // A medium that fails a request as a whole gives nothing of the bytes before the bad spot:
      // the first read of a refill that fails is made again in sectors, to reach them. One that
      // gave them with a short count, and failed only at the bad spot, is known from then on: a
      // failed first read there begins at the bad spot itself, and is not made again.
      const std::uint64_t device = file_->info().device;
      if (buffer_fill_ > 0) {
        short_count_device_ = device;
      } else if (short_count_device_ != device && !gone_) {
        narrow();
      }
      read_failed_ = true;
      break;
    }
    if (got == 0) break;
    buffer_fill_ += static_cast<std::size_t>(got);
  }
  return buffer_fill_ > 0;
}

// The failed refill's window again in reads of one sector each, up to the first that fails or
// reaches the end of the file: the bytes before it are what the device gives. It costs one failed
// read more than the refill alone, however the damage lies.
void byte_stream::narrow() {
  while (buffer_fill_ < buffer_.size()) {
    const std::int64_t want =
        std::min<std::int64_t>(narrow_size, static_cast<std::int64_t>(buffer_.size() - buffer_fill_));
    const std::int64_t got =
        file_->read_at(buffer_.data() + buffer_fill_, want, buffer_start_ + static_cast<offset>(buffer_fill_)).count();
    if (got <= 0 || got > want) return;
    buffer_fill_ += static_cast<std::size_t>(got);
  }
}

// The inline path left this byte: the one that fills the buffer, or a stream that cannot take it.
bool byte_stream::put_byte_slow(int value) {
  if (!file_ || mode_ == openmode::read || write_failed_) return false;
  *next_++ = static_cast<octet>(value & 0xFF);
  if (next_ == buffer_.data() + buffer_.size()) return flush();
  return true;
}

bool byte_stream::write(std::string_view bytes) {
  if (!file_ || mode_ == openmode::read || write_failed_) return false;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  if (left >= buffer_.size()) {
    // A long string goes out in one write, after what the buffer already holds.
    if (!flush()) return false;
    if (!write_all(*file_, data, left)) {
      write_failed_ = true;
      write_end_ = buffer_.data();
      return false;
    }
    base_ += static_cast<offset>(left);
    return true;
  }
  while (left > 0) {
    std::size_t part = std::min(left, static_cast<std::size_t>(buffer_.data() + buffer_.size() - next_));
    std::memcpy(next_, data, part);
    next_ += part;
    data += part;
    left -= part;
    if (next_ == buffer_.data() + buffer_.size() && !flush()) return false;
  }
  return true;
}

// Empties the buffer into the file. After a failure the window stays shut, so put_byte always
// reaches the check of write_failed_.
bool byte_stream::flush() {
  if (!file_ || mode_ == openmode::read) return !write_failed_;
  const std::size_t fill = static_cast<std::size_t>(next_ - buffer_.data());
  if (fill > 0 && !write_failed_ && !write_all(*file_, buffer_.data(), fill)) write_failed_ = true;
  empty_window(tell());
  if (!write_failed_) write_end_ = buffer_.data() + buffer_.size();
  return !write_failed_;
}

// The room before its last byte takes bytes inline, as put does; each byte that reaches the last
// one goes the slow way, which flushes the buffer and opens the room anew, or fails. A whole
// buffer's worth that meets an empty buffer is written from where it stands: the same write, of
// the same bytes, that filling the buffer would make, without copying them into it first.
std::int64_t byte_stream::writer::put(const unsigned char* bytes, std::int64_t n) {
  const auto whole = static_cast<std::int64_t>(stream_.buffer_.size());
  std::int64_t done = 0;
  while (done < n) {
    const std::int64_t room = last_ - next_;
    if (room > 0 && next_ == stream_.buffer_.data() && n - done >= whole) {
      commit();
      const bool ok = write_all(*stream_.file_, bytes + done, static_cast<std::size_t>(whole));
      stream_.empty_window(stream_.base_ + whole);
      if (!ok) {
        // As when the byte that fills the buffer fails its flush: the bytes before it count.
        stream_.write_failed_ = true;
        take();
        return done + whole - 1;
      }
      stream_.write_end_ = stream_.buffer_.data() + stream_.buffer_.size();
      take();
      done += whole;
    } else if (room > 0) {
      const std::int64_t part = std::min(room, n - done);
      std::memcpy(next_, bytes + done, static_cast<std::size_t>(part));
      next_ += part;
      done += part;
    } else {
      if (!put_slow(bytes[done])) return done;
      ++done;
    }
  }
  return done;
}

std::int64_t byte_stream::writer::fill(int value, std::int64_t n) {
  std::int64_t done = 0;
  while (done < n) {
    const std::int64_t room = last_ - next_;
    if (room > 0) {
      const std::int64_t part = std::min(room, n - done);
      std::memset(next_, value & 0xFF, static_cast<std::size_t>(part));
      next_ += part;
      done += part;
    } else {
      if (!put_slow(value)) return done;
      ++done;
    }
  }
  return done;
}

bool byte_stream::set_modification_time(file_time time) {
  return file_ && mode_ != openmode::read && flush() && file_->set_modification_time(time);
}

bool byte_stream::close() {
  if (!file_) return !write_failed_;
  if (mode_ != openmode::read) {
    flush();
    if (!file_->close()) write_failed_ = true;
  } else {
    file_->close();
  }
  file_.reset();
  buffer_start_ = 0;
  buffer_fill_ = 0;
  read_failed_ = false;
  gone_ = false;
  empty_window(0);
  return !write_failed_;
}

}  // namespace platform
