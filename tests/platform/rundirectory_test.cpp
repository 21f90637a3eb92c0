// SPDX-License-Identifier: GPL-3.0-or-later
// The held destination directory of a copy run: files reached below it only as the very file
// expected, never through a link, and the lock that keeps two runs out of one tree.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <climits>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"
#include "support/deeptree.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

platform::filesystem& files() { return platform::posix_filesystem(); }

platform::file_identity identity_at(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Which way the files below a held directory are reached: openat2, or the walk of kernels without it.
struct resolution {
  const char* name;
  bool walk;
};

void PrintTo(const resolution& r, std::ostream* out) { *out << r.name; }

class resolution_guard {
 public:
  explicit resolution_guard(bool walk) { platform::walk_components_below_held_directories(walk); }
  ~resolution_guard() { platform::walk_components_below_held_directories(false); }
};

// A held directory out with the file t/f in it, and a file elsewhere that nothing may touch.
struct held_tree {
  temp_dir dir;
  std::string out = dir.sub("out");
  std::string file = dir.file("out/t/f", "abc");
  std::string victim = dir.file("elsewhere/f", "victim");
  platform::file_identity id = identity_at(file);
  platform::result<std::unique_ptr<platform::run_directory>> held = files().hold_directory(out);
};

struct opening_case {
  const char* name;
  std::function<void(const held_tree&)> change;  // what happens to the tree after the file was made
  std::string relative;                          // "" for t/f; "@" for the file's absolute path
  bool opens;
  platform::offset size = 3;  // what the opening expects the file to hold
};

void PrintTo(const opening_case& c, std::ostream* out) { *out << c.name; }

class openExisting : public testing::TestWithParam<std::tuple<resolution, opening_case>> {};

TEST_P(openExisting, opensOnlyTheVeryFileByNoLinkAndWritesNowhereElse) {
  const auto& [way, c] = GetParam();
  resolution_guard guard(way.walk);
  held_tree t;
  ASSERT_TRUE(t.held.ok());
  c.change(t);
  const std::string relative = c.relative.empty() ? "t/f" : c.relative == "@" ? t.file : c.relative;
  std::unique_ptr<platform::raw_file> file = t.held->open_existing(relative, t.id, c.size).value();
  ASSERT_EQ(file != nullptr, c.opens);
  if (file) {
    EXPECT_EQ(file->write("zz", 2).count(), 2);
    EXPECT_TRUE(file->close());
    EXPECT_EQ(file_bytes(t.file), "abczz");
  }
  EXPECT_EQ(file_bytes(t.victim), "victim");
  EXPECT_EQ(std::distance(fs::directory_iterator(t.dir.path() + "/elsewhere"), fs::directory_iterator()), 1);
}

const opening_case opening_cases[] = {
    {"thesamefile", [](const held_tree&) {}, "", true},
    {"deleted", [](const held_tree& t) { fs::remove(t.file); }, "", false},
    {"renamed", [](const held_tree& t) { fs::rename(t.file, t.out + "/t/g"); }, "", false},
    {"replacedbyanotherfile",
     [](const held_tree& t) {
       fs::rename(t.file, t.out + "/t/old");
       t.dir.file("out/t/f", "new");
     },
     "", false},
    {"replacedbyalinktoafileelsewhere",
     [](const held_tree& t) {
       fs::remove(t.file);
       fs::create_symlink(t.victim, t.file);
     },
     "", false},
    // The link leads to the right file, and is still refused: nothing is reached through a link.
    {"replacedbyalinktotheverysamefile",
     [](const held_tree& t) {
       fs::rename(t.file, t.out + "/t/real");
       fs::create_symlink(t.out + "/t/real", t.file);
     },
     "", false},
    {"itsdirectoryswappedforalinkelsewhere",
     [](const held_tree& t) {
       fs::rename(t.out + "/t", t.out + "/t.old");
       fs::create_directory_symlink(t.dir.path() + "/elsewhere", t.out + "/t");
     },
     "", false},
    {"itsdirectoryswappedforalinktowhereitwentnow",
     [](const held_tree& t) {
       fs::rename(t.out + "/t", t.out + "/t.old");
       fs::create_directory_symlink(t.out + "/t.old", t.out + "/t");
     },
     "", false},
    {"afifoinitsplace",
     [](const held_tree& t) {
       fs::remove(t.file);
       EXPECT_EQ(mkfifo(t.file.c_str(), 0600), 0);
     },
     "", false},
    {"anotherlengththanexpected", [](const held_tree&) {}, "", false, 2},
    {"cut", [](const held_tree& t) { fs::resize_file(t.file, 1); }, "", false},
    {"apathwithdotdot", [](const held_tree&) {}, "t/../t/f", false},
    {"apathwithdot", [](const held_tree&) {}, "./t/f", false},
    {"anabsolutepath", [](const held_tree&) {}, "@", false},
};

INSTANTIATE_TEST_SUITE_P(, openExisting,
                         testing::Combine(testing::Values(resolution{"openat2", false}, resolution{"walk", true}),
                                          testing::ValuesIn(opening_cases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

TEST(runDirectory, theHeldDirectoryRenamedAwayStillLeadsToItsOwnFilesNotToWhatTookItsName) {
  held_tree t;
  ASSERT_NE(t.held, nullptr);
  fs::rename(t.out, t.dir.path() + "/moved");
  fs::create_directory_symlink(t.dir.path() + "/elsewhere", t.out);
  std::unique_ptr<platform::raw_file> file = t.held->open_existing("t/f", t.id, 3).value();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->write("zz", 2).count(), 2);
  EXPECT_TRUE(file->close());
  EXPECT_EQ(file_bytes(t.dir.path() + "/moved/t/f"), "abczz");
  EXPECT_EQ(file_bytes(t.victim), "victim");
}

std::int64_t mtime_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

class modificationTime : public testing::TestWithParam<resolution> {};

TEST_P(modificationTime, goesToTheFileBelowAndNeverThroughALink) {
  resolution_guard guard(GetParam().walk);
  held_tree t;
  ASSERT_NE(t.held, nullptr);
  const std::int64_t victim_time = mtime_of(t.victim);
  EXPECT_TRUE(t.held->set_modification_time("t/f", {1000000000, 123456789}));
  struct stat st {};
  ASSERT_EQ(stat(t.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  // The file swapped for a link: the link itself takes the time, not what it points to.
  fs::remove(t.file);
  fs::create_symlink(t.victim, t.file);
  t.held->set_modification_time("t/f", {900000000, 0});
  EXPECT_EQ(mtime_of(t.victim), victim_time);
  // Its directory swapped for a link: nothing is reached.
  fs::rename(t.out + "/t", t.out + "/t.old");
  fs::create_directory_symlink(t.dir.path() + "/elsewhere", t.out + "/t");
  EXPECT_FALSE(t.held->set_modification_time("t/f", {900000000, 0}));
  EXPECT_EQ(mtime_of(t.victim), victim_time);
  EXPECT_FALSE(t.held->set_modification_time("t/../t.old/f", {900000000, 0}));
}

INSTANTIATE_TEST_SUITE_P(, modificationTime, testing::Values(resolution{"openat2", false}, resolution{"walk", true}),
                         [](const auto& info) { return std::string(info.param.name); });

std::uint32_t bits_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return static_cast<std::uint32_t>(st.st_mode & 0777);
}

class permissionBits : public testing::TestWithParam<resolution> {};

TEST_P(permissionBits, goToTheFileBelowAndNeverThroughALink) {
  resolution_guard guard(GetParam().walk);
  held_tree t;
  ASSERT_NE(t.held, nullptr);
  EXPECT_EQ(identity_of(t.held->info()), identity_at(t.out));
  fs::permissions(t.victim, fs::perms(0644));
  EXPECT_TRUE(t.held->set_permissions("t/f", 0640));
  EXPECT_EQ(bits_of(t.file), 0640u);
  // The file swapped for a link: what it points to keeps its bits.
  fs::remove(t.file);
  fs::create_symlink(t.victim, t.file);
  t.held->set_permissions("t/f", 0600);
  EXPECT_EQ(bits_of(t.victim), 0644u);
  // Its directory swapped for a link: nothing is reached.
  fs::rename(t.out + "/t", t.out + "/t.old");
  fs::create_directory_symlink(t.dir.path() + "/elsewhere", t.out + "/t");
  EXPECT_FALSE(t.held->set_permissions("t/f", 0600));
  EXPECT_EQ(bits_of(t.victim), 0644u);
  EXPECT_FALSE(t.held->set_permissions("t/../t.old/f", 0600));
}

INSTANTIATE_TEST_SUITE_P(, permissionBits, testing::Values(resolution{"openat2", false}, resolution{"walk", true}),
                         [](const auto& info) { return std::string(info.param.name); });

class deepFile : public testing::TestWithParam<resolution> {};

// A copy deep in a tree lies further below the held directory than the system resolves in one go.
TEST_P(deepFile, pastPathMaxOpensAndTakesItsTimeAndBitsAndALinkOnTheWayIsStillRefused) {
  resolution_guard guard(GetParam().walk);
  temp_dir dir;
  const std::string out = dir.sub("out");
  const std::string victim = dir.file("elsewhere/f", "victim");
  fs::permissions(victim, fs::perms(0644));
  const std::string deepest = make_deep_chain(out, std::string(200, 'd'), 30);
  ASSERT_FALSE(deepest.empty());
  const std::string file = deepest + "/f";
  ASSERT_GT(file.size() - out.size(), static_cast<std::size_t>(PATH_MAX));
  ASSERT_TRUE(write_deep(file, "abc"));
  ASSERT_TRUE(link_deep(dir.path() + "/elsewhere", deepest + "/l"));
  std::optional<struct stat> made = stat_deep(file);
  ASSERT_TRUE(made);
  const platform::file_identity id{static_cast<std::uint64_t>(made->st_dev), static_cast<std::uint64_t>(made->st_ino)};
  auto held = files().hold_directory(out);
  ASSERT_TRUE(held.ok());
  const std::string relative = file.substr(out.size() + 1);

  std::unique_ptr<platform::raw_file> opened = held->open_existing(relative, id, 3).value();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->write("zz", 2).count(), 2);
  EXPECT_TRUE(opened->close());
  EXPECT_EQ(read_deep(file), "abczz");
  EXPECT_TRUE(held->set_modification_time(relative, {1000000000, 5}));
  EXPECT_TRUE(held->set_permissions(relative, 0640));
  std::optional<struct stat> after = stat_deep(file);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(after->st_mtim.tv_nsec, 5);
  EXPECT_EQ(after->st_mode & 0777, 0640u);

  // The last directory on the way a link to elsewhere: the very file there is not reached by it.
  const std::string through_link = deepest.substr(out.size() + 1) + "/l/f";
  EXPECT_EQ(held->open_existing(through_link, identity_at(victim), 6), nullptr);
  EXPECT_FALSE(held->set_permissions(through_link, 0600));
  EXPECT_EQ(file_bytes(victim), "victim");
  EXPECT_EQ(bits_of(victim), 0644u);
}

INSTANTIATE_TEST_SUITE_P(, deepFile, testing::Values(resolution{"openat2", false}, resolution{"walk", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct lock_case {
  const char* name;
  const char* first;  // below the test's directory
  const char* second;
  bool refused;
};

void PrintTo(const lock_case& c, std::ostream* out) { *out << c.name; }

class holdDirectory : public testing::TestWithParam<lock_case> {};

TEST_P(holdDirectory, refusesASecondRunIntoTheSameTreeAndOnlyThat) {
  const lock_case& c = GetParam();
  temp_dir dir;
  dir.sub("out/t/deep");
  dir.sub("out/u");
  fs::create_directory_symlink(dir.path() + "/out", dir.path() + "/link");
  std::unique_ptr<platform::run_directory> first = files().hold_directory(dir.path() + "/" + c.first).value();
  ASSERT_NE(first, nullptr);
  {
    auto second = files().hold_directory(dir.path() + "/" + c.second);
    EXPECT_EQ(!second.ok(), c.refused);
    if (!second.ok()) {
      EXPECT_EQ(second.error().why(), platform::reason::busy);
    }
  }
  // Once the first run lets go, the second may go on.
  first.reset();
  EXPECT_TRUE(files().hold_directory(dir.path() + "/" + c.second).ok());
}

INSTANTIATE_TEST_SUITE_P(, holdDirectory,
                         testing::Values(lock_case{"thesamedirectory", "out", "out", true},
                                         lock_case{"thesamedirectorybyalink", "out", "link/", true},
                                         lock_case{"adirectoryinsideit", "out", "out/t/deep", true},
                                         lock_case{"adirectoryaroundit", "out/t/deep", "out", true},
                                         lock_case{"asiblingdirectory", "out/t", "out/u", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Any user who can open a directory can flock it: such a lock, on the destination or on a
// directory above it, keeps no run from starting. (Not tried on "/" and /tmp, where other programs
// of the machine may hold locks of their own.)
TEST(runDirectory, aLockAnyoneTakesOnTheDestinationOrAboveItRefusesNoRun) {
  temp_dir dir;
  const std::string out = dir.sub("above/out");
  std::vector<int> locked;
  for (const std::string& path : {out, dir.path() + "/above", dir.path()}) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << path;
    locked.push_back(fd);
  }
  EXPECT_TRUE(files().hold_directory(out).ok());
  for (int fd : locked) close(fd);
}

// Sets XDG_RUNTIME_DIR for one test and puts back what was there.
class runtime_guard {
 public:
  explicit runtime_guard(const std::string& value) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
  }
  ~runtime_guard() {
    if (saved_)
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  std::optional<std::string> saved_;
};

struct runtime_case {
  const char* name;
  unsigned mode;     // of the runtime directory
  bool link_inside;  // norvessa in it is a link to a private directory elsewhere
  bool used;         // the lock files lie in it
};

void PrintTo(const runtime_case& c, std::ostream* out) { *out << c.name; }

class runtimeDirectory : public testing::TestWithParam<runtime_case> {};

// Where the runtime directory is not the user's private one, the locks go to the user's own
// directory in /tmp: a second run is refused all the same.
TEST_P(runtimeDirectory, holdsTheLockFilesOnlyWhenItIsPrivateAndNeverThroughALink) {
  const runtime_case& c = GetParam();
  temp_dir dir;
  const std::string run = dir.sub("run"), elsewhere = dir.sub("elsewhere"), out = dir.sub("out");
  ASSERT_EQ(chmod(run.c_str(), c.mode), 0);
  ASSERT_EQ(chmod(elsewhere.c_str(), 0700), 0);
  if (c.link_inside) fs::create_directory_symlink(elsewhere, run + "/norvessa");
  runtime_guard guard(run);

  std::unique_ptr<platform::run_directory> first = files().hold_directory(out).value();
  ASSERT_NE(first, nullptr);
  auto second = files().hold_directory(out);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().why(), platform::reason::busy);

  const platform::file_identity id = identity_at(out);
  char name[64];
  std::snprintf(name, sizeof name, "%jx-%jx.lock", static_cast<std::uintmax_t>(id.device),
                static_cast<std::uintmax_t>(id.inode));
  EXPECT_EQ(fs::exists(run + "/norvessa/" + name), c.used);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  if (c.used) {
    EXPECT_EQ(fs::status(run + "/norvessa").permissions(), fs::perms::owner_all);
  }
  // The last run to let go of a lock file removes it.
  first.reset();
  if (c.used) {
    EXPECT_TRUE(fs::is_empty(run + "/norvessa"));
  }
}

INSTANTIATE_TEST_SUITE_P(, runtimeDirectory,
                         testing::Values(runtime_case{"private", 0700, false, true},
                                         runtime_case{"opentoothers", 0755, false, false},
                                         runtime_case{"alinkinitsplace", 0700, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(runDirectory, whatIsNoDirectoryGivesNoHoldAndIsNotInUse) {
  temp_dir dir;
  const std::string file = dir.file("plain", "x");
  for (const std::string& path : {dir.path() + "/missing", file, std::string()}) {
    auto held = files().hold_directory(path);
    ASSERT_FALSE(held.ok()) << path;
    EXPECT_NE(held.error().why(), platform::reason::busy) << path;
  }
}

}  // namespace
