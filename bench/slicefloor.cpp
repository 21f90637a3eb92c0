// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of safe mode's design: what opening and closing both files for every 16 KiB slice
// costs by itself. Per slice exactly: open the source, pread the slice, close it; open the
// destination for appending, write the slice, close it. No buffering, no look at the bytes.
// With --checked, each opening also asks what the file is, as the copy's checks of identity must:
// the source's status (its inode and time) and the destination's without its times (its inode and
// length). That is the floor of the design together with those checks.
//
//   slicefloor [--checked] SOURCE DESTINATION [SLICE]     (DESTINATION is created empty first)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

int main(int argc, char** argv) {
  const bool checked = argc > 1 && std::strcmp(argv[1], "--checked") == 0;
  if (checked) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: slicefloor [--checked] SOURCE DESTINATION [SLICE]\n");
    return 2;
  }
  const long slice = argc > 3 ? std::atol(argv[3]) : 16384;
  if (slice <= 0) return 2;
  struct stat st;
  if (stat(argv[1], &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  int made = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (made < 0) {
    std::perror(argv[2]);
    return 1;
  }
  close(made);
  // Page-aligned, as the copy routines' buffers are.
  auto* buffer = static_cast<char*>(::operator new(static_cast<std::size_t>(slice), std::align_val_t(4096)));
  for (off_t at = 0; at < st.st_size; at += slice) {
    int in = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat source;
    if (checked && in >= 0 && (fstat(in, &source) != 0 || source.st_ino != st.st_ino)) {
      std::fprintf(stderr, "slicefloor: %s is not the file it was\n", argv[1]);
      return 1;
    }
    ssize_t got = in < 0 ? -1 : pread(in, buffer, static_cast<std::size_t>(slice), at);
    if (in >= 0) close(in);
    int out = open(argv[2], O_WRONLY | O_APPEND | O_CLOEXEC);
    struct statx destination;
    if (checked && out >= 0 &&
        (statx(out, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_SIZE, &destination) != 0 ||
         static_cast<off_t>(destination.stx_size) != at)) {
      std::fprintf(stderr, "slicefloor: %s is not the file it was\n", argv[2]);
      return 1;
    }
    ssize_t put = out < 0 || got <= 0 ? -1 : write(out, buffer, static_cast<std::size_t>(got));
    if (out >= 0) close(out);
    if (put != got) {
      std::fprintf(stderr, "slicefloor: the slice at %lld failed\n", static_cast<long long>(at));
      return 1;
    }
  }
  ::operator delete(buffer, std::align_val_t(4096));
  return 0;
}
