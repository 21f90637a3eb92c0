// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/bytestream.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// One refill reads this much. It matches the safe copy's 16,384-byte slice, so a slice costs one
// read and a damaged spot is reached only by the slice that holds it, not by the slices before
// it reading ahead into it (each read of a bad sector can take the drive seconds of retries).
constexpr std::size_t streambuffersize = 16384;

// What a narrowed refill reads at a time: the sector of discs and of most disks, which a read
// through the page cache widens to its page by itself.
constexpr std::int64_t narrowsize = 512;

// Writes all n bytes, looping over short counts; false at the first write that takes nothing.
bool writeall(rawfile& file, const void* bytes, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    std::int64_t put = file.write(static_cast<const unsigned char*>(bytes) + done, static_cast<std::int64_t>(n - done));
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

bytestream::~bytestream() { close(); }

// No bytes to hand out and no room to fill: every getbyte and putbyte goes the slow way.
void bytestream::emptywindow(offset at) {
  base_ = at;
  next_ = buffer_.data();
  readend_ = next_;
  writeend_ = next_;
}

// The earlier file is closed (and flushed) before the new one is opened.
bool bytestream::open(filesystem& files, const std::string& path, openmode mode) {
  close();
  return open(files.open(path, mode), mode);
}

bool bytestream::open(std::unique_ptr<rawfile> file, openmode mode) {
  close();
  mode_ = mode;
  bufferstart_ = 0;
  bufferfill_ = 0;
  readfailed_ = false;
  writefailed_ = false;
  file_ = std::move(file);
  if (!file_) return false;
  if (buffer_.size() != streambuffersize) buffer_.assign(streambuffersize, octet{});
  emptywindow(mode == openmode::append ? file_->info().size : 0);
  if (mode != openmode::read) writeend_ = buffer_.data() + buffer_.size();
  return true;
}

bool bytestream::isopen() const { return file_ != nullptr; }

bool bytestream::seek(offset at) {
  if (!file_ || at < 0) return false;
  if (mode_ != openmode::read) return flush() && at == tell();
  // The next getbyte finds the byte in the buffer if it is there, or refills.
  emptywindow(at);
  readfailed_ = false;
  return true;
}

bool bytestream::seekend() {
  if (!file_) return false;
  if (mode_ != openmode::read) {
    if (!flush()) return false;
    base_ = file_->info().size;
    return true;
  }
  emptywindow(file_->info().size);
  readfailed_ = false;
  return true;
}

// The position is outside the bytes getbyte may hand out inline: serve it from the buffer when the
// buffer holds it, else refill there.
int bytestream::getbyteslow() {
  if (!file_ || mode_ != openmode::read) return -1;
  const offset position = tell();
  if (position < bufferstart_ || position >= bufferstart_ + static_cast<offset>(bufferfill_)) {
    if (!refill()) {
      emptywindow(position);
      return -1;
    }
  }
  base_ = bufferstart_;
  next_ = buffer_.data() + static_cast<std::size_t>(position - bufferstart_);
  readend_ = buffer_.data() + bufferfill_;
  return static_cast<unsigned char>(*next_++);
}

// Fills the buffer from the current position, going on after short counts; keeps what came before
// an error. False when not one byte came.
bool bytestream::refill() {
  if (readfailed_) return false;
  bufferstart_ = tell();
  bufferfill_ = 0;
  while (bufferfill_ < buffer_.size()) {
    std::int64_t want = static_cast<std::int64_t>(buffer_.size() - bufferfill_);
    std::int64_t got =
        file_->readat(buffer_.data() + bufferfill_, want, bufferstart_ + static_cast<offset>(bufferfill_));
    if (got < 0 || got > want) {
      // A medium that fails a request as a whole gives nothing of the bytes before the bad spot:
      // the first read of a refill that fails is made again in sectors, to reach them. One that
      // gave them with a short count, and failed only at the bad spot, is known from then on: a
      // failed first read there begins at the bad spot itself, and is not made again.
      const std::uint64_t device = file_->info().device;
      if (bufferfill_ > 0) {
        shortcountdevice_ = device;
      } else if (shortcountdevice_ != device) {
        narrow();
      }
      readfailed_ = true;
      break;
    }
    if (got == 0) break;
    bufferfill_ += static_cast<std::size_t>(got);
  }
  return bufferfill_ > 0;
}

// The failed refill's window again in reads of one sector each, up to the first that fails or
// reaches the end of the file: the bytes before it are what the device gives. It costs one failed
// read more than the refill alone, however the damage lies.
void bytestream::narrow() {
  while (bufferfill_ < buffer_.size()) {
    const std::int64_t want =
        std::min<std::int64_t>(narrowsize, static_cast<std::int64_t>(buffer_.size() - bufferfill_));
    const std::int64_t got =
        file_->readat(buffer_.data() + bufferfill_, want, bufferstart_ + static_cast<offset>(bufferfill_));
    if (got <= 0 || got > want) return;
    bufferfill_ += static_cast<std::size_t>(got);
  }
}

// The inline path left this byte: the one that fills the buffer, or a stream that cannot take it.
bool bytestream::putbyteslow(int value) {
  if (!file_ || mode_ == openmode::read || writefailed_) return false;
  *next_++ = static_cast<octet>(value & 0xFF);
  if (next_ == buffer_.data() + buffer_.size()) return flush();
  return true;
}

bool bytestream::write(std::string_view bytes) {
  if (!file_ || mode_ == openmode::read || writefailed_) return false;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  if (left >= buffer_.size()) {
    // A long string goes out in one write, after what the buffer already holds.
    if (!flush()) return false;
    if (!writeall(*file_, data, left)) {
      writefailed_ = true;
      writeend_ = buffer_.data();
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

// Empties the buffer into the file. After a failure the window stays shut, so putbyte always
// reaches the check of writefailed_.
bool bytestream::flush() {
  if (!file_ || mode_ == openmode::read) return !writefailed_;
  const std::size_t fill = static_cast<std::size_t>(next_ - buffer_.data());
  if (fill > 0 && !writefailed_ && !writeall(*file_, buffer_.data(), fill)) writefailed_ = true;
  emptywindow(tell());
  if (!writefailed_) writeend_ = buffer_.data() + buffer_.size();
  return !writefailed_;
}

// The room before its last byte takes bytes inline, as put does; each byte that reaches the last
// one goes the slow way, which flushes the buffer and opens the room anew, or fails. A whole
// buffer's worth that meets an empty buffer is written from where it stands: the same write, of
// the same bytes, that filling the buffer would make, without copying them into it first.
std::int64_t bytestream::writer::put(const unsigned char* bytes, std::int64_t n) {
  const auto whole = static_cast<std::int64_t>(stream_.buffer_.size());
  std::int64_t done = 0;
  while (done < n) {
    const std::int64_t room = last_ - next_;
    if (room > 0 && next_ == stream_.buffer_.data() && n - done >= whole) {
      commit();
      const bool ok = writeall(*stream_.file_, bytes + done, static_cast<std::size_t>(whole));
      stream_.emptywindow(stream_.base_ + whole);
      if (!ok) {
        // As when the byte that fills the buffer fails its flush: the bytes before it count.
        stream_.writefailed_ = true;
        take();
        return done + whole - 1;
      }
      stream_.writeend_ = stream_.buffer_.data() + stream_.buffer_.size();
      take();
      done += whole;
    } else if (room > 0) {
      const std::int64_t part = std::min(room, n - done);
      std::memcpy(next_, bytes + done, static_cast<std::size_t>(part));
      next_ += part;
      done += part;
    } else {
      if (!putslow(bytes[done])) return done;
      ++done;
    }
  }
  return done;
}

std::int64_t bytestream::writer::fill(int value, std::int64_t n) {
  std::int64_t done = 0;
  while (done < n) {
    const std::int64_t room = last_ - next_;
    if (room > 0) {
      const std::int64_t part = std::min(room, n - done);
      std::memset(next_, value & 0xFF, static_cast<std::size_t>(part));
      next_ += part;
      done += part;
    } else {
      if (!putslow(value)) return done;
      ++done;
    }
  }
  return done;
}

bool bytestream::setmodificationtime(filetime time) {
  return file_ && mode_ != openmode::read && flush() && file_->setmodificationtime(time);
}

bool bytestream::close() {
  if (!file_) return !writefailed_;
  if (mode_ != openmode::read) {
    flush();
    if (!file_->close()) writefailed_ = true;
  } else {
    file_->close();
  }
  file_.reset();
  bufferstart_ = 0;
  bufferfill_ = 0;
  readfailed_ = false;
  emptywindow(0);
  return !writefailed_;
}

}  // namespace platform
