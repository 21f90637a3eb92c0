// faultfs: a FUSE file system for the tests that mirrors a directory and fails where told.
//
//   faultfs CONFIG SOURCE MOUNTPOINT
//
// runs in the foreground, single-threaded, until it is unmounted or gets SIGTERM/SIGINT. Every
// file is served with direct_io: through the page cache the kernel would take a short reply as
// the end of the file, and a reader would see a shorter file instead of an error.
//
// CONFIG holds one directive a line (blank lines and lines starting with '#' are ignored); a
// path is the path inside the mount, starting with '/', and runs to the end of the line:
//
//   bad OFFSET LENGTH PATH    reads of PATH fail with EIO over [OFFSET, OFFSET + LENGTH); a read
//                             that begins before the range returns the bytes before it (a short
//                             read), so a reader that goes on gets EIO at the range's first byte
//   faillisting PATH          listing the directory PATH fails with EIO (its status still works)
//   writable                  the mirror accepts changes (otherwise it is mounted read-only)
//   capacity BYTES            writable only: the regular files may hold BYTES in all; a write past
//                             that is cut short, and a write with no room at all fails with ENOSPC

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct badrange {
  std::string path;
  std::int64_t start = 0;
  std::int64_t end = 0;  // one past the last bad byte
};

struct faultconfig {
  std::vector<badrange> bad;
  std::set<std::string> faillisting;
  bool writable = false;
  std::optional<std::int64_t> capacity;
};

faultconfig config;
std::string sourceroot;  // the mirrored directory, without a trailing '/'
std::int64_t usedbytes = 0;  // the sum of the sizes of the regular files below sourceroot

std::string backing(const char* path) { return sourceroot + path; }

bool parsecount(const std::string& text, std::int64_t& value) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoll(text);
  return true;
}

