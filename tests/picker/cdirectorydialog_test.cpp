// SPDX-License-Identifier: GPL-3.0-or-later
#include "picker/cdirectorydialog.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"
#include "platform/toolkit/toolkit.h"
#include "resourceids.h"
#include "support/scriptedtoolkit.h"
#include "support/tempdir.h"
#include "texts.h"

namespace {

using platform::no_tree_item;
using platform::tree_item;

// Plays scripted user actions against the modal directory dialog and checks its return value and
// what it wrote to the shared results. A script is registered with when_opened before do_modal,
// which opens the window and so runs the script's expansions, selections and button presses. The
// checks after do_modal then look at the results the dialog left behind. Dialog, tree and results
// are wired together by the fixture, with a temporary directory posing as the drive unless a test
// replaces the drive list.
constexpr int tree_id = res::directory_tree;

class directoryDialog : public ::testing::Test {
 protected:
  // Keeps the order of the control, so comparing with a vector checks order and number of children
  // as well as their texts. With no_tree_item as parent it returns the top-level items.
  static std::vector<std::string> texts(const scripted_dialog& d, tree_item parent) {
    std::vector<std::string> all;
    for (tree_item child : d.tree_children(tree_id, parent)) all.push_back(d.tree_text(tree_id, child));
    return all;
  }
  static tree_item root(const scripted_dialog& d) { return d.find_tree_child(tree_id, no_tree_item, res::my_computer); }

