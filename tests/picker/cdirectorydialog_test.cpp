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

constexpr int treeid = res::directorytree;

class directoryDialog : public ::testing::Test {
 protected:
  static std::vector<std::string> texts(const scripteddialog& d, tree_item parent) {
    std::vector<std::string> all;
    for (tree_item child : d.tree_children(treeid, parent)) all.push_back(d.tree_text(treeid, child));
    return all;
  }
  static tree_item root(const scripteddialog& d) { return d.find_tree_child(treeid, no_tree_item, res::mycomputer); }

  scriptedtoolkit kit;
  platform::usetoolkit use{kit};
  tempdir dir;
  const std::string disk = dir.sub("disk") + "/";
  platform::fixeddrives drives{{disk}};
  cdirtree tree{platform::posixfilesystem(), drives};
  pickresults results;
  cdirectorydialog dialog{tree, results};
};

// The item chosen: "my computer" for no texts, else a drive and the directories below it.
struct selectcase {
  const char* what;
  std::vector<std::string> chain;
  std::string pickedpath;
  std::string pickedlabel;
  friend void PrintTo(const selectcase& c, std::ostream* os) { *os << c.what; }
};

class directoryDialogSelect : public directoryDialog, public ::testing::WithParamInterface<selectcase> {};

TEST_P(directoryDialogSelect, selectWritesThePathAndTheTextOfTheSelectedItem) {
  drives = platform::fixeddrives({"/", "/media/usb/"});
  results = {"/earlier/", "earlier"};
  const selectcase& c = GetParam();
  kit.whenopened(res::directorydialog, [&](scripteddialog& d) {
    tree_item item = root(d);
    if (!c.chain.empty()) item = d.find_tree_child(treeid, item, c.chain.front());
    ASSERT_NE(item, no_tree_item);
    // Directory items put in by hand: a path comes from the texts alone, and no test lists the
    // machine's own root.
    for (size_t i = 1; i < c.chain.size(); ++i) item = tree.insert_item(c.chain[i], item);
    d.select_tree_item(treeid, item);
    d.press(res::selectbutton);
  });

  EXPECT_EQ(dialog.domodal(), res::idok);
  EXPECT_EQ(results.pickedpath, c.pickedpath);
  EXPECT_EQ(results.pickedlabel, c.pickedlabel);
}

INSTANTIATE_TEST_SUITE_P(
    , directoryDialogSelect,
    ::testing::Values(selectcase{"mycomputer", {}, "", "my computer"}, selectcase{"rootdrive", {"/"}, "/", "/"},
                      selectcase{"mounteddrive", {"/media/usb/"}, "/media/usb/", "/media/usb/"},
                      selectcase{"directory", {"/", "home"}, "/home/", "home"},
                      selectcase{
                          "nesteddirectory", {"/media/usb/", "photos", "trip"}, "/media/usb/photos/trip/", "trip"},
                      selectcase{"onecharactername", {"/", "a"}, "/a/", "a"},
                      selectcase{"onecharacternames", {"/", "ab", "c"}, "/ab/c/", "c"}),
    [](const auto& info) { return std::string(info.param.what); });

enum class ending { cancelbutton, escape, close_button, selectwithnothingselected };

struct endingcase {
  const char* what;
  ending how;
  int result;
  friend void PrintTo(const endingcase& c, std::ostream* os) { *os << c.what; }
};

class directoryDialogEnding : public directoryDialog, public ::testing::WithParamInterface<endingcase> {};

