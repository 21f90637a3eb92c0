// faultfs seen from the kernel's side: reads, listings and writes through a real mount.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "support/faultmount.h"
#include "support/tempdir.h"

namespace {

std::string pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// One pread; the count, or -errno.
long readat(int fd, std::string& into, std::size_t n, off_t at) {
  into.assign(n, '\0');
  ssize_t got = pread(fd, into.data(), n, at);
  if (got < 0) return -errno;
  into.resize(static_cast<std::size_t>(got));
  return static_cast<long>(got);
}

TEST(faultfs, readsFailWithEioInsideABadRangeAndSucceedBeforeAndAfterIt) {
  REQUIRE_FUSE();
  tempdir dir;
  std::string bytes = pattern(200000);
  dir.file("src/sub/a.bin", bytes);
  faultoptions options;
  options.bad = {{"/sub/a.bin", 100000, 512}};
  faultmount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());

  int fd = open((mount.path() + "/sub/a.bin").c_str(), O_RDONLY);
  ASSERT_NE(fd, -1);
  std::string got;
  EXPECT_EQ(readat(fd, got, 4096, 0), 4096);
  EXPECT_EQ(got, bytes.substr(0, 4096));
  EXPECT_EQ(readat(fd, got, 4096, 100000 - 4096), 4096);
  EXPECT_EQ(got, bytes.substr(100000 - 4096, 4096));
  // A read across the start of the range gives the bytes before it, and the next one the error.
  EXPECT_EQ(readat(fd, got, 8192, 100000 - 1000), 1000);
  EXPECT_EQ(got, bytes.substr(100000 - 1000, 1000));
  EXPECT_EQ(readat(fd, got, 8192, 100000), -EIO);
  EXPECT_EQ(readat(fd, got, 1, 100511), -EIO);
  EXPECT_EQ(readat(fd, got, 4096, 100512), 4096);
  EXPECT_EQ(got, bytes.substr(100512, 4096));
  EXPECT_EQ(readat(fd, got, 100000, 150000), 50000);
  EXPECT_EQ(got, bytes.substr(150000));
  close(fd);
}

TEST(faultfs, mirrorsTheTreeReadOnly) {
  REQUIRE_FUSE();
  tempdir dir;
  dir.file("src/one", "first");
  dir.file("src/d/two", "second");
  faultmount mount(dir.path() + "/src");
  ASSERT_TRUE(mount.mounted());

  struct stat st {};
  ASSERT_EQ(stat((mount.path() + "/d/two").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 6);
  ASSERT_EQ(stat((mount.path() + "/d").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  std::set<std::string> names;
  DIR* listing = opendir(mount.path().c_str());
  ASSERT_NE(listing, nullptr);
  while (dirent* entry = readdir(listing)) names.insert(entry->d_name);
  closedir(listing);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "one", "d"}));

  EXPECT_EQ(open((mount.path() + "/one").c_str(), O_WRONLY), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(mkdir((mount.path() + "/new").c_str(), 0700), -1);
}

TEST(faultfs, aConfiguredListingFailsWithEioWhileItsStatusAndOtherListingsWork) {
  REQUIRE_FUSE();
  tempdir dir;
  dir.file("src/bad/hidden", "x");
  dir.file("src/good/seen", "y");
  faultoptions options;
  options.faillisting = {"/bad"};
  faultmount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());

  struct stat st {};
  ASSERT_EQ(stat((mount.path() + "/bad").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  DIR* listing = opendir((mount.path() + "/bad").c_str());
  ASSERT_NE(listing, nullptr);
  errno = 0;
  EXPECT_EQ(readdir(listing), nullptr);
  EXPECT_EQ(errno, EIO);
  closedir(listing);

  listing = opendir((mount.path() + "/good").c_str());
  ASSERT_NE(listing, nullptr);
  int entries = 0;
  while (readdir(listing) != nullptr) ++entries;
  closedir(listing);
  EXPECT_EQ(entries, 3);
}

TEST(faultfs, aWritableMountWithACapacityCutsTheWriteThatFillsItAndRefusesTheNext) {
  REQUIRE_FUSE();
  tempdir dir;
  dir.file("dst/old", std::string(1000, 'o'));
  faultoptions options;
  options.writable = true;
  options.capacity = 5000;
  faultmount mount(dir.path() + "/dst", options);
  ASSERT_TRUE(mount.mounted());

  int fd = open((mount.path() + "/new").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_NE(fd, -1);
  std::string block(3000, 'n');
  EXPECT_EQ(write(fd, block.data(), block.size()), 3000);
  EXPECT_EQ(write(fd, block.data(), block.size()), 1000);
  EXPECT_EQ(write(fd, block.data(), block.size()), -1);
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
  struct stat st {};
  ASSERT_EQ(stat((dir.path() + "/dst/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4000);

  // Removing a file gives its room back.
  ASSERT_EQ(unlink((mount.path() + "/old").c_str()), 0);
  fd = open((mount.path() + "/new").c_str(), O_WRONLY | O_APPEND);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(write(fd, block.data(), 1000), 1000);
  close(fd);
}

TEST(faultfs, theMountAndItsDirectoryAreGoneWhenTheHelperIs) {
  REQUIRE_FUSE();
  tempdir dir;
  dir.file("src/f", "z");
  std::string where;
  int fd = -1;
  {
    faultmount mount(dir.path() + "/src");
    ASSERT_TRUE(mount.mounted());
    where = mount.path();
    // A file still open does not keep the mount alive.
    fd = open((where + "/f").c_str(), O_RDONLY);
    ASSERT_NE(fd, -1);
    struct stat inside {}, outside {};
    ASSERT_EQ(stat(where.c_str(), &inside), 0);
    ASSERT_EQ(stat(dir.path().c_str(), &outside), 0);
    EXPECT_NE(inside.st_dev, outside.st_dev);
  }
  close(fd);
  struct stat st {};
  EXPECT_EQ(stat(where.c_str(), &st), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
