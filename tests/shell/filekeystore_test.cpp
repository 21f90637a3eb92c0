// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/filekeystore.h"

#include <gtest/gtest.h>

#include "shelltesting.h"

namespace {

struct fileKeyStore : ::testing::Test {
  shellenvironment env;
  filekeystore store{machineconfig(), filekeystore::classesrootdirectory(machineconfig())};
  std::string dirof(const std::string& relative) { return env.registryroot() + "/" + relative; }
};

TEST_F(fileKeyStore, liesWithinTheConfigurationFolder) {
  EXPECT_EQ(filekeystore::classesrootdirectory(machineconfig()), env.config + "/norvessa/registry/HKEY_CLASSES_ROOT");
}

TEST_F(fileKeyStore, createkeyMakesEveryMissingKeyOnItsPathPrivately) {
  auto key = store.createkey("*\\shell\\Copy with norvessa trelloquin...\\command");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->path, "*\\shell\\Copy with norvessa trelloquin...\\command");
  EXPECT_TRUE(machineconfig().isdirectory(dirof("*/shell/Copy with norvessa trelloquin.../command")));
  for (const auto& folder : {env.config + "/norvessa", env.config + "/norvessa/registry", env.registryroot(),
                             dirof("*"), dirof("*/shell/Copy with norvessa trelloquin.../command")})
    EXPECT_EQ(filemode(folder), 0700u) << folder;
  EXPECT_FALSE(exists(dirof("*/@"))) << "creating a key sets no value";
}

TEST_F(fileKeyStore, createkeyOpensAnExistingKeyAndKeepsItsValue) {
  auto first = store.createkey("Folder\\shell");
  ASSERT_TRUE(first);
  ASSERT_TRUE(store.setdefaultvalue(*first, "kept"));
  auto again = store.createkey("Folder\\shell");
  ASSERT_TRUE(again);
  EXPECT_EQ(readfile(dirof("Folder/shell/@")), "kept");
}

TEST_F(fileKeyStore, setdefaultvalueWritesTheExactBytes) {
  auto key = store.createkey("k");
  ASSERT_TRUE(key);
  for (std::string value : {std::string("\"/opt/a b/norvessa\" \"%1\""), std::string(), std::string("a\0b\n", 4),
                            std::string(20000, 'x')}) {
    ASSERT_TRUE(store.setdefaultvalue(*key, value));
    EXPECT_EQ(readfile(dirof("k/@")), value);
  }
}

TEST_F(fileKeyStore, setdefaultvalueReplacesALinkInsteadOfFollowingIt) {
  auto key = store.createkey("k");
  ASSERT_TRUE(key);
  std::string victim = env.dir.file("victim", "untouched");
  ASSERT_EQ(symlink(victim.c_str(), dirof("k/@").c_str()), 0);
  ASSERT_TRUE(store.setdefaultvalue(*key, "value"));
  EXPECT_EQ(readfile(victim), "untouched");
  EXPECT_EQ(readfile(dirof("k/@")), "value");
}

TEST_F(fileKeyStore, closekeyReleasesTheHandle) {
  auto key = store.createkey("k");
  ASSERT_TRUE(key);
  store.closekey(*key);
  EXPECT_FALSE(store.setdefaultvalue(*key, "late"));
  EXPECT_FALSE(exists(dirof("k/@")));
}

TEST_F(fileKeyStore, refusedComponentsCreateNothing) {
  for (std::string path :
       {"", "\\", "a\\", "\\a", "a\\\\b", ".", "a\\.", "..", "a\\..\\b", "a/b", "a\\b/c", "/", "@", "a\\@"}) {
    EXPECT_FALSE(store.createkey(path)) << path;
    EXPECT_FALSE(store.deletekey(path)) << path;
  }
  EXPECT_FALSE(exists(env.config)) << "nothing was made for a refused path";
}

TEST_F(fileKeyStore, componentsMayHoldBlanksDotsAndStars) {
  auto parts = splitkeypath("*\\shell\\Copy with norvessa trelloquin...\\...\\.x");
  ASSERT_TRUE(parts);
  EXPECT_EQ(*parts, (std::vector<std::string>{"*", "shell", "Copy with norvessa trelloquin...", "...", ".x"}));
}

TEST_F(fileKeyStore, deletekeyRemovesTheValueAndTheDirectory) {
  auto key = store.createkey("a\\b");
  ASSERT_TRUE(key);
  ASSERT_TRUE(store.setdefaultvalue(*key, "v"));
  EXPECT_TRUE(store.deletekey("a\\b"));
  EXPECT_FALSE(exists(dirof("a/b")));
  EXPECT_TRUE(machineconfig().isdirectory(dirof("a")));
  EXPECT_TRUE(store.deletekey("a")) << "a key without a value is deleted too";
  EXPECT_FALSE(exists(dirof("a")));
}

TEST_F(fileKeyStore, deletekeyLeavesAKeyWithSubkeysAsItIs) {
  auto key = store.createkey("a\\b");
  ASSERT_TRUE(key);
  auto parent = store.createkey("a");
  ASSERT_TRUE(parent);
  ASSERT_TRUE(store.setdefaultvalue(*parent, "parent value"));
  EXPECT_FALSE(store.deletekey("a"));
  EXPECT_EQ(readfile(dirof("a/@")), "parent value");
  EXPECT_TRUE(machineconfig().isdirectory(dirof("a/b")));
}

TEST_F(fileKeyStore, deletekeyOfAnAbsentKeyDoesNothing) {
  EXPECT_FALSE(store.deletekey("nothing\\here"));
  EXPECT_FALSE(exists(env.config));
}

}  // namespace
