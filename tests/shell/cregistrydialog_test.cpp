// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/cregistrydialog.h"

#include <gtest/gtest.h>

#include "resourceids.h"
#include "shell/contextmenukeys.h"
#include "shell/desktopbridge.h"
#include "shell/markerfile.h"
#include "shelltesting.h"
#include "support/scriptedtoolkit.h"
#include "texts.h"

namespace {

// Plays scripts inside the registry dialog and checks what it leaves behind. A when_opened call
// registers a script for one opening of a dialog, and do_modal then runs it, so scripts are
// registered first and used in order. The fixture points the configuration and data folders into a
// temporary directory, and the tests read real files back from there: the command keys, the marker
// file and the desktop entries. Errors are checked through the message boxes that the toolkit
// collects.
const std::string verb = "Copy with norvessa trelloquin...";

// The order of the members matters: env redirects the folders before the dialog is built and,
// being destroyed last, restores them after it has gone. The dialog sees changes made to picked
// after its construction, which the picker test relies on.
struct registryDialog : ::testing::Test {
  shell_environment env;
  scripted_toolkit kit;
  platform::use_toolkit use{kit};
  pick_results picked;
  CDialog picker{res::directory_dialog};
  cregistrydialog dialog{picker, picked, "/opt/nv/bin", machine_platform()};

