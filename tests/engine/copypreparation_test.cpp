// SPDX-License-Identifier: GPL-3.0-or-later
// Copy's preparation, shared by the main window and norvessa-cli: its checks in their order, the
// destination as the kernel resolves it from the start directory, and the settings of the run.

#include "engine/copypreparation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/posix/posixplatform.h"
#include "support/copysizes.h"
#include "support/tempdir.h"
#include "texts.h"

namespace {

namespace fs = std::filesystem;

// start/out is a link to elsewhere/inner: "out/.." is elsewhere for the kernel and start for the
// text. start/dest and elsewhere/dest both exist, start/onlylexical only beside out's link.
class preparation_tree {
 public:
  preparation_tree() {
    dir.sub("start/backup");
    dir.sub("start/dest");
    dir.sub("start/onlylexical");
    dir.file("start/plain.txt", "x");
    dir.sub("elsewhere/inner");
    dir.sub("elsewhere/dest");
    // Taken after the directories exist, as canonical fails on a missing path. The temporary
    // directory may itself lie behind a link, and the paths compared with root are ones the kernel
    // has resolved.
    root = fs::canonical(dir.path()).string();
    fs::create_symlink(root + "/elsewhere/inner", root + "/start/out");
  }

  temp_dir dir;
  std::string root;  // the tree's path without links
};

struct preparation_case {
  const char* name;
  std::size_t sourcecount;
  std::string typed;  // "@" stands for the tree's root
  const char* start;  // the start directory below the root
  copy_refusal refusal;
  const char* destination;    // below the root; null when refused
  // Shows how far the checks got. Rows refused for want of items or of a destination stay in
  // elsewhere, where the test began; a missing destination leaves the start directory current; a
  // good one is entered. A start directory that is gone cannot be entered, so elsewhere stays.
  const char* working_after;  // below the root
};

void PrintTo(const preparation_case& c, std::ostream* out) { *out << c.name; }

// With neither items nor a destination, the items are named first. For "out/../dest" the kernel
// follows out to elsewhere/inner, whose parent is elsewhere, so the result is elsewhere/dest.
// Shortening the text would give start/dest, which exists too, so that mistake would show as a
// wrong directory and not as a refusal. An absolute path still works from a start directory that
// is gone; a relative one has nothing to start from.
const preparation_case preparation_cases[] = {
    {"noitems", 0, "backup", "start", copy_refusal::no_items, nullptr, "elsewhere"},
    {"noitemsbeforenodestination", 0, "", "start", copy_refusal::no_items, nullptr, "elsewhere"},
    {"nodestination", 1, "", "start", copy_refusal::no_destination, nullptr, "elsewhere"},
    {"relativemeansthestartdirectory", 1, "backup", "start", copy_refusal::none, "start/backup", "start/backup"},
    {"dotdotafteralinkisthelinkstargetsparent", 1, "out/../dest", "start", copy_refusal::none, "elsewhere/dest",
     "elsewhere/dest"},
    {"alinkisfollowed", 1, "out", "start", copy_refusal::none, "elsewhere/inner", "elsewhere/inner"},
    {"absolutewithalinkinthepath", 1, "@/start/out/../dest", "start", copy_refusal::none, "elsewhere/dest",
     "elsewhere/dest"},
    {"absolute", 3, "@/start/backup", "start", copy_refusal::none, "start/backup", "start/backup"},
    {"dotsandrepeatedseparators", 1, "./backup//", "start", copy_refusal::none, "start/backup", "start/backup"},
    {"thestartdirectoryitself", 1, ".", "start", copy_refusal::none, "start", "start"},
    {"thestartdirectorysparent", 1, "..", "start", copy_refusal::none, "", ""},
    {"missing", 1, "absent", "start", copy_refusal::destination_missing, nullptr, "start"},
    {"blanks", 1, "   ", "start", copy_refusal::destination_missing, nullptr, "start"},
    {"afile", 1, "plain.txt", "start", copy_refusal::destination_missing, nullptr, "start"},
    {"thereonlyforthetextbeyondalink", 1, "out/../onlylexical", "start", copy_refusal::destination_missing, nullptr,
     "start"},
    {"relativefromastartdirectorythatisgone", 1, "backup", "vanished", copy_refusal::destination_missing, nullptr,
     "elsewhere"},
    {"absolutefromastartdirectorythatisgone", 1, "@/start/backup", "vanished", copy_refusal::none, "start/backup",
     "start/backup"},
};

// The empty path gives the root without a trailing slash, the form current_directory is compared
// in. A null path must not get here, as it is read at once.
std::string below(const std::string& root, const char* path) { return *path == '\0' ? root : root + "/" + path; }

class copyPreparationChecks : public testing::TestWithParam<preparation_case> {};

TEST_P(copyPreparationChecks, refusesOrGivesTheDirectoryTheCheckEntered) {
  const preparation_case& c = GetParam();
  preparation_tree tree;
  platform::filesystem& files = platform::posix_filesystem();
  // Whatever an earlier intake or copy left current does not count.
  ASSERT_TRUE(files.change_directory(tree.root + "/elsewhere"));
  std::string typed = c.typed;
  // Drops only the "@", so "@/start/backup" becomes the root followed by /start/backup.
  if (typed.starts_with("@")) typed = tree.root + typed.substr(1);
  copysettings settings;
  const copy_preparation prepared = prepare_copy(settings, c.sourcecount, typed, below(tree.root, c.start), files);
  EXPECT_EQ(prepared.refusal, c.refusal);
  EXPECT_EQ(prepared.destination, c.destination != nullptr ? below(tree.root, c.destination) : std::string());
  EXPECT_EQ(files.current_directory(), below(tree.root, c.working_after));
}

INSTANTIATE_TEST_SUITE_P(, copyPreparationChecks, testing::ValuesIn(preparation_cases),
                         [](const testing::TestParamInfo<preparation_case>& info) {
                           // gtest takes only letters, digits and underscores in these names and
                           // wants each one once, so a new row's name must keep to that.
                           return std::string(info.param.name);
                         });

TEST(copyPreparation, safeModeCopiesSlicesOf16384AlsoWhenCopyIsRefused) {
  preparation_tree tree;
  platform::filesystem& files = platform::posix_filesystem();
  copysettings settings;
  settings.buffersize = 512;
  settings.tickperiod = 77;
  settings.skipstep = 4096;
  // Count 0 is refused for want of items and count 1 goes through; both must return the same
  // settings.
  for (std::size_t count : {0u, 1u}) {
    settings.safemode = 1;
    copy_preparation prepared = prepare_copy(settings, count, "backup", tree.root + "/start", files);
    EXPECT_EQ(prepared.settings.buffersize, kib16) << count;
    EXPECT_EQ(prepared.settings.safemode, 1);
    EXPECT_EQ(prepared.settings.tickperiod, 77);
    EXPECT_EQ(prepared.settings.skipstep, 4096);

    // The same object goes in again with safe mode off and must give 512, so the 16384 of the safe
    // run may not have been written back into it.
    settings.safemode = 0;
    prepared = prepare_copy(settings, count, "backup", tree.root + "/start", files);
    EXPECT_EQ(prepared.settings.buffersize, 512) << count;
    EXPECT_EQ(prepared.settings.safemode, 0);
    EXPECT_EQ(prepared.settings.tickperiod, 77);
  }
}

TEST(copyPreparation, eachRefusalHasTheMainWindowsMessage) {
  EXPECT_EQ(refusal_message(copy_refusal::no_items), "There are no items to copy.");
  EXPECT_EQ(refusal_message(copy_refusal::no_destination), "Select the destination directory.");
  EXPECT_EQ(refusal_message(copy_refusal::destination_missing), "The destination directory does not exist.");
  // An accepted copy has no message, so the empty text stands for no refusal.
  EXPECT_EQ(refusal_message(copy_refusal::none), "");
}

}  // namespace
