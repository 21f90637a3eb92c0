// SPDX-License-Identifier: GPL-3.0-or-later
// faultfs seen from the kernel's side: reads, listings and writes through a real mount.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/faultmount.h"
#include "support/tempdir.h"

namespace {

// The i / 251 term shifts the sequence by one every 251 bytes; i * 7 alone would repeat every 256,
// so data from a wrong offset could compare equal. Byte 0 is 0, while byte 256 is (1792 + 1) &
// 0xff = 1, and byte 4096 is 16.
std::string pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// One pread; the count, or -errno.
long read_at(int fd, std::string& into, std::size_t n, off_t at) {
  // pread writes into memory the string already owns, so it must have its full length first.
  into.assign(n, '\0');
  // One call without a retry loop, so a short count reaches the test as it came. The offset is
  // explicit and the descriptor's position does not move, which lets tests read in any order.
  ssize_t got = pread(fd, into.data(), n, at);
  if (got < 0) return -errno;
  // Cut to what arrived, so that a comparison with a substring of the source checks the length as
  // well. After an error the string keeps its n bytes, and only the return value counts.
  into.resize(static_cast<std::size_t>(got));
  return static_cast<long>(got);
}

// 0 when the call succeeded, else its errno.
int errno_of(int result) { return result == -1 ? errno : 0; }

// The entries of a listing with the d_type readdir gave each.
std::map<std::string, unsigned char> list_types(const std::string& directory) {
  // Keyed by name: "." and ".." are among the keys, so sizes are two above the number of real
  // entries, and a name delivered twice counts once.
  std::map<std::string, unsigned char> types;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) {
    // ASSERT macros need a function returning void; this records the failure and lets the caller
    // go on with an empty map.
    ADD_FAILURE() << "cannot list " << directory;
    return types;
  }
  while (dirent* entry = readdir(listing)) types[entry->d_name] = entry->d_type;
  closedir(listing);
  return types;
}

// Built on list_types, so a directory that cannot be opened is reported there and gives an empty
// set here.
std::set<std::string> names(const std::string& directory) {
  std::set<std::string> result;
  for (const auto& [name, type] : list_types(directory)) result.insert(name);
  return result;
}

// Uses lstat, so a symbolic link gives its own number and not its target's. A failure is recorded
// in the test and gives 0.
ino_t inode_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "cannot stat " << path;
    return 0;
  }
  return st.st_ino;
}

// Reads through one descriptor on both sides of each edge of the range, then over the end of the
// file, comparing counts and bytes.
TEST(faultfs, readsFailWithEioInsideABadRangeAndSucceedBeforeAndAfterIt) {
  REQUIRE_FUSE();
  temp_dir dir;
  std::string bytes = pattern(200000);
  dir.file("src/sub/a.bin", bytes);
  fault_options options;
  // Path from the root of the mount, offset, length: the bad bytes are 100000 to 100511.
  options.bad = {{"/sub/a.bin", 100000, 512}};
  // Declared after dir, so it is destroyed first: the mount ends before the directory it mirrors
  // is removed.
  fault_mount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());

  int fd = open((mount.path() + "/sub/a.bin").c_str(), O_RDONLY);
  ASSERT_NE(fd, -1);
  std::string got;
  EXPECT_EQ(read_at(fd, got, 4096, 0), 4096);
  EXPECT_EQ(got, bytes.substr(0, 4096));
  // Covers 95904 to 99999 and so ends right at the range without touching it.
  EXPECT_EQ(read_at(fd, got, 4096, 100000 - 4096), 4096);
  EXPECT_EQ(got, bytes.substr(100000 - 4096, 4096));
  // A read across the start of the range gives the bytes before it, and the next one the error.
  EXPECT_EQ(read_at(fd, got, 8192, 100000 - 1000), 1000);
  EXPECT_EQ(got, bytes.substr(100000 - 1000, 1000));
  EXPECT_EQ(read_at(fd, got, 8192, 100000), -EIO);
  // 100000 + 512 - 1 = 100511 is the last bad byte; the next read starts one further on and must
  // succeed in full.
  EXPECT_EQ(read_at(fd, got, 1, 100511), -EIO);
  EXPECT_EQ(read_at(fd, got, 4096, 100512), 4096);
  EXPECT_EQ(got, bytes.substr(100512, 4096));
  // The file ends at 200000, so 100000 bytes asked for at 150000 give 50000, an ordinary short
  // read.
  EXPECT_EQ(read_at(fd, got, 100000, 150000), 50000);
  EXPECT_EQ(got, bytes.substr(150000));
  close(fd);
}

