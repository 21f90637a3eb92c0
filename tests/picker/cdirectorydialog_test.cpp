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

using platform::notreeitem;
using platform::treeitem;

constexpr int treeid = res::directorytree;

class directoryDialog : public ::testing::Test {
 protected:
  static std::vector<std::string> texts(const scripteddialog& d, treeitem parent) {
    std::vector<std::string> all;
    for (treeitem child : d.treechildren(treeid, parent)) all.push_back(d.treetext(treeid, child));
    return all;
  }
  static treeitem root(const scripteddialog& d) { return d.findtreechild(treeid, notreeitem, res::mycomputer); }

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
    treeitem item = root(d);
    if (!c.chain.empty()) item = d.findtreechild(treeid, item, c.chain.front());
    ASSERT_NE(item, notreeitem);
    // Directory items put in by hand: a path comes from the texts alone, and no test lists the
    // machine's own root.
    for (size_t i = 1; i < c.chain.size(); ++i) item = tree.insertitem(c.chain[i], item);
    d.selecttreeitem(treeid, item);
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

enum class ending { cancelbutton, escape, closebutton, selectwithnothingselected };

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
        d.selecttreeitem(treeid, d.findtreechild(treeid, root(d), disk));
        d.press(res::directorycancelbutton);
        break;
      case ending::escape:
        d.selecttreeitem(treeid, d.findtreechild(treeid, root(d), disk));
        d.escape();
        break;
      case ending::closebutton:
        d.selecttreeitem(treeid, d.findtreechild(treeid, root(d), disk));
        d.closebutton();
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
                                           endingcase{"closebutton", ending::closebutton, res::idcancel},
                                           endingcase{"selectwithnothingselected", ending::selectwithnothingselected,
                                                      res::idok}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(directoryDialog, enterOnTheTreeActsAsSelect) {
  dir.sub("disk/photos");
  kit.whenopened(res::directorydialog, [&](scripteddialog& d) {
    d.expand(treeid, root(d));
    treeitem drive = d.findtreechild(treeid, root(d), disk);
    d.expand(treeid, drive);
    d.selecttreeitem(treeid, d.findtreechild(treeid, drive, "photos"));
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
    message m{messagekind::notify, treeid, notifycode::itemexpanded, root(d), tvisexpanded};
    m.result = 7;
    d.dialog().dispatch(m);
    EXPECT_EQ(m.result, 0);
    treeitem drive = d.findtreechild(treeid, root(d), disk);
    d.expand(treeid, drive);
    EXPECT_EQ(texts(d, drive), std::vector<std::string>{"photos"});
    EXPECT_EQ(texts(d, d.findtreechild(treeid, drive, "photos")), std::vector<std::string>{"emtytr"});
  });

  dialog.domodal();
}

TEST_F(directoryDialog, everyOpeningOfEitherDialogStartsFromAFreshTree) {
  dir.sub("disk/photos/trip");
  cdirectorydialog other{tree, results};
  kit.whenopened(res::directorydialog, [&](scripteddialog& d) {
    d.expand(treeid, root(d));
    treeitem drive = d.findtreechild(treeid, root(d), disk);
    d.expand(treeid, drive);
    d.selecttreeitem(treeid, d.findtreechild(treeid, drive, "photos"));
    d.press(res::selectbutton);
  });
  std::vector<std::string> toplevel, drivechildren;
  treeitem selected = 1;
  kit.whenopened(res::directorydialog, [&](scripteddialog& d) {
    toplevel = texts(d, notreeitem);
    drivechildren = texts(d, d.findtreechild(treeid, root(d), disk));
    selected = d.treeselection(treeid);
    d.escape();
  });

  dialog.domodal();
  EXPECT_FALSE(tree.bound());
  other.domodal();
  EXPECT_FALSE(tree.bound());

  EXPECT_EQ(toplevel, std::vector<std::string>{"my computer"});
  EXPECT_EQ(drivechildren, std::vector<std::string>{"emtytr"});
  EXPECT_EQ(selected, notreeitem);
  EXPECT_EQ(results.pickedpath, disk + "photos/");
  EXPECT_EQ(results.pickedlabel, "photos");
}

}  // namespace
