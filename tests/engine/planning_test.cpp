// SPDX-License-Identifier: GPL-3.0-or-later
// Planning on real temporary trees: jobs, lines, the destination tree and every refusal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/deeptree.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// A source tree and a destination, planned through sorted listings over the fault layer.
struct plan_fixture {
  // The order of these members matters: each layer is built on the one above it, and they are
  // destroyed in reverse. Faults lie below the staging, so a listing that is cut short is sorted
  // after the cut.
  temp_dir dir;
  faulty_files faults{platform::posix_filesystem()};
  staged_files files{faults};
  engine_harness h{files};
  std::string src = dir.sub("src");
  std::string out = dir.sub("out");
  plan_fixture() { h.destination = out + "/"; }

  // Job numbers run from 1 to jobcount(). The end of a run clears the list, so this has to be read
  // between plan() and the last tick.
  std::vector<std::pair<std::string, std::string>> jobs() const {
    std::vector<std::pair<std::string, std::string>> list;
    for (std::int64_t n = 1; n <= h.jobs.jobcount(); ++n)
      list.emplace_back(h.jobs.jobsource(n), h.jobs.jobdestination(n));
    return list;
  }
  // Lines after "copying..." are left out, so the result is the same after plan() as after
  // copy_all(). The checks here are EXPECTs because an ASSERT cannot leave a function that returns
  // a value.
  std::vector<std::string> between() const {  // the lines between the first and "copying..."
    const auto& l = h.view.lines;
    EXPECT_GE(l.size(), 2u);
    EXPECT_EQ(l.front(), res::processing_list_line);
    auto end = std::find(l.begin(), l.end(), std::string(res::copying_line));
    EXPECT_NE(end, l.end());
    return {l.begin() + 1, end};
  }
};

TEST(planning, walksDepthFirstInListingOrderAndRecreatesTheTree) {
  plan_fixture f;
  f.dir.file("src/tree/a", "1");
  f.dir.file("src/tree/m/b", "22");
  f.dir.file("src/tree/m/n/c", "333");
  f.dir.file("src/tree/m/z", "4444");
  f.dir.file("src/tree/noext", "");
  f.dir.sub("src/tree/empty");
  f.h.add_directory(f.src + "/tree", "tree");
  f.h.plan();
  const std::string s = f.src + "/tree/", d = f.out + "/tree/";
  // A directory is walked at its own place among its siblings: m/n/c comes before m/z because n
  // sorts before z, and all of m comes before noext.
  EXPECT_EQ(f.jobs(), (std::vector<std::pair<std::string, std::string>>{{s + "a", d + "a"},
                                                                        {s + "m/b", d + "m/b"},
                                                                        {s + "m/n/c", d + "m/n/c"},
                                                                        {s + "m/z", d + "m/z"},
                                                                        {s + "noext", d + "noext"}}));
  EXPECT_TRUE(fs::is_directory(d + "empty"));
  EXPECT_TRUE(fs::is_directory(d + "m/n"));
  // Planning already creates the copies, empty; the bytes only come with the ticks.
  for (const auto& [source, destination] : f.jobs()) EXPECT_EQ(read_file(destination), "") << destination;
  // By the end of planning this field holds a hundredth of the sum in whole numbers: 10 / 100
  // gives 0.
  EXPECT_EQ(f.h.state.totalbytes, 0);  // 10 bytes in all
  EXPECT_EQ(f.h.view.low, 0);
  EXPECT_EQ(f.h.view.high, 100);
  EXPECT_EQ(f.h.view.positions, std::vector<int>{0});
  EXPECT_EQ(f.h.view.timer_period, f.h.settings.tickperiod);
  // The buffer the ticks copy through is sized by planning, so a changed buffersize takes effect
  // at the next plan().
  EXPECT_EQ(f.h.state.slicebuffer.size(), static_cast<std::size_t>(f.h.settings.buffersize));
  EXPECT_TRUE(f.between().empty());
}

TEST(planning, missingItemsGiveTheirLinesInListOrder) {
  plan_fixture f;
  const std::string present = f.dir.file("src/here.txt", "x");
  f.h.add_file(f.src + "/gone.txt", "gone.txt");
  f.h.add_directory(f.src + "/nodir", "nodir");
  f.h.add_file(present, "here.txt");
  f.h.sources.append("", std::string(res::directorytype), "");  // an empty path is passed over
  f.h.plan();
  // The directory's line ends in '/' because the item's path does. The empty item leaves no trace
  // between the lines, and the order is that of the list, not files before directories.
  EXPECT_EQ(f.h.view.lines,
            (std::vector<std::string>{
                std::string(res::processing_list_line), file_line(f.src + "/gone.txt", res::does_not_exist),
                directory_line(f.src + "/nodir/", res::does_not_exist), std::string(res::copying_line)}));
  EXPECT_EQ(f.jobs().size(), 1u);
  EXPECT_FALSE(fs::exists(f.out + "/nodir"));
  // Missing files and missing directories are counted apart; here there is one of each.
  EXPECT_EQ(f.h.state.outcome.count(problem::file_missing) + f.h.state.outcome.count(problem::directory_missing), 2);
}

TEST(planning, anEmptyDirectoryItemGivesItsDirectoryAndNoJob) {
  plan_fixture f;
  f.dir.sub("src/hollow");
  f.h.add_directory(f.src + "/hollow", "hollow");
  f.h.plan();
  EXPECT_TRUE(fs::is_directory(f.out + "/hollow"));
  EXPECT_EQ(f.h.jobs.jobcount(), 0);
}

TEST(planning, totalbytesBecomesTheBytesPerPercent) {
  // Whole division drops the rest: 99 / 100 is 0, 100 / 100 is 1 and 12345 / 100 is 123.
  for (auto [size, percent] : {std::pair<int, int>{99, 0}, {12345, 123}, {100, 1}}) {
    plan_fixture f;
    f.h.add_file(f.dir.file("src/a", std::string(static_cast<std::size_t>(size), 'a')), "a");
    f.h.plan();
    EXPECT_EQ(f.h.state.totalbytes, percent) << size;
  }
}

