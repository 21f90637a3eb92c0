// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's drive list, read from /proc/self/mountinfo at every call.
#include "platform/files/drivelist.h"
#include "platform/posix/mediumcheck.h"
#include "platform/posix/posixplatform.h"

namespace platform {
namespace {

class machine_drive_list : public drive_source {
 public:
  std::vector<std::string> drives() override { return parse_mountinfo(read_mountinfo(), posix_filesystem()); }
  std::vector<std::string> mount_points() override { return parse_mountinfo(read_mountinfo()); }
};

}  // namespace

drive_source& machine_drives() {
  static machine_drive_list list;
  return list;
}

}  // namespace platform