// The rest of the line after skipping one blank: a path may hold blanks of its own.
std::string restofline(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

bool readconfig(const std::string& file, faultconfig& into) {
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
    if (directive == "bad") {
      std::string offset, length;
      badrange range;
      words >> offset >> length;
      range.path = restofline(words);
      std::int64_t start = 0, count = 0;
      if (parsecount(offset, start) && parsecount(length, count) && !range.path.empty() && range.path.front() == '/') {
        range.start = start;
        range.end = start + count;
        into.bad.push_back(range);
        good = true;
      }
    } else if (directive == "faillisting") {
      std::string path = restofline(words);
      if (!path.empty() && path.front() == '/') {
        into.faillisting.insert(path);
        good = true;
      }
    } else if (directive == "writable") {
      into.writable = true;
      good = true;
    } else if (directive == "capacity") {
      std::string bytes;
      words >> bytes;
      std::int64_t value = 0;
      if (parsecount(bytes, value)) {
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

int sumregular(const char*, const struct stat* st, int kind, struct FTW*) {
  if (kind == FTW_F && S_ISREG(st->st_mode)) usedbytes += st->st_size;
  return 0;
}

// How many of size bytes at offset may be written to a file now size long; 0 when there is no room.
std::int64_t roomfor(std::int64_t filesize, std::int64_t offset, std::int64_t size) {
  if (!config.capacity) return size;
  std::int64_t allowedend = filesize + (*config.capacity - usedbytes);
  if (offset >= allowedend) return 0;
  return std::min(size, allowedend - offset);
}

int fsgetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  int result = fi != nullptr ? fstat(static_cast<int>(fi->fh), st) : lstat(backing(path).c_str(), st);
  return result == -1 ? -errno : 0;
}

int fsreadlink(const char* path, char* buffer, size_t size) {
  if (size == 0) return -EINVAL;
  ssize_t n = readlink(backing(path).c_str(), buffer, size - 1);
  if (n == -1) return -errno;
  buffer[n] = '\0';
  return 0;
}

int fsreaddir(const char* path, void* buffer, fuse_fill_dir_t filler, off_t, struct fuse_file_info*,
              enum fuse_readdir_flags) {
  if (config.faillisting.count(path) != 0) return -EIO;
  DIR* directory = opendir(backing(path).c_str());
  if (directory == nullptr) return -errno;
  while (struct dirent* entry = readdir(directory)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (filler(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  closedir(directory);
  return 0;
}

int fsopen(const char* path, struct fuse_file_info* fi) {
  if (!config.writable && (fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  std::string file = backing(path);
  struct stat before {};
  bool truncating = (fi->flags & O_TRUNC) != 0 && lstat(file.c_str(), &before) == 0 && S_ISREG(before.st_mode);
  // Positions come with every request; an O_APPEND descriptor would make pwrite ignore them.
  int fd = open(file.c_str(), fi->flags & ~O_APPEND);
  if (fd == -1) return -errno;
  if (truncating) usedbytes -= before.st_size;
  fi->fh = static_cast<std::uint64_t>(fd);
  fi->direct_io = 1;
  return 0;
}

int fscreate(const char* path, mode_t mode, struct fuse_file_info* fi) {
  if (!config.writable) return -EROFS;
  int fd = open(backing(path).c_str(), (fi->flags & ~O_APPEND) | O_CREAT, mode);
  if (fd == -1) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  fi->direct_io = 1;
  return 0;
}

int fsread(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  std::int64_t count = static_cast<std::int64_t>(size);
  for (const badrange& range : config.bad) {
    if (range.path != path || range.end <= offset || range.start >= offset + count) continue;
    if (range.start <= offset) return -EIO;
    count = range.start - offset;
  }
  ssize_t n = pread(static_cast<int>(fi->fh), buffer, static_cast<size_t>(count), offset);
  return n == -1 ? -errno : static_cast<int>(n);
}

int fswrite(const char*, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  if (!config.writable) return -EROFS;
  int fd = static_cast<int>(fi->fh);
  struct stat st {};
  if (fstat(fd, &st) == -1) return -errno;
  std::int64_t count = roomfor(st.st_size, offset, static_cast<std::int64_t>(size));
  if (count == 0 && size > 0) return -ENOSPC;
  ssize_t n = pwrite(fd, buffer, static_cast<size_t>(count), offset);
  if (n == -1) return -errno;
  usedbytes += std::max<std::int64_t>(0, offset + n - st.st_size);
  return static_cast<int>(n);
}

int fstruncate(const char* path, off_t size, struct fuse_file_info* fi) {
  if (!config.writable) return -EROFS;
  struct stat st {};
  int result = fi != nullptr ? fstat(static_cast<int>(fi->fh), &st) : lstat(backing(path).c_str(), &st);
  if (result == -1) return -errno;
  if (size > st.st_size && roomfor(st.st_size, st.st_size, size - st.st_size) < size - st.st_size) return -ENOSPC;
  result = fi != nullptr ? ftruncate(static_cast<int>(fi->fh), size) : truncate(backing(path).c_str(), size);
  if (result == -1) return -errno;
  usedbytes += size - st.st_size;
  return 0;
}

int fsrelease(const char*, struct fuse_file_info* fi) {
  close(static_cast<int>(fi->fh));
  return 0;
}

int fsfsync(const char*, int datasync, struct fuse_file_info* fi) {
  int fd = static_cast<int>(fi->fh);
  return (datasync != 0 ? fdatasync(fd) : fsync(fd)) == -1 ? -errno : 0;
}

int fsmkdir(const char* path, mode_t mode) {
  if (!config.writable) return -EROFS;
  return mkdir(backing(path).c_str(), mode) == -1 ? -errno : 0;
}

int fsunlink(const char* path) {
  if (!config.writable) return -EROFS;
  struct stat st {};
  bool regular = lstat(backing(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  if (unlink(backing(path).c_str()) == -1) return -errno;
  if (regular) usedbytes -= st.st_size;
  return 0;
}

int fsrmdir(const char* path) {
  if (!config.writable) return -EROFS;
  return rmdir(backing(path).c_str()) == -1 ? -errno : 0;
}

int fssymlink(const char* target, const char* path) {
  if (!config.writable) return -EROFS;
  return symlink(target, backing(path).c_str()) == -1 ? -errno : 0;
}

int fsrename(const char* from, const char* to, unsigned int flags) {
  if (!config.writable) return -EROFS;
  if (flags != 0) return -EINVAL;
  return rename(backing(from).c_str(), backing(to).c_str()) == -1 ? -errno : 0;
}

int fschmod(const char* path, mode_t mode, struct fuse_file_info*) {
  if (!config.writable) return -EROFS;
  return chmod(backing(path).c_str(), mode) == -1 ? -errno : 0;
}

int fschown(const char* path, uid_t owner, gid_t group, struct fuse_file_info*) {
  if (!config.writable) return -EROFS;
  return lchown(backing(path).c_str(), owner, group) == -1 ? -errno : 0;
}

int fsutimens(const char* path, const struct timespec times[2], struct fuse_file_info*) {
  if (!config.writable) return -EROFS;
  return utimensat(AT_FDCWD, backing(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == -1 ? -errno : 0;
}

int fsaccess(const char* path, int mode) { return access(backing(path).c_str(), mode) == -1 ? -errno : 0; }

int fsstatfs(const char*, struct statvfs* st) {
  if (statvfs(sourceroot.c_str(), st) == -1) return -errno;
  if (config.capacity && st->f_frsize > 0) {
    std::int64_t free = std::max<std::int64_t>(0, *config.capacity - usedbytes);
    st->f_blocks = static_cast<fsblkcnt_t>(*config.capacity) / st->f_frsize;
    st->f_bfree = st->f_bavail = static_cast<fsblkcnt_t>(free) / st->f_frsize;
  }
  return 0;
}

void* fsinit(struct fuse_conn_info*, struct fuse_config* cfg) {
  cfg->use_ino = 1;
  cfg->direct_io = 1;
  cfg->kernel_cache = 0;
  // What a test wrote or changed is seen at once.
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: faultfs CONFIG SOURCE MOUNTPOINT\n");
    return 2;
  }
  if (!readconfig(argv[1], config)) return 2;
  char* root = realpath(argv[2], nullptr);
  if (root == nullptr) {
    std::fprintf(stderr, "faultfs: cannot resolve %s: %s\n", argv[2], std::strerror(errno));
    return 2;
  }
  sourceroot = root;
  std::free(root);
  if (sourceroot == "/") sourceroot.clear();
  if (config.capacity) nftw(sourceroot.empty() ? "/" : sourceroot.c_str(), sumregular, 16, FTW_PHYS);

  struct fuse_operations ops {};
  ops.init = fsinit;
  ops.getattr = fsgetattr;
  ops.readlink = fsreadlink;
  ops.readdir = fsreaddir;
  ops.open = fsopen;
  ops.read = fsread;
  ops.release = fsrelease;
  ops.access = fsaccess;
  ops.statfs = fsstatfs;
  if (config.writable) {
    ops.create = fscreate;
    ops.write = fswrite;
    ops.truncate = fstruncate;
    ops.fsync = fsfsync;
    ops.mkdir = fsmkdir;
    ops.unlink = fsunlink;
    ops.rmdir = fsrmdir;
    ops.symlink = fssymlink;
    ops.rename = fsrename;
    ops.chmod = fschmod;
    ops.chown = fschown;
    ops.utimens = fsutimens;
  }

  std::string options = "fsname=faultfs,subtype=faultfs";
  if (!config.writable) options += ",ro";
  std::vector<std::string> words = {argv[0], "-f", "-s", "-o", options, argv[3]};
  std::vector<char*> fuseargv;
  for (std::string& word : words) fuseargv.push_back(word.data());
  fuseargv.push_back(nullptr);
  return fuse_main(static_cast<int>(words.size()), fuseargv.data(), &ops, nullptr);
}
