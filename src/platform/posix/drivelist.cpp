// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's drive list, read from /proc/self/mountinfo at every call.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/drivelist.h"
#include "platform/posix/posixplatform.h"

namespace platform {
namespace {

// The whole file. After a read that fails part-way the whole lines that came are kept: the list is
// then shorter, never wrong.
std::string read_mountinfo() {
  std::string text;
  int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[16384];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::size_t last_line = text.rfind('\n');
      text.resize(last_line == std::string::npos ? 0 : last_line + 1);
    }
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

class machine_drive_list : public drive_source {
 public:
  std::vector<std::string> drives() override { return parse_mountinfo(read_mountinfo(), posix_filesystem()); }
};

}  // namespace

drive_source& machine_drives() {
  static machine_drive_list list;
  return list;
}

}  // namespace platform
