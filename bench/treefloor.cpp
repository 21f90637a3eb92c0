// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of a tree copy's design: exactly the system calls norvessa-cli --normal makes for each
// small file, and nothing else. Planning looks at every entry once in its open directory, makes
// the destination's directories and creates every copy empty (create, status, close); then each
// file's turn looks at its source by its path, and its one slice opens the source and checks it
// (status), opens the copy below the destination directory by no link and checks it (status
// without times), reads, writes, gives the copy its source's time and closes both. At the end each
// directory takes its source's time, deepest first. No map, no lines, no buffering.
//
//   treefloor SOURCE DESTINATION     (copies the directory SOURCE into DESTINATION, as cp -r does)
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct file_job {
  std::string source;    // the source's absolute path
  std::string relative;  // the copy's path below DESTINATION
  std::size_t directory;
  off_t size;
  mode_t mode;
  struct timespec modified;
  ino_t copy = 0;
};

struct made_directory {
  std::string relative;
  struct timespec modified;
};

std::vector<file_job> jobs;
std::vector<made_directory> directories;  // parents before the directories below them

bool fail(const std::string& what) {
  std::perror(("treefloor: " + what).c_str());
  return false;
}

// Walks source (open as fd), one status per entry; makes each directory below destination.
bool walk(int fd, const std::string& source, int destination, const std::string& relative) {
  DIR* listing = fdopendir(dup(fd));
  if (listing == nullptr) return fail(source);
  const std::size_t here = directories.size() - 1;
  std::vector<std::string> below;
  while (const dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(source + "/" + entry->d_name);
    if (S_ISDIR(st.st_mode)) {
      below.emplace_back(entry->d_name);
    } else if (S_ISREG(st.st_mode)) {
      jobs.push_back({source + "/" + entry->d_name, relative + "/" + entry->d_name, here, st.st_size,
                      static_cast<mode_t>(st.st_mode & 07777), st.st_mtim});
    }
  }
  closedir(listing);
  for (const std::string& name : below) {
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(source + "/" + name);
    if (mkdirat(destination, name.c_str(), 0755) != 0) return fail(relative + "/" + name);
    const int made = openat(destination, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (made < 0 || next < 0) return fail(source + "/" + name);
    directories.push_back({relative + "/" + name, st.st_mtim});
    const bool walked = walk(next, source + "/" + name, made, relative + "/" + name);
    close(next);
    close(made);
    if (!walked) return false;
  }
  return true;
}

bool same_copy(int fd, ino_t inode, off_t size) {
  struct statx st;
  return statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE, &st) == 0 &&
         S_ISREG(st.stx_mode) && st.stx_ino == inode && static_cast<off_t>(st.stx_size) == size;
}

int open_below(int root, const std::string& relative) {
  struct open_how how {};
  how.flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  return static_cast<int>(syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how));
}

// Creates every copy empty, each directory opened once, and notes its inode.
bool create_copies(int root) {
  std::size_t open_index = directories.size();
  int directory = -1;
  for (file_job& job : jobs) {
    if (job.directory != open_index) {
      if (directory >= 0) close(directory);
      open_index = job.directory;
      const std::string& path = directories[open_index].relative;
      directory = openat(root, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (directory < 0) return fail(path);
    }
    const char* name = job.relative.c_str() + job.relative.rfind('/') + 1;
    const int fd =
        openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, job.mode);
    struct statx st;
    if (fd < 0 ||
        statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE, &st) != 0)
      return fail(job.relative);
    job.copy = st.stx_ino;
    close(fd);
  }
  if (directory >= 0) close(directory);
  return true;
}

// Each file's turn and its one slice.
bool copy_files(int root) {
  std::vector<char> buffer(1 << 20);
  for (const file_job& job : jobs) {
    struct stat looked;
    if (stat(job.source.c_str(), &looked) != 0) return fail(job.source);
    const int in = open(job.source.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat opened;
    if (in < 0 || fstat(in, &opened) != 0 || opened.st_ino != looked.st_ino) return fail(job.source);
    const int out = open_below(root, job.relative);
    if (out < 0 || !same_copy(out, job.copy, 0)) return fail(job.relative);
    for (off_t at = 0; at < looked.st_size;) {
      const ssize_t got = pread(in, buffer.data(), buffer.size(), at);
      if (got <= 0 || write(out, buffer.data(), static_cast<std::size_t>(got)) != got) return fail(job.relative);
      at += got;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, looked.st_mtim};
    if (futimens(out, times) != 0) return fail(job.relative);
    close(in);
    close(out);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: treefloor SOURCE DESTINATION\n");
    return 2;
  }
  std::string source = argv[1];
  while (source.size() > 1 && source.back() == '/') source.pop_back();
  const std::string name = source.substr(source.rfind('/') + 1);
  const int root = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int top = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (root < 0 || top < 0 || fstat(top, &st) != 0 || mkdirat(root, name.c_str(), 0755) != 0) {
    fail(source);
    return 1;
  }
  const int made = openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  directories.push_back({name, st.st_mtim});
  if (made < 0 || !walk(top, source, made, name) || !create_copies(root) || !copy_files(root)) return 1;
  close(made);
  close(top);
  // Deepest first, so that nothing made below a directory changes its time after it was set.
  for (std::size_t d = directories.size(); d-- > 0;) {
    const int fd = openat(root, directories[d].relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const struct timespec times[2] = {{0, UTIME_OMIT}, directories[d].modified};
    if (fd < 0 || fstat(fd, &st) != 0 || futimens(fd, times) != 0) {
      fail(directories[d].relative);
      return 1;
    }
    close(fd);
  }
  close(root);
  return 0;
}