TEST_P(directoryDialogEnding, endingWithoutAChoiceLeavesBothResultsAsTheyWere) {
  results = {"/earlier/", "earlier"};
  kit.whenopened(res::directorydialog, [&](scripteddialog& d) {
    switch (GetParam().how) {
      case ending::cancelbutton:
        d.select_tree_item(treeid, d.find_tree_child(treeid, root(d), disk));
        d.press(res::directorycancelbutton);
        break;
      case ending::escape:
        d.select_tree_item(treeid, d.find_tree_child(treeid, root(d), disk));
        d.escape();
        break;
      case ending::close_button:
        d.select_tree_item(treeid, d.find_tree_child(treeid, root(d), disk));
        d.close_button();
        break;
      case ending::selectwithnothingselected:
        d.press(res::selectbutton);
        break;
    }
    EXPECT_TRUE(d.ended());
  });

  EXPECT_EQ(dialog.domodal(), GetParam().result);
  EXPECT_EQ(results.pickedpath, "/earlier/");
  EXPECT_EQ(results.pickedlabel, "earlier");
}

INSTANTIATE_TEST_SUITE_P(, directoryDialogEnding,
                         ::testing::Values(endingcase{"cancelbutton", ending::cancelbutton, res::idcancel},
                                           endingcase{"escape", ending::escape, res::idcancel},
                                           endingcase{"closebutton", ending::close_button, res::idcancel},
                                           endingcase{"selectwithnothingselected", ending::selectwithnothingselected,
                                                      res::idok}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(directoryDialog, enterOnTheTreeActsAsSelect) {
  dir.sub("disk/photos");
  kit.whenopened(res::directorydialog, [&](scripteddialog& d) {
    d.expand(treeid, root(d));
    tree_item drive = d.find_tree_child(treeid, root(d), disk);
    d.expand(treeid, drive);
    d.select_tree_item(treeid, d.find_tree_child(treeid, drive, "photos"));
    d.focus(treeid);
    d.enter();
  });

  EXPECT_EQ(dialog.domodal(), res::idok);
  EXPECT_EQ(results.pickedpath, disk + "photos/");
  EXPECT_EQ(results.pickedlabel, "photos");
}

TEST_F(directoryDialog, theTreesExpansionNotificationGrowsTheTreeAndIsAnswered) {
  dir.sub("disk/photos/trip");
  kit.whenopened(res::directorydialog, [&](scripteddialog& d) {
    message m{message_kind::notify, treeid, notify_code::item_expanded, root(d), tvis_expanded};
    m.result = 7;
    d.dialog().dispatch(m);
    EXPECT_EQ(m.result, 0);
    tree_item drive = d.find_tree_child(treeid, root(d), disk);
    d.expand(treeid, drive);
    EXPECT_EQ(texts(d, drive), std::vector<std::string>{"photos"});
    EXPECT_EQ(texts(d, d.find_tree_child(treeid, drive, "photos")), std::vector<std::string>{"emtytr"});
  });

  dialog.domodal();
}

TEST_F(directoryDialog, everyOpeningOfEitherDialogStartsFromAFreshTree) {
  dir.sub("disk/photos/trip");
  cdirectorydialog other{tree, results};
  kit.whenopened(res::directorydialog, [&](scripteddialog& d) {
    d.expand(treeid, root(d));
    tree_item drive = d.find_tree_child(treeid, root(d), disk);
    d.expand(treeid, drive);
    d.select_tree_item(treeid, d.find_tree_child(treeid, drive, "photos"));
    d.press(res::selectbutton);
  });
  std::vector<std::string> top_level, drivechildren;
  tree_item selected = 1;
  kit.whenopened(res::directorydialog, [&](scripteddialog& d) {
    top_level = texts(d, no_tree_item);
    drivechildren = texts(d, d.find_tree_child(treeid, root(d), disk));
    selected = d.tree_selection(treeid);
    d.escape();
  });

  dialog.domodal();
  EXPECT_FALSE(tree.bound());
  other.domodal();
  EXPECT_FALSE(tree.bound());

  EXPECT_EQ(top_level, std::vector<std::string>{"my computer"});
  EXPECT_EQ(drivechildren, std::vector<std::string>{"emtytr"});
  EXPECT_EQ(selected, no_tree_item);
  EXPECT_EQ(results.pickedpath, disk + "photos/");
  EXPECT_EQ(results.pickedlabel, "photos");
}

}  // namespace
