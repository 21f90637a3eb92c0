// SPDX-License-Identifier: GPL-3.0-or-later
// The file system as the logic sees it. The POSIX implementation is the only code that touches
// file descriptors; tests wrap it to inject faults. Every call that can fail says why in what it
// returns (platform/files/result.h): where a call below is said to give false, null, nothing or
// -1, it gives a failure with its reason, and a backend has no other way to tell it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/result.h"
#include "platform/files/volumeidentity.h"

namespace platform {

using offset = std::int64_t;

// The path separator; paths are joined by plain concatenation.
inline constexpr char separator = '/';

// The path ending in the separator: one is added when it lacks one ("" becomes "/").
inline std::string with_separator(std::string path) {
  if (path.empty() || path.back() != separator) path += separator;
  return path;
}

// unknown: a listing that could not tell (the file system gives no type and no look-up was made).
enum class file_kind { regular, directory, symlink, block_device, char_device, fifo, socket, other, unknown };

struct file_time {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const file_time&) const = default;
};

struct fileinfo {
  file_kind kind = file_kind::other;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  offset size = 0;  // for a block device, the device's size
  file_time modified;
  std::uint32_t permissions = 0;  // the permission bits, 0 to 0777
};

// What keeps a file the same file while its paths change: its device and inode.
struct file_identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const file_identity&) const = default;
};

inline file_identity identity_of(const fileinfo& info) { return {info.device, info.inode}; }

// True when both describe the same file: the one rule of "the same file", which every comparison
// of two files' identities goes through.
inline bool same_file(const fileinfo& a, const fileinfo& b) { return identity_of(a) == identity_of(b); }

// For sets and indexes of identities.
struct file_identity_hash {
  std::size_t operator()(const file_identity& f) const {
    return std::hash<std::uint64_t>()(f.inode * 0x9e3779b97f4a7c15ull ^ f.device);
  }
};

struct dir_entry {
  std::string name;
  file_kind kind = file_kind::other;  // from d_type, or lstat where that is unknown; links are symlink
};

// Permission bits a copy keeps while the run writes into it: the owner's reading and writing (and
// searching, for a directory), so that a read-only source can still be copied slice by slice.
inline constexpr std::uint32_t owner_file_bits = 0600;
inline constexpr std::uint32_t owner_directory_bits = 0700;

// One open file. Nothing of an earlier failure carries over into the next open.
class raw_file {
 public:
  virtual ~raw_file() = default;
  // Reads up to n bytes at the absolute offset; returns the count (0 at the end of the file) or
  // -1 on a read error. A short count is not an error.
  virtual byte_count read_at(void* buffer, std::int64_t n, offset at) = 0;
  // Writes n bytes at the end (append mode) or after the last write (write mode); returns the
  // count written or -1 on an error (disk full: a short count or -1).
  virtual byte_count write(const void* buffer, std::int64_t n) = 0;
  // The open file's status (its size is the device's size for a block device).
  virtual fileinfo info() = 0;
  // Releases the file; false when the system reported a failure of earlier writes.
  virtual result<> close() = 0;

