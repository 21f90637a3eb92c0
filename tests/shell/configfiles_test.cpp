// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/configfiles.h"

#include <gtest/gtest.h>

#include "shelltesting.h"

namespace {

// The tests change environment variables, links and folders on the real file system and then ask
// machine_config() for paths or have it write. They pin down where the configuration and data
// folders lie, which modes new folders and files get, and that a file is replaced whole or, on
// failure, not at all.
TEST(configFiles, baseDirectoriesFollowTheXdgRules) {
  struct row {
    const char* value;  // null: unset
    std::string config, data;
  };
  shell_environment env;
  const std::string h = env.home;
  // An empty or relative value counts as unset and gives the folder under the home directory; only
  // an absolute path is taken as it stands.
  for (const auto& r : std::vector<row>{
           {nullptr, h + "/.config", h + "/.local/share"},
           {"", h + "/.config", h + "/.local/share"},
           {"relative/dir", h + "/.config", h + "/.local/share"},
           {"./x", h + "/.config", h + "/.local/share"},
           {"/abs/dir", "/abs/dir", "/abs/dir"},
       }) {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      if (r.value)
        setenv(name, r.value, 1);
      else
        unsetenv(name);
    }
    EXPECT_EQ(machine_config().config_directory(), r.config) << (r.value ? r.value : "(unset)");
    EXPECT_EQ(machine_config().data_directory(), r.data) << (r.value ? r.value : "(unset)");
  }
}

TEST(configFiles, aHomeOutsideTheEnvironmentComesFromThePasswordDatabase) {
  shell_environment env;
  unsetenv("XDG_CONFIG_HOME");
  // Neither value is an absolute path, so HOME cannot be used.
  for (const char* home : {"", "relative"}) {
    setenv("HOME", home, 1);
    std::string config = machine_config().config_directory();
    ASSERT_FALSE(config.empty());
    EXPECT_EQ(config.front(), '/') << config;
    // "/.config" is eight characters long. What stands before it depends on the account running
    // the test, so only the end and the leading slash are compared.
    EXPECT_EQ(config.substr(config.size() - 8), "/.config");
  }
}

TEST(configFiles, makedirectoriesCreatesTheMissingOnesWithTheMode) {
  shell_environment env;
  std::string existing = env.dir.sub("kept");
  // Set explicitly, so that the check below does not depend on the umask.
  chmod(existing.c_str(), 0755);
  ASSERT_TRUE(machine_config().make_directories(existing + "/a/b", 0700));
  EXPECT_EQ(file_mode(existing), 0755u) << "an existing folder keeps its mode";
  EXPECT_EQ(file_mode(existing + "/a"), 0700u);
  EXPECT_EQ(file_mode(existing + "/a/b"), 0700u);
  // A plain file in the place of a parent folder makes the call fail.
  std::string file = env.dir.file("plain");
  EXPECT_FALSE(machine_config().make_directories(file + "/below", 0700));
}

TEST(configFiles, writefileatomicallyReplacesTheFileAndLeavesNoTemporary) {
  shell_environment env;
  std::string folder = env.dir.sub("f");
  std::string path = folder + "/name";
  ASSERT_TRUE(machine_config().write_file_atomically(path, "first", 0600));
  // The length is given because the text holds a NUL, at which a plain literal would end. The mode
  // differs too: the file takes the new one, not that of the file replaced.
  ASSERT_TRUE(machine_config().write_file_atomically(path, std::string("second\0x", 8), 0755));
  EXPECT_EQ(read_file(path), std::string("second\0x", 8));
  EXPECT_EQ(file_mode(path), 0755u);
  // The name alone in the folder shows that no temporary was left by either write.
  EXPECT_EQ(machine_config().directory_names(folder), (std::vector<std::string>{"name"}));
}

TEST(configFiles, writefileatomicallyNeverWritesThroughALink) {
  shell_environment env;
  std::string victim = env.dir.file("victim", "untouched");
  std::string path = env.dir.path() + "/link";
  // The link itself must be replaced by a regular file, while the file it points to keeps its
  // text.
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  ASSERT_TRUE(machine_config().write_file_atomically(path, "new", 0600));
  EXPECT_EQ(read_file(victim), "untouched");
  EXPECT_EQ(read_file(path), "new");
  EXPECT_TRUE(isregularfile(path));
}

TEST(configFiles, writefileatomicallyFailsOnADirectoryAndKeepsIt) {
  shell_environment env;
  std::string folder = env.dir.sub("d/target");
  EXPECT_FALSE(machine_config().write_file_atomically(folder, "x", 0600));
  EXPECT_TRUE(machine_config().isdirectory(folder));
  // The failed write must not leave a temporary beside the folder either.
  EXPECT_EQ(machine_config().directory_names(env.dir.path() + "/d"), (std::vector<std::string>{"target"}));
}

}  // namespace
