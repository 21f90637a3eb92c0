// SPDX-License-Identifier: GPL-3.0-or-later
// The opens of a file by path below a directory: for reading (regular files and block devices,
// looked at first or not) and for writing (never through a final link).
#pragma once

#include <sys/stat.h>

#include <optional>

#include "platform/files/filesystem.h"

namespace platform {

// A descriptor and the status its open took of it.
struct opened_file {
  int fd = -1;
  std::optional<struct stat> status;
};

// Reading opens regular files and block devices only. The kind is looked at before the open, so
// that no FIFO (an open can wait for a writer, or wake one) and no character device (whose open can
// act on the hardware: a watchdog, a rewinding tape, a serial line's reset) is ever opened: a file
// item of any kind reaches this open unchecked. The open itself does not wait, and fstat confirms
// it is the file looked at; that status is kept for the file's first info().
opened_file open_for_reading(int dirfd, const char* path);

// A file whose kind a listing or a look gave as regular is opened without looking again: the open
// neither waits (O_NONBLOCK) nor takes a terminal, and fstat keeps what open_for_reading keeps, with
// the same errors, so a FIFO or device that came in its place since is refused as it would be.
opened_file open_regular_at(int dirfd, const char* path);

// Writing never follows a final symbolic link and accepts only a regular file. A file that is not
// there yet is created exclusively: what that open gives is a new regular file, so nothing needs
// looking at before or after it. An existing file of another kind is refused before it is opened
// (a device's open can act on the hardware); O_NONBLOCK keeps one swapped in meanwhile (a FIFO)
// from blocking the open, and fstat refuses it. Only a confirmed regular file opened for writing
// is cut to length 0.
opened_file open_for_writing(int dirfd, const char* path, openmode mode);

}  // namespace platform
