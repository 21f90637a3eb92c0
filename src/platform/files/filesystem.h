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

  // Writes n bytes at the absolute offset, leaving the position of write() alone (update mode;
  // an appending file would put them at its end). Returns the count written or -1 on an error.
  virtual std::int64_t writeat(const void* buffer, std::int64_t n, offset at) = 0;
  // Cuts the file to size bytes (or lengthens it with zeros); false on failure.
  virtual bool resize(offset size) = 0;
  // Waits until what was written has reached the medium; false when the system reports a failure.
  virtual bool sync() = 0;
};

// "rb": an existing file; "wb": created or cut to length 0; "ab": created if missing, content
// kept, every write at the end; "r+b" (update): an existing regular file, never created, content
// kept, written where writeat puts the bytes. Writing modes never follow a symbolic link and refuse
// anything that is not a regular file; reading opens regular files and block devices only (never a
// FIFO, socket, character device or directory), following links.
enum class openmode { read, write, append, update };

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
  // Gives the file from the name to, replacing what to named (neither final link is followed);
  // both lie in one file system. False on failure, and both names are then as they were.
  virtual bool renamefile(const std::string& from, const std::string& to) = 0;
  // Removes one file or link (never what it points to); false on failure.
  virtual bool removefile(const std::string& path) = 0;
};

}  // namespace platform
