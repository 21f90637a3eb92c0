// SPDX-License-Identifier: GPL-3.0-or-later
#include "sourcelist/launcharguments.h"

#include <gtest/gtest.h>

#include "platform/posix/posixplatform.h"
#include "support/tempdir.h"
#include "texts.h"

namespace {

// Checks how launch arguments become source list entries. absolute_path is tested on strings
// alone; the other tests pass arguments through take_launch_arguments against real files in a
// temporary directory. The drives are handed in rather than taken from the machine, so a plain
// temporary folder can play a drive, and a counting source shows how often the drives are looked
// at.
TEST(absolutePath, normalisesLexically) {
  struct row {
    const char* path;
    const char* base;
    const char* expected;
  } rows[] = {
      {"a.txt", "/home/u", "/home/u/a.txt"},
      {"docs/", "/home/u", "/home/u/docs"},
      {"..", "/home/u/work", "/home/u"},
      {"./x//y/", "/b", "/b/x/y"},
      {"/", "/b", "/"},
      {"/../..", "/b", "/"},
      {"a/../../c", "/x/y", "/x/c"},
      {"/abs/.", "/b", "/abs"},
  };
  // For "a/../../c" with base "/x/y", the first .. removes a and the second removes y, leaving
  // "/x/c". A .. at the root stays there, so "/../.." gives "/".
  for (const auto& r : rows) EXPECT_EQ(absolute_path(r.path, r.base), r.expected) << r.path;
}

class launchArguments : public testing::Test {
 protected:
  temp_dir dir;
  std::string start = dir.sub("start");
  platform::filesystem& files = platform::posix_filesystem();

  // Relative arguments are resolved against start, and the root is the sole drive unless the
  // caller lists others.
  sourcelist take(std::vector<std::string> args, std::vector<std::string> drive_list = {"/"}) {
    platform::fixed_drives drives(std::move(drive_list));
    sourcelist list;
    take_launch_arguments(list, args, start, files, drives);
    return list;
  }
};

TEST_F(launchArguments, eachArgumentBecomesADriveADirectoryOrAFile) {
  std::string docs = dir.sub("start/docs");
  std::string file = dir.file("start/report.txt", "x");
  std::string stick = dir.sub("media/MY STICK");
  // Directories get a trailing slash in their path but not in their name, and a path that does not
  // exist counts as a file. In the last row report.txt/.. is cancelled as text; the kernel would
  // refuse to step through a regular file.
  struct row {
    std::string arg;
    std::string path, type, name;
  } rows[] = {
      {"report.txt", file, std::string(res::filetype), "report.txt"},
      {"docs/", docs + "/", std::string(res::directorytype), "docs"},
      {"docs/..", start + "/", std::string(res::directorytype), "start"},
      {"..", dir.path() + "/", std::string(res::directorytype), last_component(dir.path())},
      {stick + "/", stick + "/", std::string(res::directorytype), "drive (MY STICK)"},
      {"/", "/", std::string(res::directorytype), "drive (root)"},
      {"missing.bin", start + "/missing.bin", std::string(res::filetype), "missing.bin"},
      {file + "/../docs//", docs + "/", std::string(res::directorytype), "docs"},
  };
  for (const auto& r : rows) {
    // The stick's folder counts as a drive because it is listed here, with its trailing slash.
    sourcelist list = take({r.arg}, {"/", stick + "/"});
    ASSERT_EQ(list.sourcecount(), 1u) << r.arg;
    EXPECT_EQ(list.sourcepath[0], r.path) << r.arg;
    EXPECT_EQ(list.sourcetype[0], r.type) << r.arg;
    EXPECT_EQ(list.sourcename[0], r.name) << r.arg;
  }
}

TEST_F(launchArguments, emptyArgumentsAreSkippedAndTheOrderKept) {
  dir.file("start/a", "1");
  dir.file("start/b", "2");
  // Four arguments give three entries: the empty one is dropped, the repeated a is kept.
  sourcelist list = take({"a", "", "b", "a"});
  ASSERT_EQ(list.sourcecount(), 3u);
  EXPECT_EQ(list.sourcename[0], "a");
  EXPECT_EQ(list.sourcename[1], "b");
  EXPECT_EQ(list.sourcename[2], "a");
}

TEST_F(launchArguments, aDirectoryArgumentStaysTheCurrentDirectory) {
  std::string docs = dir.sub("start/docs");
  take({"docs"});
  // The change of directory outlasts the call and applies to the whole process.
  EXPECT_EQ(files.current_directory(), docs);
}

// Mount points listed without a look at any, and a count of the looks the drive list makes.
class counted_drives : public platform::drive_source {
 public:
  counted_drives(std::vector<std::string> mounts, std::vector<std::string> drives)
      : mounts_(std::move(mounts)), drives_(std::move(drives)) {}
  std::vector<std::string> drives() override {
    ++looks;
    return drives_;
  }
  // Not counted, so looks rises for drives() alone.
  std::vector<std::string> mount_points() override { return mounts_; }
  int looks = 0;

 private:
  std::vector<std::string> mounts_, drives_;
};

TEST_F(launchArguments, theDrivesAreLookedAtOnlyForAnArgumentNamingAMountPoint) {
  dir.file("start/report.txt", "x");
  std::string stick = dir.sub("media/stick");
  std::string gone = dir.sub("media/gone");
  struct row {
    const char* name;
    std::vector<std::string> args;
    int looks;
    std::vector<std::string> names;
  } rows[] = {
      {"nomount", {"report.txt", "/"}, 0, {"report.txt", "drive (root)"}},
      // A mount point that is no drive (not a directory now) is a directory like any other.
      {"mount", {stick, gone, stick}, 1, {"drive (stick)", "gone", "drive (stick)"}},
  };
  for (const auto& r : rows) {
    // gone is a mount point missing from the drives, which makes it a plain directory.
    counted_drives drives({"/", stick + "/", gone + "/"}, {"/", stick + "/"});
    sourcelist list;
    take_launch_arguments(list, r.args, start, files, drives);
    EXPECT_EQ(drives.looks, r.looks) << r.name;
    ASSERT_EQ(list.sourcecount(), r.args.size()) << r.name;
    EXPECT_EQ(list.sourcename, r.names) << r.name;
  }
}

}  // namespace
