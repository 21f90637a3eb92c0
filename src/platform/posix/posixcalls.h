// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX calls that the file classes of this backend share: a failed call's errno as the reason
// it returns, a status as a fileinfo, a directory's entries, a file's modification time.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/files/filesystem.h"

namespace platform {

// A path holding a NUL byte would name a different file once handed to the system.
bool usable_path(const std::string& path);

file_kind kind_of_mode(mode_t mode);

file_kind kind_of_dirent(unsigned char type);

// The size of an open block device: the kernel's figure, else how far the end lies.
offset block_device_size(int fd);

fileinfo info_of_stat(const struct stat& st);

// A status's device and inode: how this backend tells the same file, as identity_of does a fileinfo.
inline file_identity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The status of an open file without its times (they stay 0). On file systems with fine-grained
// times (ext4, xfs, btrfs, tmpfs) a question that includes them marks them as seen, and the next
// write then stamps the file afresh, which dirties its inode in the journal at every slice; a copy
// asks its own file only what it is and how long it is. Where statx fails (a kernel or a
// system-call filter without it), fstat answers instead.
bool status_without_times(int fd, struct stat& st);

void close_quietly(int fd);

// The reason errno gives for the call that has just failed, with errno itself for its message.
failure last_failure();

// Done, or the failure errno tells.
result<> done(bool succeeded);

// The status found, or the failure errno tells.
result<fileinfo> found(const std::optional<fileinfo>& info);

// The status of a regular file name below dirfd, a final link followed, from the file system
// itself: a FUSE daemon or a server is asked afresh instead of the kernel's kept copy.
std::optional<fileinfo> forced_status_at(int dirfd, const char* name);

// The status of path below dirfd. A block device's size lives in its driver: it is opened to ask
// (one that cannot be opened, for want of permission, measures 0).
std::optional<fileinfo> status_at(int dirfd, const char* path, bool follow_links);

// Every entry of the open directory fd, from its start. The listing reads through a descriptor of
// its own (closedir closes it), so fd stays open; both share one position, which rewinddir resets.
// With lookup_untyped, an entry that the file system gives no type is looked up for its kind (it
// stays unknown when that fails).
bool list_entries(int fd, std::vector<dir_entry>& entries, bool& complete, bool lookup_untyped);

bool set_time(int dirfd, const char* path, file_time time, int flags);

// One component: a name that stays in the directory it is looked up in.
bool usable_name(const std::string& name);

}  // namespace platform
