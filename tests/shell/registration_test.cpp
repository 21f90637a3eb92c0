// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/registration.h"

#include <gtest/gtest.h>

#include "shell/contextmenukeys.h"
#include "shell/desktopbridge.h"
#include "shelltesting.h"
#include "support/scriptedtoolkit.h"

namespace {

struct registration : ::testing::Test {
  shellenvironment env;
  scriptedtoolkit kit;
  platform::usetoolkit use{kit};
};

TEST_F(registration, deletingRemovesTheKeysAndExactlyTheBridgesFiles) {
  filekeystore store(machineconfig(), filekeystore::classesrootdirectory(machineconfig()));
  writecontextmenukeys(store, "\"/x/norvessa\" \"%1\"");
  ASSERT_TRUE(writemarkerfile(machineconfig(), ""));
  ASSERT_TRUE(writedesktopbridge(machineplatform(), "/x/norvessa").empty());
  // Neighbours in the same folders, the installed launcher among them.
  std::vector<std::string> neighbours = {
      env.dir.file("data/applications/norvessa.desktop", "[Desktop Entry]\n"),
      env.dir.file("data/kio/servicemenus/other.desktop"),
      env.dir.file("data/nautilus/scripts/Other script"),
      env.dir.file("data/nemo/actions/other.nemo_action"),
  };
  deleteregistrykeys(machineplatform());
  for (const auto& path : desktopbridgepaths({env.data, env.config})) EXPECT_FALSE(exists(path)) << path;
  for (const auto& path : neighbours) EXPECT_TRUE(exists(path)) << path;
  for (const auto& key : deletionkeys()) EXPECT_FALSE(exists(*store.keydirectory(key))) << key;
  EXPECT_TRUE(machineconfig().isdirectory(*store.keydirectory("*\\shell")));
  EXPECT_TRUE(machineconfig().isdirectory(*store.keydirectory("Folder\\shell")));
  EXPECT_TRUE(markerfileexists(machineconfig())) << "the registration dialog does not come back";
  EXPECT_TRUE(kit.messageboxes.empty());
  EXPECT_TRUE(kit.opened_dialogs.empty());
}

TEST_F(registration, deletingWithNothingRegisteredDoesNothingAndShowsNothing) {
  deleteregistrykeys(machineplatform());
  EXPECT_FALSE(exists(env.config));
  EXPECT_FALSE(exists(env.data));
  EXPECT_TRUE(kit.messageboxes.empty());
  EXPECT_TRUE(kit.opened_dialogs.empty());
}

}  // namespace
