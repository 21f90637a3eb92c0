// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/contextmenukeys.h"

#include <gtest/gtest.h>

#include "shelltesting.h"

namespace {

// The keys of the context menu are written and deleted through a keystore whose keys are folders
// and whose default values are files named "@". A recording_keystore in front of it notes the
// calls in order and passes them on, so a test can check both the sequence and what is on disk.
// Writing makes three command keys; deletion tries eight, children before parents, and must spare
// what others have put there.
const std::string verb = "Copy with norvessa trelloquin...";

// The order of the members matters: they are built as declared, files takes its root directory
// from the machine's configuration, and store refers to files.
struct contextMenuKeys : ::testing::Test {
  shell_environment env;
  file_keystore files{machine_config(), file_keystore::classes_root_directory(machine_config())};
  recording_keystore store{files};

  void make_key(const std::string& path, const std::string& value = "") {
    // A failed ASSERT returns from make_key only, not from the test that called it; here it keeps
    // an empty key from being dereferenced.
    auto key = files.create_key(path);
    ASSERT_TRUE(key) << path;
    if (!value.empty()) {
      ASSERT_TRUE(files.set_default_value(*key, value));
    }
  }
  bool key_exists(const std::string& path) { return machine_config().isdirectory(*files.key_directory(path)); }
};

TEST(buildCommandLine, isTheQuotedPathAndTheQuotedPlaceholder) {
  struct row {
    std::string path, line;
  };
  // The path goes between the quotes unchanged: spaces stay, an empty path gives an empty pair,
  // and a quote inside is not escaped.
  for (const auto& r : std::vector<row>{
           {"/usr/bin/norvessa", "\"/usr/bin/norvessa\" \"%1\""},
           {"", "\"\" \"%1\""},
           {" /a b/ ", "\" /a b/ \" \"%1\""},
           {"a\"b", "\"a\"b\" \"%1\""},
       })
    EXPECT_EQ(build_command_line(r.path), r.line);
  // The seven characters are the two quotes around the path, the space and the four of the quoted
  // %1.
  EXPECT_EQ(build_command_line(std::string(20000, 'p')).size(), 20000u + 7u) << "no length limit";
}

TEST_F(contextMenuKeys, writingCreatesSetsAndClosesEachCommandKeyInOrder) {
  const std::string line = "\"/opt/n/norvessa\" \"%1\"";
  // The result is the number of keys written.
  EXPECT_EQ(write_context_menu_keys(store, line), 3);
  std::vector<std::string> expected;
  for (const auto& key : {"*\\shell\\" + verb + "\\command", "Applications\\norvessa.exe\\shell\\" + verb + "\\command",
                          "Folder\\shell\\" + verb + "\\command"}) {
    expected.push_back("create " + key);
    expected.push_back("set " + key + " = " + line);
    expected.push_back("close " + key);
  }
  EXPECT_EQ(store.calls, expected);
  EXPECT_EQ(read_file(env.registry_root() + "/*/shell/" + verb + "/command/@"), line);
  EXPECT_EQ(read_file(env.registry_root() + "/Applications/norvessa.exe/shell/" + verb + "/command/@"), line);
  EXPECT_EQ(read_file(env.registry_root() + "/Folder/shell/" + verb + "/command/@"), line);
  // It came into being only as the parent of its command key.
  EXPECT_FALSE(exists(env.registry_root() + "/*/shell/" + verb + "/@")) << "the verb key has no value of its own";
}

TEST_F(contextMenuKeys, aKeyThatCannotBeCreatedIsSkipped) {
  // A file where the "Applications" key would be stops that key only.
  make_key("x");
  ASSERT_TRUE(machine_config().write_file_atomically(env.registry_root() + "/Applications", "", 0600));
  EXPECT_EQ(write_context_menu_keys(store, "line"), 2);
  EXPECT_EQ(read_file(env.registry_root() + "/Folder/shell/" + verb + "/command/@"), "line");
}

TEST_F(contextMenuKeys, deletionTriesTheEightKeysChildrenFirstInOrder) {
  // Written through files, not store, so that the calls recorded are those of the deletion alone.
  write_context_menu_keys(files, "line");
  delete_context_menu_keys(store);
  std::vector<std::string> expected;
  // The two names without the verb are made std::string by hand, since the elements of a braced
  // list must be of one type.
  for (const auto& key :
       {"Folder\\shell\\" + verb + "\\command", "Folder\\shell\\" + verb,
        "Applications\\norvessa.exe\\shell\\" + verb + "\\command", "Applications\\norvessa.exe\\shell\\" + verb,
        std::string("Applications\\norvessa.exe\\shell"), std::string("Applications\\norvessa.exe"),
        "*\\shell\\" + verb + "\\command", "*\\shell\\" + verb})
    expected.push_back("delete " + key);
  EXPECT_EQ(store.calls, expected);
  for (const auto& gone : deletion_keys()) EXPECT_FALSE(key_exists(gone)) << gone;
  for (const auto& shared : {"*\\shell", "Folder\\shell", "*", "Folder", "Applications"})
    EXPECT_TRUE(key_exists(shared)) << "the shared key " << shared << " stays";
}

TEST_F(contextMenuKeys, deletionLeavesAKeyWithForeignSubkeysAndItsParents) {
  write_context_menu_keys(files, "line");
  make_key("Applications\\norvessa.exe\\shell\\open\\command", "\"other\" \"%1\"");
  // The verb's own key gets a foreign child as well. Its command key goes, but the verb key then
  // still has a subkey and stays, as does the program's shell key because of "open".
  make_key("*\\shell\\" + verb + "\\other");
  delete_context_menu_keys(store);
  EXPECT_FALSE(key_exists("Applications\\norvessa.exe\\shell\\" + verb));
  EXPECT_TRUE(key_exists("Applications\\norvessa.exe\\shell\\open\\command"));
  EXPECT_TRUE(key_exists("Applications\\norvessa.exe\\shell"));
  EXPECT_TRUE(key_exists("Applications\\norvessa.exe"));
  EXPECT_FALSE(key_exists("*\\shell\\" + verb + "\\command"));
  EXPECT_TRUE(key_exists("*\\shell\\" + verb + "\\other"));
  EXPECT_TRUE(key_exists("*\\shell\\" + verb));
  EXPECT_FALSE(key_exists("Folder\\shell\\" + verb));
}

TEST_F(contextMenuKeys, deletionOnAnEmptyStoreDoesNothing) {
  delete_context_menu_keys(store);
  // A key that is missing does not end the deletion: the other keys are still tried.
  EXPECT_EQ(store.calls.size(), 8u);
  EXPECT_FALSE(exists(env.config)) << "deletion makes no folder";
}

}  // namespace