  // Writes n bytes at the absolute offset, leaving the position of write() alone (update mode;
  // an appending file would put them at its end). Returns the count written or -1 on an error.
  virtual byte_count write_at(const void* buffer, std::int64_t n, offset at) = 0;
  // Cuts the file to size bytes (or lengthens it with zeros); false on failure.
  virtual result<> resize(offset size) = 0;
  // Waits until what was written has reached the medium; false when the system reports a failure.
  virtual result<> sync() = 0;
  // What copy_to returns when it copied nothing and the caller is to move the bytes itself.
  static constexpr std::int64_t not_copied = -2;
  // Copies up to n bytes from the absolute offset of this file to the end of out inside the
  // system, the bytes never passing through the caller's memory. Only where the system copies by
  // reading the bytes, so that a damaged spot fails the copy as it fails a read (a clone of shared
  // blocks or a copy made by a server would pass the damage on unseen). Returns the count copied,
  // which may be short (0 at the end of the file), -1 on a read error, as read_at does, or not_copied
  // when nothing was copied for any other reason (no such copy between these two files, a failed
  // write): the bytes are then to be moved with read_at and write. out must be a writing file of
  // the same file layer; this one does no such copy.
  virtual byte_count copy_to(raw_file& out, std::int64_t n, offset at) {
    (void)out;
    (void)n;
    (void)at;
    return not_copied;
  }
  // Gives the open file this modification time, its access time kept; false when it cannot (this
  // one never can: the caller sets it by the path).
  virtual result<> set_modification_time(file_time time) {
    (void)time;
    return failure(reason::other);
  }
  // The offset of the first byte of data at or after at, where the file system tells a file's
  // holes (SEEK_DATA): at itself when data is there or nothing says otherwise; the file's end or
  // beyond when only a hole follows. A hole reads as zeros and holds nothing of the medium.
  virtual offset next_data(offset at) { return at; }
  // Makes the reads of a block device or a regular file from now on go around the page cache,
  // each asking the drive for exactly the sectors of the device it covers (the bytes asked for are
  // taken out of them): a buffered read of a failing device asks for a whole page and its
  // read-ahead, and fails as many reads as that holds bad sectors, and a file system keeps a page
  // that failed as failed, so that a later read of its good sectors fails too. A read that fails
  // gives the bytes before its first bad sector as a short count, as a buffered one does, and
  // past a bad sector reads on from the next multiple of read_on bytes (0: not at all), finding
  // the bad sectors of the rest of what it asked for (bad_sectors_found). False, reads left as
  // they were, when this is neither, or the system or the file system refuses.
  virtual bool read_around_cache(offset read_on) {
    (void)read_on;
    return false;
  }
  // The logical sector size of a block device, the smallest read it takes, and for a regular file
  // read around the page cache the sector its direct reads go by; 0 when not known.
  virtual std::int32_t logical_sector_size() { return 0; }
  // The sector a read that failed at position at failed in, when that position is exact to it:
  // its size as a retry counts sectors (logical_sector_size, or 512), the sector being the one that
  // begins at at or holds it. 0 when the position may hold good bytes of a failed page before it.
  virtual std::int32_t failed_sector(offset at) {
    (void)at;
    return 0;
  }
  // The sectors of the medium that the latest failed read found bad, in order, each exact as
  // failed_sector says: where it failed first, then the bad sectors a read around the cache found
  // past that in what it asked for (it reads on past a bad sector). Empty where none is known.
  virtual std::vector<offset> bad_sectors_found() { return {}; }
  // Cuts a file open for writing to size bytes (never longer than it is); false on failure.
  virtual result<> truncate(offset size) {
    (void)size;
    return failure(reason::other);
  }
};

// How the file system holding a file keeps it, as far as copying it goes.
enum class storage_kind {
  stored,         // the file's bytes and status as the kernel holds them (ext4, tmpfs, vfat, ...)
  cached_status,  // kept elsewhere (FUSE, network shares): the kernel may tell a status it kept a while
  generated,      // made up by the kernel as it is read (proc, sysfs, ...): its size is not its content
};

// "rb": an existing file; "wb": created or cut to length 0; "ab": created if missing, content
// kept, every write at the end; "r+b" (update): an existing regular file, never created, content
// kept, written where write_at puts the bytes. Writing modes never follow a symbolic link and refuse
// anything that is not a regular file; reading opens regular files and block devices only (never a
// FIFO, socket, character device or directory), following links.
enum class openmode { read, write, append, update };

