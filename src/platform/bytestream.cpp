#include "platform/bytestream.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// One refill reads this much. It matches the safe copy's 16,384-byte slice, so a slice costs one
// read and a damaged spot is reached only by the slice that holds it, not by the slices before
// it reading ahead into it (each read of a bad sector can take the drive seconds of retries).
constexpr std::size_t streambuffersize = 16384;

// Writes all n bytes, looping over short counts; false at the first write that takes nothing.
bool writeall(rawfile& file, const unsigned char* bytes, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    std::int64_t put = file.write(bytes + done, static_cast<std::int64_t>(n - done));
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

bytestream::~bytestream() { close(); }

bool bytestream::open(filesystem& files, const std::string& path, openmode mode) {
  close();
  mode_ = mode;
  bufferstart_ = 0;
  bufferfill_ = 0;
  position_ = 0;
  readfailed_ = false;
  writefailed_ = false;
  file_ = files.open(path, mode);
  if (!file_) return false;
  if (buffer_.size() != streambuffersize) buffer_.assign(streambuffersize, 0);
  if (mode == openmode::append) position_ = file_->info().size;
  return true;
}

bool bytestream::isopen() const { return file_ != nullptr; }

bool bytestream::seek(offset at) {
  if (!file_ || at < 0) return false;
  if (mode_ != openmode::read) return flush() && at == position_;
  position_ = at;
  readfailed_ = false;
  return true;
}

bool bytestream::seekend() {
  if (!file_) return false;
  if (mode_ != openmode::read && !flush()) return false;
  position_ = file_->info().size;
  readfailed_ = false;
  return true;
}

offset bytestream::tell() const { return position_; }

int bytestream::getbyte() {
  if (!file_ || mode_ != openmode::read) return -1;
  if (position_ < bufferstart_ || position_ >= bufferstart_ + static_cast<offset>(bufferfill_)) {
    if (!refill()) return -1;
  }
  int value = buffer_[static_cast<std::size_t>(position_ - bufferstart_)];
  ++position_;
  return value;
}

// Fills the buffer from the current position, going on after short counts; keeps what came before
// an error. False when not one byte came.
bool bytestream::refill() {
  if (readfailed_) return false;
  bufferstart_ = position_;
  bufferfill_ = 0;
  while (bufferfill_ < buffer_.size()) {
    std::int64_t want = static_cast<std::int64_t>(buffer_.size() - bufferfill_);
    std::int64_t got = file_->readat(buffer_.data() + bufferfill_, want, bufferstart_ + static_cast<offset>(bufferfill_));
    if (got < 0 || got > want) {
      readfailed_ = true;
      break;
    }
    if (got == 0) break;
    bufferfill_ += static_cast<std::size_t>(got);
  }
  return bufferfill_ > 0;
}

bool bytestream::putbyte(int value) {
  if (!file_ || mode_ == openmode::read || writefailed_) return false;
  buffer_[bufferfill_++] = static_cast<unsigned char>(value & 0xFF);
  ++position_;
  if (bufferfill_ == buffer_.size()) return flush();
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
      return false;
    }
    position_ += static_cast<offset>(left);
    return true;
  }
  while (left > 0) {
    std::size_t part = std::min(left, buffer_.size() - bufferfill_);
    std::memcpy(buffer_.data() + bufferfill_, data, part);
    bufferfill_ += part;
    position_ += static_cast<offset>(part);
    data += part;
    left -= part;
    if (bufferfill_ == buffer_.size() && !flush()) return false;
  }
  return true;
}

bool bytestream::flush() {
  if (!file_ || mode_ == openmode::read) return !writefailed_;
  if (bufferfill_ > 0 && !writefailed_ && !writeall(*file_, buffer_.data(), bufferfill_)) writefailed_ = true;
  bufferfill_ = 0;
  return !writefailed_;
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
  position_ = 0;
  readfailed_ = false;
  return !writefailed_;
}

}  // namespace platform
