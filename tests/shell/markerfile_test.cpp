// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/markerfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/files/configfiles.h"
#include "shelltesting.h"

namespace {

TEST(markerFile, liesInTheConfigurationFolder) {
  shellenvironment env;
  EXPECT_EQ(markerfilepath(machineconfig()), env.config + "/norvessa/registrypath.txt");
}

TEST(markerFile, existsOnlyAsARegularFileThatOpens) {
  struct row {
    const char* name;
    std::function<void(const shellenvironment&)> make;
    bool exists;
  };
  const std::vector<row> rows = {
      {"absent", [](const shellenvironment&) {}, false},
      {"empty file", [](const shellenvironment& e) { e.dir.file("config/norvessa/registrypath.txt"); }, true},
      {"file with content", [](const shellenvironment& e) { e.dir.file("config/norvessa/registrypath.txt", "x"); },
       true},
      {"directory", [](const shellenvironment& e) { e.dir.sub("config/norvessa/registrypath.txt"); }, false},
      {"fifo",
       [](const shellenvironment& e) {
         e.dir.sub("config/norvessa");
         mkfifo(e.marker().c_str(), 0600);
       },
       false},
      {"link to a file",
       [](const shellenvironment& e) {
         e.dir.sub("config/norvessa");
         symlink(e.dir.file("elsewhere").c_str(), e.marker().c_str());
       },
       true},
      {"dangling link",
       [](const shellenvironment& e) {
         e.dir.sub("config/norvessa");
         symlink((e.dir.path() + "/missing").c_str(), e.marker().c_str());
       },
       false},
  };
  for (const auto& r : rows) {
    shellenvironment env;
    r.make(env);
    EXPECT_EQ(markerfileexists(machineconfig()), r.exists) << r.name;
  }
}

TEST(markerFile, writingMakesItsFolderPrivatelyAndReadsBackExactly) {
  shellenvironment env;
  ASSERT_TRUE(writemarkerfile(machineconfig(), "\"/a b\" \"%1\""));
  EXPECT_EQ(filemode(env.config), 0700u);
  EXPECT_EQ(filemode(env.config + "/norvessa"), 0700u);
  EXPECT_EQ(readmarkerfile(machineconfig()), "\"/a b\" \"%1\"");
  ASSERT_TRUE(writemarkerfile(machineconfig(), ""));
  EXPECT_EQ(readmarkerfile(machineconfig()), "");
  EXPECT_TRUE(markerfileexists(machineconfig()));
}

}  // namespace