TEST(planning, tellsTheViewTheFilesAndBytesFoundSoFarBeforeTheCopyStarts) {
  plan_fixture f;
  f.dir.file("src/tree/a", std::string(300, 'a'));
  f.dir.file("src/tree/sub/b", std::string(5000, 'b'));
  f.dir.file("src/tree/sub/c", "");
  f.h.add_directory(f.src + "/tree", "tree");
  f.h.add_file(f.dir.file("src/single", std::string(20, 's')), "single");
  f.h.plan();
  // The reports are running totals: a gives 1 file and 300 bytes, sub/b brings 5300, the empty
  // sub/c raises only the file count, and the single item ends at 4 files and 5320 bytes.
  EXPECT_EQ(f.h.view.found,
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 300}, {2, 5300}, {3, 5300}, {4, 5320}}));
  // Keeps the full sum, where totalbytes has been cut down to bytes per percent.
  EXPECT_EQ(f.h.state.planned_bytes, 5320);
}

TEST(planning, aRepeatedCopyTruncatesTheEarlierCopies) {
  plan_fixture f;
  f.dir.file("src/d/a", "alpha");
  f.h.add_directory(f.src + "/d", "d");
  f.h.copy_all();
  ASSERT_EQ(read_file(f.out + "/d/a"), "alpha");
  // The second planning meets copies that the first run made. They are emptied again without a
  // line, so what one run has claimed as a destination must not count against the next.
  f.h.plan();
  EXPECT_EQ(read_file(f.out + "/d/a"), "");
  EXPECT_TRUE(f.between().empty());
}

TEST(planning, aDestinationWithoutItsSeparatorGetsOne) {
  plan_fixture f;
  f.h.destination = f.out;
  f.h.add_file(f.dir.file("src/a.txt", "a"), "a.txt");
  f.h.plan();
  EXPECT_EQ(f.jobs().at(0).second, f.out + "/a.txt");
  // Plain joining would have put the copy beside the directory, under the name "outa.txt".
  EXPECT_FALSE(fs::exists(f.out + "a.txt"));
}

TEST(planning, aJobOntoItsOwnSourceIsRefusedAndTheSourceKept) {
  plan_fixture f;
  const std::string a = f.dir.file("src/a.txt", "precious");
  f.h.destination = f.src + "/";
  f.h.add_file(a, "a.txt");
  f.h.plan();
  EXPECT_EQ(f.between(), std::vector<std::string>{file_line(a, res::onto_itself)});
  EXPECT_EQ(f.h.jobs.jobcount(), 0);
  // The refusal must come before the destination is created: creating it empties the file, and
  // here that file is the source.
  EXPECT_EQ(read_file(a), "precious");
  EXPECT_EQ(f.h.state.outcome.count(problem::onto_itself), 1);
}

TEST(planning, aHardLinkedSourceIsTheSameFile) {
  plan_fixture f;
  const std::string a = f.dir.file("src/a.txt", "precious");
  // Two paths, one file. Comparing names would miss it and emptying b.txt would empty a.txt, so
  // the decision has to rest on the file's identity.
  fs::create_hard_link(a, f.out + "/b.txt");
  f.h.add_file(a, "b.txt");
  f.h.plan();
  EXPECT_EQ(f.between(), std::vector<std::string>{file_line(a, res::onto_itself)});
  EXPECT_EQ(read_file(a), "precious");
}

TEST(planning, aSourceThisRunAlreadyEmptiedIsRefused) {
  plan_fixture f;
  const std::string a = f.dir.file("src/a.txt", "new");
  f.dir.file("out/a.txt", "old");
  f.h.add_file(a, "a.txt");                 // empties out/a.txt
  f.h.add_file(f.out + "/a.txt", "b.txt");  // would copy that emptied file
  f.h.plan();
  // out/a.txt is the first item's destination and the second item's source. Only one of the two
  // jobs can stay, and the line names the file they share.
  EXPECT_EQ(f.between(), std::vector<std::string>{file_line(f.out + "/a.txt", res::onto_itself)});
  EXPECT_EQ(f.h.jobs.jobcount(), 1);
}

TEST(planning, aSecondJobToTheSameDestinationIsRefused) {
  plan_fixture f;
  const std::string one = f.dir.file("src/one/a.txt", "1"), two = f.dir.file("src/two/a.txt", "2");
  f.h.add_file(one, "a.txt");
  f.h.add_file(two, "a.txt");
  f.h.copy_all();
  // The first job keeps the place, and the line names the source that lost it, not the destination
  // they share. The bytes checked next are those of the first source.
  EXPECT_EQ(f.between(), std::vector<std::string>{file_line(two, res::already_being_copied)});
  EXPECT_EQ(read_file(f.out + "/a.txt"), "1");
  EXPECT_EQ(f.h.state.outcome.count(problem::same_place), 1);
}

TEST(planning, aFifoItemPlannedIntoItsOwnDirectoryCannotBeCreated) {
  plan_fixture f;
  const std::string pipe = f.src + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  f.h.destination = f.src + "/";
  f.h.add_file(pipe, "pipe");
  f.h.plan();
  // The destination is the pipe itself. Being no regular file, it gets the line for a copy that
  // cannot be created, not the one for a file copied onto itself.
  EXPECT_EQ(f.between(), std::vector<std::string>{file_line(pipe, res::cannot_be_created)});
  EXPECT_EQ(f.h.jobs.jobcount(), 0);
}

TEST(planning, aDestinationThatIsNotARegularFileIsNotTouched) {
  plan_fixture f;
  const std::string a = f.dir.file("src/a", "x"), b = f.dir.file("src/b", "y");
  const std::string target = f.dir.file("elsewhere", "keep");
  // One place is taken by a directory, the other by a link to a regular file. Opening the link for
  // writing would empty the file it points to, which is why that file's bytes are checked below.
  f.dir.sub("out/a");
  fs::create_symlink(target, f.out + "/b");
  f.h.add_file(a, "a");
  f.h.add_file(b, "b");
  f.h.plan();
  EXPECT_EQ(f.between(), (std::vector<std::string>{file_line(f.out + "/a", res::cannot_be_created),
                                                   file_line(f.out + "/b", res::cannot_be_created)}));
  EXPECT_EQ(f.h.jobs.jobcount(), 0);
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_EQ(f.h.state.outcome.count(problem::not_created), 2);
}

TEST(planning, aDirectoryThatCannotBeCreatedDropsTheJobsBelowItWithTheirLines) {
  plan_fixture f;
  f.dir.file("src/d/a", "x");
  f.dir.file("src/d/sub/b", "y");
  f.dir.file("src/e/c", "z");
  f.dir.file("out/d", "a file where the directory would go");
  f.h.add_directory(f.src + "/d", "d");
  f.h.add_directory(f.src + "/e", "e");
  f.h.plan();
  // No line names the directory d; each file that would have gone below it gets one, with its
  // destination path, also from the deeper sub. The next item e is planned as usual.
  EXPECT_EQ(f.between(), (std::vector<std::string>{file_line(f.out + "/d/a", res::cannot_be_created),
                                                   file_line(f.out + "/d/sub/b", res::cannot_be_created)}));
  EXPECT_EQ(f.jobs(), (std::vector<std::pair<std::string, std::string>>{{f.src + "/e/c", f.out + "/e/c"}}));
}

