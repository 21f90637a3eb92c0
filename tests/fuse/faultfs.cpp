// SPDX-License-Identifier: GPL-3.0-or-later
// faultfs: a FUSE file system for the tests that mirrors a directory and fails where told.
//
//   faultfs CONFIG SOURCE MOUNTPOINT
//
// runs in the foreground, single-threaded, until it is unmounted or gets SIGTERM/SIGINT. Every
// file is served with direct_io: through the page cache the kernel would take a short reply as
// the end of the file, and a reader would see a shorter file instead of an error.
//
// CONFIG holds one directive a line (blank lines and lines starting with '#' are ignored); a
// path is the path inside the mount, starting with '/', without a trailing '/' and without a
// newline, and runs to the end of the line:
//
//   bad OFFSET LENGTH PATH    reads of PATH fail with EIO over [OFFSET, OFFSET + LENGTH); a read
//                             that begins before the range returns the bytes before it (a short
//                             read), so a reader that goes on gets EIO at the range's first byte
//   weak TRIES OFFSET LENGTH PATH
//                             as bad, but the range reads from its TRIES-th try on: every read
//                             that fails on it counts one try (a reload counts afresh), as a
//                             marginal sector that a drive reads after retrying
//   whole_fail                 a read that overlaps a bad range fails as a whole with EIO, the bytes
//                             before the range included, as direct I/O and some drivers fail
//   attrtimeout SECONDS       the kernel may keep every status and name it was given this long before it
//                             asks again (0, the default: it asks every time), as sshfs and other
//                             FUSE file systems let it; a change made in SOURCE meanwhile is seen
//                             only by a status asked for with AT_STATX_FORCE_SYNC
//   delay MS                  every read that fails with EIO first sleeps MS milliseconds; reads
//                             that return bytes are not delayed
//   log FILE                  one line is appended to FILE (an absolute path outside the mount)
//                             for every read request served, written out before the reply:
//                                 read PATH OFFSET SIZE RESULT
//                             SIZE is the byte count asked for, RESULT the byte count returned,
//                             "eio", or -ERRNO for any other failure; the kernel may split one
//                             large read of a program into several requests
//   logtime                   every log line ends in " @MICROSECONDS" since faultfs started, for
//                             a benchmark's timeline (the tests' log reader does not take it)
//   fail_listing PATH          listing the directory PATH fails with EIO (its status still works)
//   fail_status PATH           the status of PATH (stat, lstat, fstat) fails with EIO, and so does
//                             every lookup of it (open, and anything below it); its directory
//                             still lists it
//   no_enter PATH              the directory PATH keeps its status and can be listed, but nothing
//                             below it can be reached: status, open, listing, access and changes
//                             of PATH/... fail with EACCES, and so does access(PATH, X_OK) (so
//                             chdir), as for a directory readable without search permission
//   no_type                    listings report every entry's type as DT_UNKNOWN, as ISO 9660 and
//                             UDF drivers do; lstat still gives the type
//   writable                  the mirror accepts changes (otherwise it is mounted read-only)
//   capacity BYTES            writable only: the regular files may hold BYTES in all; a write past
//                             that is cut short, and a write with no room at all fails with ENOSPC
//   shared                    other users than the one who mounted it may use the mount too
//                             (allow_other), as a test that runs a program as another user needs
//   dieafter FAILS            the medium dies once FAILS reads have failed with EIO: every later
//                             read fails with EIO (after the delay), as a drive that no longer
//                             finds its tracks, and a read log line "died" marks the moment
//   dieaftertime MS           the medium dies MS milliseconds after the first read request
//   deadexit                  a medium that dies takes the file system with it: faultfs ends at
//                             once, without answering the request that found it dead, and the
//                             kernel fails every request on the mount with ENOTCONN (a daemon that
//                             died), as a drive that drops off its bus
//
// Reconfiguration: getxattr("MOUNTPOINT", "user.faultfs.reload") rereads CONFIG between two
// requests and puts it in force as a whole before it answers; its value is the number of reloads
// so far. A CONFIG that cannot be understood, or that changes writable, is refused with EINVAL
// (the reason goes to stderr) and the old one stays. Other extended attributes are not supported.
//
// Every file of the mount stands for one backing file (device and inode), whatever its names: its
// status gives the backing st_ino, so inode numbers are stable, distinct per backing file and
// shared by hard links, and a file replaced (by rename or by unlink and create, through the mount
// or in SOURCE) shows its new number while descriptors still open on the old one go on reading
// it and giving its status. A file's PATH for the faults is the path it was last reached by.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct bad_range {
  std::string path;
  std::int64_t start = 0;
  std::int64_t end = 0;     // one past the last bad byte
  std::int64_t tries = 0;   // weak: the try that reads it; 0 for a range that never reads
  std::int64_t failed = 0;  // the tries that failed on it so far
};

