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
using platform::tree_item;

// Exercises the lazily filled directory tree by sending it expansion notifications directly and
// reading the resulting items back from a scripted window. Filling creates "my computer" and its
// drives; expanding an item rereads it from the drive list or the file system. A placeholder
// child, "emtytr", gives an unlisted item its expand button and is replaced by the real
// directories, or by nothing, on expansion. Temporary directories act as drives, and the fault
// layer makes chosen listings fail or break off. Expanding "my computer" replaces the drive items,
// so handles to them must be looked up again afterwards.
constexpr int tree_id = res::directory_tree;

// The tree bound to the tree control of a scripted "Select directory" window, over the real
// file system behind the fault layer, with two temporary directories standing in for drives.
class dirTree : public ::testing::Test {
 protected:
  // Binding has to come first: filltree does nothing on an unbound tree.
  dirTree() {
    tree.bind(&window, tree_id);
    tree.filltree();
  }

  std::vector<std::string> texts(tree_item parent) const {
    std::vector<std::string> all;
    for (tree_item child : window.tree_children(tree_id, parent)) all.push_back(window.tree_text(tree_id, child));
    return all;
  }
  tree_item root() const { return window.find_tree_child(tree_id, platform::no_tree_item, res::my_computer); }
  tree_item child(tree_item parent, const std::string& text) const {
    return window.find_tree_child(tree_id, parent, text);
  }
  // Calls the handler directly with the state a control reports after opening an item, and returns
  // the same item so that calls can be nested.
  tree_item expand(tree_item item) {
    tree.onitemexpanded(item, tvis_expanded);
    return item;
  }
  // A state without tvis_expanded is what tells the tree that the item was closed.
  void collapse(tree_item item) { tree.onitemexpanded(item, 0); }
  // Expands "my computer", the drive and each directory in turn; returns the last one, expanded.
  tree_item open(const std::string& drive, const std::vector<std::string>& names = {}) {
    // The root is expanded before the drive is looked up, because that expansion rebuilds the
    // drives. For disk and {"a", "b"} the order is root, disk, a, b.
    tree_item item = expand(child(expand(root()), drive));
    for (const auto& name : names) item = expand(child(item, name));
    return item;
  }
  // These names in the order the file system lists the directory.
  static std::vector<std::string> in_listing_order(const std::string& path, const std::vector<std::string>& names) {
    // Expected orders come from a listing made by the real file system, since directory order is
    // unspecified and the tree does not sort. Filtering that listing keeps its order and drops
    // names that are not there.
    std::vector<platform::dir_entry> entries;
    bool complete = false;
    EXPECT_TRUE(platform::posix_filesystem().list_directory(path, entries, complete));
    std::vector<std::string> ordered;
    for (const auto& e : entries)
      if (std::find(names.begin(), names.end(), e.name) != names.end()) ordered.push_back(e.name);
    return ordered;
  }

  temp_dir dir;
  const std::string disk = dir.sub("disk") + "/";
  const std::string usb = dir.sub("usb") + "/";
  // Listed against the order of the names, so that a sorted drive list would show.
  platform::fixed_drives drives{{usb, disk}};
  // The owner and the window use the same dialog resource, whose template supplies the tree
  // control that tree_id addresses.
  CDialog owner{res::directory_dialog};
  scripted_dialog window{owner, res::find_dialog(res::directory_dialog)};
  // Passes calls on to the real file system until a test asks for a fault, so tests can set one up
  // after the tree has been filled.
  faulty_files files{platform::posix_filesystem()};
  // Follows the drives object, not a copy of its contents, which lets tests assign a new list and
  // see it at the next expansion. It is declared last because it needs files and drives.
  cdirtree tree{files, drives};
};