TEST(planning, anItemNameThatWouldLeaveTheDestinationCannotBeCreated) {
  plan_fixture f;
  f.dir.file("src/d/a", "x");
  f.h.add_directory(f.src + "/d", "..");
  f.h.plan();
  // Joined to the destination, the name ".." would put the file a beside out, in the test's own
  // directory; the check below looks for it there.
  EXPECT_EQ(f.between(), std::vector<std::string>{file_line(f.out + "/../a", res::cannot_be_created)});
  EXPECT_FALSE(fs::exists(f.dir.path() + "/a"));
}

TEST(planning, theWalkDoesNotEnterTheDestinationInsideItsSource) {
  plan_fixture f;
  f.dir.file("src/a", "x");
  f.dir.file("src/backup/old", "y");  // the destination, already holding an earlier copy
  f.h.destination = f.src + "/backup/";
  f.h.add_directory(f.src, "src");
  f.h.plan();
  // Only src/a becomes a job. Entering backup would take the earlier copy, and the tree this run
  // is just making, for sources. It is passed over without a line.
  EXPECT_EQ(f.jobs(), (std::vector<std::pair<std::string, std::string>>{{f.src + "/a", f.src + "/backup/src/a"}}));
  EXPECT_TRUE(f.between().empty());
  EXPECT_EQ(read_file(f.src + "/backup/old"), "y");
}

TEST(planning, aDirectoryPlannedIntoItselfRefusesEachFile) {
  plan_fixture f;
  const std::string a = f.dir.file("src/a", "x");
  // With the parent as destination and the item's own name, src/a would be copied to src/a, so the
  // refusal comes for the file and not for the directory.
  f.h.destination = f.dir.path() + "/";
  f.h.add_directory(f.src, "src");
  f.h.plan();
  EXPECT_EQ(f.between(), std::vector<std::string>{file_line(a, res::onto_itself)});
  EXPECT_EQ(read_file(a), "x");
}

TEST(planning, linksAndOtherDrivesAreSeenButNotEntered) {
  plan_fixture f;
  f.dir.file("src/t/real/inner", "i");
  const std::string file = f.dir.file("elsewhere/file", "through a link");
  f.dir.file("elsewhere/dir/x", "x");
  f.dir.file("src/t/mnt/y", "y");
  fs::create_symlink(file, f.src + "/t/filelink");
  fs::create_symlink(f.dir.path() + "/elsewhere/dir", f.src + "/t/dirlink");
  // Only the staged layer reports another device here; the file y below it is really there, so a
  // walk that went in would copy it.
  f.files.other_device.insert(f.src + "/t/mnt");
  f.h.add_directory(f.src + "/t", "t");
  f.h.copy_all();
  EXPECT_EQ(f.between(), (std::vector<std::string>{directory_line(f.src + "/t/dirlink", res::is_link),
                                                   directory_line(f.src + "/t/mnt", res::is_another_drive)}));
  // A link to a file is followed: the copy is a regular file with the target's bytes, not a link.
  // A link to a directory gives a line and nothing in the destination.
  EXPECT_EQ(read_file(f.out + "/t/filelink"), "through a link");
  EXPECT_FALSE(fs::is_symlink(f.out + "/t/filelink"));
  EXPECT_FALSE(fs::exists(f.out + "/t/dirlink"));
  EXPECT_FALSE(fs::exists(f.out + "/t/mnt"));
  EXPECT_EQ(read_file(f.out + "/t/real/inner"), "i");
  // A directory link and another drive are counted and get their lines, but do not make the run a
  // failed one, unlike a broken link.
  EXPECT_FALSE(f.h.state.outcome.any_failure());
  EXPECT_EQ(f.h.state.outcome.count(problem::link_not_followed), 1);
  EXPECT_EQ(f.h.state.outcome.count(problem::drive_not_entered), 1);
}

TEST(planning, fifosAndSocketsInTheWalkArePassedOverSilently) {
  plan_fixture f;
  f.dir.file("src/t/a", "a");
  ASSERT_EQ(mkfifo((f.src + "/t/pipe").c_str(), 0600), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = f.src + "/t/sock";
  // sun_path has a fixed size. When the temporary path does not fit, no socket is made and the
  // test covers the pipe alone.
  if (sock_path.size() < sizeof(addr.sun_path)) {
    std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
    bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  }
  close(sock);
  f.h.add_directory(f.src + "/t", "t");
  f.h.copy_all();
  EXPECT_TRUE(f.between().empty());
  EXPECT_FALSE(fs::exists(f.out + "/t/pipe"));
  EXPECT_FALSE(fs::exists(f.out + "/t/sock"));
  EXPECT_EQ(read_file(f.out + "/t/a"), "a");
}

TEST(planning, aFifoNamedAsAFileItemCannotBeRead) {
  plan_fixture f;
  const std::string pipe = f.src + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  f.h.add_file(pipe, "pipe");
  f.h.copy_all();  // would hang if the FIFO were opened
  // Named as an item, the pipe becomes a job, unlike one met in a walk. So its copy is created
  // empty, and its line comes after "copying...", when the job has its turn.
  EXPECT_EQ(f.h.view.lines,
            (std::vector<std::string>{std::string(res::processing_list_line), std::string(res::copying_line),
                                      file_line(pipe, res::cannot_be_read), std::string(res::copying_finished_line)}));
  EXPECT_EQ(read_file(f.out + "/pipe"), "");
  EXPECT_EQ(f.h.state.outcome.count(problem::not_read), 1);
}

TEST(planning, aBlockDeviceNamedAsAFileItemIsImagedLikeAFile) {
  plan_fixture f;
  const std::string content = pattern(100000);
  const std::string disc = f.dir.file("src/sr0", content);
  // The path now claims to be a block device while its 100000 bytes come from an ordinary file.
  // Imaging has to deliver all of them, under the item's name sr0.img.
  f.files.block_devices.insert(disc);
  f.h.add_file(disc, "sr0.img");
  f.h.copy_all();
  EXPECT_EQ(read_file(f.out + "/sr0.img"), content);
}

// The walk measures by a look, which cannot tell that the open will fail: the job's first slice
// meets that and ends the job with the line its measure would have given.
class walkedUnopenable : public ::testing::TestWithParam<int> {};

TEST_P(walkedUnopenable, fileStaysAJobMeasuredByItsLookAndItsTurnSaysItCannotBeRead) {
  plan_fixture f;
  const std::string a = f.dir.file("src/t/a", std::string(5000, 'a'));
  const std::string b = f.dir.file("src/t/b", std::string(300, 'b'));
  f.faults.fail_opens(a);
  f.h.settings.safemode = static_cast<std::uint8_t>(GetParam());
  f.h.add_directory(f.src + "/t", "t");
  f.h.plan();
  EXPECT_EQ(f.h.jobs.jobcount(), 2);
  // 5000 + 300 bytes make 53 per percent: the file that will not open is still counted, since only
  // its status was looked at.
  EXPECT_EQ(f.h.state.totalbytes, 53);
  f.h.finish();
  // Index 2 follows the two planning lines, so the line is written while copying. The fourth and
  // last is the finishing line, so b adds none.
  EXPECT_EQ(f.h.view.lines.at(2), file_line(a, res::cannot_be_read));
  EXPECT_EQ(f.h.view.lines.size(), 4u);
  EXPECT_EQ(read_file(f.out + "/t/a"), "");
  EXPECT_EQ(read_file(f.out + "/t/b"), read_file(b));
  EXPECT_EQ(f.h.state.outcome.count(problem::not_read), 1);
  // Damage stands for files copied with unreadable parts; one that did not open at all is counted
  // under not_read alone.
  EXPECT_EQ(f.h.state.outcome.damaged_files, 0);
}

INSTANTIATE_TEST_SUITE_P(, walkedUnopenable, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "safe" : "normal"; });