  // A key's default value lies in a file named @ in the key's folder, so base "Folder" reads
  // Folder/shell/, the verb, then /command/@ below the registry root.
  std::optional<std::string> command_value(const std::string& base) {
    return read_file(env.registry_root() + "/" + base + "/shell/" + verb + "/command/@");
  }
  // The environment creates neither folder itself, so the mere existence of one proves that
  // something was written.
  void expect_nothing_written() {
    EXPECT_FALSE(exists(env.config)) << "no marker file, no key";
    EXPECT_FALSE(exists(env.data)) << "no file-manager entry";
    EXPECT_FALSE(marker_file_exists(machine_config())) << "the next start shows the dialog again";
  }
};

TEST_F(registryDialog, theFirstShowOffersTheDefaultPathOnce) {
  std::vector<std::string> shown;
  // All three scripts are registered before the first show. They capture run by value, because the
  // loop variable is gone when they play.
  for (int run = 0; run < 3; ++run)
    kit.when_opened(res::registry_dialog, [&, run](scripted_dialog& d) {
      shown.push_back(d.gettext(res::programpath_edit));
      if (run == 0) d.type(res::programpath_edit, "/typed/norvessa");
      if (run == 0) d.press(res::id_ok);
      if (run == 1) d.type(res::programpath_edit, "dropped by Escape");
      if (run == 1) d.escape();
    });
  for (int run = 0; run < 3; ++run) dialog.do_modal();
  // OK in the first run stores the typed path, so the second run offers it. Escape in the second
  // run drops its text, so the third run offers the same path again.
  EXPECT_EQ(shown, (std::vector<std::string>{"/opt/nv/bin/norvessa", "/typed/norvessa", "/typed/norvessa"}));
  EXPECT_EQ(dialog.programpath, "/typed/norvessa");
}

TEST_F(registryDialog, aProgramInTheFileSystemRootGetsADoubleSlash) {
  std::string shown;
  // The default path is the directory, a slash and the name, so "/" gives "//norvessa".
  cregistrydialog slash_root{picker, picked, "/", machine_platform()};
  kit.when_opened(res::registry_dialog, [&](scripted_dialog& d) { shown = d.gettext(res::programpath_edit); });
  slash_root.do_modal();
  EXPECT_EQ(shown, "//norvessa");
}

TEST_F(registryDialog, thePickersDirectoryFollowedByTheNameReplacesTheEdit) {
  struct row {
    const char* what;
    std::string pickedpath, pickedlabel;
    bool select;  // Select, or Cancel
    std::string edit;
  };
  // A picked path already ends in a slash and the name is appended directly: "/media/usb/" gives
  // "/media/usb/norvessa". An empty path leaves the edit alone, even when Select was pressed, as
  // for my computer.
  for (const auto& r : std::vector<row>{
           {"the root drive", "/", "drive (root)", true, "/norvessa"},
           {"a drive", "/media/usb/", "drive (usb)", true, "/media/usb/norvessa"},
           {"a directory", "/home/u/my bin/", "my bin", true, "/home/u/my bin/norvessa"},
           {"cancel", "", "", false, "typed"},
           {"my computer", "", "my computer", true, "typed"},
       }) {
    // If the dialog read the results before the picker had run, the edit would show
    // "/stale/norvessa".
    picked.pickedpath = "/stale/";
    picked.pickedlabel = "stale";
    kit.when_opened(res::directory_dialog, [&](scripted_dialog& d) {
      picked.pickedpath = r.pickedpath;
      picked.pickedlabel = r.pickedlabel;
      if (r.select) d.press(res::id_ok);
    });
    std::string edit;
    kit.when_opened(res::registry_dialog, [&](scripted_dialog& d) {
      d.type(res::programpath_edit, "typed");
      // The press returns after the picker has closed, so the next line reads the finished edit.
      d.press(res::programpath_button);
      edit = d.gettext(res::programpath_edit);
      d.escape();
    });
    dialog.do_modal();
    EXPECT_EQ(edit, r.edit) << r.what;
  }
  // Five rows open two dialogs each, the registry dialog and the picker.
  EXPECT_EQ(kit.opened_dialogs.size(), 10u);
}

TEST_F(registryDialog, okWritesTheCommandKeysInOrderTheMarkerAndTheBridge) {
  // The recording store passes its calls on to a real file store, so both the order of the calls
  // and the resulting files can be checked.
  file_keystore files(machine_config(), file_keystore::classes_root_directory(machine_config()));
  recording_keystore store(files);
  cregistrydialog recorded{picker, picked, "/opt/nv/bin", machine_platform(), &store};
  const std::string path = "/opt/a b/norvessa";
  // The quotes keep a path with a blank together as one word; %1 is quoted for the same reason.
  const std::string line = "\"" + path + "\" \"%1\"";
  kit.when_opened(res::registry_dialog, [&](scripted_dialog& d) {
    d.type(res::programpath_edit, path);
    d.press(res::id_ok);
  });
  EXPECT_EQ(recorded.do_modal(), res::id_ok);
  std::vector<std::string> expected;
  // A key is created, set and closed before the next one is created.
  for (const auto& key : command_keys()) {
    expected.push_back("create " + key);
    expected.push_back("set " + key + " = " + line);
    expected.push_back("close " + key);
  }
  EXPECT_EQ(store.calls, expected);
  EXPECT_EQ(command_value("*"), line);
  EXPECT_EQ(command_value("Applications/norvessa.exe"), line);
  EXPECT_EQ(command_value("Folder"), line);
  EXPECT_EQ(read_file(env.marker()), "") << "the marker file remains, empty";
  for (const auto& file : desktop_bridge_files(path, {env.data, env.config}))
    EXPECT_EQ(read_file(file.path), file.content);
  EXPECT_TRUE(kit.message_boxes.empty());
  EXPECT_EQ(recorded.programpath, path);
}

TEST_F(registryDialog, enterWritesAsOkDoes) {
  kit.when_opened(res::registry_dialog, [&](scripted_dialog& d) {
    d.type(res::programpath_edit, "/x/norvessa");
    d.enter();
  });
  EXPECT_EQ(dialog.do_modal(), res::id_ok);
  EXPECT_EQ(command_value("Folder"), "\"/x/norvessa\" \"%1\"");
  EXPECT_TRUE(marker_file_exists(machine_config()));
}

TEST_F(registryDialog, theCommandLineHasNoLengthLimit) {
  // The path has 1 + 30000 + 9 = 30010 characters and the stored value 30017, with the quotes, the
  // blank and %1 added. No such program exists, so the text has to be accepted without a look at
  // the disk.
  std::string path = "/" + std::string(30000, 'p') + "/norvessa";
  kit.when_opened(res::registry_dialog, [&](scripted_dialog& d) {
    d.type(res::programpath_edit, path);
    d.press(res::id_ok);
  });
  dialog.do_modal();
  EXPECT_EQ(command_value("*"), "\"" + path + "\" \"%1\"");
}

TEST_F(registryDialog, escapeAndTheCloseButtonWriteNothing) {
  for (bool close : {false, true}) {
    kit.when_opened(res::registry_dialog, [&](scripted_dialog& d) {
      d.type(res::programpath_edit, "/typed/norvessa");
      if (close)
        d.close_button();
      else
        d.escape();
    });
    EXPECT_EQ(dialog.do_modal(), res::id_cancel);
    expect_nothing_written();
    EXPECT_EQ(dialog.programpath, "/opt/nv/bin/norvessa") << "the typed text is dropped";
  }
  EXPECT_TRUE(kit.message_boxes.empty());
}

TEST_F(registryDialog, aPathTheEntriesCannotHoldIsRefusedBeforeAnythingIsWritten) {
  // Refused are an empty path, a leading dash, control characters including DEL, and bytes that
  // are not valid UTF-8: a lone e9, and c0 af, an overlong slash. The DEL literal is split because
  // the hex escape would otherwise take in the b. The last path needs its length of 4, or the
  // string would end at the NUL as "/a".
  for (std::string path :
       {std::string(), std::string("-norvessa"), std::string("/a\nb/norvessa"), std::string("/a\tb/norvessa"),
        std::string("/a\rb"),
        std::string("/a\x7f"
                    "b"),
        std::string("/caf\xe9/norvessa"), std::string("/\xc0\xaf/norvessa"), std::string("/a\0b", 4)}) {
    // The toolkit lives through the whole loop, so without this the count of one box below would
    // fail from the second path on.
    kit.message_boxes.clear();
    bool still_open = false;
    kit.when_opened(res::registry_dialog, [&](scripted_dialog& d) {
      d.type(res::programpath_edit, path);
      d.press(res::id_ok);
      // Taken before Escape, which ends the dialog in any case.
      still_open = !d.ended();
      d.escape();
    });
    dialog.do_modal();
    EXPECT_TRUE(still_open) << "the dialog stays open for a correction";
    ASSERT_EQ(kit.message_boxes.size(), 1u);
    EXPECT_EQ(kit.message_boxes[0].text, res::programpath_refused);
    EXPECT_EQ(kit.message_boxes[0].icon, platform::message_icon::warning);
    expect_nothing_written();
  }
}

TEST_F(registryDialog, aMarkerFileThatCannotBeCreatedIsNamedAndTheKeysAreStillWritten) {
  // A directory in the marker's place makes creating the file fail, whatever the user's
  // permissions, while the registry folder beside it stays writable.
  env.dir.sub("config/norvessa/registrypath.txt");
  kit.when_opened(res::registry_dialog, [&](scripted_dialog& d) {
    d.type(res::programpath_edit, "/x/norvessa");
    d.press(res::id_ok);
  });
  EXPECT_EQ(dialog.do_modal(), res::id_ok);
  ASSERT_EQ(kit.message_boxes.size(), 1u);
  EXPECT_EQ(kit.message_boxes[0].text, "The file " + env.marker() + " could not be written.");
  EXPECT_EQ(kit.message_boxes[0].icon, platform::message_icon::error);
  EXPECT_EQ(command_value("*"), "\"/x/norvessa\" \"%1\"");
  EXPECT_EQ(command_value("Folder"), "\"/x/norvessa\" \"%1\"");
  EXPECT_TRUE(exists(env.data + "/applications/norvessa-copy-with.desktop"));
}

TEST_F(registryDialog, entriesThatCannotBeWrittenAreNamedInOneBox) {
  // With a regular file as their parent, the entries below the data folder cannot be created, even
  // by root.
  env.dir.file("data", "a file where the data folder should be");
  kit.when_opened(res::registry_dialog, [&](scripted_dialog& d) {
    d.type(res::programpath_edit, "/x/norvessa");
    d.press(res::id_ok);
  });
  EXPECT_EQ(dialog.do_modal(), res::id_ok);
  ASSERT_EQ(kit.message_boxes.size(), 1u);
  // Builds one line for each path below the data folder, joined by line breaks with none at the
  // end.
  std::string expected;
  // The entries in the configuration folder (Caja's, Thunar's) are written all the same.
  for (const auto& path : desktop_bridge_paths({env.data, env.config}))
    if (path.starts_with(env.data + "/"))
      expected += (expected.empty() ? "" : "\n") + std::string("The file ") + path + " could not be written.";
  EXPECT_EQ(kit.message_boxes[0].text, expected);
  EXPECT_TRUE(marker_file_exists(machine_config()));
  EXPECT_EQ(command_value("*"), "\"/x/norvessa\" \"%1\"");
}

}  // namespace