struct fault_config {
  std::vector<bad_range> bad;
  std::set<std::string> fail_listing;
  std::set<std::string> fail_status;
  std::vector<std::string> no_enter;
  bool no_type = false;
  bool writable = false;
  bool shared = false;  // allow_other: fixed at the mount, as writable is
  std::optional<std::int64_t> capacity;
  std::int64_t delay_ms = 0;
  std::string log;
  bool whole_fail = false;
  std::int64_t attrtimeout = 0;              // seconds
  std::optional<std::int64_t> die_after;     // failed reads
  std::optional<std::int64_t> die_after_ms;  // from the first read request
  bool dead_exit = false;
  bool log_time = false;
};

// One backing file the kernel knows, by its device and inode. It is reached by the path it was
// last reached by, and, while it is open, through its descriptors, which still reach it once it
// was replaced or removed.
struct node {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t lookups = 0;
  std::string path;  // inside the mount
  std::vector<int> open;
};

// What the kernel is told for every entry and status: nothing may be cached, so that a change a
// test made in SOURCE or by a reconfiguration is seen at once; statuses only when the
// configuration lets the kernel keep them (attrtimeout).
constexpr double no_timeout = 0.0;

const char* const reload_attribute = "user.faultfs.reload";

fault_config config;
std::string config_file;
std::string source_root;      // the mirrored directory, without a trailing '/'
std::string mount_root;       // the mount point, resolved, without a trailing '/'
std::int64_t used_bytes = 0;  // the sum of the sizes of the regular files below source_root
int log_fd = -1;              // config.log, open for appending; -1 without one
long reloads = 0;
// The medium's wear, kept across reloads: a reconfigured drive is the same drive.
std::int64_t failed_reads = 0;
std::optional<std::chrono::steady_clock::time_point> first_read;
bool dead = false;
node root;
std::map<std::pair<dev_t, ino_t>, std::unique_ptr<node>> nodes;  // all but the root

bool parse_count(const std::string& text, std::int64_t& value) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoll(text);
  return true;
}

// The rest of the line after skipping one blank: a path may hold blanks of its own.
std::string rest_of_line(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

bool mount_path(const std::string& path) { return !path.empty() && path.front() == '/'; }

bool read_config(const std::string& file, fault_config& into) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "faultfs: cannot read %s\n", file.c_str());
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line.front() == '#') continue;
    std::istringstream words(line);
    std::string directive;
    words >> directive;
    bool good = false;
    if (directive == "bad" || directive == "weak") {
      std::string tries = "0", offset, length;
      bad_range range;
      if (directive == "weak") words >> tries;
      words >> offset >> length;
      range.path = rest_of_line(words);
      std::int64_t start = 0, count = 0;
      if (parse_count(offset, start) && parse_count(length, count) && parse_count(tries, range.tries) &&
          mount_path(range.path) && (directive == "bad" || range.tries > 0)) {
        range.start = start;
        range.end = start + count;
        into.bad.push_back(range);
        good = true;
      }
    } else if (directive == "faillisting") {
      std::string path = rest_of_line(words);
      if (mount_path(path)) {
        into.fail_listing.insert(path);
        good = true;
      }
    } else if (directive == "failstatus") {
      // The root's status failing would keep the mount from ever looking live.
      std::string path = rest_of_line(words);
      if (mount_path(path) && path != "/") {
        into.fail_status.insert(path);
        good = true;
      }
    } else if (directive == "noenter") {
      std::string path = rest_of_line(words);
      if (mount_path(path)) {
        into.no_enter.push_back(path);
        good = true;
      }
    } else if (directive == "notype") {
      into.no_type = true;
      good = true;
    } else if (directive == "wholefail") {
      into.whole_fail = true;
      good = true;
    } else if (directive == "attrtimeout") {
      std::string seconds;
      words >> seconds;
      good = parse_count(seconds, into.attrtimeout);
    } else if (directive == "delay") {
      std::string ms;
      words >> ms;
      good = parse_count(ms, into.delay_ms);
    } else if (directive == "log") {
      // A log inside the mount would have faultfs wait on itself.
      std::string path = rest_of_line(words);
      if (mount_path(path) && path.compare(0, mount_root.size() + 1, mount_root + "/") != 0 && path != mount_root) {
        into.log = path;
        good = true;
      }
    } else if (directive == "dieafter" || directive == "dieaftertime") {
      std::string count;
      words >> count;
      std::int64_t value = 0;
      if (parse_count(count, value)) {
        (directive == "dieafter" ? into.die_after : into.die_after_ms) = value;
        good = true;
      }
    } else if (directive == "logtime") {
      into.log_time = true;
      good = true;
    } else if (directive == "deadexit") {
      into.dead_exit = true;
      good = true;
    } else if (directive == "writable") {
      into.writable = true;
      good = true;
    } else if (directive == "shared") {
      into.shared = true;
      good = true;
    } else if (directive == "capacity") {
      std::string bytes;
      words >> bytes;
      std::int64_t value = 0;
      if (parse_count(bytes, value)) {
        into.capacity = value;
        good = true;
      }
    }
    if (!good) {
      std::fprintf(stderr, "faultfs: %s:%d: cannot understand \"%s\"\n", file.c_str(), number, line.c_str());
      return false;
    }
  }
  return true;
}

