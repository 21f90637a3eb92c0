// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/contextmenukeys.h"

#include <gtest/gtest.h>

#include "shelltesting.h"

namespace {

const std::string verb = "Copy with norvessa trelloquin...";

struct contextMenuKeys : ::testing::Test {
  shellenvironment env;
  filekeystore files{machineconfig(), filekeystore::classesrootdirectory(machineconfig())};
  recordingkeystore store{files};

  void makekey(const std::string& path, const std::string& value = "") {
    auto key = files.createkey(path);
    ASSERT_TRUE(key) << path;
    if (!value.empty()) {
      ASSERT_TRUE(files.setdefaultvalue(*key, value));
    }
  }
  bool keyexists(const std::string& path) { return machineconfig().isdirectory(*files.keydirectory(path)); }
};

TEST(buildCommandLine, isTheQuotedPathAndTheQuotedPlaceholder) {
  struct row {
    std::string path, line;
  };
  for (const auto& r : std::vector<row>{
           {"/usr/bin/norvessa", "\"/usr/bin/norvessa\" \"%1\""},
           {"", "\"\" \"%1\""},
           {" /a b/ ", "\" /a b/ \" \"%1\""},
           {"a\"b", "\"a\"b\" \"%1\""},
       })
    EXPECT_EQ(buildcommandline(r.path), r.line);
  EXPECT_EQ(buildcommandline(std::string(20000, 'p')).size(), 20000u + 7u) << "no length limit";
}

TEST_F(contextMenuKeys, writingCreatesSetsAndClosesEachCommandKeyInOrder) {
  const std::string line = "\"/opt/n/norvessa\" \"%1\"";
  EXPECT_EQ(writecontextmenukeys(store, line), 3);
  std::vector<std::string> expected;
  for (const auto& key : {"*\\shell\\" + verb + "\\command", "Applications\\norvessa.exe\\shell\\" + verb + "\\command",
                          "Folder\\shell\\" + verb + "\\command"}) {
    expected.push_back("create " + key);
    expected.push_back("set " + key + " = " + line);
    expected.push_back("close " + key);
  }
  EXPECT_EQ(store.calls, expected);
  EXPECT_EQ(readfile(env.registryroot() + "/*/shell/" + verb + "/command/@"), line);
  EXPECT_EQ(readfile(env.registryroot() + "/Applications/norvessa.exe/shell/" + verb + "/command/@"), line);
  EXPECT_EQ(readfile(env.registryroot() + "/Folder/shell/" + verb + "/command/@"), line);
  EXPECT_FALSE(exists(env.registryroot() + "/*/shell/" + verb + "/@")) << "the verb key has no value of its own";
}

TEST_F(contextMenuKeys, aKeyThatCannotBeCreatedIsSkipped) {
  // A file where the "Applications" key would be stops that key only.
  makekey("x");
  ASSERT_TRUE(machineconfig().writefileatomically(env.registryroot() + "/Applications", "", 0600));
  EXPECT_EQ(writecontextmenukeys(store, "line"), 2);
  EXPECT_EQ(readfile(env.registryroot() + "/Folder/shell/" + verb + "/command/@"), "line");
}

TEST_F(contextMenuKeys, deletionTriesTheEightKeysChildrenFirstInOrder) {
  writecontextmenukeys(files, "line");
  deletecontextmenukeys(store);
  std::vector<std::string> expected;
  for (const auto& key :
       {"Folder\\shell\\" + verb + "\\command", "Folder\\shell\\" + verb,
        "Applications\\norvessa.exe\\shell\\" + verb + "\\command", "Applications\\norvessa.exe\\shell\\" + verb,
        std::string("Applications\\norvessa.exe\\shell"), std::string("Applications\\norvessa.exe"),
        "*\\shell\\" + verb + "\\command", "*\\shell\\" + verb})
    expected.push_back("delete " + key);
  EXPECT_EQ(store.calls, expected);
  for (const auto& gone : deletionkeys()) EXPECT_FALSE(keyexists(gone)) << gone;
  for (const auto& shared : {"*\\shell", "Folder\\shell", "*", "Folder", "Applications"})
    EXPECT_TRUE(keyexists(shared)) << "the shared key " << shared << " stays";
}

TEST_F(contextMenuKeys, deletionLeavesAKeyWithForeignSubkeysAndItsParents) {
  writecontextmenukeys(files, "line");
  makekey("Applications\\norvessa.exe\\shell\\open\\command", "\"other\" \"%1\"");
  makekey("*\\shell\\" + verb + "\\other");
  deletecontextmenukeys(store);
  EXPECT_FALSE(keyexists("Applications\\norvessa.exe\\shell\\" + verb));
  EXPECT_TRUE(keyexists("Applications\\norvessa.exe\\shell\\open\\command"));
  EXPECT_TRUE(keyexists("Applications\\norvessa.exe\\shell"));
  EXPECT_TRUE(keyexists("Applications\\norvessa.exe"));
  EXPECT_FALSE(keyexists("*\\shell\\" + verb + "\\command"));
  EXPECT_TRUE(keyexists("*\\shell\\" + verb + "\\other"));
  EXPECT_TRUE(keyexists("*\\shell\\" + verb));
  EXPECT_FALSE(keyexists("Folder\\shell\\" + verb));
}

TEST_F(contextMenuKeys, deletionOnAnEmptyStoreDoesNothing) {
  deletecontextmenukeys(store);
  EXPECT_EQ(store.calls.size(), 8u);
  EXPECT_FALSE(exists(env.config)) << "deletion makes no folder";
}

}  // namespace
