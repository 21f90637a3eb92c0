// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/filekeystore.h"

#include <gtest/gtest.h>

#include "shelltesting.h"

namespace {

// Checks the key store against real folders: a key is a directory below the classes root, with one
// level for each component between backslashes, and its default value is the file "@" inside that
// directory. The tests change keys through store and then look at the disk directly, so a wrong
// answer from the store cannot hide a wrong layout. env has to be declared before store, because
// its constructor sets the variables from which the store's root directory is worked out.
struct fileKeyStore : ::testing::Test {
  shell_environment env;
  file_keystore store{machine_config(), file_keystore::classes_root_directory(machine_config())};
  std::string dir_of(const std::string& relative) { return env.registry_root() + "/" + relative; }
};

TEST_F(fileKeyStore, liesWithinTheConfigurationFolder) {
  EXPECT_EQ(file_keystore::classes_root_directory(machine_config()),
            env.config + "/norvessa/registry/HKEY_CLASSES_ROOT");
}

TEST_F(fileKeyStore, createkeyMakesEveryMissingKeyOnItsPathPrivately) {
  auto key = store.create_key("*\\shell\\Copy with norvessa trelloquin...\\command");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->path, "*\\shell\\Copy with norvessa trelloquin...\\command");
  EXPECT_TRUE(machine_config().isdirectory(dir_of("*/shell/Copy with norvessa trelloquin.../command")));
  // The configuration folder does not exist when a test starts, so the first key also has to make
  // the folders above the root, with the same 0700 mode.
  for (const auto& folder : {env.config + "/norvessa", env.config + "/norvessa/registry", env.registry_root(),
                             dir_of("*"), dir_of("*/shell/Copy with norvessa trelloquin.../command")})
    EXPECT_EQ(file_mode(folder), 0700u) << folder;
  EXPECT_FALSE(exists(dir_of("*/@"))) << "creating a key sets no value";
}

TEST_F(fileKeyStore, createkeyOpensAnExistingKeyAndKeepsItsValue) {
  auto first = store.create_key("Folder\\shell");
  ASSERT_TRUE(first);
  ASSERT_TRUE(store.set_default_value(*first, "kept"));
  auto again = store.create_key("Folder\\shell");
  ASSERT_TRUE(again);
  EXPECT_EQ(read_file(dir_of("Folder/shell/@")), "kept");
}

TEST_F(fileKeyStore, setdefaultvalueWritesTheExactBytes) {
  auto key = store.create_key("k");
  ASSERT_TRUE(key);
  // The explicit length 4 keeps the bytes after the NUL, which a plain literal would lose. The
  // empty value comes after a longer one in the same file, so leftover bytes would show.
  for (std::string value : {std::string("\"/opt/a b/norvessa\" \"%1\""), std::string(), std::string("a\0b\n", 4),
                            std::string(20000, 'x')}) {
    ASSERT_TRUE(store.set_default_value(*key, value));
    EXPECT_EQ(read_file(dir_of("k/@")), value);
  }
}

TEST_F(fileKeyStore, setdefaultvalueReplacesALinkInsteadOfFollowingIt) {
  auto key = store.create_key("k");
  ASSERT_TRUE(key);
  std::string victim = env.dir.file("victim", "untouched");
  // The link sits exactly where the value file belongs. Opening that path for writing in the usual
  // way would follow it and overwrite victim.
  ASSERT_EQ(symlink(victim.c_str(), dir_of("k/@").c_str()), 0);
  ASSERT_TRUE(store.set_default_value(*key, "value"));
  EXPECT_EQ(read_file(victim), "untouched");
  EXPECT_EQ(read_file(dir_of("k/@")), "value");
}

TEST_F(fileKeyStore, closekeyReleasesTheHandle) {
  auto key = store.create_key("k");
  ASSERT_TRUE(key);
  store.close_key(*key);
  // The key's directory still exists at this point, so the refusal can only come from the closed
  // handle.
  EXPECT_FALSE(store.set_default_value(*key, "late"));
  EXPECT_FALSE(exists(dir_of("k/@")));
}

TEST_F(fileKeyStore, refusedComponentsCreateNothing) {
  // Refused are empty components (a leading, trailing or doubled backslash), "." and "..", a slash
  // inside a component, and "@", which is the name of the value file. Taken as a directory path,
  // "a\\..\\b" would end up at b.
  for (std::string path :
       {"", "\\", "a\\", "\\a", "a\\\\b", ".", "a\\.", "..", "a\\..\\b", "a/b", "a\\b/c", "/", "@", "a\\@"}) {
    EXPECT_FALSE(store.create_key(path)) << path;
    EXPECT_FALSE(store.delete_key(path)) << path;
  }
  // Some of these paths begin with a good component, such as "a\\b/c", so the whole path has to be
  // checked before the first directory is made.
  EXPECT_FALSE(exists(env.config)) << "nothing was made for a refused path";
}

TEST_F(fileKeyStore, componentsMayHoldBlanksDotsAndStars) {
  auto parts = split_key_path("*\\shell\\Copy with norvessa trelloquin...\\...\\.x");
  ASSERT_TRUE(parts);
  EXPECT_EQ(*parts, (std::vector<std::string>{"*", "shell", "Copy with norvessa trelloquin...", "...", ".x"}));
}

TEST_F(fileKeyStore, deletekeyRemovesTheValueAndTheDirectory) {
  auto key = store.create_key("a\\b");
  ASSERT_TRUE(key);
  ASSERT_TRUE(store.set_default_value(*key, "v"));
  EXPECT_TRUE(store.delete_key("a\\b"));
  EXPECT_FALSE(exists(dir_of("a/b")));
  EXPECT_TRUE(machine_config().isdirectory(dir_of("a")));
  EXPECT_TRUE(store.delete_key("a")) << "a key without a value is deleted too";
  EXPECT_FALSE(exists(dir_of("a")));
}

TEST_F(fileKeyStore, deletekeyLeavesAKeyWithSubkeysAsItIs) {
  auto key = store.create_key("a\\b");
  ASSERT_TRUE(key);
  auto parent = store.create_key("a");
  ASSERT_TRUE(parent);
  ASSERT_TRUE(store.set_default_value(*parent, "parent value"));
  // The key has both a value and a subkey. Removing "@" first and then failing on the directory
  // that is not empty would lose the value, which the next check would notice.
  EXPECT_FALSE(store.delete_key("a"));
  EXPECT_EQ(read_file(dir_of("a/@")), "parent value");
  EXPECT_TRUE(machine_config().isdirectory(dir_of("a/b")));
}

TEST_F(fileKeyStore, deletekeyOfAnAbsentKeyDoesNothing) {
  EXPECT_FALSE(store.delete_key("nothing\\here"));
  EXPECT_FALSE(exists(env.config));
}

}  // namespace