int sum_regular(const char*, const struct stat* st, int kind, struct FTW*) {
  if (kind == FTW_F && S_ISREG(st->st_mode)) used_bytes += st->st_size;
  return 0;
}

// Puts fresh in force: opens its log and counts the room its capacity leaves. False, with the old
// configuration kept, when the log cannot be opened.
bool apply_config(fault_config fresh) {
  int fresh_log = -1;
  if (!fresh.log.empty()) {
    fresh_log = open(fresh.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fresh_log == -1) {
      std::fprintf(stderr, "faultfs: cannot open the log %s: %s\n", fresh.log.c_str(), std::strerror(errno));
      return false;
    }
  }
  if (log_fd != -1) close(log_fd);
  log_fd = fresh_log;
  config = std::move(fresh);
  if (config.capacity) {
    used_bytes = 0;
    nftw(source_root.empty() ? "/" : source_root.c_str(), sum_regular, 16, FTW_PHYS);
  }
  return true;
}

node& node_of(fuse_ino_t ino) { return ino == FUSE_ROOT_ID ? root : *reinterpret_cast<node*>(ino); }

fuse_ino_t id_of(node& n) { return &n == &root ? FUSE_ROOT_ID : reinterpret_cast<fuse_ino_t>(&n); }

std::string child_path(const node& parent, const char* name) {
  std::string path = parent.path == "/" ? std::string() : parent.path;
  return path.append(1, '/').append(name);
}

std::string backing(const std::string& path) { return source_root + path; }
std::string backing(const node& n) { return backing(n.path); }

bool is_node(const node& n, const struct stat& st) { return st.st_dev == n.device && st.st_ino == n.inode; }

// The status of the node's own file; 0 or an errno. ESTALE when its path now names another file:
// the kernel then walks the path again and meets the new one.
int stat_of(const node& n, struct stat& st) {
  if (!n.open.empty()) return fstat(n.open.front(), &st) == -1 ? errno : 0;
  if (lstat(backing(n).c_str(), &st) == -1) return errno;
  return is_node(n, st) ? 0 : ESTALE;
}

// Opens the node's own file by its path; the descriptor, or -errno (ESTALE as for stat_of).
int open_node(const node& n, int flags) {
  int fd = open(backing(n).c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd == -1) return -errno;
  struct stat st {};
  if (fstat(fd, &st) == -1 || !is_node(n, st)) {
    close(fd);
    return -ESTALE;
  }
  return fd;
}

// Keeps an open descriptor of the node as a way to its file, and lets it go.
void keep_open(node& n, int fd) { n.open.push_back(fd); }
void let_go(node& n, int fd) {
  auto it = std::find(n.open.begin(), n.open.end(), fd);
  if (it != n.open.end()) n.open.erase(it);
  close(fd);
}

