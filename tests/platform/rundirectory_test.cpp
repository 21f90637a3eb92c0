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

platform::file_identity identityat(const std::string& path) {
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

class resolutionguard {
 public:
  explicit resolutionguard(bool walk) { platform::walkcomponentsbelowhelddirectories(walk); }
  ~resolutionguard() { platform::walkcomponentsbelowhelddirectories(false); }
};

// A held directory out with the file t/f in it, and a file elsewhere that nothing may touch.
struct heldtree {
  temp_dir dir;
  std::string out = dir.sub("out");
  std::string file = dir.file("out/t/f", "abc");
  std::string victim = dir.file("elsewhere/f", "victim");
  platform::file_identity id = identityat(file);
  bool in_use = true;
  std::unique_ptr<platform::run_directory> held = files().hold_directory(out, in_use);
};

struct openingcase {
  const char* name;
  std::function<void(const heldtree&)> change;  // what happens to the tree after the file was made
  std::string relative;                         // "" for t/f; "@" for the file's absolute path
  bool opens;
  platform::offset size = 3;  // what the opening expects the file to hold
};

void PrintTo(const openingcase& c, std::ostream* out) { *out << c.name; }

class openExisting : public testing::TestWithParam<std::tuple<resolution, openingcase>> {};

TEST_P(openExisting, opensOnlyTheVeryFileByNoLinkAndWritesNowhereElse) {
  const auto& [way, c] = GetParam();
  resolutionguard guard(way.walk);
  heldtree t;
  ASSERT_NE(t.held, nullptr);
  EXPECT_FALSE(t.in_use);
  c.change(t);
  const std::string relative = c.relative.empty() ? "t/f" : c.relative == "@" ? t.file : c.relative;
  std::unique_ptr<platform::raw_file> file = t.held->open_existing(relative, t.id, c.size);
  ASSERT_EQ(file != nullptr, c.opens);
  if (file) {
    EXPECT_EQ(file->write("zz", 2), 2);
    EXPECT_TRUE(file->close());
    EXPECT_EQ(file_bytes(t.file), "abczz");
  }
  EXPECT_EQ(file_bytes(t.victim), "victim");
  EXPECT_EQ(std::distance(fs::directory_iterator(t.dir.path() + "/elsewhere"), fs::directory_iterator()), 1);
}

const openingcase openingcases[] = {
    {"thesamefile", [](const heldtree&) {}, "", true},
    {"deleted", [](const heldtree& t) { fs::remove(t.file); }, "", false},
    {"renamed", [](const heldtree& t) { fs::rename(t.file, t.out + "/t/g"); }, "", false},
    {"replacedbyanotherfile",
     [](const heldtree& t) {
       fs::rename(t.file, t.out + "/t/old");
       t.dir.file("out/t/f", "new");
     },
     "", false},
    {"replacedbyalinktoafileelsewhere",
     [](const heldtree& t) {
       fs::remove(t.file);
       fs::create_symlink(t.victim, t.file);
     },
     "", false},
    // The link leads to the right file, and is still refused: nothing is reached through a link.
    {"replacedbyalinktotheverysamefile",
     [](const heldtree& t) {
       fs::rename(t.file, t.out + "/t/real");
       fs::create_symlink(t.out + "/t/real", t.file);
     },
     "", false},
    {"itsdirectoryswappedforalinkelsewhere",
     [](const heldtree& t) {
       fs::rename(t.out + "/t", t.out + "/t.old");
       fs::create_directory_symlink(t.dir.path() + "/elsewhere", t.out + "/t");
     },
     "", false},
    {"itsdirectoryswappedforalinktowhereitwentnow",
     [](const heldtree& t) {
       fs::rename(t.out + "/t", t.out + "/t.old");
       fs::create_directory_symlink(t.out + "/t.old", t.out + "/t");
     },
     "", false},
    {"afifoinitsplace",
     [](const heldtree& t) {
       fs::remove(t.file);
       EXPECT_EQ(mkfifo(t.file.c_str(), 0600), 0);
     },
     "", false},
    {"anotherlengththanexpected", [](const heldtree&) {}, "", false, 2},
    {"cut", [](const heldtree& t) { fs::resize_file(t.file, 1); }, "", false},
    {"apathwithdotdot", [](const heldtree&) {}, "t/../t/f", false},
    {"apathwithdot", [](const heldtree&) {}, "./t/f", false},
    {"anabsolutepath", [](const heldtree&) {}, "@", false},
};

INSTANTIATE_TEST_SUITE_P(, openExisting,
                         testing::Combine(testing::Values(resolution{"openat2", false}, resolution{"walk", true}),
                                          testing::ValuesIn(openingcases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

TEST(runDirectory, theHeldDirectoryRenamedAwayStillLeadsToItsOwnFilesNotToWhatTookItsName) {
  heldtree t;
  ASSERT_NE(t.held, nullptr);
  fs::rename(t.out, t.dir.path() + "/moved");
  fs::create_directory_symlink(t.dir.path() + "/elsewhere", t.out);
  std::unique_ptr<platform::raw_file> file = t.held->open_existing("t/f", t.id, 3);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->write("zz", 2), 2);
  EXPECT_TRUE(file->close());
  EXPECT_EQ(file_bytes(t.dir.path() + "/moved/t/f"), "abczz");
  EXPECT_EQ(file_bytes(t.victim), "victim");
}

std::int64_t mtimeof(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

class modificationTime : public testing::TestWithParam<resolution> {};

TEST_P(modificationTime, goesToTheFileBelowAndNeverThroughALink) {
  resolutionguard guard(GetParam().walk);
  heldtree t;
  ASSERT_NE(t.held, nullptr);
  const std::int64_t victimtime = mtimeof(t.victim);
  EXPECT_TRUE(t.held->set_modification_time("t/f", {1000000000, 123456789}));
  struct stat st {};
  ASSERT_EQ(stat(t.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  // The file swapped for a link: the link itself takes the time, not what it points to.
  fs::remove(t.file);
  fs::create_symlink(t.victim, t.file);
  t.held->set_modification_time("t/f", {900000000, 0});
  EXPECT_EQ(mtimeof(t.victim), victimtime);
  // Its directory swapped for a link: nothing is reached.
  fs::rename(t.out + "/t", t.out + "/t.old");
  fs::create_directory_symlink(t.dir.path() + "/elsewhere", t.out + "/t");
  EXPECT_FALSE(t.held->set_modification_time("t/f", {900000000, 0}));
  EXPECT_EQ(mtimeof(t.victim), victimtime);
  EXPECT_FALSE(t.held->set_modification_time("t/../t.old/f", {900000000, 0}));
}

INSTANTIATE_TEST_SUITE_P(, modificationTime, testing::Values(resolution{"openat2", false}, resolution{"walk", true}),
                         [](const auto& info) { return std::string(info.param.name); });

std::uint32_t bitsof(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return static_cast<std::uint32_t>(st.st_mode & 0777);
}

class permissionBits : public testing::TestWithParam<resolution> {};

TEST_P(permissionBits, goToTheFileBelowAndNeverThroughALink) {
  resolutionguard guard(GetParam().walk);
  heldtree t;
  ASSERT_NE(t.held, nullptr);
  EXPECT_EQ(identity_of(t.held->info()), identityat(t.out));
  fs::permissions(t.victim, fs::perms(0644));
  EXPECT_TRUE(t.held->set_permissions("t/f", 0640));
  EXPECT_EQ(bitsof(t.file), 0640u);
  // The file swapped for a link: what it points to keeps its bits.
  fs::remove(t.file);
  fs::create_symlink(t.victim, t.file);
  t.held->set_permissions("t/f", 0600);
  EXPECT_EQ(bitsof(t.victim), 0644u);
  // Its directory swapped for a link: nothing is reached.
  fs::rename(t.out + "/t", t.out + "/t.old");
  fs::create_directory_symlink(t.dir.path() + "/elsewhere", t.out + "/t");
  EXPECT_FALSE(t.held->set_permissions("t/f", 0600));
  EXPECT_EQ(bitsof(t.victim), 0644u);
  EXPECT_FALSE(t.held->set_permissions("t/../t.old/f", 0600));
}

INSTANTIATE_TEST_SUITE_P(, permissionBits, testing::Values(resolution{"openat2", false}, resolution{"walk", true}),
                         [](const auto& info) { return std::string(info.param.name); });

class deepFile : public testing::TestWithParam<resolution> {};

// A copy deep in a tree lies further below the held directory than the system resolves in one go.
TEST_P(deepFile, pastPathMaxOpensAndTakesItsTimeAndBitsAndALinkOnTheWayIsStillRefused) {
  resolutionguard guard(GetParam().walk);
  temp_dir dir;
  const std::string out = dir.sub("out");
  const std::string victim = dir.file("elsewhere/f", "victim");
  fs::permissions(victim, fs::perms(0644));
  const std::string deepest = makedeepchain(out, std::string(200, 'd'), 30);
  ASSERT_FALSE(deepest.empty());
  const std::string file = deepest + "/f";
  ASSERT_GT(file.size() - out.size(), static_cast<std::size_t>(PATH_MAX));
  ASSERT_TRUE(writedeep(file, "abc"));
  ASSERT_TRUE(linkdeep(dir.path() + "/elsewhere", deepest + "/l"));
  std::optional<struct stat> made = statdeep(file);
  ASSERT_TRUE(made);
  const platform::file_identity id{static_cast<std::uint64_t>(made->st_dev), static_cast<std::uint64_t>(made->st_ino)};
  bool in_use = true;
  std::unique_ptr<platform::run_directory> held = files().hold_directory(out, in_use);
  ASSERT_NE(held, nullptr);
  const std::string relative = file.substr(out.size() + 1);

  std::unique_ptr<platform::raw_file> opened = held->open_existing(relative, id, 3);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->write("zz", 2), 2);
  EXPECT_TRUE(opened->close());
  EXPECT_EQ(readdeep(file), "abczz");
  EXPECT_TRUE(held->set_modification_time(relative, {1000000000, 5}));
  EXPECT_TRUE(held->set_permissions(relative, 0640));
  std::optional<struct stat> after = statdeep(file);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(after->st_mtim.tv_nsec, 5);
  EXPECT_EQ(after->st_mode & 0777, 0640u);

  // The last directory on the way a link to elsewhere: the very file there is not reached by it.
  const std::string throughlink = deepest.substr(out.size() + 1) + "/l/f";
  EXPECT_EQ(held->open_existing(throughlink, identityat(victim), 6), nullptr);
  EXPECT_FALSE(held->set_permissions(throughlink, 0600));
  EXPECT_EQ(file_bytes(victim), "victim");
  EXPECT_EQ(bitsof(victim), 0644u);
}

INSTANTIATE_TEST_SUITE_P(, deepFile, testing::Values(resolution{"openat2", false}, resolution{"walk", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct lockcase {
  const char* name;
  const char* first;  // below the test's directory
  const char* second;
  bool refused;
};

void PrintTo(const lockcase& c, std::ostream* out) { *out << c.name; }

class holdDirectory : public testing::TestWithParam<lockcase> {};

TEST_P(holdDirectory, refusesASecondRunIntoTheSameTreeAndOnlyThat) {
  const lockcase& c = GetParam();
  temp_dir dir;
  dir.sub("out/t/deep");
  dir.sub("out/u");
  fs::create_directory_symlink(dir.path() + "/out", dir.path() + "/link");
  bool in_use = true;
  std::unique_ptr<platform::run_directory> first = files().hold_directory(dir.path() + "/" + c.first, in_use);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(in_use);
  std::unique_ptr<platform::run_directory> second = files().hold_directory(dir.path() + "/" + c.second, in_use);
  EXPECT_EQ(second == nullptr, c.refused);
  EXPECT_EQ(in_use, c.refused);
  // Once the first run lets go, the second may go on.
  first.reset();
  second.reset();
  second = files().hold_directory(dir.path() + "/" + c.second, in_use);
  EXPECT_NE(second, nullptr);
  EXPECT_FALSE(in_use);
}

INSTANTIATE_TEST_SUITE_P(, holdDirectory,
                         testing::Values(lockcase{"thesamedirectory", "out", "out", true},
                                         lockcase{"thesamedirectorybyalink", "out", "link/", true},
                                         lockcase{"adirectoryinsideit", "out", "out/t/deep", true},
                                         lockcase{"adirectoryaroundit", "out/t/deep", "out", true},
                                         lockcase{"asiblingdirectory", "out/t", "out/u", false}),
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
  bool in_use = true;
  EXPECT_NE(files().hold_directory(out, in_use), nullptr);
  EXPECT_FALSE(in_use);
  for (int fd : locked) close(fd);
}

// Sets XDG_RUNTIME_DIR for one test and puts back what was there.
class runtimeguard {
 public:
  explicit runtimeguard(const std::string& value) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
  }
  ~runtimeguard() {
    if (saved_)
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  std::optional<std::string> saved_;
};

struct runtimecase {
  const char* name;
  unsigned mode;    // of the runtime directory
  bool linkinside;  // norvessa in it is a link to a private directory elsewhere
  bool used;        // the lock files lie in it
};

void PrintTo(const runtimecase& c, std::ostream* out) { *out << c.name; }

class runtimeDirectory : public testing::TestWithParam<runtimecase> {};

// Where the runtime directory is not the user's private one, the locks go to the user's own
// directory in /tmp: a second run is refused all the same.
TEST_P(runtimeDirectory, holdsTheLockFilesOnlyWhenItIsPrivateAndNeverThroughALink) {
  const runtimecase& c = GetParam();
  temp_dir dir;
  const std::string run = dir.sub("run"), elsewhere = dir.sub("elsewhere"), out = dir.sub("out");
  ASSERT_EQ(chmod(run.c_str(), c.mode), 0);
  ASSERT_EQ(chmod(elsewhere.c_str(), 0700), 0);
  if (c.linkinside) fs::create_directory_symlink(elsewhere, run + "/norvessa");
  runtimeguard guard(run);

  bool in_use = true;
  std::unique_ptr<platform::run_directory> first = files().hold_directory(out, in_use);
  ASSERT_NE(first, nullptr);
  std::unique_ptr<platform::run_directory> second = files().hold_directory(out, in_use);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(in_use);

  const platform::file_identity id = identityat(out);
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
                         testing::Values(runtimecase{"private", 0700, false, true},
                                         runtimecase{"opentoothers", 0755, false, false},
                                         runtimecase{"alinkinitsplace", 0700, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(runDirectory, whatIsNoDirectoryGivesNoHoldAndIsNotInUse) {
  temp_dir dir;
  const std::string file = dir.file("plain", "x");
  for (const std::string& path : {dir.path() + "/missing", file, std::string()}) {
    bool in_use = true;
    EXPECT_EQ(files().hold_directory(path, in_use), nullptr) << path;
    EXPECT_FALSE(in_use) << path;
  }
}

}  // namespace