TEST(faultfs, mirrorsTheTreeReadOnly) {
  REQUIRE_FUSE();
  temp_dir dir;
  dir.file("src/one", "first");
  dir.file("src/d/two", "second");
  // Without options the mount is read-only, which the open and mkdir at the end rely on.
  fault_mount mount(dir.path() + "/src");
  ASSERT_TRUE(mount.mounted());

  struct stat st {};
  ASSERT_EQ(stat((mount.path() + "/d/two").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 6);
  ASSERT_EQ(stat((mount.path() + "/d").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // This local hides the helper of the same name, hence the listing by hand.
  std::set<std::string> names;
  DIR* listing = opendir(mount.path().c_str());
  ASSERT_NE(listing, nullptr);
  while (dirent* entry = readdir(listing)) names.insert(entry->d_name);
  closedir(listing);
  // Only the top level: "two" belongs to d and must not show here.
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "one", "d"}));

  EXPECT_EQ(open((mount.path() + "/one").c_str(), O_WRONLY), -1);
  // errno is looked at before any further call on the mount can change it.
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(mkdir((mount.path() + "/new").c_str(), 0700), -1);
}

TEST(faultfs, aConfiguredListingFailsWithEioWhileItsStatusAndOtherListingsWork) {
  REQUIRE_FUSE();
  temp_dir dir;
  dir.file("src/bad/hidden", "x");
  dir.file("src/good/seen", "y");
  fault_options options;
  options.fail_listing = {"/bad"};
  fault_mount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());

  struct stat st {};
  ASSERT_EQ(stat((mount.path() + "/bad").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Opening the directory works; the error comes with the first attempt to read entries.
  DIR* listing = opendir((mount.path() + "/bad").c_str());
  ASSERT_NE(listing, nullptr);
  // readdir returns null both at the end and on an error and leaves errno alone at the end, so
  // errno must be cleared first to tell the two apart.
  errno = 0;
  EXPECT_EQ(readdir(listing), nullptr);
  EXPECT_EQ(errno, EIO);
  closedir(listing);

  listing = opendir((mount.path() + "/good").c_str());
  ASSERT_NE(listing, nullptr);
  int entries = 0;
  while (readdir(listing) != nullptr) ++entries;
  closedir(listing);
  // ".", ".." and "seen".
  EXPECT_EQ(entries, 3);
}

// The sums: 5000 of capacity less the 1000 of "old" leaves 4000. The first write takes 3000, the
// second gets the remaining 1000 of its 3000, and the third finds no room.
TEST(faultfs, aWritableMountWithACapacityCutsTheWriteThatFillsItAndRefusesTheNext) {
  REQUIRE_FUSE();
  temp_dir dir;
  // Present before the mount, yet it counts against the capacity.
  dir.file("dst/old", std::string(1000, 'o'));
  fault_options options;
  options.writable = true;
  options.capacity = 5000;
  fault_mount mount(dir.path() + "/dst", options);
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
  // Looks at the backing directory, not through the mount, to show that exactly the accepted bytes
  // arrived there.
  ASSERT_EQ(stat((dir.path() + "/dst/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4000);

  // Removing a file gives its room back.
  ASSERT_EQ(unlink((mount.path() + "/old").c_str()), 0);
  // Opened anew to append: with "old" gone 4000 of 5000 are in use, so the 1000 bytes below fit
  // exactly.
  fd = open((mount.path() + "/new").c_str(), O_WRONLY | O_APPEND);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(write(fd, block.data(), 1000), 1000);
  close(fd);
}

// Changes are made through the mount (m) and mostly checked in the directory behind it (source),
// so an answer the mount merely remembered would not pass.
TEST(faultfs, aWritableMountPassesDirectoriesLinksModesTimesAndSizesThrough) {
  REQUIRE_FUSE();
  temp_dir dir;
  std::string source = dir.sub("dst");
  fault_options options;
  options.writable = true;
  fault_mount mount(source, options);
  ASSERT_TRUE(mount.mounted());
  std::string m = mount.path();

  // mkdir's mode is subject to the umask; 0750 comes through the common 022 and 027 unchanged.
  ASSERT_EQ(mkdir((m + "/d").c_str(), 0750), 0);
  int fd = open((m + "/d/f").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_NE(fd, -1);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  // Shortens by descriptor to "0123"; the truncate below lengthens by path to 6, which adds two
  // zero bytes. Both ways of setting a size are thus used, in both directions.
  ASSERT_EQ(ftruncate(fd, 4), 0);
  close(fd);
  ASSERT_EQ(truncate((m + "/d/f").c_str(), 6), 0);
  ASSERT_EQ(chmod((m + "/d/f").c_str(), 0640), 0);
  // Access time first, then modification time. The odd nanoseconds show whether the part below a
  // second gets through.
  struct timespec times[2] = {{1000000000, 5}, {1200000000, 7}};
  ASSERT_EQ(utimensat(AT_FDCWD, (m + "/d/f").c_str(), times, 0), 0);
  ASSERT_EQ(symlink("f", (m + "/d/l").c_str()), 0);
  // UTIME_OMIT in the nanoseconds leaves the access time as it is; only the modification time is
  // set.
  struct timespec link_times[2] = {{UTIME_OMIT, UTIME_OMIT}, {1100000000, 0}};
  // Without AT_SYMLINK_NOFOLLOW this would set the time of "f", and the last check of its
  // modification time would find 1100000000.
  ASSERT_EQ(utimensat(AT_FDCWD, (m + "/d/l").c_str(), link_times, AT_SYMLINK_NOFOLLOW), 0);

  struct stat st {};
  ASSERT_EQ(stat((source + "/d").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(stat((source + "/d/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 6);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 7);
  // The length is given because a string built from the literal alone would end at the first zero
  // byte.
  EXPECT_EQ(file_bytes(source + "/d/f"), std::string("0123\0\0", 6));
  ASSERT_EQ(lstat((source + "/d/l").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  char target[16] = {};
  // readlink adds no terminator; the zeroed array, with its last byte held back, supplies one for
  // the string comparison.
  EXPECT_EQ(readlink((m + "/d/l").c_str(), target, sizeof target - 1), 1);
  EXPECT_STREQ(target, "f");
  // The times reached the file, not the link's target.
  ASSERT_EQ(stat((source + "/d/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);

  // A directory with contents is moved, so the file in it must be found under the new path.
  ASSERT_EQ(rename((m + "/d").c_str(), (m + "/e").c_str()), 0);
  EXPECT_EQ(file_bytes(m + "/e/f"), std::string("0123\0\0", 6));
  // The order matters: rmdir refuses a directory that still has entries.
  ASSERT_EQ(unlink((m + "/e/l").c_str()), 0);
  ASSERT_EQ(unlink((m + "/e/f").c_str()), 0);
  ASSERT_EQ(rmdir((m + "/e").c_str()), 0);
  EXPECT_EQ(names(source), (std::set<std::string>{".", ".."}));
}

TEST(faultfs, aLongListingArrivesWholeOverSeveralRepliesAndAgainAfterARewind) {
  REQUIRE_FUSE();
  temp_dir dir;
  std::set<std::string> expected = {".", ".."};
  // Each name has 46 characters before its number, so the 600 come to over 29000 bytes of names
  // alone.
  for (int i = 0; i < 600; ++i) {
    std::string name = "entry-with-a-rather-long-name-to-fill-replies-" + std::to_string(i);
    dir.file("src/" + name, "");
    expected.insert(name);
  }
  fault_mount mount(dir.path() + "/src");
  ASSERT_TRUE(mount.mounted());

  DIR* listing = opendir(mount.path().c_str());
  ASSERT_NE(listing, nullptr);
  // Multisets, because a set would hide an entry given twice where one reply ends and the next
  // begins.
  std::multiset<std::string> first, second;
  while (dirent* entry = readdir(listing)) first.insert(entry->d_name);
  // The same open listing starts over, so the mount has to serve it from the beginning again, not
  // from where it stopped.
  rewinddir(listing);
  while (dirent* entry = readdir(listing)) second.insert(entry->d_name);
  closedir(listing);
  // The expected names are unique, so the multiset made from them holds each once: a missing entry
  // fails here as much as a repeated one.
  EXPECT_EQ(first, std::multiset<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(second, first);
}

// The inner block is the mount's lifetime: leaving it runs the destructor while fd is still open,
// and the checks after it look for what is left.
TEST(faultfs, theMountAndItsDirectoryAreGoneWhenTheHelperIs) {
  REQUIRE_FUSE();
  temp_dir dir;
  dir.file("src/f", "z");
  // Both outlive the mount: the path is asked for after it has gone, and the descriptor is closed
  // only then.
  std::string where;
  int fd = -1;
  {
    fault_mount mount(dir.path() + "/src");
    ASSERT_TRUE(mount.mounted());
    where = mount.path();
    // A file still open does not keep the mount alive.
    fd = open((where + "/f").c_str(), O_RDONLY);
    ASSERT_NE(fd, -1);
    struct stat inside {
    }, outside{};
    ASSERT_EQ(stat(where.c_str(), &inside), 0);
    ASSERT_EQ(stat(dir.path().c_str(), &outside), 0);
    // Differing device numbers prove that a file system is mounted there; a plain directory would
    // share its parent's.
    EXPECT_NE(inside.st_dev, outside.st_dev);
  }
  close(fd);
  struct stat st {};
  EXPECT_EQ(stat(where.c_str(), &st), -1);
  // ENOENT says that the mount point itself was removed. An unmounted directory left behind would
  // still answer stat, and a mount whose helper had died would give ENOTCONN.
  EXPECT_EQ(errno, ENOENT);
}

TEST(faultfs, aReadFailingWithEioWaitsTheDelayWhileGoodReadsDoNot) {
  REQUIRE_FUSE();
  using namespace std::chrono;
  temp_dir dir;
  dir.file("src/a.bin", pattern(100000));
  fault_options options;
  options.bad = {{"/a.bin", 50000, 512}};
  options.delay = 300ms;
  fault_mount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());

  int fd = open((mount.path() + "/a.bin").c_str(), O_RDONLY);
  ASSERT_NE(fd, -1);
  std::string got;
  // steady_clock, as a change of the system's time must not lengthen or shorten the measurement.
  auto start = steady_clock::now();
  EXPECT_EQ(read_at(fd, got, 4096, 50000), -EIO);
  EXPECT_GE(steady_clock::now() - start, 300ms);
  // Ten good reads and a short one before the range: one delay among them would take longer.
  start = steady_clock::now();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(read_at(fd, got, 4096, i * 4096), 4096);
  // Asks for bytes up to 54045 but is cut at 50000, so it meets the range without failing and must
  // not be delayed.
  EXPECT_EQ(read_at(fd, got, 4096, 50000 - 100), 100);
  EXPECT_LT(steady_clock::now() - start, 300ms);
  close(fd);
}

TEST(faultfs, aWeakRangeReadsOnItsGivenTryAndAReadBeforeItDoesNotCount) {
  REQUIRE_FUSE();
  temp_dir dir;
  const std::string bytes = pattern(100000);
  dir.file("src/a.bin", bytes);
  fault_options options;
  // The fourth value is the try that succeeds: with 3, two reads of the range fail and the third
  // gives its bytes.
  options.bad = {{"/a.bin", 50000, 512, 3}};
  fault_mount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());
  int fd = open((mount.path() + "/a.bin").c_str(), O_RDONLY);
  ASSERT_NE(fd, -1);
  std::string got;
  // A read that ends short before the range asks nothing of it.
  EXPECT_EQ(read_at(fd, got, 4096, 50000 - 100), 100);
  EXPECT_EQ(read_at(fd, got, 512, 50000), -EIO);
  EXPECT_EQ(read_at(fd, got, 512, 50000), -EIO);
  EXPECT_EQ(read_at(fd, got, 512, 50000), 512);
  EXPECT_EQ(got, bytes.substr(50000, 512));
  close(fd);
}

// A dying medium: after its failed reads (or its time) every read fails, of any file, or the file
// system ends and the mount answers ENOTCONN until it is mounted again.
struct dying_case {
  // Becomes part of the test's name, where googletest accepts only letters, digits and
  // underscores.
  const char* name;
  // True: dead once die_after_time has passed. False: dead after a number of failed reads.
  bool by_time;
  // True: the file system ends at death. False: it stays and answers reads with errors.
  bool dead_exit;
  int error;  // of every read once it died
};

class faultfsDying : public ::testing::TestWithParam<dying_case> {};

// Both files are read before the death and after it. Then the same mount object is remounted
// without faults.
TEST_P(faultfsDying, aMediumThatDiesFailsEveryLaterReadUntilItIsMountedAgain) {
  REQUIRE_FUSE();
  using namespace std::chrono_literals;
  const dying_case& c = GetParam();
  temp_dir dir;
  const std::string bytes = pattern(100000);
  dir.file("src/a.bin", bytes);
  dir.file("src/b.bin", bytes);
  fault_options options;
  // Only a.bin has a bad range; b.bin is good throughout, so an error from it can come only from
  // the medium's death.
  options.bad = {{"/a.bin", 50000, 512}};
  if (c.by_time) {
    options.die_after_time = 300ms;
  } else {
    options.die_after = 2;
  }
  options.dead_exit = c.dead_exit;
  fault_mount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());

  int a = open((mount.path() + "/a.bin").c_str(), O_RDONLY);
  int b = open((mount.path() + "/b.bin").c_str(), O_RDONLY);
  ASSERT_NE(a, -1);
  ASSERT_NE(b, -1);
  std::string got;
  EXPECT_EQ(read_at(b, got, 4096, 0), 4096);
  EXPECT_EQ(read_at(a, got, 512, 50000), -EIO);
  // One failed read is below the limit of two, and the time is not yet up, so good bytes must
  // still read.
  EXPECT_EQ(read_at(b, got, 4096, 4096), 4096);
  if (c.by_time) {
    // Longer than the 300 ms set above, so the time is up however quickly the reads before it
    // went.
    std::this_thread::sleep_for(350ms);
  } else {
    // The second failed read, which reaches die_after = 2.
    EXPECT_EQ(read_at(a, got, 512, 50000), -EIO);
  }
  // The request that found it dead fails as the connection is cut (ECONNABORTED); every later one
  // fails alike.
  const long first = read_at(b, got, 4096, 0);
  EXPECT_TRUE(first == -c.error || (c.dead_exit && first == -ECONNABORTED)) << first;
  // These bytes of a.bin lie outside its bad range, so this error too is due to the death.
  EXPECT_EQ(read_at(a, got, 4096, 0), -c.error);
  close(a);
  close(b);
  // A dead medium whose file system still runs fails reads but not open; one whose file system has
  // ended fails open too.
  EXPECT_EQ(errno_of(open((mount.path() + "/b.bin").c_str(), O_RDONLY)), c.dead_exit ? ENOTCONN : 0);

  // Plugged in again: a fresh drive, whose good sectors read.
  ASSERT_TRUE(mount.remount(fault_options{}));
  // Opened anew, since the earlier descriptors belong to the mount that died.
  b = open((mount.path() + "/b.bin").c_str(), O_RDONLY);
  ASSERT_NE(b, -1);
  EXPECT_EQ(read_at(b, got, 4096, 4096), 4096);
  EXPECT_EQ(got, bytes.substr(4096, 4096));
  close(b);
}

// The prefix is empty, so the lambda's names alone tell the cases apart and must be unique. The
// error goes with dead_exit: EIO while the file system still answers, ENOTCONN once it has ended.
INSTANTIATE_TEST_SUITE_P(, faultfsDying,
                         ::testing::Values(dying_case{"afterfailedreads", false, false, EIO},
                                           dying_case{"afteratime", true, false, EIO},
                                           dying_case{"daemonends", false, true, ENOTCONN}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(faultfs, theLogHoldsEveryReadRequestWithItsResultAndEmptiesOnRequest) {
  REQUIRE_FUSE();
  temp_dir dir;
  // The space in the name checks that a logged path is read back whole, though spaces also
  // separate the log's fields.
  dir.file("src/sub/a b.bin", pattern(100000));
  dir.file("src/c.bin", pattern(10000));
  fault_options options;
  options.bad = {{"/sub/a b.bin", 50000, 512}};
  // Beside src and not in it, so the log lies outside the tree that is mounted.
  options.log = dir.path() + "/reads.log";
  fault_mount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());

  int a = open((mount.path() + "/sub/a b.bin").c_str(), O_RDONLY);
  int c = open((mount.path() + "/c.bin").c_str(), O_RDONLY);
  ASSERT_NE(a, -1);
  ASSERT_NE(c, -1);
  std::string got;
  EXPECT_EQ(read_at(a, got, 4096, 0), 4096);
  EXPECT_EQ(read_at(a, got, 8192, 50000 - 1000), 1000);
  EXPECT_EQ(read_at(a, got, 512, 50000), -EIO);
  // The file has 10000 bytes, so 500 are left from 9500: the log must keep the size asked for
  // apart from the result.
  EXPECT_EQ(read_at(c, got, 1000, 9500), 500);
  // Status and listings are no reads.
  struct stat st {};
  EXPECT_EQ(stat((mount.path() + "/c.bin").c_str(), &st), 0);
  EXPECT_EQ(names(mount.path() + "/sub").size(), 3u);

  std::vector<fault_read> reads = mount.reads();
  // Fatal on a mismatch, because expect indexes reads without checking.
  ASSERT_EQ(reads.size(), 4u);
  // Holds reads by reference, so after the reassignment below it checks the new list.
  auto expect = [&](std::size_t i, const std::string& path, std::int64_t offset, std::int64_t size,
                    std::int64_t result) {
    EXPECT_EQ(reads[i].path, path) << i;
    EXPECT_EQ(reads[i].offset, offset) << i;
    EXPECT_EQ(reads[i].size, size) << i;
    EXPECT_EQ(reads[i].result, result) << i;
    EXPECT_EQ(reads[i].failed(), result < 0) << i;
  };
  expect(0, "/sub/a b.bin", 0, 4096, 4096);
  // The request starts at 50000 - 1000 = 49000. It was cut short at the range but did not fail, so
  // its result is the count.
  expect(1, "/sub/a b.bin", 49000, 8192, 1000);
  expect(2, "/sub/a b.bin", 50000, 512, -EIO);
  expect(3, "/c.bin", 9500, 1000, 500);
  EXPECT_NE(file_bytes(options.log).find("read /sub/a b.bin 50000 512 eio\n"), std::string::npos);

  // Empties the log while the mount runs; the next read must then be the only entry.
  mount.clear_reads();
  EXPECT_TRUE(mount.reads().empty());
  EXPECT_EQ(read_at(c, got, 100, 0), 100);
  reads = mount.reads();
  ASSERT_EQ(reads.size(), 1u);
  expect(0, "/c.bin", 0, 100, 100);
  close(a);
  close(c);
}

TEST(faultfs, aLogInsideTheMountIsRefused) {
  REQUIRE_FUSE();
  temp_dir dir;
  dir.file("src/f", "x");
  fault_mount mount(dir.path() + "/src");
  ASSERT_TRUE(mount.mounted());
  // Given by reconfigure and not at the start, because the path inside the mount comes from the
  // mounted object.
  fault_options options;
  options.log = mount.path() + "/reads.log";
  // Starts as true, so the check below passes only if reconfigure really returned false.
  bool accepted = true;
  // reconfigure reports its refusal as a test failure. This macro catches it and passes only if
  // there is exactly one, containing the given text.
  EXPECT_NONFATAL_FAILURE(accepted = mount.reconfigure(options), "cannot understand \"log ");
  EXPECT_FALSE(accepted);
  // The refused configuration leaves the mount serving files.
  EXPECT_EQ(file_bytes(mount.path() + "/f"), "x");
}

TEST(faultfs, reconfigurePutsNewFaultsInForceOnTheSameMountAndItsOpenFiles) {
  REQUIRE_FUSE();
  temp_dir dir;
  std::string bytes = pattern(100000);
  dir.file("src/a.bin", bytes);
  dir.file("src/b.bin", "bee");
  fault_options options;
  // Bad from 40000 to 59999; both reads below, at 40000 and at 55000, lie inside.
  options.bad = {{"/a.bin", 40000, 20000}};
  fault_mount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());
  std::string where = mount.path();
  struct stat before {};
  ASSERT_EQ(stat((where + "/a.bin").c_str(), &before), 0);
  int fd = open((where + "/a.bin").c_str(), O_RDONLY);
  ASSERT_NE(fd, -1);
  std::string got;
  EXPECT_EQ(read_at(fd, got, 4096, 40000), -EIO);
  EXPECT_EQ(read_at(fd, got, 4096, 55000), -EIO);

  // The medium got better: the range shrinks to its tail; and b.bin's status went bad.
  options.bad = {{"/a.bin", 56000, 4000}};
  options.fail_status = {"/b.bin"};
  options.log = dir.path() + "/reads.log";
  ASSERT_TRUE(mount.reconfigure(options));
  EXPECT_EQ(mount.path(), where);
  // Through the descriptor opened under the old faults: the same bytes failed above, so the
  // earlier error must not stick.
  EXPECT_EQ(read_at(fd, got, 4096, 40000), 4096);
  EXPECT_EQ(got, bytes.substr(40000, 4096));
  EXPECT_EQ(read_at(fd, got, 4096, 55000), 1000);
  EXPECT_EQ(read_at(fd, got, 4096, 56000), -EIO);
  struct stat st {};
  EXPECT_EQ(errno_of(stat((where + "/b.bin").c_str(), &st)), EIO);
  std::vector<fault_read> reads = mount.reads();
  // The three reads since the log was asked for. The two before it are not in it, and the stat is
  // no read.
  EXPECT_EQ(reads.size(), 3u);

  // Default options drop everything at once: the bad range, the failing status and the log.
  ASSERT_TRUE(mount.reconfigure(fault_options{}));
  EXPECT_EQ(read_at(fd, got, 100000, 0), 100000);
  EXPECT_EQ(got, bytes);
  close(fd);
  struct stat after {};
  ASSERT_EQ(stat((where + "/a.bin").c_str(), &after), 0);
  // The same device number before and after shows that this is still the first mount, not a new
  // one at the same path.
  EXPECT_EQ(after.st_dev, before.st_dev);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(file_bytes(where + "/b.bin"), "bee");
  // Logging ended with the configuration that asked for it.
  std::string log = file_bytes(dir.path() + "/reads.log");
  // Still the three lines from before: the reads of a.bin and b.bin after the last reconfigure
  // added none.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
}

TEST(faultfs, reconfigureRefusesAChangeOfWritableAndKeepsTheFaultsInForce) {
  REQUIRE_FUSE();
  temp_dir dir;
  dir.file("src/a.bin", pattern(10000));
  fault_options options;
  options.bad = {{"/a.bin", 0, 100}};
  fault_mount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());

  // Has no bad range, so if any of it took effect in spite of the refusal, the read at 0 below
  // would succeed.
  fault_options writable;
  writable.writable = true;
  bool accepted = true;
  EXPECT_NONFATAL_FAILURE(accepted = mount.reconfigure(writable), "writable cannot change");
  EXPECT_FALSE(accepted);
  int fd = open((mount.path() + "/a.bin").c_str(), O_RDONLY);
  ASSERT_NE(fd, -1);
  std::string got;
  EXPECT_EQ(read_at(fd, got, 10, 0), -EIO);
  close(fd);
  // Still read-only: the refused option did not take hold either.
  EXPECT_EQ(errno_of(open((mount.path() + "/new").c_str(), O_WRONLY | O_CREAT, 0600)), EROFS);
}

TEST(faultfs, aFailedStatusFailsStatAndOpenWithEioWhileTheParentStillListsIt) {
  REQUIRE_FUSE();
  temp_dir dir;
  dir.file("src/d/broken", "b");
  dir.file("src/d/fine", "f");
  dir.file("src/d/brokendir/inside", "i");
  fault_options options;
  // One file and one directory, since a failing directory also cuts off what lies below it.
  options.fail_status = {"/d/broken", "/d/brokendir"};
  fault_mount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());
  std::string d = mount.path() + "/d";

  struct stat st {};
  EXPECT_EQ(errno_of(stat((d + "/broken").c_str(), &st)), EIO);
  EXPECT_EQ(errno_of(lstat((d + "/broken").c_str(), &st)), EIO);
  EXPECT_EQ(errno_of(open((d + "/broken").c_str(), O_RDONLY)), EIO);
  EXPECT_EQ(errno_of(lstat((d + "/brokendir").c_str(), &st)), EIO);
  // "inside" has no fault of its own; the path to it leads through brokendir, whose status fails.
  EXPECT_EQ(errno_of(lstat((d + "/brokendir/inside").c_str(), &st)), EIO);
  EXPECT_EQ(lstat((d + "/fine").c_str(), &st), 0);
  EXPECT_EQ(file_bytes(d + "/fine"), "f");

  std::map<std::string, unsigned char> listed = list_types(d);
  // ".", "..", "broken", "brokendir" and "fine": the failing entries are neither dropped nor do
  // they end the listing.
  EXPECT_EQ(listed.size(), 5u);
  // The type comes with the listing and needs no status of the entry, so it is right even where
  // stat fails.
  EXPECT_EQ(listed["broken"], DT_REG);
  EXPECT_EQ(listed["brokendir"], DT_DIR);
  EXPECT_EQ(listed["fine"], DT_REG);
}

struct type_case {
  const char* name;
  bool no_type;
};

// googletest finds this by argument lookup and prints the case's name; without it the struct would
// appear as raw bytes.
void PrintTo(const type_case& c, std::ostream* out) { *out << c.name; }

class faultfsTypes : public testing::TestWithParam<type_case> {};

TEST_P(faultfsTypes, listingsGiveEntryTypesUnlessToldNotToWhileStatusAlwaysHasThem) {
  REQUIRE_FUSE();
  temp_dir dir;
  dir.file("src/file", "x");
  dir.sub("src/dir");
  // Made in the source before mounting, as the mount is read-only. The target is relative, so it
  // resolves within either tree.
  ASSERT_EQ(symlink("file", (dir.path() + "/src/link").c_str()), 0);
  fault_options options;
  options.no_type = GetParam().no_type;
  fault_mount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());

  std::map<std::string, unsigned char> listed = list_types(mount.path());
  ASSERT_EQ(listed.size(), 5u);
  if (GetParam().no_type) {
    // Applies to "." and ".." too. DT_UNKNOWN tells a program to ask lstat for the type, which the
    // checks below show still works.
    for (const auto& [name, type] : listed) EXPECT_EQ(type, DT_UNKNOWN) << name;
  } else {
    EXPECT_EQ(listed["file"], DT_REG);
    EXPECT_EQ(listed["dir"], DT_DIR);
    EXPECT_EQ(listed["link"], DT_LNK);
    EXPECT_EQ(listed["."], DT_DIR);
  }
  struct stat st {};
  ASSERT_EQ(lstat((mount.path() + "/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat((mount.path() + "/dir").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(, faultfsTypes, testing::Values(type_case{"withtypes", false}, type_case{"notype", true}),
                         [](const testing::TestParamInfo<type_case>& info) { return std::string(info.param.name); });

TEST(faultfs, aDirectoryWithoutSearchListsItsEntriesButNothingBelowItCanBeReached) {
  REQUIRE_FUSE();
  temp_dir dir;
  dir.file("src/locked/file", "l");
  dir.file("src/locked/inner/deep", "d");
  dir.file("src/open/file", "o");
  fault_options options;
  options.no_enter = {"/locked"};
  fault_mount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());
  std::string locked = mount.path() + "/locked";

  struct stat st {};
  // Status of the directory itself needs search permission only on its parents.
  ASSERT_EQ(stat(locked.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  std::map<std::string, unsigned char> listed = list_types(locked);
  // Listing takes read permission, not search, so the names still come.
  EXPECT_EQ(names(locked), (std::set<std::string>{".", "..", "file", "inner"}));
  EXPECT_EQ(listed["inner"], DT_DIR);

  EXPECT_EQ(errno_of(lstat((locked + "/file").c_str(), &st)), EACCES);
  EXPECT_EQ(errno_of(open((locked + "/file").c_str(), O_RDONLY)), EACCES);
  EXPECT_EQ(opendir((locked + "/inner").c_str()), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(errno_of(lstat((locked + "/inner/deep").c_str(), &st)), EACCES);
  // Opening the directory itself is allowed, but a name looked up relative to the descriptor needs
  // search on it just as a full path does.
  int fd = open(locked.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(errno_of(openat(fd, "file", O_RDONLY)), EACCES);
  EXPECT_EQ(errno_of(fstatat(fd, "inner", &st, AT_SYMLINK_NOFOLLOW)), EACCES);
  close(fd);
  // Search is refused and read granted, in line with what the lookups and the listing above met.
  EXPECT_EQ(errno_of(access(locked.c_str(), X_OK)), EACCES);
  EXPECT_EQ(access(locked.c_str(), R_OK), 0);
  EXPECT_EQ(file_bytes(mount.path() + "/open/file"), "o");
}

TEST(faultfs, inodeNumbersAreTheBackingOnesStableDistinctAndSharedByHardLinks) {
  REQUIRE_FUSE();
  temp_dir dir;
  std::string one = dir.file("src/one", "1");
  std::string two = dir.file("src/d/two", "2");
  // A second name for "one" in another directory, so a number made from the path would differ
  // between the two.
  ASSERT_EQ(link(one.c_str(), (dir.path() + "/src/d/alias").c_str()), 0);
  fault_mount mount(dir.path() + "/src");
  ASSERT_TRUE(mount.mounted());

  ino_t first = inode_of(mount.path() + "/one");
  EXPECT_EQ(first, inode_of(one));
  EXPECT_EQ(inode_of(mount.path() + "/d/two"), inode_of(two));
  EXPECT_NE(inode_of(mount.path() + "/d/two"), first);
  EXPECT_EQ(inode_of(mount.path() + "/d/alias"), first);
  EXPECT_EQ(inode_of(mount.path() + "/d"), inode_of(dir.path() + "/src/d"));
  // Asked again after other lookups: the number must not depend on their order.
  EXPECT_EQ(inode_of(mount.path() + "/one"), first);
  int fd = open((mount.path() + "/one").c_str(), O_RDONLY);
  ASSERT_NE(fd, -1);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_ino, first);
  close(fd);
}

// The last one goes behind the mount's back: no request passes through it, so it has to find the
// new file by itself at the next lookup.
enum class replacement { rename_over_in_the_mount, unlink_and_create_in_the_mount, rename_over_in_the_source };

struct replace_case {
  const char* name;
  replacement how;
};

void PrintTo(const replace_case& c, std::ostream* out) { *out << c.name; }

class faultfsReplacing : public testing::TestWithParam<replace_case> {};

// The old file is held open across the replacement. Then the path must show the new file, and the
// descriptor the old one.
TEST_P(faultfsReplacing, aReplacedFileShowsItsNewInodeAndBytesWhileTheOpenOldOneReadsOn) {
  REQUIRE_FUSE();
  temp_dir dir;
  std::string source = dir.path() + "/src";
  dir.file("src/f", "old bytes");
  fault_options options;
  options.writable = true;
  fault_mount mount(source, options);
  ASSERT_TRUE(mount.mounted());
  std::string f = mount.path() + "/f";
  ino_t before = inode_of(f);
  // Held open, the old file keeps its inode number from being given to the new one.
  int old = open(f.c_str(), O_RDONLY);
  ASSERT_NE(old, -1);

  switch (GetParam().how) {
    case replacement::rename_over_in_the_mount: {
      int fd = open((f + ".new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_NE(fd, -1);
      ASSERT_EQ(write(fd, "new", 3), 3);
      close(fd);
      // The new file is complete before it takes the name, so the path never lacks a file.
      ASSERT_EQ(rename((f + ".new").c_str(), f.c_str()), 0);
      break;
    }
    case replacement::unlink_and_create_in_the_mount: {
      ASSERT_EQ(unlink(f.c_str()), 0);
      // O_EXCL fails if the mount still takes the unlinked name for an existing file.
      int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_NE(fd, -1);
      ASSERT_EQ(write(fd, "new", 3), 3);
      close(fd);
      break;
    }
    case replacement::rename_over_in_the_source:
      dir.file("src/f.new", "new");
      ASSERT_EQ(rename((source + "/f.new").c_str(), (source + "/f").c_str()), 0);
      break;
  }

  ino_t after = inode_of(f);
  EXPECT_NE(after, before);
  // Compared with the backing file as well, since a number that merely changed would pass the
  // check before this one.
  EXPECT_EQ(after, inode_of(source + "/f"));
  EXPECT_EQ(inode_of(f), after);
  EXPECT_EQ(file_bytes(f), "new");
  std::string got;
  // All 9 bytes of "old bytes", though the file no longer has a name.
  EXPECT_EQ(read_at(old, got, 100, 0), 9);
  EXPECT_EQ(got, "old bytes");
  struct stat st {};
  ASSERT_EQ(fstat(old, &st), 0);
  EXPECT_EQ(st.st_ino, before);
  close(old);
  // Nothing of the old file stays behind to be walked.
  EXPECT_EQ(names(mount.path()), (std::set<std::string>{".", "..", "f"}));
  // Looked at in the source too, where a leftover that the mount's listing did not show would be
  // found.
  EXPECT_EQ(names(source), (std::set<std::string>{".", "..", "f"}));
}

INSTANTIATE_TEST_SUITE_P(, faultfsReplacing,
                         testing::Values(replace_case{"renameoverinthemount", replacement::rename_over_in_the_mount},
                                         replace_case{"unlinkandcreateinthemount",
                                                      replacement::unlink_and_create_in_the_mount},
                                         replace_case{"renameoverinthesource", replacement::rename_over_in_the_source}),
                         [](const testing::TestParamInfo<replace_case>& info) { return std::string(info.param.name); });

}  // namespace
