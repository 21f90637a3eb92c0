// SPDX-License-Identifier: GPL-3.0-or-later
// The drive list of a mountinfo text: the mount points whose file systems hold a user's files.
#include "platform/files/drivelist.h"

#include <algorithm>
#include <array>
#include <map>

#include "texts.h"

namespace platform {
namespace {

// File systems that hold files, by type: on block devices, over the network, shared into a
// virtual machine.
constexpr std::array kept_filesystems = {
    "ext2",    "ext3",    "ext4",     "ext4dev", "xfs",     "btrfs",  "bcachefs", "vfat",     "msdos",
    "fat",     "exfat",   "ntfs",     "ntfs3",   "iso9660", "udf",    "f2fs",     "jfs",      "reiserfs",
    "reiser4", "hfs",     "hfsplus",  "apfs",    "zfs",     "nilfs2", "ocfs2",    "gfs2",     "minix",
    "ufs",     "befs",    "hpfs",     "affs",    "qnx4",    "qnx6",   "erofs",    "squashfs", "cramfs",
    "fuse",    "fuseblk", "nfs",      "nfs4",    "cifs",    "smb3",   "smbfs",    "9p",       "ceph",
    "afs",     "coda",    "virtiofs", "vboxsf",  "drvfs",   "davfs",  "lustre",   "orangefs", "ncpfs"};

// Kernel and memory file systems: never a drive, whatever names their source.
constexpr std::array pseudo_filesystems = {
    "proc",      "sysfs",      "devtmpfs", "devpts",      "tmpfs",    "ramfs",      "rootfs", "cgroup",
    "cgroup2",   "securityfs", "debugfs",  "tracefs",     "pstore",   "bpf",        "mqueue", "hugetlbfs",
    "configfs",  "fusectl",    "autofs",   "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",   "overlay",
    "selinuxfs", "smackfs",    "nfsd",     "devfs",       "usbfs",    "sockfs",     "pipefs", "aufs"};

template <std::size_t size>
bool listed(const std::array<const char*, size>& names, std::string_view type) {
  return std::find(names.begin(), names.end(), type) != names.end();
}

// A known type that holds files, any FUSE file system, or an unknown type on a block device. The
// desktop's document portal only shows again files that lie on other drives.
bool holds_files(std::string_view type, std::string_view source, std::string_view mountpoint) {
  if (mountpoint.starts_with("/snap/") && (type == "squashfs" || type.starts_with("fuse.squashfuse"))) return false;
  if (type == "fuse.portal") return false;
  if (listed(kept_filesystems, type)) return true;
  if (type.starts_with("fuse.")) return true;
  if (listed(pseudo_filesystems, type)) return false;
  return source.starts_with("/dev/");
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Mountinfo writes a blank, tab, newline and backslash of a path as a backslash and three octal digits.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
        is_octal(field[i + 3]) && field[i + 1] <= '3') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

}  // namespace

std::vector<std::string> parse_mountinfo(std::string_view text) {
  std::vector<std::string> order;    // every mount point, at its first mount
  std::map<std::string, bool> kept;  // decided by the last mount on the path
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> fields = split_fields(text.substr(start, end - start));
    start = end + 1;
    // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source, options
    auto separator = std::find(fields.begin() + std::min<std::size_t>(fields.size(), 6), fields.end(), "-");
    if (fields.size() < 5 || separator == fields.end() || separator + 1 == fields.end()) continue;
    std::string mountpoint = unescape(fields[4]);
    if (mountpoint.empty() || mountpoint.front() != '/') continue;
    if (mountpoint.back() != '/') mountpoint.push_back('/');
    std::string type = unescape(*(separator + 1));
    std::string source = separator + 2 != fields.end() ? unescape(*(separator + 2)) : std::string();
    auto [place, inserted] = kept.insert_or_assign(mountpoint, holds_files(type, source, mountpoint));
    if (inserted) order.push_back(mountpoint);
  }
  std::vector<std::string> drives{"/"};
  for (const std::string& path : order) {
    if (path != "/" && kept[path]) drives.push_back(path);
  }
  return drives;
}

std::vector<std::string> parse_mountinfo(std::string_view text, filesystem& files) {
  std::vector<std::string> drives = parse_mountinfo(text);
  std::erase_if(drives, [&files](const std::string& path) {
    if (path == "/") return false;
    result<fileinfo> info = files.status(path.substr(0, path.size() - 1), false);
    return !info || info->kind != file_kind::directory;
  });
  return drives;
}

std::string drive_name(std::string_view drive_path) {
  while (!drive_path.empty() && drive_path.back() == separator) drive_path.remove_suffix(1);
  std::string name(res::drive_prefix);
  if (drive_path.empty()) {
    name += res::root_drive_name;
  } else {
    std::size_t slash = drive_path.rfind(separator);
    name += slash == std::string_view::npos ? drive_path : drive_path.substr(slash + 1);
  }
  name += res::drive_suffix;
  return name;
}

bool mountinfo_holds_device(std::string_view text, std::uint32_t major, std::uint32_t minor) {
  const std::string device = std::to_string(major) + ':' + std::to_string(minor);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> fields = split_fields(text.substr(start, end - start));
    if (fields.size() > 2 && fields[2] == device) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace platform
