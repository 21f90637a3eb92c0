// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/volumes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/files/mediumlabel.h"

namespace platform {
namespace {

// Reads to the end of the stream rather than by a size asked beforehand, since files under /proc
// report a length of 0. A file that cannot be opened gives an empty string, which callers take as
// holding no records.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// udev's record of a block device: its file system's type and UUID, as blkid found them.
void from_udev(dev_t device, std::string& type, std::string& uuid) {
  // Block device 8:1 has its record in /run/udev/data/b8:1.
  const std::string text =
      read_text("/run/udev/data/b" + std::to_string(major(device)) + ":" + std::to_string(minor(device)));
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Both prefixes are 13 characters long, so the rest of the line is the value. A key the record
    // lacks leaves the caller's string as it was.
    if (line.starts_with("E:ID_FS_UUID=")) uuid = line.substr(13);
    if (line.starts_with("E:ID_FS_TYPE=")) type = line.substr(13);
  }
}

// The by-uuid link that leads to the device.
std::string from_links(dev_t device) {
  const std::string folder = "/dev/disk/by-uuid/";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return {};
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    struct stat link;
    // stat follows the link, so st_rdev is the number of the device it leads to, whatever the
    // link's own name.
    if (stat((folder + entry->d_name).c_str(), &link) == 0 && S_ISBLK(link.st_mode) && link.st_rdev == device)
      return entry->d_name;
  }
  return {};
}

std::string fsid_text(const struct statfs& fs) {
  int words[2];
  static_assert(sizeof words == sizeof fs.f_fsid);
  // Copied as raw bytes because the C library keeps the members of fsid_t private; the assertion
  // above holds the sizes equal.
  __builtin_memcpy(words, &fs.f_fsid, sizeof words);
  char text[32];
  // Words 0x1a and 0x2b give fsid-0000001a0000002b: zero padding keeps different pairs from
  // running together into the same text.
  std::snprintf(text, sizeof text, "fsid-%08x%08x", static_cast<unsigned>(words[0]), static_cast<unsigned>(words[1]));
  return text;
}

}  // namespace

// Sources of the id are tried in turn, each only while the uuid is still empty: udev's record, the
// by-uuid links, the device's own label, then the fsid. When all fail the call still succeeds,
// with an empty id.
result<volume_identity> posix_volume_of(filesystem& files, const std::string& path) {
  struct stat at;
  if (path.empty() || stat(path.c_str(), &at) != 0)
    return failure(errno == ENOENT ? reason::not_found : reason::other, errno);
  std::unique_ptr<char, void (*)(void*)> real(realpath(path.c_str(), nullptr), std::free);
  if (!real) return failure(reason::other, errno);
  std::string canonical = real.get();
  if (S_ISDIR(at.st_mode)) canonical = with_separator(canonical);
  const std::string table = read_text("/proc/self/mountinfo");
  const std::optional<mount_entry> mount = mount_entry_of(table, major(at.st_dev), minor(at.st_dev), canonical);
  volume_identity identity{"", canonical, false};
  if (!mount) return identity;
  identity.within = path_within(*mount, canonical);
  // The mount table's type is only a first answer; udev's record or the medium's label may replace
  // it.
  std::string type = mount->type, uuid;
  struct stat device;
  if (mount->source.starts_with("/dev/") && stat(mount->source.c_str(), &device) == 0 && S_ISBLK(device.st_mode)) {
    from_udev(device.st_rdev, type, uuid);
    if (uuid.empty()) uuid = from_links(device.st_rdev);
    // Where the device's sectors can be read, they say themselves.
    if (uuid.empty() || type.starts_with("fuse")) {
      // A type still starting with fuse names the driver, not the format, so the label is read
      // even when the uuid is known; it then replaces the type but keeps that uuid.
      if (auto medium = files.open(mount->source, openmode::read)) {
        const medium_label label = read_medium_label(*medium);
        medium->close();
        if (label.known()) {
          type = label.type;
          if (uuid.empty()) uuid = label.uuid;
        }
      }
    }
  }
  struct statfs fs;
  if (uuid.empty() && (type == "ext2" || type == "ext3" || type == "ext4" || type == "btrfs") &&
      statfs(canonical.c_str(), &fs) == 0)
    uuid = fsid_text(fs);
  identity.id = uuid;
  // Without an id there is nothing to tie inode numbers to, so they do not count as lasting
  // whatever the type.
  identity.lasting_inodes = !uuid.empty() && keeps_inode_numbers(type);
  return identity;
}

}  // namespace platform