// The names of path's first count entries as the file system lists them, without "." and "..",
// sorted as the fixture's listings are: what a listing broken off after count entries holds.
std::vector<std::string> first_listed(const std::string& path, std::size_t count) {
  std::vector<platform::dir_entry> entries;
  bool complete = false;
  // Asks the real file system, since its unsorted order decides which entries are still there
  // after the cut; sorted names would pick others.
  EXPECT_TRUE(platform::posix_filesystem().list_directory(path, entries, complete));
  // The minimum keeps resize from adding empty entries to a shorter listing. "." and ".." still
  // count here, as the cut counts them, and are dropped afterwards.
  entries.resize(std::min(entries.size(), count));
  std::vector<std::string> names;
  for (const auto& e : entries)
    if (e.name != "." && e.name != "..") names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

struct listing_case {
  const char* name;
  bool breaks_off;  // otherwise the listing cannot start
};

void PrintTo(const listing_case& c, std::ostream* out) { *out << c.name; }

class listingFault : public testing::TestWithParam<listing_case> {};

TEST_P(listingFault, aDirectoryOfTheWalkGetsItsLineOnceInWalkOrderAndTheRunGoesOn) {
  plan_fixture f;
  f.dir.file("src/t/a", "a");
  const std::string elsewhere = f.dir.sub("elsewhere");
  fs::create_symlink(elsewhere, f.src + "/t/link");  // listed before mid
  for (const char* name : {"x", "y", "z"}) f.dir.file(std::string("src/t/mid/") + name, name);
  fs::create_symlink(elsewhere, f.src + "/t/nlink");  // listed after mid
  f.dir.file("src/t/z", "z");
  f.dir.file("src/u/w", "w");
  const std::string mid = f.src + "/t/mid/";
  std::vector<std::string> kept;
  if (GetParam().breaks_off) {
    // mid holds x, y, z, "." and "..". Depending on where the two dots fall, the first 3 entries
    // hold one to three of the files, so the expected jobs are worked out and not written down.
    kept = first_listed(mid, 3);  // 3 of its 5 entries: the listing breaks off before its end
    f.faults.break_listing(mid, 3);
  } else {
    f.faults.fail_listing(mid);
  }
  f.h.add_directory(f.src + "/t", "t");
  f.h.add_directory(f.src + "/u", "u");
  f.h.plan();

  // The sorted order is a, link, mid, nlink, z. Finding the line of mid between those of the two
  // links shows that it is given at its turn, once, and not gathered at the end.
  EXPECT_EQ(f.between(), (std::vector<std::string>{directory_line(f.src + "/t/link", res::is_link),
                                                   directory_line(mid, res::cannot_be_listed),
                                                   directory_line(f.src + "/t/nlink", res::is_link)}));
  std::vector<std::pair<std::string, std::string>> want = {{f.src + "/t/a", f.out + "/t/a"}};
  // The names read before the break are still copied; a listing that could not start leaves kept
  // empty and mid without jobs.
  for (const auto& name : kept) want.emplace_back(mid + name, f.out + "/t/mid/" + name);
  want.emplace_back(f.src + "/t/z", f.out + "/t/z");
  want.emplace_back(f.src + "/u/w", f.out + "/u/w");
  // Compared before finish(), because the end of the run clears the job list.
  EXPECT_EQ(f.jobs(), want);
  f.h.finish();
  for (const auto& [source, destination] : want) EXPECT_EQ(read_file(destination), read_file(source)) << source;
  EXPECT_TRUE(fs::is_directory(f.out + "/t/mid"));
  // Counts what is in the copy of mid, so a file that was created without having been listed would
  // show. The braces stand for the end iterator.
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(f.out + "/t/mid"), {})), kept.size());
  EXPECT_EQ(f.h.state.outcome.count(problem::not_listed), 1);
  EXPECT_TRUE(f.h.state.outcome.any_failure());
}

INSTANTIATE_TEST_SUITE_P(, listingFault,
                         testing::Values(listing_case{"cannotstart", false}, listing_case{"breaksoff", true}),
                         [](const testing::TestParamInfo<listing_case>& info) { return std::string(info.param.name); });

TEST(planning, aDirectoryItemThatCannotBeListedGetsTheLineAndOneThatCannotBeEnteredOnlyItsOwn) {
  plan_fixture f;
  f.dir.file("src/locked/a", "a");
  f.faults.fail_listing(f.src + "/locked/");
  // gone does not exist and its listing is set to fail as well. It gets only the line for a
  // missing directory, so an item has one line even when two would fit.
  f.faults.fail_listing(f.src + "/gone/");
  f.h.add_directory(f.src + "/locked", "locked");
  f.h.add_directory(f.src + "/gone", "gone");
  f.h.plan();
  EXPECT_EQ(f.between(), (std::vector<std::string>{directory_line(f.src + "/locked/", res::cannot_be_listed),
                                                   directory_line(f.src + "/gone/", res::does_not_exist)}));
  // The directory itself could be entered, so its copy is made although nothing in it could be
  // listed.
  EXPECT_TRUE(fs::is_directory(f.out + "/locked"));
  EXPECT_EQ(f.h.jobs.jobcount(), 0);
  EXPECT_EQ(f.h.state.outcome.count(problem::not_listed), 1);
  EXPECT_EQ(f.h.state.outcome.count(problem::directory_missing), 1);
}

