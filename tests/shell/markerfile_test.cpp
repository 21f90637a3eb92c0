// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/markerfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/files/configfiles.h"
#include "shelltesting.h"

namespace {

// Checks where the marker file lies, what counts as its existence, and that written text reads
// back unchanged. Every shell_environment starts without a configuration folder, so a test sees
// just the entries it makes itself.
TEST(markerFile, liesInTheConfigurationFolder) {
  shell_environment env;
  EXPECT_EQ(marker_file_path(machine_config()), env.config + "/norvessa/registrypath.txt");
}

TEST(markerFile, existsOnlyAsARegularFileThatOpens) {
  struct row {
    const char* name;
    // Called with the environment of its own row, since the temporary path is known only once that
    // has been constructed.
    std::function<void(const shell_environment&)> make;
    bool exists;
  };
  const std::vector<row> rows = {
      {"absent", [](const shell_environment&) {}, false},
      {"empty file", [](const shell_environment& e) { e.dir.file("config/norvessa/registrypath.txt"); }, true},
      {"file with content", [](const shell_environment& e) { e.dir.file("config/norvessa/registrypath.txt", "x"); },
       true},
      {"directory", [](const shell_environment& e) { e.dir.sub("config/norvessa/registrypath.txt"); }, false},
      {"fifo",
       [](const shell_environment& e) {
         e.dir.sub("config/norvessa");
         // Opening a fifo for reading normally blocks until a writer appears, and none does here,
         // so an existence check that simply opened the path would hang.
         mkfifo(e.marker().c_str(), 0600);
       },
       false},
      {"link to a file",
       [](const shell_environment& e) {
         e.dir.sub("config/norvessa");
         symlink(e.dir.file("elsewhere").c_str(), e.marker().c_str());
       },
       true},
      {"dangling link",
       [](const shell_environment& e) {
         e.dir.sub("config/norvessa");
         // The link itself is present, but following it leads to nothing, so the marker counts as
         // absent.
         symlink((e.dir.path() + "/missing").c_str(), e.marker().c_str());
       },
       false},
  };
  for (const auto& r : rows) {
    // A new environment for each row keeps the entry of one row from standing in the way of the
    // next.
    shell_environment env;
    r.make(env);
    EXPECT_EQ(marker_file_exists(machine_config()), r.exists) << r.name;
  }
}

TEST(markerFile, writingMakesItsFolderPrivatelyAndReadsBackExactly) {
  shell_environment env;
  ASSERT_TRUE(write_marker_file(machine_config(), "\"/a b\" \"%1\""));
  EXPECT_EQ(file_mode(env.config), 0700u);
  EXPECT_EQ(file_mode(env.config + "/norvessa"), 0700u);
  EXPECT_EQ(read_marker_file(machine_config()), "\"/a b\" \"%1\"");
  // The empty text replaces a longer one, so this also shows that no old bytes remain and that an
  // empty marker still exists.
  ASSERT_TRUE(write_marker_file(machine_config(), ""));
  EXPECT_EQ(read_marker_file(machine_config()), "");
  EXPECT_TRUE(marker_file_exists(machine_config()));
}

}  // namespace
