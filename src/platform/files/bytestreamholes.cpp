// SPDX-License-Identifier: GPL-3.0-or-later
// The holes of a byte stream's file: a reading stream tells a run of hole, a writing one copies
// it by lengthening its file, so that a sparse source gives a sparse copy.
#include "platform/files/bytestream.h"

namespace platform {

offset bytestream::nextdata(offset at) {
  return file_ && mode_ == openmode::read && at >= 0 ? file_->nextdata(at) : at;
}

bool bytestream::extendto(offset size) {
  if (!file_ || mode_ == openmode::read || !flush()) return false;
  if (size < tell() || !file_->resize(size)) {
    writefailed_ = true;
    emptywindow(tell());
    return false;
  }
  emptywindow(size);
  writeend_ = buffer_.data() + buffer_.size();
  return true;
}

}  // namespace platform
