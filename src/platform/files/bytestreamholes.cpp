// SPDX-License-Identifier: GPL-3.0-or-later
// The holes of a byte stream's file: a reading stream tells a run of hole, a writing one copies
// it by lengthening its file, so that a sparse source gives a sparse copy.
#include "platform/files/bytestream.h"

namespace platform {

offset byte_stream::next_data(offset at) {
  return file_ && mode_ == openmode::read && at >= 0 ? file_->next_data(at) : at;
}

bool byte_stream::extend_to(offset size) {
  if (!file_ || mode_ == openmode::read || !flush()) return false;
  if (size < tell() || !file_->resize(size)) {
    write_failed_ = true;
    empty_window(tell());
    return false;
  }
  empty_window(size);
  write_end_ = buffer_.data() + buffer_.size();
  return true;
}

}  // namespace platform