// Whether path lies strictly below the directory dir.
bool below(const std::string& path, const std::string& dir) {
  if (dir == "/") return path.size() > 1;
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

// EACCES for a path that a no_enter directory keeps out of reach, else 0.
int unreachable(const std::string& path) {
  for (const std::string& dir : config.no_enter) {
    if (below(path, dir)) return EACCES;
  }
  return 0;
}

// The status of a path that is reached: EIO where its status is to fail.
int status_fault(const std::string& path) {
  if (int refusal = unreachable(path)) return refusal;
  return config.fail_status.count(path) != 0 ? EIO : 0;
}

// Looks name up below parent and counts one more lookup of its node; 0 or an errno.
int lookup_node(node& parent, const char* name, fuse_entry_param& entry) {
  std::string path = child_path(parent, name);
  if (int fault = status_fault(path)) return fault;
  struct stat st {};
  if (lstat(backing(path).c_str(), &st) == -1) return errno;
  std::unique_ptr<node>& slot = nodes[{st.st_dev, st.st_ino}];
  if (!slot) {
    slot = std::make_unique<node>();
    slot->device = st.st_dev;
    slot->inode = st.st_ino;
  }
  slot->path = path;
  ++slot->lookups;
  entry = {};
  entry.ino = id_of(*slot);
  entry.attr = st;
  entry.attr_timeout = static_cast<double>(config.attrtimeout);
  entry.entry_timeout = static_cast<double>(config.attrtimeout);
  return 0;
}

void forget_node(fuse_ino_t ino, std::uint64_t count) {
  if (ino == FUSE_ROOT_ID) return;
  node& n = node_of(ino);
  n.lookups -= std::min(n.lookups, count);
  if (n.lookups > 0) return;
  nodes.erase({n.device, n.inode});
}

void reply_entry(fuse_req_t req, node& parent, const char* name) {
  fuse_entry_param entry;
  int error = lookup_node(parent, name, entry);
  if (error != 0) {
    fuse_reply_err(req, error);
  } else if (fuse_reply_entry(req, &entry) != 0) {
    forget_node(entry.ino, 1);
  }
}

void reply_attr(fuse_req_t req, const node& n) {
  struct stat st {};
  if (int error = stat_of(n, st)) {
    fuse_reply_err(req, error);
    return;
  }
  fuse_reply_attr(req, &st, static_cast<double>(config.attrtimeout));
}

// How many of size bytes at offset may be written to a file now size long; 0 when there is no room.
std::int64_t room_for(std::int64_t filesize, std::int64_t offset, std::int64_t size) {
  if (!config.capacity) return size;
  std::int64_t allowed_end = filesize + (*config.capacity - used_bytes);
  if (offset >= allowed_end) return 0;
  return std::min(size, allowed_end - offset);
}

void fs_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) { reply_entry(req, node_of(parent), name); }

void fs_forget(fuse_req_t req, fuse_ino_t ino, std::uint64_t count) {
  forget_node(ino, count);
  fuse_reply_none(req);
}

void fs_forget_multi(fuse_req_t req, size_t count, struct fuse_forget_data* forgets) {
  for (size_t i = 0; i < count; ++i) forget_node(forgets[i].ino, forgets[i].nlookup);
  fuse_reply_none(req);
}

void fs_getattr(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info*) {
  node& n = node_of(ino);
  if (int fault = status_fault(n.path)) {
    fuse_reply_err(req, fault);
    return;
  }
  reply_attr(req, n);
}

void fs_readlink(fuse_req_t req, fuse_ino_t ino) {
  node& n = node_of(ino);
  if (int refusal = unreachable(n.path)) {
    fuse_reply_err(req, refusal);
    return;
  }
  char target[PATH_MAX + 1];
  ssize_t length = readlink(backing(n).c_str(), target, sizeof target - 1);
  if (length == -1) {
    fuse_reply_err(req, errno);
    return;
  }
  target[length] = '\0';
  fuse_reply_readlink(req, target);
}

// An open listing: the entry readdir gave that did not fit the last reply is kept for the next.
struct listing {
  DIR* directory = nullptr;
  off_t offset = 0;
  struct dirent* pending = nullptr;
};

void fs_opendir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
  node& n = node_of(ino);
  if (int refusal = unreachable(n.path)) {
    fuse_reply_err(req, refusal);
    return;
  }
  int fd = open_node(n, O_RDONLY | O_DIRECTORY);
  DIR* directory = fd < 0 ? nullptr : fdopendir(fd);
  if (directory == nullptr) {
    int error = fd < 0 ? -fd : errno;
    if (fd >= 0) close(fd);
    fuse_reply_err(req, error);
    return;
  }
  auto* open = new listing;
  open->directory = directory;
  fi->fh = reinterpret_cast<std::uint64_t>(open);
  if (fuse_reply_open(req, fi) != 0) {
    closedir(directory);
    delete open;
  }
}