// An open directory. Names inside it are looked at, opened, entered and made relative to it, so a
// walk is not limited by the length of a path; every name is one component.
class directory {
 public:
  virtual ~directory() = default;
  // The directory's own status.
  virtual fileinfo info() = 0;
  // Every entry, "." and ".." included, in the order the file system gives; an entry whose type
  // the file system does not give is unknown (nothing is looked up). entries is replaced; false
  // when the listing cannot start; complete is false when it broke off (what came is kept).
  virtual result<> list(std::vector<dir_entry>& entries, bool& complete) = 0;
  // Status of the entry name, following a final link or not; a failure when it cannot be looked
  // at: not_found, loop or not_directory for a link that leads nowhere, io, access, ...
  virtual result<fileinfo> status(const std::string& name, bool follow_links) = 0;
  // The subdirectory name, entered without following a link; null when it cannot be listed.
  virtual result<std::unique_ptr<directory>> enter(const std::string& name) = 0;
  // The file name opened for reading as filesystem::open does it (links followed; regular files
  // and block devices only); null when it cannot be.
  virtual result<std::unique_ptr<raw_file>> open_file(const std::string& name) = 0;
  // The file name where its kind is known to be a regular file (this directory's listing or a
  // look said so): opened for reading straight away, with no look before the open, which neither
  // waits nor takes a terminal; kept only when the open found what open_file keeps. The same
  // result as open_file for a regular file, one system call fewer.
  virtual result<std::unique_ptr<raw_file>> open_regular(const std::string& name) { return open_file(name); }
  // Makes the subdirectory name with these permission bits (the umask applies) and enters it; an
  // existing real directory is entered as it is (made false), a link or anything else refused.
  virtual result<std::unique_ptr<directory>> make_directory(const std::string& name, std::uint32_t permissions,
                                                            bool& made) = 0;
  // Makes name an empty regular file open for writing, never through a link: without existing, a
  // new file with these permission bits (the umask applies), refused if anything is there; with
  // it, that very file (device and inode) cut to length 0, refused if the open finds another; one
  // that has other names (hard links) is not cut but replaced by a new file under this name, so
  // that they keep their bytes.
  // The file's first info() tells its times as 0: they are not asked for, since on some file
  // systems asking makes the next write stamp the file anew (a journal entry at every write).
  virtual result<std::unique_ptr<raw_file>> create_file(const std::string& name, std::uint32_t permissions,
                                                        const std::optional<fileinfo>& existing) = 0;
  // Set the directory's own modification time and permission bits; false on failure.
  virtual result<> set_modification_time(file_time time) = 0;
  virtual result<> set_permissions(std::uint32_t permissions) = 0;
};

// A copy run's destination directory, held open from before planning to the end of the run. Its
// files are reached from it, never by their full paths, so a directory above it or below it that is
// renamed or swapped for a link meanwhile leads nowhere else. A path below it may be of any length.
class run_directory {
 public:
  virtual ~run_directory() = default;
  // Opens the existing file at relative (a path below this directory, components separated by the
  // separator) for appending, only when it is still the very file expected with size bytes in it:
  // reached without a symbolic link, "." or ".." at any component, nothing created, and a regular
  // file of that device and inode and that size. Null otherwise: the file was deleted, renamed,
  // replaced, cut or added to, or a directory on its path was replaced by a link or by another
  // directory. As for create_file, the file's first info() tells its times as 0.
  virtual result<std::unique_ptr<raw_file>> open_existing(const std::string& relative, const file_identity& expected,
                                                          offset size) = 0;
  // The same file reached the same way, opened for reading and for writing at offsets (update
  // mode): what a pass over a copy's unreadable ranges, or a copy cut back to where it goes on,
  // needs. The same checks; null when they fail.
  virtual result<std::unique_ptr<raw_file>> open_existing_for_update(const std::string& relative,
                                                                     const file_identity& expected, offset size) = 0;
  // The same file reached the same way, opened for reading only: what a look at a copy's content
  // needs, which its bits may allow no writing to. The same checks; null when they fail.
  virtual result<std::unique_ptr<raw_file>> open_existing_for_reading(const std::string& relative,
                                                                      const file_identity& expected, offset size) {
    return open_existing_for_update(relative, expected, size);
  }
  // The status of the file at relative, reached as open_existing reaches it (no link at any
  // component, a last one not followed); nothing when it cannot be reached.
  virtual result<fileinfo> status(const std::string& relative) = 0;
  // Set the modification time (keeping the access time) and the permission bits of the file at
  // relative, reached as open_existing reaches it: no link at any component, the last one included.
  // False on failure.
  virtual result<> set_modification_time(const std::string& relative, file_time time) = 0;
  virtual result<> set_permissions(const std::string& relative, std::uint32_t permissions) = 0;
  // The held directory's own status.
  virtual fileinfo info() = 0;
};

