// SPDX-License-Identifier: GPL-3.0-or-later
#include "picker/cdirtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "dialogtemplates.h"
#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"
#include "resourceids.h"
#include "support/faultyfiles.h"
#include "support/scriptedtoolkit.h"
#include "support/tempdir.h"
#include "texts.h"

namespace {

namespace fs = std::filesystem;
using platform::treeitem;

constexpr int treeid = res::directorytree;

// The tree bound to the tree control of a scripted "Select directory" window, over the real
// file system behind the fault layer, with two temporary directories standing in for drives.
class dirTree : public ::testing::Test {
 protected:
  dirTree() {
    tree.bind(&window, treeid);
    tree.filltree();
  }

  std::vector<std::string> texts(treeitem parent) const {
    std::vector<std::string> all;
    for (treeitem child : window.treechildren(treeid, parent)) all.push_back(window.treetext(treeid, child));
    return all;
  }
  treeitem root() const { return window.findtreechild(treeid, platform::notreeitem, res::mycomputer); }
  treeitem child(treeitem parent, const std::string& text) const { return window.findtreechild(treeid, parent, text); }
  treeitem expand(treeitem item) {
    tree.onitemexpanded(item, tvisexpanded);
    return item;
  }
  void collapse(treeitem item) { tree.onitemexpanded(item, 0); }
  // Expands "my computer", the drive and each directory in turn; returns the last one, expanded.
  treeitem open(const std::string& drive, const std::vector<std::string>& names = {}) {
    treeitem item = expand(child(expand(root()), drive));
    for (const auto& name : names) item = expand(child(item, name));
    return item;
  }
  // These names in the order the file system lists the directory.
  static std::vector<std::string> inlistingorder(const std::string& path, const std::vector<std::string>& names) {
    std::vector<platform::direntry> entries;
    bool complete = false;
    EXPECT_TRUE(platform::posixfilesystem().listdirectory(path, entries, complete));
    std::vector<std::string> ordered;
    for (const auto& e : entries)
      if (std::find(names.begin(), names.end(), e.name) != names.end()) ordered.push_back(e.name);
    return ordered;
  }