void fs_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, struct fuse_file_info* fi) {
  node& n = node_of(ino);
  if (int refusal = unreachable(n.path)) {
    fuse_reply_err(req, refusal);
    return;
  }
  if (config.fail_listing.count(n.path) != 0) {
    fuse_reply_err(req, EIO);
    return;
  }
  auto* open = reinterpret_cast<listing*>(fi->fh);
  if (offset != open->offset) {
    seekdir(open->directory, offset);
    open->offset = offset;
    open->pending = nullptr;
  }
  std::vector<char> buffer(size);
  size_t used = 0;
  int error = 0;
  while (true) {
    if (open->pending == nullptr) {
      errno = 0;
      open->pending = readdir(open->directory);
      if (open->pending == nullptr) {
        error = errno;
        break;
      }
    }
    // A mode of 0 reaches the reader as DT_UNKNOWN.
    struct stat st {};
    st.st_ino = open->pending->d_ino;
    st.st_mode = config.no_type ? 0 : static_cast<mode_t>(DTTOIF(open->pending->d_type));
    off_t next = open->pending->d_off;
    size_t length = fuse_add_direntry(req, buffer.data() + used, size - used, open->pending->d_name, &st, next);
    if (length > size - used) break;
    used += length;
    open->pending = nullptr;
    open->offset = next;
  }
  if (used == 0 && error != 0) {
    fuse_reply_err(req, error);
  } else {
    fuse_reply_buf(req, buffer.data(), used);
  }
}

void fs_releasedir(fuse_req_t req, fuse_ino_t, struct fuse_file_info* fi) {
  auto* open = reinterpret_cast<listing*>(fi->fh);
  closedir(open->directory);
  delete open;
  fuse_reply_err(req, 0);
}

void fsopen(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
  node& n = node_of(ino);
  if (int refusal = unreachable(n.path)) {
    fuse_reply_err(req, refusal);
    return;
  }
  if (!config.writable && (fi->flags & O_ACCMODE) != O_RDONLY) {
    fuse_reply_err(req, EROFS);
    return;
  }
  struct stat before {};
  bool truncating = (fi->flags & O_TRUNC) != 0 && stat_of(n, before) == 0 && S_ISREG(before.st_mode);
  // Positions come with every request; an O_APPEND descriptor would make pwrite ignore them.
  int fd = open_node(n, fi->flags & ~O_APPEND);
  if (fd < 0) {
    fuse_reply_err(req, -fd);
    return;
  }
  if (truncating) used_bytes -= before.st_size;
  fi->fh = static_cast<std::uint64_t>(fd);
  fi->direct_io = 1;
  keep_open(n, fd);
  if (fuse_reply_open(req, fi) != 0) let_go(n, fd);
}

void fs_create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, struct fuse_file_info* fi) {
  node& p = node_of(parent);
  if (int refusal = unreachable(child_path(p, name))) {
    fuse_reply_err(req, refusal);
    return;
  }
  if (!config.writable) {
    fuse_reply_err(req, EROFS);
    return;
  }
  int fd = open(backing(child_path(p, name)).c_str(), (fi->flags & ~O_APPEND) | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd == -1) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_entry_param entry;
  int error = lookup_node(p, name, entry);
  if (error != 0) {
    close(fd);
    fuse_reply_err(req, error);
    return;
  }
  fi->fh = static_cast<std::uint64_t>(fd);
  fi->direct_io = 1;
  node& created = node_of(entry.ino);
  keep_open(created, fd);
  if (fuse_reply_create(req, &entry, fi) != 0) {
    let_go(created, fd);
    forget_node(entry.ino, 1);
  }
}

const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

long long microseconds_since_start() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
}

// Appends the line of one read request to the log, in a single write so that a reader of the
// log never sees half of it.
void log_read(const std::string& path, size_t size, off_t offset, long result) {
  if (log_fd == -1) return;
  std::string line = "read " + path + ' ' + std::to_string(offset) + ' ' + std::to_string(size) + ' ';
  line += result == -EIO ? std::string("eio") : std::to_string(result);
  if (config.log_time) line += " @" + std::to_string(microseconds_since_start());
  line += '\n';
  ssize_t written = write(log_fd, line.data(), line.size());
  if (written != static_cast<ssize_t>(line.size())) std::fprintf(stderr, "faultfs: cannot write the log\n");
}