TEST_F(dirTree, aFreshTreeHoldsMyComputerWithEveryDriveAwaitingListing) {
  ASSERT_EQ(texts(platform::no_tree_item), std::vector<std::string>{"my computer"});
  EXPECT_EQ(tree.root_item(), root());
  EXPECT_EQ(window.tree_item_icon(tree_id, root()).what, platform::icon_ref::kind::computer);
  EXPECT_EQ(texts(root()), (std::vector<std::string>{usb, disk}));
  for (const std::string& drive : {usb, disk}) {
    tree_item item = child(root(), drive);
    platform::icon_ref icon = window.tree_item_icon(tree_id, item);
    EXPECT_EQ(icon.what, platform::icon_ref::kind::path);
    EXPECT_EQ(icon.path, drive);
    ASSERT_EQ(texts(item), std::vector<std::string>{"emtytr"});
    // The placeholder carries no icon, and so adds nothing to the image list counted in a later
    // test.
    EXPECT_FALSE(window.tree_item_has_icon(tree_id, window.tree_child(tree_id, item)));
  }
}

TEST_F(dirTree, expandingADriveListsItsDirectoriesUnsortedWithoutFilesOrLinks) {
  // Deliberately out of alphabetical order, so that sorting would almost surely differ from the
  // listing. The hidden name must appear like the others.
  const std::vector<std::string> names = {"delta", "alpha", "echo", "bravo", "foxtrot", "charlie", ".hidden"};
  for (const auto& name : names) dir.sub("disk/" + name);
  dir.file("disk/notes.txt", "x");
  fs::create_directory_symlink(disk + "alpha", disk + "linked");

  tree_item drive = open(disk);

  // Equality also rules out the text file and the link, as in_listing_order returns only the given
  // names.
  EXPECT_EQ(texts(drive), in_listing_order(disk, names));
  for (tree_item item : window.tree_children(tree_id, drive)) {
    platform::icon_ref icon = window.tree_item_icon(tree_id, item);
    EXPECT_EQ(icon.what, platform::icon_ref::kind::path);
    // A directory's icon path has no trailing slash, whereas a drive's icon path is the drive text
    // with its slash.
    EXPECT_EQ(icon.path, disk + window.tree_text(tree_id, item));
  }
}

// A directory's content, each name a directory when it ends in '/', a link to the parent
// directory when it starts with '@', else a file.
struct content_case {
  const char* what;
  std::vector<std::string> content;
  bool expand_button;
  friend void PrintTo(const content_case& c, std::ostream* os) { *os << c.what; }
};

class dirTreeContent : public dirTree, public ::testing::WithParamInterface<content_case> {};

TEST_P(dirTreeContent, onlyADirectoryWithASubdirectoryGetsAnExpandButton) {
  std::vector<std::string> subdirectories;
  for (const std::string& name : GetParam().content) {
    if (name.back() == '/') {
      subdirectories.push_back(name.substr(0, name.size() - 1));
      dir.sub("disk/d/" + name);
    } else if (name.front() == '@') {
      // The directory has to exist before a link can be made in it, since create_directory_symlink
      // does not create parents.
      dir.sub("disk/d");
      // A relative target is resolved from the link's own directory, so "@up" makes disk/d/up
      // point back to disk. Following it would put a directory below its own child.
      fs::create_directory_symlink("..", disk + "d/" + name.substr(1));
    } else {
      dir.file("disk/d/" + name, "x");
    }
  }
  // Needed for the case without content, where the loop creates nothing.
  dir.sub("disk/d");

  tree_item drive = open(disk);
  tree_item d = child(drive, "d");
  ASSERT_NE(d, platform::no_tree_item);
  // Checked before "d" is expanded: whether the placeholder is there was decided while the drive
  // was being listed.
  EXPECT_EQ(texts(d), GetParam().expand_button ? std::vector<std::string>{"emtytr"} : std::vector<std::string>{});

  expand(d);
  // Also covers expanding an item without a placeholder, which must leave it empty. Files and
  // links stay out because subdirectories holds only the names that ended in a slash.
  EXPECT_EQ(texts(d), in_listing_order(disk + "d/", subdirectories));
}

