// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/blockstream.h"

namespace platform {

bool blockinput::open(filesystem& files, const std::string& path) {
  close();
  return open(files.open(path, openmode::read));
}

bool blockinput::open(std::unique_ptr<rawfile> file) {
  close();
  file_ = std::move(file);
  return file_ != nullptr;
}

bool blockinput::seek(offset at) {
  positionfailed_ = !file_ || at < 0;
  if (positionfailed_) return false;
  position_ = at;
  return true;
}

bool blockinput::seekend() {
  positionfailed_ = !file_;
  if (positionfailed_) return false;
  position_ = file_->info().size;
  return true;
}

// The position moves on by the bytes obtained, so a failed spot is not read again by the next read.
bool blockinput::read(void* buffer, std::int64_t n, std::int64_t& got) {
  got = 0;
  if (!file_ || positionfailed_ || n < 0) return false;
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  while (got < n) {
    std::int64_t part = file_->readat(bytes + got, n - got, position_ + got);
    if (part <= 0 || part > n - got) break;  // end of file, error, or a count that cannot be
    got += part;
  }
  position_ += got;
  return got == n;
}

blockinput::copyresult blockinput::copyto(blockoutput& out, std::int64_t n, std::int64_t& copied) {
  copied = 0;
  if (!file_ || positionfailed_ || n < 0 || !out.file_ || out.failed_) return copyresult::partial;
  if (n == 0) return copyresult::whole;
  std::int64_t part = file_->copyto(*out.file_, n, position_);
  if (part == -1) return copyresult::failed;
  if (part <= 0 || part > n) return copyresult::partial;  // nothing copied, or a count that cannot be
  copied = part;
  position_ += part;
  out.appended_ += part;
  return part == n ? copyresult::whole : copyresult::partial;
}

fileinfo blockinput::info() { return file_ ? file_->info() : fileinfo{}; }

void blockinput::close() {
  if (file_) file_->close();
  file_.reset();
  position_ = 0;
  positionfailed_ = false;
}

// The earlier file is closed (and flushed) before the new one is opened.
bool blockoutput::open(filesystem& files, const std::string& path) {
  close();
  return open(files.open(path, openmode::append));
}

bool blockoutput::open(std::unique_ptr<rawfile> file) {
  close();
  failed_ = false;
  appended_ = 0;
  file_ = std::move(file);
  return file_ != nullptr;
}

bool blockoutput::write(const void* buffer, std::int64_t n) {
  if (!file_ || failed_ || n < 0) return false;
  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  std::int64_t done = 0;
  while (done < n) {
    std::int64_t part = file_->write(bytes + done, n - done);
    if (part <= 0 || part > n - done) {
      failed_ = true;
      return false;
    }
    done += part;
    appended_ += part;
  }
  return true;
}

offset blockinput::nextdata() { return file_ && !positionfailed_ ? file_->nextdata(position_) : position_; }

bool blockoutput::extendto(offset size) {
  if (!file_ || failed_) return false;
  if (!file_->resize(size)) failed_ = true;
  return !failed_;
}

bool blockoutput::takeback(std::int64_t bytes) {
  if (!file_) return false;
  if (failed_ || bytes < 0 || bytes > appended_) {
    failed_ = true;
    return false;
  }
  if (bytes == 0) return true;
  const offset size = file_->info().size;
  if (size < bytes || !file_->truncate(size - bytes)) {
    failed_ = true;
    return false;
  }
  appended_ -= bytes;
  return true;
}

bool blockoutput::setmodificationtime(filetime time) { return file_ && !failed_ && file_->setmodificationtime(time); }

bool blockoutput::close() {
  if (!file_) return !failed_;
  if (!file_->close()) failed_ = true;
  file_.reset();
  return !failed_;
}

}  // namespace platform