// The bytes of one read into buffer: their count, or -errno.
long read_bytes(const std::string& path, int fd, std::vector<char>& buffer, size_t size, off_t offset) {
  std::int64_t count = static_cast<std::int64_t>(size);
  for (bad_range& range : config.bad) {
    if (range.path != path || range.end <= offset || range.start >= offset + count) continue;
    if (range.tries > 0 && range.failed + 1 >= range.tries) continue;
    if (range.start <= offset || config.whole_fail) {
      ++range.failed;
      return -EIO;
    }
    count = range.start - offset;
  }
  buffer.resize(static_cast<size_t>(count));
  ssize_t n = pread(fd, buffer.data(), static_cast<size_t>(count), offset);
  return n == -1 ? -errno : static_cast<long>(n);
}

// Whether the medium has died by now, by its failed reads or its time; the first time it has,
// the log says so.
bool died() {
  if (dead) return true;
  const auto now = std::chrono::steady_clock::now();
  if (!first_read) first_read = now;
  const bool worn = config.die_after && failed_reads >= *config.die_after;
  const bool old = config.die_after_ms && now - *first_read >= std::chrono::milliseconds(*config.die_after_ms);
  if (!worn && !old) return false;
  dead = true;
  const std::string line = config.log_time ? "died @" + std::to_string(microseconds_since_start()) + "\n" : "died\n";
  if (log_fd != -1 && write(log_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    std::fprintf(stderr, "faultfs: cannot write the log\n");
  // The kernel is left without an answer: it aborts the connection, and the mount answers ENOTCONN.
  if (config.dead_exit) _exit(0);
  return true;
}

void fs_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, struct fuse_file_info* fi) {
  static std::vector<char> buffer;
  const std::string& path = node_of(ino).path;
  long result = died() ? -EIO : read_bytes(path, static_cast<int>(fi->fh), buffer, size, offset);
  if (result == -EIO) ++failed_reads;
  if (result == -EIO && config.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(config.delay_ms));
  log_read(path, size, offset, result);
  if (result < 0) {
    fuse_reply_err(req, static_cast<int>(-result));
  } else {
    fuse_reply_buf(req, buffer.data(), static_cast<size_t>(result));
  }
}

void fs_write(fuse_req_t req, fuse_ino_t, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  if (!config.writable) {
    fuse_reply_err(req, EROFS);
    return;
  }
  int fd = static_cast<int>(fi->fh);
  struct stat st {};
  if (fstat(fd, &st) == -1) {
    fuse_reply_err(req, errno);
    return;
  }
  std::int64_t count = room_for(st.st_size, offset, static_cast<std::int64_t>(size));
  if (count == 0 && size > 0) {
    fuse_reply_err(req, ENOSPC);
    return;
  }
  ssize_t n = pwrite(fd, buffer, static_cast<size_t>(count), offset);
  if (n == -1) {
    fuse_reply_err(req, errno);
    return;
  }
  used_bytes += std::max<std::int64_t>(0, offset + n - st.st_size);
  fuse_reply_write(req, static_cast<size_t>(n));
}

void fs_release(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
  let_go(node_of(ino), static_cast<int>(fi->fh));
  fuse_reply_err(req, 0);
}

void fs_fsync(fuse_req_t req, fuse_ino_t, int datasync, struct fuse_file_info* fi) {
  int fd = static_cast<int>(fi->fh);
  fuse_reply_err(req, (datasync != 0 ? fdatasync(fd) : fsync(fd)) == -1 ? errno : 0);
}

// A size change; 0 or an errno.
int resize(const node& n, struct fuse_file_info* fi, off_t size) {
  struct stat st {};
  if (int error = stat_of(n, st)) return error;
  if (size > st.st_size && room_for(st.st_size, st.st_size, size - st.st_size) < size - st.st_size) return ENOSPC;
  int result = fi != nullptr ? ftruncate(static_cast<int>(fi->fh), size) : truncate(backing(n).c_str(), size);
  if (result == -1) return errno;
  used_bytes += size - st.st_size;
  return 0;
}

void fs_setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int set, struct fuse_file_info* fi) {
  node& n = node_of(ino);
  int error = unreachable(n.path);
  if (error == 0 && !config.writable) error = EROFS;
  struct stat st {};
  if (error == 0) error = stat_of(n, st);
  std::string file = backing(n);
  if (error == 0 && (set & FUSE_SET_ATTR_MODE) != 0 && chmod(file.c_str(), attr->st_mode) == -1) error = errno;
  if (error == 0 && (set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) != 0) {
    uid_t owner = (set & FUSE_SET_ATTR_UID) != 0 ? attr->st_uid : static_cast<uid_t>(-1);
    gid_t group = (set & FUSE_SET_ATTR_GID) != 0 ? attr->st_gid : static_cast<gid_t>(-1);
    if (lchown(file.c_str(), owner, group) == -1) error = errno;
  }
  if (error == 0 && (set & FUSE_SET_ATTR_SIZE) != 0) error = resize(n, fi, attr->st_size);
  if (error == 0 && (set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME)) != 0) {
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if ((set & FUSE_SET_ATTR_ATIME_NOW) != 0) {
      times[0].tv_nsec = UTIME_NOW;
    } else if ((set & FUSE_SET_ATTR_ATIME) != 0) {
      times[0] = attr->st_atim;
    }
    if ((set & FUSE_SET_ATTR_MTIME_NOW) != 0) {
      times[1].tv_nsec = UTIME_NOW;
    } else if ((set & FUSE_SET_ATTR_MTIME) != 0) {
      times[1] = attr->st_mtim;
    }
    if (utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) == -1) error = errno;
  }
  if (error != 0) {
    fuse_reply_err(req, error);
    return;
  }
  reply_attr(req, n);
}

