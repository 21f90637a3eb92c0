// SPDX-License-Identifier: GPL-3.0-or-later
// The drive list of a mountinfo text: the mount points whose file systems hold a user's files.
#include "platform/files/drivelist.h"
#include "platform/files/volumeidentity.h"

#include <algorithm>
#include <array>
#include <charconv>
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

// Compares whole names by content, so "fuse" in a list does not cover "fuse.sshfs".
template <std::size_t size>
bool listed(const std::array<const char*, size>& names, std::string_view type) {
  return std::find(names.begin(), names.end(), type) != names.end();
}

// A known type that holds files, any FUSE file system, or an unknown type on a block device. The
// desktop's document portal only shows again files that lie on other drives.
bool holds_files(std::string_view type, std::string_view source, std::string_view mountpoint) {
  // Has to come before the list of kept types, which holds squashfs: a squashfs image mounted
  // elsewhere still counts as a drive, a snap's does not.
  if (mountpoint.starts_with("/snap/") && (type == "squashfs" || type.starts_with("fuse.squashfuse"))) return false;
  // Has to come before the general test for "fuse.", which would let the portal in.
  if (type == "fuse.portal") return false;
  if (listed(kept_filesystems, type)) return true;
  if (type.starts_with("fuse.")) return true;
  // Asked before the source, since a pseudo file system may be mounted with any text as its
  // source, even one that starts with /dev/.
  if (listed(pseudo_filesystems, type)) return false;
  return source.starts_with("/dev/");
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Mountinfo writes a blank, tab, newline and backslash of a path as a backslash and three octal digits.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape counts only when all three digits are there and the first is at most 3, which
    // keeps the value within a byte (\377 is 255). Anything else stays as written, the backslash
    // included.
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
        is_octal(field[i + 3]) && field[i + 1] <= '3') {
      // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      // Skips the three digits; the loop's own step passes the backslash.
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// Several blanks in a row give no empty field. The fields are views into line, so its text has to
// outlive them. Splitting comes before unescaping, or a blank within a path would cut it in two.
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

// Every line of a mountinfo text that names a mount: id, parent, major:minor, root, mount point,
// options, optional fields..., "-", type, source, options. Numbers that do not read are 0:0.
std::vector<mount_entry> mount_entries(std::string_view text) {
  std::vector<mount_entry> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> fields = split_fields(text.substr(start, end - start));
    start = end + 1;
    // The search for the dash starts behind the six fixed fields, so a "-" among those is not
    // taken for it; the minimum keeps the start within a short line. In "36 35 98:0 / /mnt rw
    // shared:1 - ext4 /dev/sdb1 rw" the dash is field 7, the type field 8 and the source field 9.
    auto dash = std::find(fields.begin() + std::min<std::size_t>(fields.size(), 6), fields.end(), "-");
    // A line without the dash or without a type behind it is left out, while a missing source
    // merely stays empty.
    if (fields.size() < 5 || dash == fields.end() || dash + 1 == fields.end()) continue;
    mount_entry entry;
    const std::string_view numbers = fields[2];
    const std::size_t colon = numbers.find(':');
    // Both numbers are reset together, because major may already be stored when minor turns out
    // unreadable.
    if (colon == std::string_view::npos ||
        std::from_chars(numbers.data(), numbers.data() + colon, entry.major).ec != std::errc() ||
        std::from_chars(numbers.data() + colon + 1, numbers.data() + numbers.size(), entry.minor).ec != std::errc())
      entry.major = entry.minor = 0;
    entry.root = unescape(fields[3]);
    entry.mount_point = unescape(fields[4]);
    // The size test spares "/", which would otherwise become empty.
    if (entry.mount_point.size() > 1 && entry.mount_point.back() == separator) entry.mount_point.pop_back();
    entry.type = unescape(*(dash + 1));
    if (dash + 2 != fields.end()) entry.source = unescape(*(dash + 2));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

// Works in two passes, since a later line can overturn what an earlier one on the same path
// decided. The map holds the latest decision, the vector the order in which the paths first
// appeared.
std::vector<std::string> parse_mountinfo(std::string_view text) {
  std::vector<std::string> order;    // every mount point, at its first mount
  std::map<std::string, bool> kept;  // decided by the last mount on the path
  for (const mount_entry& entry : mount_entries(text)) {
    if (entry.mount_point.empty() || entry.mount_point.front() != '/') continue;
    const std::string mountpoint = with_separator(entry.mount_point);
    // A later mount hides the earlier one, so its verdict replaces the old: ext4 and then tmpfs on
    // one path leaves no drive there. The path is put in order just once, which keeps the list
    // free of duplicates.
    auto [place, inserted] = kept.insert_or_assign(mountpoint, holds_files(entry.type, entry.source, mountpoint));
    if (inserted) order.push_back(mountpoint);
  }
  // The root comes first whatever its type, so even a system running on an overlay has one drive;
  // the loop below passes it over to avoid a second entry.
  std::vector<std::string> drives{"/"};
  for (const std::string& path : order) {
    if (path != "/" && kept[path]) drives.push_back(path);
  }
  return drives;
}

// Narrows the list to mount points that are directories now. A single file can be a mount point
// too, as with bind mounts in containers, and one whose status cannot be read is dropped as well.
std::vector<std::string> parse_mountinfo(std::string_view text, filesystem& files) {
  std::vector<std::string> drives = parse_mountinfo(text);
  std::erase_if(drives, [&files](const std::string& path) {
    if (path == "/") return false;
    // The final separator comes off before the query. The root was let through above, as nothing
    // would be left of it.
    result<fileinfo> info = files.status(path.substr(0, path.size() - 1), false);
    return !info || info->kind != file_kind::directory;
  });
  return drives;
}

// Builds the name from the last component: "/media/stick/" gives "stick" between the prefix and
// the suffix. The root, empty once its separators are gone, takes a name of its own from the
// texts.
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
  const std::vector<mount_entry> entries = mount_entries(text);
  return std::any_of(entries.begin(), entries.end(),
                     [&](const mount_entry& entry) { return entry.major == major && entry.minor == minor; });
}

std::optional<mount_entry> mount_entry_of(std::string_view text, std::uint32_t major, std::uint32_t minor,
                                          std::string_view path) {
  // One pass keeps two candidates: the best mount of the asked device, and the best of any device
  // as the fallback when none of that device lies above the path.
  std::optional<mount_entry> of_device, any;
  auto below = [&](const std::string& mount_point) {
    // The character behind the mount point has to be a separator, so "/mnt/a" holds "/mnt/a/x" but
    // not "/mnt/ab". The root is handled apart because it ends in the separator itself.
    return mount_point == "/" || (path.starts_with(mount_point) &&
                                  (path.size() == mount_point.size() || path[mount_point.size()] == separator));
  };
  auto better = [&](const std::optional<mount_entry>& kept, const mount_entry& entry) {
    // With >= an equally long mount point read later replaces the earlier one. All candidates lie
    // above the same path, so equal length means the same mount point.
    return !kept || entry.mount_point.size() >= kept->mount_point.size();
  };
  for (mount_entry& entry : mount_entries(text)) {
    if (!below(entry.mount_point)) continue;
    const bool same_device = entry.major == major && entry.minor == minor;
    // This copy has to come before the next line, which may move the entry's strings away.
    if (same_device && better(of_device, entry)) of_device = entry;
    if (better(any, entry)) any = std::move(entry);
  }
  return of_device ? of_device : any;
}

// Whole names are compared, so types such as "vfat" or "fuse.sshfs" give false, as does an unknown
// one.
bool keeps_inode_numbers(std::string_view type) {
  static constexpr std::array types = {"ext2", "ext3", "ext4",  "ext4dev", "xfs", "btrfs",    "iso9660",
                                       "udf",  "ntfs", "ntfs3", "f2fs",    "jfs", "reiserfs", "zfs"};
  return listed(types, type);
}

// With root "/backup" mounted on "/media/stick", the path "/media/stick/a/b" becomes
// "/backup/a/b". The caller passes a path that lies below the entry's mount point; this is not
// checked again.
std::string path_within(const mount_entry& entry, std::string_view path) {
  std::string within = entry.root.empty() ? std::string(1, separator) : entry.root;
  std::string_view below =
      entry.mount_point == "/" ? path : path.substr(std::min(path.size(), entry.mount_point.size()));
  while (!below.empty() && below.front() == separator) below.remove_prefix(1);
  // The mount point itself stands for the mount's root, given with its final separator.
  if (below.empty()) return with_separator(within);
  return with_separator(within) + std::string(below);
}

}  // namespace platform