// The file system by full paths. A path longer than the system takes in one go works all the same:
// it is opened chunk by chunk, and on writing no link is followed below the first chunk.
class filesystem {
 public:
  virtual ~filesystem() = default;
  // A failure when the file cannot be opened in that mode.
  virtual result<std::unique_ptr<raw_file>> open(const std::string& path, openmode mode) = 0;
  // path opened for reading where its kind is known to be a regular file (a walk typed it), as
  // directory::open_regular opens a name: the same result as open(path, openmode::read), without
  // the look before the open.
  virtual result<std::unique_ptr<raw_file>> open_regular(const std::string& path) { return open(path, openmode::read); }
  // Status of a path, following a final symbolic link or not; nothing when it does not exist.
  virtual result<fileinfo> status(const std::string& path, bool follow_links) = 0;
  // How the file system holding path (a final link followed) keeps its files; stored when it
  // cannot tell.
  virtual storage_kind storage_of(const std::string& path) {
    (void)path;
    return storage_kind::stored;
  }
  // What names the file system holding path (absolute, a final link followed) across mounts, and
  // path's place within it; without a lasting identity (and path as it is) where it cannot tell.
  virtual result<volume_identity> volume_of(const std::string& path) { return volume_identity{"", path, false}; }
  // Status of path (a final link followed) asked of the file system itself, past any status the
  // kernel kept of it; nothing when it cannot be looked at. The same as status where the kernel
  // keeps none.
  virtual result<fileinfo> fresh_status(const std::string& path) { return status(path, true); }
  // True when the medium that path lay on has stopped answering, asked after a failed open or
  // read of it: the file system of device (path's status's device) is gone from the mount table,
  // or the block device it lies on is gone from the system, or so is path itself, a block device.
  // False while it is there, or when this file layer cannot tell.
  virtual bool medium_gone(const std::string& path, std::uint64_t device) {
    (void)path;
    (void)device;
    return false;
  }
  // True when path (a final link followed) names nothing: no such entry, or something on its way
  // that is no directory. False when it exists, or cannot be looked at for another reason (no
  // permission on the way, a damaged medium): a line then says it cannot be read, not that it is
  // missing.
  virtual bool missing(const std::string& path) { return !status(path, true); }
  // Makes path the process's working directory; false unless it names an enterable directory.
  virtual result<> change_directory(const std::string& path) = 0;
  virtual std::string current_directory() = 0;
  // Creates a directory by its full path; true when it exists afterwards as a real directory
  // (an existing one is reused, a symbolic link is not accepted).
  virtual result<> make_directory(const std::string& path) = 0;
  // Every entry of the directory, "." and ".." included, in the order the file system gives.
  // entries is replaced. Returns false when the listing cannot start; complete is false when it
  // broke off early (the entries listed before the break are kept).
  virtual result<> list_directory(const std::string& path, std::vector<dir_entry>& entries, bool& complete) = 0;
  // The same listing one entry at a time, for a look that can stop early: visit is called for
  // each entry, in list_directory's order, until it returns false, and the rest of the directory
  // is not read. Returns false when the listing cannot start; complete is false when it broke off
  // early (not when visit stopped it). This one lists the whole directory first.
  virtual result<> scan_directory(const std::string& path, const std::function<bool(const dir_entry&)>& visit,
                                  bool& complete) {
    std::vector<dir_entry> entries;
    if (result<> listed = list_directory(path, entries, complete); !listed) return listed;
    for (const dir_entry& entry : entries)
      if (!visit(entry)) break;
    return {};
  }
  // Sets a file's modification time; false on failure.
  virtual result<> set_modification_time(const std::string& path, file_time time) = 0;
  // Gives the file from the name to, replacing what to named (neither final link is followed);
  // both lie in one file system. False on failure, and both names are then as they were.
  virtual result<> rename_file(const std::string& from, const std::string& to) = 0;
  // Removes one file or link (never what it points to); false on failure.
  virtual result<> remove_file(const std::string& path) = 0;
  // Sets a file's permission bits, never through a final symbolic link; false on failure.
  virtual result<> set_permissions(const std::string& path, std::uint32_t permissions) = 0;
  // The directory path, a final link followed (an item may name one); null when it cannot be
  // opened for listing.
  virtual result<std::unique_ptr<directory>> open_directory(const std::string& path) = 0;
  // Opens the directory path (as named, links and all) for a copy run into it, under an advisory
  // lock that every run of this user takes: exclusive on the directory itself, shared on each
  // directory above it, so that no two runs write into one tree at once. The locks are files of the
  // user's own, named by the directories' identities, so no other user can hold one. A failure of
  // reason busy when another run holds one of those locks, of another reason when path cannot be
  // opened as a directory. Where the user has no private place for the locks the hold has none, and the run
  // goes on unlocked.
  virtual result<std::unique_ptr<run_directory>> hold_directory(const std::string& path) = 0;
};

}  // namespace platform