// The checks every change of an entry below parent makes first; 0 or an errno.
int changeable(const node& parent, const char* name) {
  if (int refusal = unreachable(child_path(parent, name))) return refusal;
  return config.writable ? 0 : EROFS;
}

void fs_mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  node& p = node_of(parent);
  int error = changeable(p, name);
  if (error == 0 && mkdir(backing(child_path(p, name)).c_str(), mode) == -1) error = errno;
  if (error != 0) {
    fuse_reply_err(req, error);
    return;
  }
  reply_entry(req, p, name);
}

void fs_symlink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name) {
  node& p = node_of(parent);
  int error = changeable(p, name);
  if (error == 0 && symlink(target, backing(child_path(p, name)).c_str()) == -1) error = errno;
  if (error != 0) {
    fuse_reply_err(req, error);
    return;
  }
  reply_entry(req, p, name);
}

void fs_unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  node& p = node_of(parent);
  if (int error = changeable(p, name)) {
    fuse_reply_err(req, error);
    return;
  }
  std::string file = backing(child_path(p, name));
  struct stat st {};
  bool regular = lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  if (unlink(file.c_str()) == -1) {
    fuse_reply_err(req, errno);
    return;
  }
  if (regular) used_bytes -= st.st_size;
  fuse_reply_err(req, 0);
}

void fs_rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  node& p = node_of(parent);
  int error = changeable(p, name);
  if (error == 0 && rmdir(backing(child_path(p, name)).c_str()) == -1) error = errno;
  fuse_reply_err(req, error);
}

void fs_rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newparent, const char* newname,
               unsigned int flags) {
  node& from = node_of(parent);
  node& to = node_of(newparent);
  int error = changeable(from, name);
  if (error == 0) error = changeable(to, newname);
  if (error == 0 && flags != 0) error = EINVAL;
  std::string source = backing(child_path(from, name));
  struct stat st {};
  bool known = error == 0 && lstat(source.c_str(), &st) == 0;
  if (error == 0 && rename(source.c_str(), backing(child_path(to, newname)).c_str()) == -1) error = errno;
  if (error == 0 && known) {
    auto moved = nodes.find({st.st_dev, st.st_ino});
    if (moved != nodes.end()) moved->second->path = child_path(to, newname);
  }
  fuse_reply_err(req, error);
}

void fs_access(fuse_req_t req, fuse_ino_t ino, int mask) {
  node& n = node_of(ino);
  int error = unreachable(n.path);
  if (error == 0 && (mask & X_OK) != 0) {
    for (const std::string& dir : config.no_enter) {
      if (dir == n.path) error = EACCES;
    }
  }
  if (error == 0 && access(backing(n).c_str(), mask) == -1) error = errno;
  fuse_reply_err(req, error);
}

void fs_statfs(fuse_req_t req, fuse_ino_t) {
  struct statvfs st {};
  if (statvfs(backing(root).c_str(), &st) == -1) {
    fuse_reply_err(req, errno);
    return;
  }
  if (config.capacity && st.f_frsize > 0) {
    std::int64_t free = std::max<std::int64_t>(0, *config.capacity - used_bytes);
    st.f_blocks = static_cast<fsblkcnt_t>(*config.capacity) / st.f_frsize;
    st.f_bfree = st.f_bavail = static_cast<fsblkcnt_t>(free) / st.f_frsize;
  }
  fuse_reply_statfs(req, &st);
}