TEST(planning, aDriveItemIsNamedAndWalkedLikeADirectory) {
  plan_fixture f;
  f.dir.file("src/x/setup/x.cab", "cab");
  // The copy's directory takes the item's name, spaces and brackets included, and not the last
  // part of the path, which is x.
  f.h.sources.append(f.src + "/x/", std::string(res::directorytype), "drive (x)");
  f.h.copy_all();
  EXPECT_EQ(read_file(f.out + "/drive (x)/setup/x.cab"), "cab");
}

TEST(planning, aDestinationDirectoryThatIsALinkIsNotWrittenThrough) {
  plan_fixture f;
  f.dir.file("src/d/a", "x");
  const std::string elsewhere = f.dir.sub("elsewhere");
  fs::create_directory_symlink(elsewhere, f.out + "/d");
  f.h.add_directory(f.src + "/d", "d");
  f.h.plan();
  // The name d is there and leads to a directory, yet writing through it would place the copy in
  // elsewhere. It is treated like a name taken by a file: the files below it are refused.
  EXPECT_EQ(f.between(), std::vector<std::string>{file_line(f.out + "/d/a", res::cannot_be_created)});
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(planning, aRelativeDestinationIsMadeAbsoluteAtTheStart) {
  plan_fixture f;
  ASSERT_TRUE(f.files.change_directory(f.dir.path()));
  f.dir.file("src/d/a", "x");
  // Names f.out, seen from the directory entered above. Both items must land there, so the name
  // may be resolved only once, before anything changes the working directory.
  f.h.destination = "out";
  f.h.add_directory(f.src + "/d", "d");
  f.h.add_file(f.dir.file("src/b", "y"), "b");  // planned after the walk moved the working directory
  f.h.copy_all();
  EXPECT_EQ(read_file(f.out + "/d/a"), "x");
  EXPECT_EQ(read_file(f.out + "/b"), "y");
}

TEST(planning, totalsBeyondTwoGibibytesAreCounted) {
  plan_fixture f;
  const std::string big = f.dir.file("src/big");
  fs::resize_file(big, 5'000'000'000);  // sparse: nothing is written
  f.h.add_file(big, "big");
  f.h.plan();
  // 5,000,000,000 / 100. The sum is beyond what 32 bits hold, so a narrower counter anywhere on
  // the way would give another number.
  EXPECT_EQ(f.h.state.totalbytes, 50'000'000);
}

}  // namespace

namespace {

// --- every entry of the walk is accounted for ---

enum class rule { fail_status, untyped, no_enter };

struct walk_fault_case {
  const char* name;
  std::vector<std::pair<rule, const char*>> rules;  // below the tree t; "" is t itself
  std::vector<std::string> lines;                   // "T/" stands for the source tree's path
  std::set<std::string> copied;                     // the files below t that are copied
  std::set<std::string> directories;                // the directories below the copy of t
};

void PrintTo(const walk_fault_case& c, std::ostream* out) { *out << c.name; }

class walkFault : public testing::TestWithParam<walk_fault_case> {};

// Every file and directory of the tree, relative to root, directories ending in '/'.
std::set<std::string> tree_of(const std::string& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Cuts off the root and the '/' after it, so the root must come without a trailing one: with
    // root "/o/t", "/o/t/d/b" becomes "d/b".
    std::string name = entry.path().string().substr(root.size() + 1);
    names.insert(entry.is_directory() ? name + "/" : name);
  }
  return names;
}

TEST_P(walkFault, anEntryThatCannotBeExaminedGetsItsLineAndTheRestOfTheTreeIsCopied) {
  const walk_fault_case& c = GetParam();
  plan_fixture f;
  const std::map<std::string, std::string> tree = {{"a", "a"}, {"d/b", "bb"}, {"d/e/c", "ccc"}, {"z", "zzzz"}};
  for (const auto& [name, bytes] : tree) f.dir.file("src/t/" + name, bytes);
  const std::string t = f.src + "/t";
  for (const auto& [kind, below] : c.rules) {
    // An empty name stands for t itself; joining it would leave a trailing '/' on the path.
    const std::string path = std::string(below).empty() ? t : t + "/" + below;
    if (kind == rule::fail_status) f.faults.fail_status(path);
    if (kind == rule::untyped) f.faults.untyped_listing(path);
    if (kind == rule::no_enter) f.faults.no_enter(path);
  }
  f.h.add_directory(t, "t");
  f.h.copy_all();

  std::vector<std::string> lines;
  // Every line in the table must contain "T/": without it find gives npos, and replace throws.
  for (std::string l : c.lines) lines.push_back(l.replace(l.find("T/"), 2, t + "/"));
  EXPECT_EQ(f.between(), lines);
  std::set<std::string> want = c.copied;
  for (const auto& d : c.directories) want.insert(d + "/");
  // Compares the whole tree, so an unexpected file or an empty directory left behind fails as
  // surely as a missing copy. The '/' keeps a directory from passing for a file of the same name.
  EXPECT_EQ(tree_of(f.out + "/t"), want);
  for (const auto& name : c.copied) EXPECT_EQ(read_file(f.out + "/t/" + name), tree.at(name)) << name;
  // Each line of these cases comes from one failed look at a file or at a directory, so the two
  // counts together must equal the number of lines.
  EXPECT_EQ(f.h.state.outcome.count(problem::not_read) + f.h.state.outcome.count(problem::directory_not_read),
            static_cast<std::int64_t>(lines.size()));
  EXPECT_EQ(f.h.state.outcome.any_failure(), !lines.empty());
}

// When d is listed but cannot be entered, its names b and e are known and each gets a line, d is
// still created, and d/e/c stays unmentioned because e was not reached. In the untyped cases the
// listing gives no kind, so each entry has to be looked up: where that works nothing changes, and
// where it fails for z the entry gets the file line. A directory whose status fails is neither
// created nor walked.
INSTANTIATE_TEST_SUITE_P(
    , walkFault,
    testing::Values(walk_fault_case{"aFileWhoseStatusFails",
                                    {{rule::fail_status, "a"}},
                                    {"the file T/a cannot be read."},
                                    {"d/b", "d/e/c", "z"},
                                    {"d", "d/e"}},
                    walk_fault_case{"aDirectoryWhoseStatusFails",
                                    {{rule::fail_status, "d"}},
                                    {"the directory T/d cannot be read."},
                                    {"a", "z"},
                                    {}},
                    walk_fault_case{"anUntypedEntryWhoseLookUpFails",
                                    {{rule::untyped, ""}, {rule::fail_status, "z"}},
                                    {"the file T/z cannot be read."},
                                    {"a", "d/b", "d/e/c"},
                                    {"d", "d/e"}},
                    walk_fault_case{"aDirectoryListedButNotEntered",
                                    {{rule::no_enter, "d"}},
                                    {"the file T/d/b cannot be read.", "the directory T/d/e cannot be read."},
                                    {"a", "z"},
                                    {"d"}},
                    walk_fault_case{"untypedListingsWhoseLookUpsWork",
                                    {{rule::untyped, ""}, {rule::untyped, "d"}, {rule::untyped, "d/e"}},
                                    {},
                                    {"a", "d/b", "d/e/c", "z"},
                                    {"d", "d/e"}}),
    [](const testing::TestParamInfo<walk_fault_case>& info) { return std::string(info.param.name); });

TEST(planning, linksThatLeadNowhereOrLoopGetALineAndFailTheRunWhileALinkToAFileIsCopied) {
  plan_fixture f;
  const std::string t = f.src + "/t";
  f.dir.file("src/t/a", "through a link");
  fs::create_symlink(f.dir.path() + "/nothing", t + "/dangling");
  fs::create_symlink(t + "/loop", t + "/loop");
  // Goes through a regular file as if it were a directory, a third way for a link to lead nowhere
  // beside the missing target and the link to itself.
  fs::create_symlink(t + "/a/inside", t + "/through");
  fs::create_symlink(t + "/a", t + "/good");
  f.h.add_directory(t, "t");
  f.h.copy_all();
  EXPECT_EQ(f.between(), (std::vector<std::string>{file_line(t + "/dangling", res::is_broken_link),
                                                   file_line(t + "/loop", res::is_broken_link),
                                                   file_line(t + "/through", res::is_broken_link)}));
  // Nothing is created for the three broken links, and the good one becomes a file of its own.
  EXPECT_EQ(tree_of(f.out + "/t"), (std::set<std::string>{"a", "good"}));
  EXPECT_EQ(read_file(f.out + "/t/good"), "through a link");
  EXPECT_EQ(f.h.state.outcome.count(problem::broken_link), 3);
  EXPECT_TRUE(f.h.state.outcome.any_failure());
}

class deepTree : public testing::TestWithParam<bool> {};

// 150 levels of 30-byte names: the paths below the 132nd level are longer than PATH_MAX, and the
// walk needs more levels than the descriptors it may open (the limit is lowered for the run): it
// closes the far ones and opens them again to finish their listings ("z..." comes after the chain).
TEST_P(deepTree, isPlannedAndCopiedEndToEndWithTheTimesOfItsDirectoriesInFewDescriptors) {
  plan_fixture f;
  const bool safe = GetParam();
  f.h.settings.safemode = safe ? 1 : 0;
  if (safe) f.h.settings.buffersize = safemode_buffersize;
  constexpr int levels = 150;
  const std::string name(30, 'd');
  const std::string deepest = make_deep_chain(f.src, name, levels);
  // 150 levels of 31 bytes each, the '/' included, make 4650 bytes before the root's own path. The
  // check makes sure the tree is beyond the limit; otherwise the test would pass without trying
  // long paths.
  ASSERT_GT(deepest.size(), static_cast<std::size_t>(PATH_MAX));
  auto level = [&](const std::string& root, int k) {
    std::string path = root;
    for (int i = 0; i < k; ++i) path += "/" + name;
    return path;
  };
  // zlast sorts after the chain of d's, so at levels 1 and 100 the walk has to come back to a
  // directory it left long before. Length and seed both depend on the level, so a copy that lands
  // at the wrong level differs in its bytes.
  const std::vector<std::pair<int, std::string>> files = {
      {1, "top"}, {1, "zlast"}, {75, "middle"}, {100, "zlast"}, {levels, "leaf"}};
  for (const auto& [k, file] : files) ASSERT_TRUE(write_deep(level(f.src, k) + "/" + file, pattern(20000 + k, k)));
  // A directory after the chain, and not just a file: coming back to level 2, the walk must be
  // able to enter a new one from there.
  ASSERT_FALSE(make_deep_chain(level(f.src, 2), "zdir", 1).empty());
  ASSERT_TRUE(write_deep(level(f.src, 2) + "/zdir/inside", "inside"));
  // Runs once all the files are in place, because adding an entry changes a directory's time. Each
  // level gets a second of its own, so a time given to the wrong level shows.
  for (int k = 1; k <= levels; ++k) ASSERT_TRUE(set_time_deep(level(f.src, k), 1000000000 + k)) << k;
  ASSERT_TRUE(set_time_deep(level(f.src, levels) + "/leaf", 1200000000));
  f.h.add_directory(level(f.src, 1), name);
  {
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit few = old;
    // One descriptor a level on both sides would take 300. Only the soft limit is lowered, so the
    // old value can be put back without special rights.
    few.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    f.h.copy_all();
    setrlimit(RLIMIT_NOFILE, &old);
  }

  // Running out of descriptors would show here, as lines for directories that cannot be listed or
  // read.
  EXPECT_TRUE(f.between().empty());
  EXPECT_EQ(f.h.view.lines.back(), res::copying_finished_line);
  EXPECT_FALSE(f.h.state.outcome.any_failure());
  EXPECT_EQ(f.h.jobs.jobcount(), 0);  // cleared by the end of the run
  for (const auto& [k, file] : files) {
    EXPECT_TRUE(read_deep(level(f.out, k) + "/" + file) == pattern(20000 + k, k)) << k << " " << file;
  }
  EXPECT_EQ(read_deep(level(f.out, 2) + "/zdir/inside"), "inside");
  // Ends the test when the copy is missing, before the next line reads through the result.
  ASSERT_TRUE(stat_deep(level(f.out, levels) + "/leaf"));
  EXPECT_EQ(stat_deep(level(f.out, levels) + "/leaf")->st_mtim.tv_sec, 1200000000);
  for (int k = 1; k <= levels; ++k) {
    auto copy = stat_deep(level(f.out, k));
    ASSERT_TRUE(copy) << k;
    // Writing into a directory moves its time, so this holds only if a directory gets its time
    // after everything inside it is finished.
    EXPECT_EQ(copy->st_mtim.tv_sec, 1000000000 + k) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(, deepTree, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "safe" : "normal"; });

// --- no source is ever written ---

struct protection_case {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;         // made before the run: path, bytes
  std::vector<std::pair<const char*, const char*>> hard_links;    // an existing file, its new link
  std::vector<std::tuple<const char*, const char*, bool>> items;  // path, name, a directory
  const char* destination;
  std::vector<std::string> lines;                          // "R/" stands for the test's directory
  std::vector<std::pair<const char*, const char*>> after;  // path, bytes after the run
};

void PrintTo(const protection_case& c, std::ostream* out) { *out << c.name; }

class sourceProtection : public testing::TestWithParam<protection_case> {};

TEST_P(sourceProtection, aDestinationThatIsASourceOfTheRunIsRefusedAndTheSourceKeptByteForByte) {
  const protection_case& c = GetParam();
  plan_fixture f;
  const std::string r = f.dir.path() + "/";
  for (const auto& [path, bytes] : c.files) f.dir.file(path, bytes);
  for (const auto& [existing, link] : c.hard_links) {
    // The link's directory must exist before the link can be made: for D/t/g this makes D/t.
    f.dir.sub(fs::path(link).parent_path().string());
    fs::create_hard_link(r + existing, r + link);
  }
  for (const auto& [path, name, isdirectory] : c.items) {
    if (isdirectory)
      f.h.add_directory(r + path, name);
    else
      f.h.add_file(r + path, name);
  }
  // Replaces the fixture's own destination; these cases lay out their directories directly under
  // the test's directory.
  f.h.destination = r + c.destination;
  f.h.copy_all();

  std::vector<std::string> lines;
  // As with "T/" above, each line of the table has to contain "R/", or replace throws.
  for (std::string l : c.lines) lines.push_back(l.replace(l.find("R/"), 2, r));
  EXPECT_EQ(f.between(), lines);
  // The list holds the kept sources and also copies that must have been made, so a run that
  // refused everything would fail too.
  for (const auto& [path, bytes] : c.after) EXPECT_EQ(read_file(r + path), bytes) << path;
  EXPECT_EQ(f.h.state.outcome.count(problem::onto_itself), static_cast<std::int64_t>(lines.size()));
}

// Where a destination is some other job's source, the line names that destination. In the first
// case O/x/f would land on D/x/f, which the first item reads. In the second A/a would land on D/a,
// which the second item still has to read, so D/b must end as "old". In the third D/t/g is another
// name of S/t/f, so copying g would overwrite f. In the last D/f is named twice: as the place A/f
// would take, and as a file going onto itself.
INSTANTIATE_TEST_SUITE_P(
    , sourceProtection,
    testing::Values(protection_case{"earlierJobsSource",
                                    {{"D/x/f", "precious"}, {"O/x/f", "other"}},
                                    {},
                                    {{"D/x/f", "f", false}, {"O/x", "x", true}},
                                    "D/",
                                    {"the file R/D/x/f cannot be copied onto itself."},
                                    {{"D/x/f", "precious"}, {"D/f", "precious"}, {"O/x/f", "other"}}},
                    protection_case{"laterJobsSource",
                                    {{"A/a", "new"}, {"D/a", "old"}},
                                    {},
                                    {{"A/a", "a", false}, {"D/a", "b", false}},
                                    "D/",
                                    {"the file R/D/a cannot be copied onto itself."},
                                    {{"D/a", "old"}, {"D/b", "old"}, {"A/a", "new"}}},
                    protection_case{"hardLinkInTheDestination",
                                    {{"S/t/f", "source"}, {"S/t/g", "other"}},
                                    {{"S/t/f", "D/t/g"}},
                                    {{"S/t", "t", true}},
                                    "D/",
                                    {"the file R/D/t/g cannot be copied onto itself."},
                                    {{"S/t/f", "source"}, {"D/t/f", "source"}, {"S/t/g", "other"}}},
                    protection_case{"ownDestinationLater",
                                    {{"A/f", "a"}, {"D/f", "d"}},
                                    {},
                                    {{"A/f", "f", false}, {"D/f", "f", false}},
                                    "D/",
                                    {"the file R/D/f cannot be copied onto itself.",
                                     "the file R/D/f cannot be copied onto itself."},
                                    {{"D/f", "d"}, {"A/f", "a"}}}),
    [](const testing::TestParamInfo<protection_case>& info) { return std::string(info.param.name); });

// --- permission bits and directory times ---

class umask_guard {
 public:
  // umask() sets the new mask and returns the old one, which the destructor puts back. The mask
  // belongs to the whole process, so it has to be restored even when an ASSERT leaves the test
  // early.
  explicit umask_guard(mode_t mask) : old_(umask(mask)) {}
  ~umask_guard() { umask(old_); }

 private:
  mode_t old_;
};

mode_t bits_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  // Keeps the set-user, set-group and sticky bits as well as the nine permission bits, so an extra
  // one on a copy shows.
  return st.st_mode & 07777;
}

std::int64_t seconds_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

void set_time(const std::string& path, std::int64_t seconds) {
  // UTIME_OMIT leaves the access time alone. The ASSERT below leaves only this helper: the test
  // calling it goes on, marked as failed.
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class copyModes : public testing::TestWithParam<mode_t> {};

TEST_P(copyModes, copiesTakeTheirSourcesBitsWithinTheUmaskAndDirectoriesTheirTimes) {
  const mode_t mask = GetParam();
  umask_guard guard(mask);
  plan_fixture f;
  const std::string t = f.src + "/t";
  const std::map<std::string, mode_t> files = {
      {"private/secret", 0600}, {"group", 0640}, {"readonly", 0444}, {"sealed/inside", 0644}};
  const std::map<std::string, mode_t> directories = {{"", 0755}, {"private", 0700}, {"sealed", 0555}};
  // chmod is not subject to the umask, so the sources have exactly these bits under either mask.
  // Each file holds its own name as its content.
  for (const auto& [name, bits] : files) ASSERT_EQ(chmod(f.dir.file("src/t/" + name, name).c_str(), bits), 0);
  std::int64_t seconds = 1000000000;
  for (const auto& [name, bits] : directories) {
    const std::string path = name.empty() ? t : t + "/" + name;
    // Done after the files are written, since sealed at 0555 would not let inside be created. A
    // chmod on a child does not move its parent's modification time, so t may come first.
    ASSERT_EQ(chmod(path.c_str(), bits), 0);
    set_time(path, ++seconds);
  }
  f.h.add_directory(t, "t");
  f.h.plan();
  // While the run writes into them, the copies of read-only sources keep the owner's bits.
  EXPECT_EQ(bits_of(f.out + "/t/readonly") & 0600, 0600u);
  // inside has to be created in this directory, so it cannot have its final 0555 before the run
  // has finished with it.
  EXPECT_EQ(bits_of(f.out + "/t/sealed") & 0700, 0700u);
  f.h.finish();

  for (const auto& [name, bits] : files) {
    // Under mask 022 a 0640 file stays 0640; under 077 it becomes 0600, and the read-only 0444
    // becomes 0400.
    EXPECT_EQ(bits_of(f.out + "/t/" + name), bits & ~mask) << name;
    EXPECT_EQ(read_file(f.out + "/t/" + name), name);
  }
  for (const auto& [name, bits] : directories) {
    const std::string source = name.empty() ? t : t + "/" + name,
                      copy = name.empty() ? f.out + "/t" : f.out + "/t/" + name;
    EXPECT_EQ(bits_of(copy), bits & ~mask) << name;
    EXPECT_EQ(seconds_of(copy), seconds_of(source)) << name;
  }
  // Deleting a file needs write permission on its directory, so both sealed directories are opened
  // again for the clean-up.
  chmod((t + "/sealed").c_str(), 0755);
  chmod((f.out + "/t/sealed").c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(, copyModes, testing::Values(mode_t{022}, mode_t{077}),
                         [](const testing::TestParamInfo<mode_t>& info) {
                           // Takes the mask apart into octal digits: 022 is 18, 18 >> 3 is 2 and
                           // 18 & 7 is 2, which gives "umask022". to_string on the whole mask
                           // would print the decimal 18.
                           return "umask0" + std::to_string((info.param >> 3) & 7) + std::to_string(info.param & 7);
                         });

TEST(planning, aDirectoryWhoseListingBrokeOffKeepsTodaysTimeAndOneNotCopiedToTheEndGetsNone) {
  plan_fixture f;
  const std::string t = f.src + "/t";
  for (const char* name : {"x", "y", "z"}) f.dir.file(std::string("src/t/cut/") + name, name);
  f.dir.file("src/t/whole/w", "w");
  set_time(t + "/cut", 1000000001);
  set_time(t + "/whole", 1000000002);
  // Leaves one to three of the files of cut, depending on where "." and ".." are listed. With the
  // file in whole that makes at least two jobs.
  f.faults.break_listing(t + "/cut", 3);
  f.h.add_directory(t, "t");
  f.h.plan();
  f.h.tick();  // the dialog closed before the end: no directory gets its time
  EXPECT_NE(seconds_of(f.out + "/t/whole"), 1000000002);
  // Plans the same fixture anew after the unfinished run; this one goes to its end, so whole gets
  // its time now.
  f.h.plan();
  f.h.finish();
  // The copy of cut may lack files, so it must not carry its source's time as if it were complete.
  EXPECT_NE(seconds_of(f.out + "/t/cut"), 1000000001);
  EXPECT_EQ(seconds_of(f.out + "/t/whole"), 1000000002);
}

}  // namespace

namespace {

// Every moment planning can be stopped at: what it leaves is a run closed between ticks, its lines
// those of a whole planning up to there, in order.
TEST(planning, stoppedAtAnyAskItLeavesWholeJobsWithEmptyCopiesItsLinesSoFarAndNoTimer) {
  // The lines with the fixture's directory left out, so that two fixtures' lines compare.
  auto lines_of = [](plan_fixture& f) {
    // Each fixture has a temporary directory with a name of its own. Without taking it out, no
    // line with a path in it would match between two runs.
    std::vector<std::string> lines = f.h.view.lines;
    for (std::string& line : lines)
      if (auto at = line.find(f.dir.path()); at != std::string::npos) line.erase(at, f.dir.path().size());
    return lines;
  };
  // Gives five jobs: the tree's four files and z once more as a single item. The missing item adds
  // a line and no job, so stops can fall on both sides of it.
  auto build = [](plan_fixture& f) {
    f.dir.file("src/tree/a", "1");
    f.dir.file("src/tree/m/b", "22");
    f.dir.file("src/tree/m/c", "333");
    f.dir.file("src/tree/z", "4444");
    f.h.add_directory(f.src + "/tree", "tree");
    f.h.add_file(f.src + "/gone", "gone");
    f.h.add_file(f.src + "/tree/z", "z");
  };
  int asks = 0;
  std::vector<std::string> whole;
  {
    plan_fixture f;
    build(f);
    engine_context c = f.h.context();
    // Counts the question and answers no, so this run goes through and asks ends as the number of
    // places where planning can be stopped.
    c.stopped = [&] { return ++asks, false; };
    reset_run(c);
    plan_copy(c, f.h.view);
    whole = lines_of(f);
    ASSERT_FALSE(stopped_planning(f.h.state));
    ASSERT_EQ(f.h.jobs.jobcount(), 5);
  }
  for (int stop_at = 1; stop_at <= asks; ++stop_at) {
    // Built anew for each stop, because the stopped planning before it has left copies and jobs
    // behind.
    plan_fixture f;
    build(f);
    engine_context c = f.h.context();
    int asked = 0;
    // Once the chosen question is reached the answer stays yes, so planning cannot go on if it
    // asks again on its way out.
    c.stopped = [&] { return ++asked >= stop_at; };
    reset_run(c);
    plan_copy(c, f.h.view);
    EXPECT_TRUE(stopped_planning(f.h.state)) << stop_at;
    EXPECT_FALSE(f.h.view.timer_running) << stop_at;
    const std::vector<std::string> lines = lines_of(f);
    ASSERT_LT(lines.size(), whole.size()) << stop_at;  // "copying..." never comes
    // With the length check above, this makes the stopped run's lines a true beginning of the
    // whole run's: none added about the stop, none out of order.
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), whole.begin())) << stop_at;
    std::size_t copies = 0;
    for (const auto& entry : fs::recursive_directory_iterator(f.out)) copies += entry.is_regular_file() ? 1 : 0;
    // A copy without a job would be an empty file that nothing accounts for, and a job without its
    // copy would be half made; the two numbers must agree at each stop.
    EXPECT_EQ(copies, f.jobs().size()) << stop_at;
    for (const auto& [source, destination] : f.jobs()) EXPECT_EQ(read_file(destination), "") << stop_at;
    engine_context after = f.h.context();
    // Planning was stopped before a tick ran, so no job was under way and there is none to name.
    EXPECT_FALSE(stopped_job(after).has_value()) << stop_at;
  }
}

}  // namespace