  // Declaration order matters from here on: use refers to kit, disk is derived from dir, drives
  // from disk, and the dialog takes the tree and results built before it.
  scripted_toolkit kit;
  platform::use_toolkit use{kit};
  temp_dir dir;
  // The trailing slash is part of the drive's text in the tree, so this string serves both to look
  // up the drive item and as the prefix of expected paths.
  const std::string disk = dir.sub("disk") + "/";
  platform::fixed_drives drives{{disk}};
  cdirtree tree{platform::posix_filesystem(), drives};
  pick_results results;
  cdirectorydialog dialog{tree, results};
};

// The item chosen: "my computer" for no texts, else a drive and the directories below it.
struct select_case {
  // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores, and must be unique within the suite.
  const char* what;
  // The first text must match a drive in the list, since it is looked up; the later ones are
  // inserted by the script.
  std::vector<std::string> chain;
  std::string pickedpath;
  std::string pickedlabel;
  friend void PrintTo(const select_case& c, std::ostream* os) { *os << c.what; }
};

class directoryDialogSelect : public directoryDialog, public ::testing::WithParamInterface<select_case> {};

TEST_P(directoryDialogSelect, selectWritesThePathAndTheTextOfTheSelectedItem) {
  // The tree reads this list when it is filled, so the new drives must be in place before
  // do_modal.
  drives = platform::fixed_drives({"/", "/media/usb/"});
  // Earlier values make the "my computer" case meaningful: its empty path has to be written over
  // "/earlier/", not merely left at a default.
  results = {"/earlier/", "earlier"};
  const select_case& c = GetParam();
  kit.when_opened(res::directory_dialog, [&](scripted_dialog& d) {
    tree_item item = root(d);
    if (!c.chain.empty()) item = d.find_tree_child(tree_id, item, c.chain.front());
    // Leaves only the script when it fails, not the test, and keeps the loop from inserting below
    // an item that does not exist.
    ASSERT_NE(item, no_tree_item);
    // Directory items put in by hand: a path comes from the texts alone, and no test lists the
    // machine's own root.
    for (size_t i = 1; i < c.chain.size(); ++i) item = tree.insert_item(c.chain[i], item);
    d.select_tree_item(tree_id, item);
    d.press(res::select_button);
  });

  EXPECT_EQ(dialog.do_modal(), res::id_ok);
  // A drive's text already ends in a slash, and each directory adds its name and one more:
  // "/media/usb/", "photos", "trip" gives "/media/usb/photos/trip/", while the label is just
  // "trip".
  EXPECT_EQ(results.pickedpath, c.pickedpath);
  EXPECT_EQ(results.pickedlabel, c.pickedlabel);
}

INSTANTIATE_TEST_SUITE_P(
    , directoryDialogSelect,
    ::testing::Values(select_case{"mycomputer", {}, "", "my computer"}, select_case{"rootdrive", {"/"}, "/", "/"},
                      select_case{"mounteddrive", {"/media/usb/"}, "/media/usb/", "/media/usb/"},
                      select_case{"directory", {"/", "home"}, "/home/", "home"},
                      select_case{
                          "nesteddirectory", {"/media/usb/", "photos", "trip"}, "/media/usb/photos/trip/", "trip"},
                      select_case{"onecharactername", {"/", "a"}, "/a/", "a"},
                      select_case{"onecharacternames", {"/", "ab", "c"}, "/ab/c/", "c"}),
    [](const auto& info) { return std::string(info.param.what); });

enum class ending { cancel_button, escape, close_button, select_with_nothing_selected };

struct ending_case {
  const char* what;
  ending how;
  // Pressing select with nothing selected still ends with id_ok, so that code alone does not tell
  // a caller that the results were written.
  int result;
  friend void PrintTo(const ending_case& c, std::ostream* os) { *os << c.what; }
};

class directoryDialogEnding : public directoryDialog, public ::testing::WithParamInterface<ending_case> {};

TEST_P(directoryDialogEnding, endingWithoutAChoiceLeavesBothResultsAsTheyWere) {
  results = {"/earlier/", "earlier"};
  kit.when_opened(res::directory_dialog, [&](scripted_dialog& d) {
    switch (GetParam().how) {
      case ending::cancel_button:
        // An item is selected before cancelling, so the test would notice if selecting alone
        // already wrote the results.
        d.select_tree_item(tree_id, d.find_tree_child(tree_id, root(d), disk));
        d.press(res::directory_cancel_button);
        break;
      case ending::escape:
        d.select_tree_item(tree_id, d.find_tree_child(tree_id, root(d), disk));
        d.escape();
        break;
      case ending::close_button:
        d.select_tree_item(tree_id, d.find_tree_child(tree_id, root(d), disk));
        d.close_button();
        break;
      case ending::select_with_nothing_selected:
        d.press(res::select_button);
        break;
    }
    EXPECT_TRUE(d.ended());
  });

  EXPECT_EQ(dialog.do_modal(), GetParam().result);
  EXPECT_EQ(results.pickedpath, "/earlier/");
  EXPECT_EQ(results.pickedlabel, "earlier");
}

INSTANTIATE_TEST_SUITE_P(, directoryDialogEnding,
                         ::testing::Values(ending_case{"cancelbutton", ending::cancel_button, res::id_cancel},
                                           ending_case{"escape", ending::escape, res::id_cancel},
                                           ending_case{"closebutton", ending::close_button, res::id_cancel},
                                           ending_case{"selectwithnothingselected",
                                                       ending::select_with_nothing_selected, res::id_ok}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(directoryDialog, enterOnTheTreeActsAsSelect) {
  dir.sub("disk/photos");
  kit.when_opened(res::directory_dialog, [&](scripted_dialog& d) {
    d.expand(tree_id, root(d));
    // Looked up only after the root was expanded, because that expansion replaces the drive items
    // and an earlier handle would be stale.
    tree_item drive = d.find_tree_child(tree_id, root(d), disk);
    d.expand(tree_id, drive);
    d.select_tree_item(tree_id, d.find_tree_child(tree_id, drive, "photos"));
    // Enter has to reach the dialog from the tree, not from a button that happens to hold the
    // focus.
    d.focus(tree_id);
    d.enter();
  });

  EXPECT_EQ(dialog.do_modal(), res::id_ok);
  EXPECT_EQ(results.pickedpath, disk + "photos/");
  EXPECT_EQ(results.pickedlabel, "photos");
}

TEST_F(directoryDialog, theTreesExpansionNotificationGrowsTheTreeAndIsAnswered) {
  dir.sub("disk/photos/trip");
  kit.when_opened(res::directory_dialog, [&](scripted_dialog& d) {
    message m{message_kind::notify, tree_id, notify_code::item_expanded, root(d), tvis_expanded};
    // Any nonzero start value works: the 0 expected below can then only come from the handler's
    // answer.
    m.result = 7;
    d.dialog().dispatch(m);
    EXPECT_EQ(m.result, 0);
    tree_item drive = d.find_tree_child(tree_id, root(d), disk);
    d.expand(tree_id, drive);
    EXPECT_EQ(texts(d, drive), std::vector<std::string>{"photos"});
    // "photos" contains "trip" but has not been expanded itself, so it holds just the placeholder
    // child.
    EXPECT_EQ(texts(d, d.find_tree_child(tree_id, drive, "photos")), std::vector<std::string>{"emtytr"});
  });

  dialog.do_modal();
}

TEST_F(directoryDialog, everyOpeningOfEitherDialogStartsFromAFreshTree) {
  dir.sub("disk/photos/trip");
  // Shares both tree and results with the fixture's dialog, so leftovers of one opening would show
  // in the other.
  cdirectorydialog other{tree, results};
  kit.when_opened(res::directory_dialog, [&](scripted_dialog& d) {
    d.expand(tree_id, root(d));
    tree_item drive = d.find_tree_child(tree_id, root(d), disk);
    d.expand(tree_id, drive);
    d.select_tree_item(tree_id, d.find_tree_child(tree_id, drive, "photos"));
    d.press(res::select_button);
  });
  std::vector<std::string> top_level, drive_children;
  tree_item selected = 1;
  // Runs at the second opening and only collects; the two vectors stay empty unless it runs, which
  // the comparisons at the end would catch.
  kit.when_opened(res::directory_dialog, [&](scripted_dialog& d) {
    top_level = texts(d, no_tree_item);
    drive_children = texts(d, d.find_tree_child(tree_id, root(d), disk));
    selected = d.tree_selection(tree_id);
    d.escape();
  });

  dialog.do_modal();
  // The tree must be released when a dialog closes, as the next dialog binds the same tree to its
  // own window.
  EXPECT_FALSE(tree.bound());
  other.do_modal();
  EXPECT_FALSE(tree.bound());

  EXPECT_EQ(top_level, std::vector<std::string>{"my computer"});
  EXPECT_EQ(drive_children, std::vector<std::string>{"emtytr"});
  EXPECT_EQ(selected, no_tree_item);
  // The escape in the second dialog leaves the first dialog's choice in place.
  EXPECT_EQ(results.pickedpath, disk + "photos/");
  EXPECT_EQ(results.pickedlabel, "photos");
}

}  // namespace
