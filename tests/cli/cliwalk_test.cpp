// SPDX-License-Identifier: GPL-3.0-or-later
// norvessa-cli over what the walk meets: entries the kernel cannot look up (faultfs), a tree deeper
// than PATH_MAX, and destinations that are sources of the same run.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/clitesting.h"
#include "support/deeptree.h"
#include "support/faultmount.h"

namespace {

namespace fs = std::filesystem;

// Each row sets the faults of one mount and what norvessa-cli must make of them. kernelWalk builds
// the same four-file tree for every row, runs the program on it through the mount, and compares
// the problem lines, the exit status and the copied tree. The plain tests after it use a locked
// directory, a very deep tree and two jobs that collide.
struct kernel_case {
  const char* name;
  std::vector<std::string> fail_status;  // inside the mount
  std::vector<std::string> no_enter;
  bool no_type;
  // A multiset leaves the order of the lines open, since a directory may list its entries in any
  // order, but it still counts repeats: a line printed twice fails. An empty set also means that
  // status 0 is expected.
  std::multiset<std::string> lines;                       // the problem lines, "M/" standing for the mount's path
  // A directory ends in a slash and has empty content. Whole vectors are compared, so a row must
  // keep the order tree_content gives, as in a, d/, d/b.
  std::vector<std::pair<std::string, std::string>> copy;  // the copy of the tree
};

void PrintTo(const kernel_case& c, std::ostream* out) { *out << c.name; }

class kernelWalk : public testing::TestWithParam<kernel_case> {};

TEST_P(kernelWalk, isCopiedWithALineAndStatus1ForEveryEntryTheKernelCannotLookUp) {
  REQUIRE_FUSE();
  const kernel_case& c = GetParam();
  temp_dir dir;
  dir.file("backing/tree/a", "a");
  dir.file("backing/tree/d/b", "bb");
  dir.file("backing/tree/d/e/c", "ccc");
  dir.file("backing/tree/z", "zzzz");
  fault_options options;
  options.fail_status = c.fail_status;
  options.no_enter = c.no_enter;
  options.no_type = c.no_type;
  fault_mount mount(dir.path() + "/backing", options);
  ASSERT_TRUE(mount.mounted());
  const std::string destination = dir.sub("out");
  child_result result = run_cli(dir, {mount.path() + "/tree", destination});

  std::vector<std::string> lines = lines_of(result.out);
  // The checks below use size() - 2 and end() - 2, which need the three fixed lines. With exactly
  // three, the range between them is empty and so is the set of problems.
  ASSERT_GE(lines.size(), 3u) << result.out;
  EXPECT_EQ(lines.front(), "processing list...");
  EXPECT_EQ(lines[lines.size() - 2], "copying...");
  EXPECT_EQ(lines.back(), "copying finished.");
  std::multiset<std::string> problems(lines.begin() + 1, lines.end() - 2), want;
  // l is a copy, so the row stays unchanged. Every expected line must hold "M/": without it find
  // returns npos and replace throws.
  for (std::string l : c.lines) want.insert(l.replace(l.find("M/"), 2, mount.path() + "/"));
  EXPECT_EQ(problems, want);
  EXPECT_EQ(result.status, c.lines.empty() ? 0 : 1) << result.err;
  EXPECT_EQ(tree_content(destination + "/tree"), c.copy);
}

// A directory whose status fails costs one line and its whole subtree, so nothing is said of d/b.
// In the last row d can be listed but its entries cannot be looked up: b and e get a line each,
// while d is still created, empty. The fourth row's z has neither a listed type nor a status, and
// is reported as a file.
INSTANTIATE_TEST_SUITE_P(
    , kernelWalk,
    testing::Values(kernel_case{"aFileWhoseStatusFails",
                                {"/tree/a"},
                                {},
                                false,
                                {"the file M/tree/a cannot be read."},
                                {{"d/", ""}, {"d/b", "bb"}, {"d/e/", ""}, {"d/e/c", "ccc"}, {"z", "zzzz"}}},
                    kernel_case{"aDirectoryWhoseStatusFails",
                                {"/tree/d"},
                                {},
                                false,
                                {"the directory M/tree/d cannot be read."},
                                {{"a", "a"}, {"z", "zzzz"}}},
                    kernel_case{"untypedListingsAreLookedUp",
                                {},
                                {},
                                true,
                                {},
                                {{"a", "a"}, {"d/", ""}, {"d/b", "bb"}, {"d/e/", ""}, {"d/e/c", "ccc"}, {"z", "zzzz"}}},
                    kernel_case{"anUntypedEntryWhoseLookUpFails",
                                {"/tree/z"},
                                {},
                                true,
                                {"the file M/tree/z cannot be read."},
                                {{"a", "a"}, {"d/", ""}, {"d/b", "bb"}, {"d/e/", ""}, {"d/e/c", "ccc"}}},
                    kernel_case{"aDirectoryListedButNotEntered",
                                {},
                                {"/tree/d"},
                                false,
                                {"the file M/tree/d/b cannot be read.", "the directory M/tree/d/e cannot be read."},
                                {{"a", "a"}, {"d/", ""}, {"z", "zzzz"}}}),
    [](const testing::TestParamInfo<kernel_case>& info) { return std::string(info.param.name); });

// Each line names the true cause: what is there but cannot be reached is not called missing.
TEST(cli, itemsThatCannotBeReachedForWantOfPermissionAreUnreadableNotMissing) {
  REQUIRE_FUSE();
  temp_dir dir;
  dir.file("backing/locked/f", "f");
  dir.file("backing/locked/d/g", "g");
  fault_options options;
  options.no_enter = {"/locked"};
  fault_mount mount(dir.path() + "/backing", options);
  ASSERT_TRUE(mount.mounted());
  const std::string m = mount.path(), destination = dir.sub("out");
  // The lines are compared in order, so they must follow the arguments. locked/f exists behind a
  // directory that cannot be entered; gone is the one truly absent path.
  child_result result = run_cli(dir, {m + "/locked/f", m + "/locked", m + "/gone", destination});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(lines_of(result.out),
            (std::vector<std::string>{"processing list...", "the file " + m + "/locked/f cannot be read.",
                                      "the directory " + m + "/locked cannot be listed.",
                                      "the file " + m + "/gone does not exist.", "copying...", "copying finished."}));
  EXPECT_TRUE(fs::is_empty(destination));
}

TEST(cli, aTreeDeeperThanPathMaxIsCopiedEndToEndWithStatus0) {
  temp_dir dir;
  const std::string name(250, 'n');
  // One name of 250 characters is within the usual limit of 255, but 40 of them with their slashes
  // make 40 * 251 = 10040, well past Linux's PATH_MAX of 4096.
  const std::string deepest = make_deep_chain(dir.sub("src"), name, 40);
  ASSERT_FALSE(deepest.empty());
  const std::string leaf = pattern_bytes(100000, 3);
  ASSERT_TRUE(write_deep(deepest + "/leaf", leaf));
  ASSERT_TRUE(write_deep(dir.path() + "/src/" + name + "/top", "top"));
  const std::string destination = dir.sub("out");
  child_result result = run_cli(dir, {"--normal", dir.path() + "/src/" + name, destination});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(lines_of(result.out),
            (std::vector<std::string>{"processing list...", maps_line(dir), "copying...", "copying finished."}));
  // Cuts the source's root off the deepest path but keeps the slash after it, so src/n/n turns
  // into out/n/n.
  const std::string copied = destination + deepest.substr((dir.path() + "/src").size());
  EXPECT_TRUE(read_deep(copied + "/leaf") == leaf);
  EXPECT_EQ(read_deep(destination + "/" + name + "/top"), "top");
}

TEST(cli, aLaterJobsDestinationThatIsAnEarlierJobsSourceIsRefusedWithStatus1AndTheSourceKept) {
  temp_dir dir;
  dir.file("D/x/f", "precious");
  dir.file("O/x/f", "other");
  // The first job copies D/x/f to D/f. The second would copy O/x to D/x and so put "other" over
  // D/x/f, the first job's source. It is refused while the list is processed, before any copying.
  child_result result = run_cli(dir, {"D/x/f", "O/x", "D"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(lines_of(result.out),
            (std::vector<std::string>{"processing list...", maps_line(dir),
                                      "the file " + dir.path() + "/D/x/f cannot be copied onto itself.", "copying...",
                                      "copying finished."}));
  EXPECT_EQ(file_bytes(dir.path() + "/D/x/f"), "precious");
  EXPECT_EQ(file_bytes(dir.path() + "/D/f"), "precious");
}

}  // namespace
