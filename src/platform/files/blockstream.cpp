// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/blockstream.h"

namespace platform {

bool block_input::open(filesystem& files, const std::string& path) {
  // Closing first puts the position back to 0 and clears the failure flags; the second close, in
  // the overload called next, then finds no file.
  close();
  return open(files.open(path, openmode::read).value());
}

bool block_input::open(std::unique_ptr<raw_file> file) {
  close();
  file_ = std::move(file);
  return file_ != nullptr;
}

bool block_input::seek(offset at) {
  // A refused seek leaves position_ as it was but blocks read and copy_to until a later seek
  // succeeds or the stream is closed or reopened.
  position_failed_ = !file_ || at < 0;
  if (position_failed_) return false;
  position_ = at;
  return true;
}

bool block_input::seek_end() {
  position_failed_ = !file_;
  if (position_failed_) return false;
  position_ = file_->info().size;
  return true;
}

// The position moves on by the bytes obtained, so a failed spot is not read again by the next read.
bool block_input::read(void* buffer, std::int64_t n, std::int64_t& got) {
  got = 0;
  gone_ = false;
  if (!file_ || position_failed_ || n < 0) return false;
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  while (got < n) {
    const byte_count read = file_->read_at(bytes + got, n - got, position_ + got);
    gone_ = !read.ok() && read.error().why() == reason::gone;
    const std::int64_t part = read.count();
    if (part <= 0 || part > n - got) break;  // end of file, error, or a count that cannot be
    got += part;
  }
  // With n = 100, a read_at that gives 60 and then 0 leaves got at 60, moves the position on by 60
  // and returns false.
  position_ += got;
  return got == n;
}

block_input::copy_result block_input::copy_to(block_output& out, std::int64_t n, std::int64_t& copied) {
  copied = 0;
  gone_ = false;
  if (!file_ || position_failed_ || n < 0 || !out.file_ || out.failed_) return copy_result::partial;
  // Answered here because a count of 0 from the copy below is reported as partial.
  if (n == 0) return copy_result::whole;
  const byte_count copy = file_->copy_to(*out.file_, n, position_);
  const std::int64_t part = copy.count();
  if (part == -1) {
    gone_ = copy.error().why() == reason::gone;
    return copy_result::failed;
  }
  // copied is still 0 and the position unmoved here, so the caller can move the same range with
  // read and write.
  if (part <= 0 || part > n) return copy_result::partial;  // nothing copied, or a count that cannot be
  copied = part;
  position_ += part;
  // Copied bytes count as appended, so that take_back can cut them off again.
  out.appended_ += part;
  return part == n ? copy_result::whole : copy_result::partial;
}

fileinfo block_input::info() { return file_ ? file_->info() : fileinfo{}; }

void block_input::close() {
  if (file_) file_->close();
  file_.reset();
  position_ = 0;
  position_failed_ = false;
  gone_ = false;
}

// The earlier file is closed (and flushed) before the new one is opened.
bool block_output::open(filesystem& files, const std::string& path) {
  close();
  return open(files.open(path, openmode::append).value());
}

bool block_output::open(std::unique_ptr<raw_file> file) {
  close();
  // close leaves failed_ standing for its callers, so a new opening has to clear it.
  failed_ = false;
  appended_ = 0;
  file_ = std::move(file);
  return file_ != nullptr;
}

bool block_output::write(const void* buffer, std::int64_t n) {
  if (!file_ || failed_ || n < 0) return false;
  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  std::int64_t done = 0;
  while (done < n) {
    std::int64_t part = file_->write(bytes + done, n - done).count();
    if (part <= 0 || part > n - done) {
      failed_ = true;
      return false;
    }
    done += part;
    appended_ += part;
  }
  return true;
}

// Without a file or a valid position the answer is the position itself, which tells the caller of
// no hole to skip.
offset block_input::next_data() { return file_ && !position_failed_ ? file_->next_data(position_) : position_; }

bool block_output::extend_to(offset size) {
  if (!file_ || failed_) return false;
  if (!file_->resize(size)) failed_ = true;
  return !failed_;
}

bool block_output::take_back(std::int64_t bytes) {
  if (!file_) return false;
  // Asking for more than this opening appended fails the stream, so bytes the file held before are
  // not cut. With 300 appended to a file now 1000 long, taking back 100 truncates it to 900 and
  // leaves 200.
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

bool block_output::set_modification_time(file_time time) {
  // A refused time does not set failed_, so writing can go on and close does not report it.
  return file_ && !failed_ && file_->set_modification_time(time);
}

bool block_output::close() {
  // A repeated close gives the same answer as the first, since failed_ outlives the file.
  if (!file_) return !failed_;
  if (!file_->close()) failed_ = true;
  file_.reset();
  return !failed_;
}

}  // namespace platform
