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
std::string readmountinfo() {
  std::string text;
  int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[16384];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::size_t lastline = text.rfind('\n');
      text.resize(lastline == std::string::npos ? 0 : lastline + 1);
    }
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

class machinedrivelist : public drive_source {
 public:
  std::vector<std::string> drives() override { return parse_mountinfo(readmountinfo(), posix_filesystem()); }
};

}  // namespace

drive_source& machinedrives() {
  static machinedrivelist list;
  return list;
}

}  // namespace platform
