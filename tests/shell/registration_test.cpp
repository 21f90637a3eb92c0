// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/registration.h"

#include <gtest/gtest.h>

#include "shell/contextmenukeys.h"
#include "shell/desktopbridge.h"
#include "shelltesting.h"
#include "support/scriptedtoolkit.h"

namespace {

// Checks what delete_registry_keys removes, what it leaves alone and that it shows nothing to the
// user. One test registers keys, marker and desktop files first, the other starts from empty
// folders. Both then look at the disk and at the message boxes and dialogs recorded in kit. use
// refers to kit and is declared after it, so it is destroyed first.
struct registration : ::testing::Test {
  shell_environment env;
  scripted_toolkit kit;
  platform::use_toolkit use{kit};
};

TEST_F(registration, deletingRemovesTheKeysAndExactlyTheBridgesFiles) {
  file_keystore store(machine_config(), file_keystore::classes_root_directory(machine_config()));
  write_context_menu_keys(store, "\"/x/norvessa\" \"%1\"");
  ASSERT_TRUE(write_marker_file(machine_config(), ""));
  ASSERT_TRUE(write_desktop_bridge(machine_platform(), "/x/norvessa").empty());
  // Neighbours in the same folders, the installed launcher among them.
  std::vector<std::string> neighbours = {
      env.dir.file("data/applications/norvessa.desktop", "[Desktop Entry]\n"),
      env.dir.file("data/kio/servicemenus/other.desktop"),
      env.dir.file("data/nautilus/scripts/Other script"),
      env.dir.file("data/nemo/actions/other.nemo_action"),
  };
  // Gets only the platform, not store, so it has to find the keys through the configuration folder
  // that both share.
  delete_registry_keys(machine_platform());
  for (const auto& path : desktop_bridge_paths({env.data, env.config})) EXPECT_FALSE(exists(path)) << path;
  for (const auto& path : neighbours) EXPECT_TRUE(exists(path)) << path;
  for (const auto& key : deletion_keys()) EXPECT_FALSE(exists(*store.key_directory(key))) << key;
  // The parent keys stay, although the keys below them that deletion_keys() lists are gone.
  EXPECT_TRUE(machine_config().isdirectory(*store.key_directory("*\\shell")));
  EXPECT_TRUE(machine_config().isdirectory(*store.key_directory("Folder\\shell")));
  EXPECT_TRUE(marker_file_exists(machine_config())) << "the registration dialog does not come back";
  EXPECT_TRUE(kit.message_boxes.empty());
  EXPECT_TRUE(kit.opened_dialogs.empty());
}

TEST_F(registration, deletingWithNothingRegisteredDoesNothingAndShowsNothing) {
  delete_registry_keys(machine_platform());
  // Neither folder existed before the call, so this shows that looking for things to delete does
  // not create them.
  EXPECT_FALSE(exists(env.config));
  EXPECT_FALSE(exists(env.data));
  EXPECT_TRUE(kit.message_boxes.empty());
  EXPECT_TRUE(kit.opened_dialogs.empty());
}

}  // namespace