  tempdir dir;
  const std::string disk = dir.sub("disk") + "/";
  const std::string usb = dir.sub("usb") + "/";
  // Listed against the order of the names, so that a sorted drive list would show.
  platform::fixeddrives drives{{usb, disk}};
  CDialog owner{res::directorydialog};
  scripteddialog window{owner, res::finddialog(res::directorydialog)};
  faultyfiles files{platform::posixfilesystem()};
  cdirtree tree{files, drives};
};

TEST_F(dirTree, aFreshTreeHoldsMyComputerWithEveryDriveAwaitingListing) {
  ASSERT_EQ(texts(platform::notreeitem), std::vector<std::string>{"my computer"});
  EXPECT_EQ(tree.rootitem(), root());
  EXPECT_EQ(window.treeitemicon(treeid, root()).what, platform::iconref::kind::computer);
  EXPECT_EQ(texts(root()), (std::vector<std::string>{usb, disk}));
  for (const std::string& drive : {usb, disk}) {
    treeitem item = child(root(), drive);
    platform::iconref icon = window.treeitemicon(treeid, item);
    EXPECT_EQ(icon.what, platform::iconref::kind::path);
    EXPECT_EQ(icon.path, drive);
    ASSERT_EQ(texts(item), std::vector<std::string>{"emtytr"});
    EXPECT_FALSE(window.treeitemhasicon(treeid, window.treechild(treeid, item)));
  }
}

TEST_F(dirTree, expandingADriveListsItsDirectoriesUnsortedWithoutFilesOrLinks) {
  const std::vector<std::string> names = {"delta", "alpha", "echo", "bravo", "foxtrot", "charlie", ".hidden"};
  for (const auto& name : names) dir.sub("disk/" + name);
  dir.file("disk/notes.txt", "x");
  fs::create_directory_symlink(disk + "alpha", disk + "linked");

  treeitem drive = open(disk);

  EXPECT_EQ(texts(drive), inlistingorder(disk, names));
  for (treeitem item : window.treechildren(treeid, drive)) {
    platform::iconref icon = window.treeitemicon(treeid, item);
    EXPECT_EQ(icon.what, platform::iconref::kind::path);
    EXPECT_EQ(icon.path, disk + window.treetext(treeid, item));
  }
}

// A directory's content, each name a directory when it ends in '/', a link to the parent
// directory when it starts with '@', else a file.
struct contentcase {
  const char* what;
  std::vector<std::string> content;
  bool expandbutton;
  friend void PrintTo(const contentcase& c, std::ostream* os) { *os << c.what; }
};

class dirTreeContent : public dirTree, public ::testing::WithParamInterface<contentcase> {};

TEST_P(dirTreeContent, onlyADirectoryWithASubdirectoryGetsAnExpandButton) {
  std::vector<std::string> subdirectories;
  for (const std::string& name : GetParam().content) {
    if (name.back() == '/') {
      subdirectories.push_back(name.substr(0, name.size() - 1));
      dir.sub("disk/d/" + name);
    } else if (name.front() == '@') {
      dir.sub("disk/d");
      fs::create_directory_symlink("..", disk + "d/" + name.substr(1));
    } else {
      dir.file("disk/d/" + name, "x");
    }
  }
  dir.sub("disk/d");

  treeitem drive = open(disk);
  treeitem d = child(drive, "d");
  ASSERT_NE(d, platform::notreeitem);
  EXPECT_EQ(texts(d), GetParam().expandbutton ? std::vector<std::string>{"emtytr"} : std::vector<std::string>{});

  expand(d);
  EXPECT_EQ(texts(d), inlistingorder(disk + "d/", subdirectories));
}

INSTANTIATE_TEST_SUITE_P(, dirTreeContent,
                         ::testing::Values(contentcase{"empty", {}, false},
                                           contentcase{"filesonly", {"a.txt", "b.bin"}, false},
                                           contentcase{"onesubdirectory", {"sub/"}, true},
                                           contentcase{"hiddensubdirectory", {".cache/"}, true},
                                           contentcase{"filesandasubdirectory", {"a.txt", "z/", "b.txt"}, true},
                                           contentcase{"linktoadirectory", {"@up"}, false},
                                           contentcase{"onecharacternames", {"a/", "b"}, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(dirTree, aDirectoryThatCannotBeListedIsLeftWithoutChildren) {
  dir.sub("disk/gone/sub");
  dir.sub("disk/failing/sub");
  dir.sub("disk/unreadable/sub");
  dir.sub("disk/kept/sub");
  files.faillisting(disk + "unreadable");
  treeitem drive = open(disk);
  treeitem gone = child(drive, "gone");
  treeitem failing = child(drive, "failing");
  treeitem unreadable = child(drive, "unreadable");
  ASSERT_EQ(texts(gone), std::vector<std::string>{"emtytr"});
  ASSERT_EQ(texts(failing), std::vector<std::string>{"emtytr"});
  EXPECT_EQ(texts(unreadable), std::vector<std::string>{});

  fs::remove_all(disk + "gone");
  files.faillisting(disk + "failing");
  expand(gone);
  expand(failing);
  expand(unreadable);

  EXPECT_EQ(texts(gone), std::vector<std::string>{});
  EXPECT_EQ(texts(failing), std::vector<std::string>{});
  EXPECT_EQ(texts(unreadable), std::vector<std::string>{});
  EXPECT_EQ(texts(child(drive, "kept")), std::vector<std::string>{"emtytr"});
}

TEST_F(dirTree, aListingThatBreaksOffShowsTheDirectoriesFoundBeforeTheBreak) {
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  for (const auto& name : names) dir.sub("disk/" + name);
  std::vector<std::string> listed = inlistingorder(disk, {".", "..", "a", "b", "c", "d"});
  files.breaklisting(disk, 4);

  treeitem drive = open(disk);

  std::vector<std::string> before;
  for (size_t i = 0; i < 4; ++i)
    if (listed[i] != "." && listed[i] != "..") before.push_back(listed[i]);
  EXPECT_EQ(texts(drive), before);
}

TEST_F(dirTree, aDriveThatCannotBeListedLosesItsExpandButtonUntilMyComputerIsExpandedAgain) {
  const std::string nomedium = dir.path() + "/nomedium/";
  drives = platform::fixeddrives({disk, nomedium});
  treeitem drive = open(nomedium);

  EXPECT_EQ(texts(drive), std::vector<std::string>{});
  EXPECT_EQ(texts(child(root(), disk)), std::vector<std::string>{"emtytr"});

  expand(root());
  EXPECT_EQ(texts(child(root(), nomedium)), std::vector<std::string>{"emtytr"});
}

TEST_F(dirTree, collapsingKeepsChildrenAndExpandingRereadsTheDirectory) {
  dir.sub("disk/a/old");
  treeitem a = open(disk, {"a"});
  auto before = window.treechildren(treeid, a);
  ASSERT_EQ(texts(a), std::vector<std::string>{"old"});

  collapse(a);
  EXPECT_EQ(window.treechildren(treeid, a), before);

  dir.sub("disk/a/new/deeper");
  expand(a);
  EXPECT_EQ(texts(a), inlistingorder(disk + "a/", {"old", "new"}));
  EXPECT_EQ(texts(child(a, "new")), std::vector<std::string>{"emtytr"});
  EXPECT_EQ(texts(child(a, "old")), std::vector<std::string>{});
}

TEST_F(dirTree, collapsingMyComputerRebuildsItsDrives) {
  dir.sub("disk/a/b");
  open(disk, {"a"});

  collapse(root());

  EXPECT_EQ(texts(root()), (std::vector<std::string>{usb, disk}));
  EXPECT_EQ(texts(child(root(), disk)), std::vector<std::string>{"emtytr"});
}

TEST_F(dirTree, aDriveAddedToTheListAppearsAtTheNextExpansionOfMyComputer) {
  expand(root());
  const std::string added = dir.sub("added") + "/";
  drives = platform::fixeddrives({usb, added, disk});
  EXPECT_EQ(texts(root()), (std::vector<std::string>{usb, disk}));

  expand(root());

  EXPECT_EQ(texts(root()), (std::vector<std::string>{usb, added, disk}));
  EXPECT_EQ(texts(child(root(), added)), std::vector<std::string>{"emtytr"});
}

TEST_F(dirTree, theImageListHoldsOneImagePerItemInsertedSinceTheLastFillTree) {
  dir.sub("disk/a/x");
  dir.sub("disk/b");
  ASSERT_NE(tree.getimagelist(), nullptr);
  EXPECT_EQ(tree.getimagelist()->count(), 3);  // my computer and two drives

  open(disk);  // the two drives anew, then a and b
  EXPECT_EQ(tree.getimagelist()->count(), 7);
  expand(child(root(), disk));
  EXPECT_EQ(tree.getimagelist()->count(), 9);  // a listing appends anew, it does not reuse

  tree.filltree();
  ASSERT_EQ(tree.getimagelist()->count(), 3);
  EXPECT_EQ(tree.getimagelist()->at(0)->what, platform::iconref::kind::computer);
  EXPECT_EQ(tree.getimagelist()->at(1)->path, usb);
  EXPECT_EQ(texts(platform::notreeitem), std::vector<std::string>{"my computer"});
}

// Counts the entries each scan of a directory hands to its visit.
class countingfiles : public faultyfiles {
 public:
  using faultyfiles::faultyfiles;
  std::map<std::string, std::size_t> visited;
  platform::result<> scandirectory(const std::string& path, const std::function<bool(const platform::direntry&)>& visit,
                                   bool& complete) override {
    std::size_t& seen = visited[path];
    return faultyfiles::scandirectory(
        path,
        [&](const platform::direntry& e) {
          ++seen;
          return visit(e);
        },
        complete);
  }
};

// The look for an expand button reads a directory up to its first subdirectory and no further; one
// that holds only files is read to its end.
TEST(dirTreeScan, theLookForSubdirectoriesReadsNoFurtherThanTheFirstOne) {
  tempdir dir;
  const std::string disk = dir.sub("disk") + "/";
  for (int i = 0; i < 300; ++i) {
    dir.file("disk/mixed/file" + std::to_string(i), "x");
    dir.file("disk/files/file" + std::to_string(i), "x");
  }
  dir.sub("disk/mixed/inner");
  platform::fixeddrives drives{{disk}};
  CDialog owner{res::directorydialog};
  scripteddialog window{owner, res::finddialog(res::directorydialog)};
  countingfiles files{platform::posixfilesystem()};
  cdirtree tree{files, drives};
  tree.bind(&window, treeid);
  tree.filltree();
  treeitem root = window.findtreechild(treeid, platform::notreeitem, res::mycomputer);
  tree.onitemexpanded(root, tvisexpanded);
  treeitem drive = window.findtreechild(treeid, root, disk);
  tree.onitemexpanded(drive, tvisexpanded);

  std::vector<platform::direntry> entries;
  bool complete = false;
  ASSERT_TRUE(platform::posixfilesystem().listdirectory(disk + "mixed/", entries, complete));
  std::size_t upto = 0;
  while (upto < entries.size() && entries[upto].name != "inner") ++upto;
  ASSERT_LT(upto, entries.size());
  EXPECT_EQ(files.visited[disk + "mixed/"], upto + 1);
  EXPECT_EQ(files.visited[disk + "files/"], 302u);  // ".", ".." and the files
  treeitem mixed = window.findtreechild(treeid, drive, "mixed");
  treeitem onlyfiles = window.findtreechild(treeid, drive, "files");
  EXPECT_EQ(window.treechildren(treeid, mixed).size(), 1u);  // the placeholder
  EXPECT_TRUE(window.treechildren(treeid, onlyfiles).empty());
}

TEST_F(dirTree, deletechildrenEmptiesTheWholeSubtreeAndKeepsTheItem) {
  dir.sub("disk/a/b/c");
  open(disk, {"a", "b"});
  treeitem drive = child(root(), disk);

  tree.deletechildren(drive);

  EXPECT_EQ(texts(drive), std::vector<std::string>{});
  EXPECT_EQ(texts(root()), (std::vector<std::string>{usb, disk}));
}

TEST_F(dirTree, anUnboundTreeReadsNothingAndAnswersEmpty) {
  dir.sub("disk/a");
  treeitem drive = child(root(), disk);
  tree.unbind();

  tree.onitemexpanded(drive, tvisexpanded);
  tree.filltree();

  EXPECT_EQ(tree.getitempath(drive), "");
  EXPECT_FALSE(tree.hassubdirectories(drive));
  EXPECT_EQ(texts(drive), std::vector<std::string>{"emtytr"});
}

}  // namespace
