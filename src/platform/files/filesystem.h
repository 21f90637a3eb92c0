// The file system as the logic sees it. The POSIX implementation is the only code that touches
// file descriptors; tests wrap it to inject faults.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using offset = std::int64_t;

// The path separator; paths are joined by plain concatenation.
inline constexpr char separator = '/';

enum class filekind { regular, directory, symlink, blockdevice, chardevice, fifo, socket, other };

struct filetime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};

struct fileinfo {
  filekind kind = filekind::other;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  offset size = 0;  // for a block device, the device's size
  filetime modified;
};

// True when both describe the same file (device and inode).
inline bool samefile(const fileinfo& a, const fileinfo& b) { return a.device == b.device && a.inode == b.inode; }

// What keeps a file the same file while its paths change: its device and inode.
struct fileidentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const fileidentity&) const = default;
};

inline fileidentity identityof(const fileinfo& info) { return {info.device, info.inode}; }

struct direntry {
  std::string name;
  filekind kind = filekind::other;  // from d_type, or lstat where that is unknown; links are symlink
};

// One open file. Nothing of an earlier failure carries over into the next open.
class rawfile {
 public:
  virtual ~rawfile() = default;
  // Reads up to n bytes at the absolute offset; returns the count (0 at the end of the file) or
  // -1 on a read error. A short count is not an error.
  virtual std::int64_t readat(void* buffer, std::int64_t n, offset at) = 0;
  // Writes n bytes at the end (append mode) or after the last write (write mode); returns the
  // count written or -1 on an error (disk full: a short count or -1).
  virtual std::int64_t write(const void* buffer, std::int64_t n) = 0;
  // The open file's status (its size is the device's size for a block device).
  virtual fileinfo info() = 0;
  // Releases the file; false when the system reported a failure of earlier writes.
  virtual bool close() = 0;
};

// "rb": an existing file; "wb": created or cut to length 0; "ab": created if missing, content
// kept, every write at the end. Writing modes never follow a symbolic link and refuse anything
// that is not a regular file; reading opens regular files and block devices only (never a FIFO,
// socket, character device or directory), following links.
enum class openmode { read, write, append };

// A copy run's destination directory, held open from before planning to the end of the run. Its
// files are reached from it, never by their full paths, so a directory above it or below it that is
// renamed or swapped for a link meanwhile leads nowhere else.
class rundirectory {
 public:
  virtual ~rundirectory() = default;
  // Opens the existing file at relative (a path below this directory, components separated by the
  // separator) for appending, only when it is still the very file expected: reached without a
  // symbolic link, "." or ".." at any component, nothing created, and a regular file of that device
  // and inode. Null otherwise: the file was deleted, renamed or replaced, or a directory on its path
  // was replaced by a link or by another directory.
  virtual std::unique_ptr<rawfile> openexisting(const std::string& relative, const fileidentity& expected) = 0;
  // Sets the modification time of the file at relative, keeping its access time, reached as
  // openexisting reaches it: no link at any component, the last one included. False on failure.
  virtual bool setmodificationtime(const std::string& relative, filetime time) = 0;
};

class filesystem {
 public:
  virtual ~filesystem() = default;
  // Null when the file cannot be opened in that mode.
  virtual std::unique_ptr<rawfile> open(const std::string& path, openmode mode) = 0;
  // Status of a path, following a final symbolic link or not; nothing when it does not exist.
  virtual std::optional<fileinfo> status(const std::string& path, bool followlinks) = 0;
  // Makes path the process's working directory; false unless it names an enterable directory.
  virtual bool changedirectory(const std::string& path) = 0;
  virtual std::string currentdirectory() = 0;
  // Creates a directory by its full path; true when it exists afterwards as a real directory
  // (an existing one is reused, a symbolic link is not accepted).
  virtual bool makedirectory(const std::string& path) = 0;
  // Every entry of the directory, "." and ".." included, in the order the file system gives.
  // entries is replaced. Returns false when the listing cannot start; complete is false when it
  // broke off early (the entries listed before the break are kept).
  virtual bool listdirectory(const std::string& path, std::vector<direntry>& entries, bool& complete) = 0;
  // Sets a file's modification time; false on failure.
  virtual bool setmodificationtime(const std::string& path, filetime time) = 0;
  // Opens the directory path (as named, links and all) for a copy run into it, under an advisory
  // lock that every run takes: exclusive on the directory itself, shared on each directory above it,
  // so that no two runs write into one tree at once. Null with inuse true when another run holds one
  // of those locks; null with inuse false when path cannot be opened as a directory. Where the file
  // system keeps no locks the hold has none, and the run goes on unlocked.
  virtual std::unique_ptr<rundirectory> holddirectory(const std::string& path, bool& inuse) = 0;
};

}  // namespace platform