// Rereads CONFIG; 0, or an errno with the old configuration kept.
int reload() {
  fault_config fresh;
  if (!read_config(config_file, fresh)) return EINVAL;
  // The mount's read-only flag was fixed when it was made.
  if (fresh.writable != config.writable) {
    std::fprintf(stderr, "faultfs: %s: writable cannot change while mounted\n", config_file.c_str());
    return EINVAL;
  }
  if (!apply_config(std::move(fresh))) return EINVAL;
  ++reloads;
  return 0;
}

// The reload request: as a request itself it runs between two others, and the caller's getxattr
// returns only once the new configuration is in force.
void fs_getxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size) {
  // Not ENOSYS: the kernel would stop asking, reloads included.
  if (ino != FUSE_ROOT_ID || std::strcmp(name, reload_attribute) != 0) {
    fuse_reply_err(req, EOPNOTSUPP);
    return;
  }
  if (size == 0) {
    // Only a question for the size; asking again reloads.
    fuse_reply_xattr(req, std::to_string(reloads + 1).size());
    return;
  }
  if (int error = reload()) {
    fuse_reply_err(req, error);
    return;
  }
  std::string reply = std::to_string(reloads);
  if (size < reply.size()) {
    fuse_reply_err(req, ERANGE);
    return;
  }
  fuse_reply_buf(req, reply.data(), reply.size());
}

// The path resolved, without a trailing '/' ("" for the root); nothing, with a message, on failure.
std::optional<std::string> resolved(const char* path) {
  char* real = realpath(path, nullptr);
  if (real == nullptr) {
    std::fprintf(stderr, "faultfs: cannot resolve %s: %s\n", path, std::strerror(errno));
    return std::nullopt;
  }
  std::string result = real;
  std::free(real);
  if (result == "/") result.clear();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: faultfs CONFIG SOURCE MOUNTPOINT\n");
    return 2;
  }
  std::optional<std::string> source = resolved(argv[2]);
  std::optional<std::string> mount = resolved(argv[3]);
  if (!source || !mount) return 2;
  source_root = *source;
  mount_root = *mount;
  config_file = argv[1];
  fault_config first;
  if (!read_config(config_file, first) || !apply_config(std::move(first))) return 2;
  root.path = "/";
  struct stat root_status {};
  if (lstat(backing(root).c_str(), &root_status) == -1) {
    std::fprintf(stderr, "faultfs: cannot read the status of %s: %s\n", argv[2], std::strerror(errno));
    return 2;
  }
  root.device = root_status.st_dev;
  root.inode = root_status.st_ino;

  struct fuse_lowlevel_ops ops {};
  ops.lookup = fs_lookup;
  ops.forget = fs_forget;
  ops.forget_multi = fs_forget_multi;
  ops.getattr = fs_getattr;
  ops.setattr = fs_setattr;
  ops.readlink = fs_readlink;
  ops.opendir = fs_opendir;
  ops.readdir = fs_readdir;
  ops.releasedir = fs_releasedir;
  ops.open = fsopen;
  ops.read = fs_read;
  ops.release = fs_release;
  ops.access = fs_access;
  ops.statfs = fs_statfs;
  ops.getxattr = fs_getxattr;
  if (config.writable) {
    ops.create = fs_create;
    ops.write = fs_write;
    ops.fsync = fs_fsync;
    ops.mkdir = fs_mkdir;
    ops.unlink = fs_unlink;
    ops.rmdir = fs_rmdir;
    ops.symlink = fs_symlink;
    ops.rename = fs_rename;
  }

  std::string options = "fsname=faultfs,subtype=faultfs";
  if (!config.writable) options += ",ro";
  if (config.shared) options += ",allow_other";
  std::vector<std::string> words = {argv[0], "-o", options};
  std::vector<char*> fuse_argv;
  for (std::string& word : words) fuse_argv.push_back(word.data());
  fuse_argv.push_back(nullptr);
  struct fuse_args args = FUSE_ARGS_INIT(static_cast<int>(words.size()), fuse_argv.data());
  struct fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
  if (session == nullptr) return 2;
  int status = 2;
  if (fuse_set_signal_handlers(session) == 0) {
    if (fuse_session_mount(session, argv[3]) == 0) {
      // One request at a time: a reload always falls between two.
      status = fuse_session_loop(session) == 0 ? 0 : 1;
      fuse_session_unmount(session);
    }
    fuse_remove_signal_handlers(session);
  }
  fuse_session_destroy(session);
  return status;
}