INSTANTIATE_TEST_SUITE_P(, dirTreeContent,
                         ::testing::Values(content_case{"empty", {}, false},
                                           content_case{"filesonly", {"a.txt", "b.bin"}, false},
                                           content_case{"onesubdirectory", {"sub/"}, true},
                                           content_case{"hiddensubdirectory", {".cache/"}, true},
                                           content_case{"filesandasubdirectory", {"a.txt", "z/", "b.txt"}, true},
                                           content_case{"linktoadirectory", {"@up"}, false},
                                           content_case{"onecharacternames", {"a/", "b"}, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(dirTree, aDirectoryThatCannotBeListedIsLeftWithoutChildren) {
  dir.sub("disk/gone/sub");
  dir.sub("disk/failing/sub");
  dir.sub("disk/unreadable/sub");
  dir.sub("disk/kept/sub");
  // Set before the drive is opened, so the look for subdirectories in "unreadable" already fails
  // and it never gets a placeholder. The other two are made to fail only after they have theirs.
  files.fail_listing(disk + "unreadable");
  tree_item drive = open(disk);
  tree_item gone = child(drive, "gone");
  tree_item failing = child(drive, "failing");
  tree_item unreadable = child(drive, "unreadable");
  ASSERT_EQ(texts(gone), std::vector<std::string>{"emtytr"});
  ASSERT_EQ(texts(failing), std::vector<std::string>{"emtytr"});
  EXPECT_EQ(texts(unreadable), std::vector<std::string>{});

  // From here the placeholders of "gone" and "failing" promise content that can no longer be read;
  // expanding must remove them and not leave an entry that leads nowhere.
  fs::remove_all(disk + "gone");
  files.fail_listing(disk + "failing");
  expand(gone);
  expand(failing);
  expand(unreadable);

  EXPECT_EQ(texts(gone), std::vector<std::string>{});
  EXPECT_EQ(texts(failing), std::vector<std::string>{});
  EXPECT_EQ(texts(unreadable), std::vector<std::string>{});
  // One directory's failure must not touch its siblings.
  EXPECT_EQ(texts(child(drive, "kept")), std::vector<std::string>{"emtytr"});
}

TEST_F(dirTree, aListingThatBreaksOffShowsTheDirectoriesFoundBeforeTheBreak) {
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  for (const auto& name : names) dir.sub("disk/" + name);
  // "." and ".." are included because they count towards the entries delivered before the break,
  // wherever the file system places them.
  std::vector<std::string> listed = in_listing_order(disk, {".", "..", "a", "b", "c", "d"});
  files.break_listing(disk, 4);

  tree_item drive = open(disk);

  std::vector<std::string> before;
  // A listing of ".", "..", "b", "a", "d", "c" would leave "b" and "a"; with both dot entries
  // after the break, four directories would remain.
  for (size_t i = 0; i < 4; ++i)
    if (listed[i] != "." && listed[i] != "..") before.push_back(listed[i]);
  EXPECT_EQ(texts(drive), before);
}

TEST_F(dirTree, aDriveThatCannotBeListedLosesItsExpandButtonUntilMyComputerIsExpandedAgain) {
  // Never created, so listing it fails much like a drive without a medium.
  const std::string no_medium = dir.path() + "/nomedium/";
  drives = platform::fixed_drives({disk, no_medium});
  tree_item drive = open(no_medium);

  // Expanding the root gave this drive a placeholder without listing it; only the drive's own
  // expansion fails and takes the placeholder away.
  EXPECT_EQ(texts(drive), std::vector<std::string>{});
  EXPECT_EQ(texts(child(root(), disk)), std::vector<std::string>{"emtytr"});

  // Rebuilds the drive items with fresh placeholders, which gives the failed drive another chance
  // to be listed.
  expand(root());
  EXPECT_EQ(texts(child(root(), no_medium)), std::vector<std::string>{"emtytr"});
}

TEST_F(dirTree, collapsingKeepsChildrenAndExpandingRereadsTheDirectory) {
  dir.sub("disk/a/old");
  tree_item a = open(disk, {"a"});
  // Holds item handles, not texts, so the comparison after collapsing shows that the very same
  // items were kept and not equal ones inserted anew.
  auto before = window.tree_children(tree_id, a);
  ASSERT_EQ(texts(a), std::vector<std::string>{"old"});

  collapse(a);
  EXPECT_EQ(window.tree_children(tree_id, a), before);

  dir.sub("disk/a/new/deeper");
  expand(a);
  EXPECT_EQ(texts(a), in_listing_order(disk + "a/", {"old", "new"}));
  // Rereading also renews the expand buttons: "new" contains "deeper" and gets a placeholder,
  // while the empty "old" gets none.
  EXPECT_EQ(texts(child(a, "new")), std::vector<std::string>{"emtytr"});
  EXPECT_EQ(texts(child(a, "old")), std::vector<std::string>{});
}

TEST_F(dirTree, collapsingMyComputerRebuildsItsDrives) {
  dir.sub("disk/a/b");
  open(disk, {"a"});

  // Unlike a directory, which keeps its children when collapsed, "my computer" rebuilds its
  // drives, so the opened "a" below the disk is gone.
  collapse(root());

  EXPECT_EQ(texts(root()), (std::vector<std::string>{usb, disk}));
  EXPECT_EQ(texts(child(root(), disk)), std::vector<std::string>{"emtytr"});
}

TEST_F(dirTree, aDriveAddedToTheListAppearsAtTheNextExpansionOfMyComputer) {
  expand(root());
  const std::string added = dir.sub("added") + "/";
  drives = platform::fixed_drives({usb, added, disk});
  // Assigning the list changes nothing on screen by itself; the tree reads it again only when
  // notified.
  EXPECT_EQ(texts(root()), (std::vector<std::string>{usb, disk}));

  expand(root());

  EXPECT_EQ(texts(root()), (std::vector<std::string>{usb, added, disk}));
  EXPECT_EQ(texts(child(root(), added)), std::vector<std::string>{"emtytr"});
}

TEST_F(dirTree, theImageListHoldsOneImagePerItemInsertedSinceTheLastFillTree) {
  dir.sub("disk/a/x");
  dir.sub("disk/b");
  ASSERT_NE(tree.get_image_list(), nullptr);
  EXPECT_EQ(tree.get_image_list()->count(), 3);  // my computer and two drives

  open(disk);  // the two drives anew, then a and b
  // The first 3 images stay, 2 are added for the rebuilt drives and 2 for "a" and "b". The
  // placeholder below "a" has no image.
  EXPECT_EQ(tree.get_image_list()->count(), 7);
  expand(child(root(), disk));
  // Relisting the drive inserts "a" and "b" again, so 7 becomes 9 although no more items are
  // visible. The list grows with expansions until filltree starts it over.
  EXPECT_EQ(tree.get_image_list()->count(), 9);  // a listing appends anew, it does not reuse

  tree.filltree();
  ASSERT_EQ(tree.get_image_list()->count(), 3);
  // Images follow the order of insertion: the root first, then the drives in the order of their
  // list, which begins with usb.
  EXPECT_EQ(tree.get_image_list()->at(0)->what, platform::icon_ref::kind::computer);
  EXPECT_EQ(tree.get_image_list()->at(1)->path, usb);
  EXPECT_EQ(texts(platform::no_tree_item), std::vector<std::string>{"my computer"});
}

// Counts the entries each scan of a directory hands to its visit.
class counting_files : public faulty_files {
 public:
  using faulty_files::faulty_files;
  // Keyed by the path exactly as the tree passes it, trailing slash included, and summed over
  // repeated scans of one path.
  std::map<std::string, std::size_t> visited;
  platform::result<> scan_directory(const std::string& path,
                                    const std::function<bool(const platform::dir_entry&)>& visit,
                                    bool& complete) override {
    // Creates the entry at zero even if the scan delivers nothing. The reference stays valid if
    // other paths are added, as std::map does not move its elements.
    std::size_t& seen = visited[path];
    return faulty_files::scan_directory(
        path,
        [&](const platform::dir_entry& e) {
          // Counted before visit decides, so the entry at which the scan stops is included.
          ++seen;
          return visit(e);
        },
        complete);
  }
};

// The look for an expand button reads a directory up to its first subdirectory and no further; one
// that holds only files is read to its end.
TEST(dirTreeScan, theLookForSubdirectoriesReadsNoFurtherThanTheFirstOne) {
  temp_dir dir;
  const std::string disk = dir.sub("disk") + "/";
  for (int i = 0; i < 300; ++i) {
    dir.file("disk/mixed/file" + std::to_string(i), "x");
    dir.file("disk/files/file" + std::to_string(i), "x");
  }
  // Where "inner" lands among the 300 files is up to the file system, so the test works out its
  // position below instead of assuming one.
  dir.sub("disk/mixed/inner");
  platform::fixed_drives drives{{disk}};
  CDialog owner{res::directory_dialog};
  scripted_dialog window{owner, res::find_dialog(res::directory_dialog)};
  counting_files files{platform::posix_filesystem()};
  cdirtree tree{files, drives};
  tree.bind(&window, tree_id);
  tree.filltree();
  tree_item root = window.find_tree_child(tree_id, platform::no_tree_item, res::my_computer);
  tree.onitemexpanded(root, tvis_expanded);
  tree_item drive = window.find_tree_child(tree_id, root, disk);
  // Looks once into "mixed" and "files" to decide on their expand buttons. Neither is expanded
  // itself, so their counts come from that look alone.
  tree.onitemexpanded(drive, tvis_expanded);

  std::vector<platform::dir_entry> entries;
  bool complete = false;
  ASSERT_TRUE(platform::posix_filesystem().list_directory(disk + "mixed/", entries, complete));
  std::size_t up_to = 0;
  while (up_to < entries.size() && entries[up_to].name != "inner") ++up_to;
  // Without "inner" in the listing the expected count would mean nothing, so the test stops here.
  ASSERT_LT(up_to, entries.size());
  // The index is zero-based, hence the extra one: with "inner" at index 5, six entries are
  // visited.
  EXPECT_EQ(files.visited[disk + "mixed/"], up_to + 1);
  EXPECT_EQ(files.visited[disk + "files/"], 302u);  // ".", ".." and the files
  tree_item mixed = window.find_tree_child(tree_id, drive, "mixed");
  tree_item only_files = window.find_tree_child(tree_id, drive, "files");
  EXPECT_EQ(window.tree_children(tree_id, mixed).size(), 1u);  // the placeholder
  EXPECT_TRUE(window.tree_children(tree_id, only_files).empty());
}

TEST_F(dirTree, deletechildrenEmptiesTheWholeSubtreeAndKeepsTheItem) {
  dir.sub("disk/a/b/c");
  open(disk, {"a", "b"});
  // Looked up after open, which replaced the drive items when it expanded the root.
  tree_item drive = child(root(), disk);

  // Has three levels to clear, as "a", "b" and "c" were all inserted by the expansions above.
  tree.deletechildren(drive);

  EXPECT_EQ(texts(drive), std::vector<std::string>{});
  EXPECT_EQ(texts(root()), (std::vector<std::string>{usb, disk}));
}

TEST_F(dirTree, anUnboundTreeReadsNothingAndAnswersEmpty) {
  dir.sub("disk/a");
  // Taken while the tree is bound. The window keeps its items after unbind, so the handle still
  // names a real item and the empty answers come from the missing binding.
  tree_item drive = child(root(), disk);
  tree.unbind();

  tree.onitemexpanded(drive, tvis_expanded);
  tree.filltree();

  EXPECT_EQ(tree.getitempath(drive), "");
  EXPECT_FALSE(tree.hassubdirectories(drive));
  // The placeholder is still there: the ignored expansion neither removed it nor listed "a", and
  // filltree did not clear the window.
  EXPECT_EQ(texts(drive), std::vector<std::string>{"emtytr"});
}

}  // namespace
