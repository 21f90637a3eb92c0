// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/faultyfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/posix/posixplatform.h"
#include "support/tempdir.h"

using platform::openmode;

namespace {

// Checks faulty_files, a layer over the real file system that makes chosen paths fail on demand. A
// test makes real files in a temporary directory, sets rules by path, then works through the layer
// or through handles it gave out, and compares the counts, the reasons and the bytes left on disk.
// The rules belong to the paths and not to the handles: they reach files opened earlier, add up
// over several openings and end with clear(). One table of ranges drives both read_at and copy_to,
// which have to stop at the same byte.
struct read_case {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must differ from row to row.
  const char* name;
  platform::offset at;
  // Sizes the buffer as well as the request, and may reach past the end of the file, as in the row
  // that asks for 100 bytes at 990.
  std::int64_t n;
  std::int64_t expected;  // count, or -1
};

class faultyReads : public testing::TestWithParam<read_case> {};

// The bad range is [100, 200) of a 1000-byte file.
TEST_P(faultyReads, stopAtTheBadRangeAndFailInsideIt) {
  const read_case& c = GetParam();
  temp_dir dir;
  std::string content(1000, '\0');
  // The pattern repeats after 251 bytes, so bytes taken from a wrong offset show up: position 100
  // holds 100 and position 200 holds 200. A constant fill would match from anywhere.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  std::string path = dir.file("source", content);
  faulty_files files(platform::posix_filesystem());
  // The last argument is an end and not a length: a read at 200 has to succeed, which a range of
  // 200 bytes from 100 would forbid.
  files.fail_reads(path, 100, 200);
  auto file = files.open(path, openmode::read);
  ASSERT_NE(file, nullptr);
  std::string buffer(static_cast<std::size_t>(c.n), '\0');
  platform::byte_count got = file->read_at(buffer.data(), c.n, c.at);
  EXPECT_EQ(got.count(), c.expected);
  // Only a failure has an error to ask for. The other branch compares just the bytes counted,
  // since the rest of the buffer still holds its zeros.
  if (got.count() < 0) {
    EXPECT_EQ(got.error().why(), platform::reason::io);
  } else {
    EXPECT_EQ(buffer.substr(0, got.count()), content.substr(c.at, got.count()));
  }
}

// A copy inside the system meets the bad range as a read of the same bytes does, copies what that
// read would obtain, and a failure leaves the destination as it was.
TEST_P(faultyReads, copiesStopAtTheBadRangeAndFailInsideItAsReadsDo) {
  const read_case& c = GetParam();
  temp_dir dir;
  std::string content(1000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  std::string path = dir.file("source", content);
  std::string target = dir.file("target", "head");
  faulty_files files(platform::posix_filesystem());
  // Whether the kernel copies at all depends on the file system below. The emulation takes that
  // out of the result, so exact counts can be expected.
  files.emulate_copies();
  files.fail_reads(path, 100, 200);
  auto file = files.open(path, openmode::read);
  auto out = files.open(target, openmode::append);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(out, nullptr);
  platform::byte_count copied = file->copy_to(*out, c.n, c.at);
  EXPECT_EQ(copied.count(), c.expected);
  EXPECT_TRUE(out->close());
  if (copied.count() < 0) {
    EXPECT_EQ(copied.error().why(), platform::reason::io);
  }
  // A failed copy counts -1, which substr would take for a huge length and so expect all the rest
  // of the content. Raising it to 0 leaves "head" alone as the expected bytes.
  EXPECT_EQ(file_bytes(target), "head" + content.substr(c.at, std::max<std::int64_t>(copied.count(), 0)));
  // A copy cut short is no failed read: 500 bytes asked for at 0 give 100 and leave this tally at
  // 0. It rises only when the first byte asked for already lies in the bad range.
  EXPECT_EQ(files.tally_of(path).failed_reads, c.expected < 0 ? 1 : 0);
  EXPECT_EQ(files.tally_of(path).copies, c.expected > 0 ? 1 : 0);
}

// From 99, only byte 99 comes before the range, so 10 asked for give 1. At 100 and at 199 not one
// byte can be given, hence -1. At 990 the file's own end cuts the request: 1000 - 990 = 10.
INSTANTIATE_TEST_SUITE_P(, faultyReads,
                         testing::Values(read_case{"before", 0, 50, 50}, read_case{"upto", 0, 100, 100},
                                         read_case{"intoit", 0, 500, 100}, read_case{"fromjustbefore", 99, 10, 1},
                                         read_case{"atitsstart", 100, 10, -1}, read_case{"atitslastbyte", 199, 10, -1},
                                         read_case{"rightafter", 200, 10, 10}, read_case{"pastend", 990, 100, 10}),
                         [](const testing::TestParamInfo<read_case>& info) { return std::string(info.param.name); });

TEST(faultyFiles, rulesReachFilesAlreadyOpenAndEndWithClear) {
  temp_dir dir;
  std::string path = dir.file("source", std::string(100, 'x'));
  faulty_files files(platform::posix_filesystem());
  auto file = files.open(path, openmode::read);
  ASSERT_NE(file, nullptr);
  char buffer[100];
  files.fail_reads(dir.path() + "//./source", 10, 20);  // another spelling of the same path
  EXPECT_EQ(file->read_at(buffer, 100, 0).count(), 10);
  files.limit_reads(path, 3);
  // Offset 50 lies behind the bad range [10, 20), so the new limit alone cuts this read to 3
  // bytes.
  EXPECT_EQ(file->read_at(buffer, 100, 50).count(), 3);
  files.clear();
  // The handle was opened before the rules were set and outlives them; it reads all 100 bytes,
  // including those that failed before.
  EXPECT_EQ(file->read_at(buffer, 100, 0).count(), 100);
}

TEST(faultyFiles, aFullDiskCountsWritesOverEveryOpening) {
  temp_dir dir;
  std::string path = dir.path() + "/target";
  faulty_files files(platform::posix_filesystem());
  // The rule is set before the file exists, and the room is counted for the path: 600 bytes
  // through the first handle leave 400 for the second.
  files.fail_writes_after(path, 1000);
  std::string bytes(600, 'y');
  auto first = files.open(path, openmode::append);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->write(bytes.data(), 600).count(), 600);
  EXPECT_TRUE(first->close());
  auto second = files.open(path, openmode::append);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->write(bytes.data(), 600).count(), 400);
  // The write that reached the limit came back short without an error. It takes one more write,
  // with no room left at all, to get no_space.
  platform::byte_count full = second->write(bytes.data(), 1);
  EXPECT_EQ(full.count(), -1);
  EXPECT_EQ(full.error().why(), platform::reason::no_space);
  EXPECT_TRUE(second->close());
  EXPECT_EQ(file_bytes(path).size(), 1000u);
}

TEST(faultyFiles, aFullDiskCountsWritesAtOffsetsToo) {
  temp_dir dir;
  std::string path = dir.file("target", std::string(2000, 'x'));
  faulty_files files(platform::posix_filesystem());
  files.fail_writes_after(path, 100);
  std::string bytes(60, 'y');
  auto file = files.open(path, openmode::update);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->write_at(bytes.data(), 60, 1000).count(), 60);
  // The limit counts bytes written and not positions: 60 bytes at 1000 leave 40 of the 100,
  // although this write starts at 0.
  EXPECT_EQ(file->write_at(bytes.data(), 60, 0).count(), 40);
  // Offset 1500 lies inside the 2000 bytes and the file would not grow, yet the write fails
  // because the room is used up.
  platform::byte_count full = file->write_at(bytes.data(), 1, 1500);
  EXPECT_EQ(full.count(), -1);
  EXPECT_EQ(full.error().why(), platform::reason::no_space);
  EXPECT_TRUE(file->close());
  // The pieces add up to the old length, 40 + 960 + 60 + 940 = 2000: the writes replaced bytes in
  // place.
  EXPECT_EQ(file_bytes(path),
            std::string(40, 'y') + std::string(960, 'x') + std::string(60, 'y') + std::string(940, 'x'));
}

TEST(faultyFiles, failedOpensAndListingsLeaveOtherPathsAlone) {
  temp_dir dir;
  std::string broken = dir.sub("broken");
  std::string cut = dir.sub("cut");
  dir.file("cut/a");
  dir.file("cut/b");
  std::string file = dir.file("file", "x");
  faulty_files files(platform::posix_filesystem());
  files.fail_opens(file);
  files.fail_listing(broken);
  // The directory holds four entries with . and .. counted, so a break after three loses one.
  files.break_listing(cut, 3);

  EXPECT_EQ(files.open(file, openmode::read), nullptr);
  EXPECT_EQ(files.open(file, openmode::append), nullptr);
  EXPECT_NE(files.open(dir.file("other", "y"), openmode::read), nullptr);
  std::vector<platform::dir_entry> entries;
  bool complete = true;
  // The trailing slash is no part of the rule's path, and the rule has to match all the same.
  EXPECT_FALSE(files.list_directory(broken + "/", entries, complete));
  // A listing that breaks off midway still succeeds, and only complete tells that entries are
  // lacking. A caller that looks at the result alone would take three entries for the whole
  // directory.
  ASSERT_TRUE(files.list_directory(cut, entries, complete));
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_FALSE(complete);
  ASSERT_TRUE(files.list_directory(dir.path(), entries, complete));
  EXPECT_TRUE(complete);
  EXPECT_EQ(entries.size(), 6u);  // . .. broken cut file other
}

TEST(faultyFiles, aCopyFindsTheFullDiskAsAWriteDoesAndARefusedOneCopiesNothing) {
  temp_dir dir;
  std::string source = dir.file("source", std::string(5000, 'z'));
  std::string refused = dir.file("refused", std::string(5000, 'r'));
  std::string target = dir.path() + "/target";
  faulty_files files(platform::posix_filesystem());
  files.emulate_copies();
  files.fail_writes_after(target, 3000);
  files.refuse_copies(refused);
  auto in = files.open(source, openmode::read);
  auto other = files.open(refused, openmode::read);
  auto out = files.open(target, openmode::append);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(out, nullptr);
  // A refused copy must leave the room of the target untouched, or the counts of the copies below
  // would come out smaller.
  EXPECT_EQ(other->copy_to(*out, 1000, 0).count(), platform::raw_file::not_copied);
  EXPECT_EQ(in->copy_to(*out, 2000, 0).count(), 2000);
  EXPECT_EQ(in->copy_to(*out, 2000, 2000).count(), 1000);  // cut to the room left
  // With the 3000 bytes used up a copy answers not_copied; it is the write after it that meets the
  // failure.
  EXPECT_EQ(in->copy_to(*out, 2000, 3000).count(), platform::raw_file::not_copied);
  char byte = 'w';
  EXPECT_EQ(out->write(&byte, 1).count(), -1);  // the copies used the room up
  EXPECT_TRUE(out->close());
  EXPECT_EQ(file_bytes(target), std::string(3000, 'z'));
  // The copy that was cut to 1000 bytes counts like the full one, while the one that found no room
  // does not.
  EXPECT_EQ(files.tally_of(source).copies, 2);
  EXPECT_EQ(files.tally_of(refused).copies, 0);
}

TEST(faultyFiles, aScanKeepsTheListingRulesAndStopsWhenTheVisitDoes) {
  temp_dir dir;
  std::string broken = dir.sub("broken");
  std::string cut = dir.sub("cut");
  for (const char* name : {"a", "b", "c", "d"}) dir.file(std::string("cut/") + name);
  faulty_files files(platform::posix_filesystem());
  files.fail_listing(broken);
  files.break_listing(cut, 3);
  // Gives the number of entries visited, or -1 when the scan could not start. The entry at which
  // the visit says stop has been counted already: with stop_after 2 the second visit yields 2 < 2,
  // false, and the result is 2.
  auto count = [&](const std::string& path, std::size_t stop_after, bool& complete) {
    std::size_t seen = 0;
    bool started = files
                       .scan_directory(
                           path, [&](const platform::dir_entry&) { return ++seen < stop_after; }, complete)
                       .ok();
    return started ? static_cast<int>(seen) : -1;
  };
  bool complete = true;
  EXPECT_EQ(count(broken, 100, complete), -1);
  EXPECT_FALSE(complete);
  EXPECT_EQ(count(cut, 100, complete), 3);
  EXPECT_FALSE(complete);
  EXPECT_EQ(count(cut, 2, complete), 2);  // stopped by the visit, before the break
  // A visit that stops by itself leaves complete true, because nothing it asked for was lost. Only
  // the break at the third entry makes it false.
  EXPECT_TRUE(complete);
  files.clear();
  // Without the rules the scan reaches the four files together with . and .. .
  EXPECT_EQ(count(cut, 100, complete), 6);
  EXPECT_TRUE(complete);
}

}  // namespace

namespace {

using platform::file_kind;

TEST(faultyFiles, statusTypeAndSearchRulesReachLookUpsByPathAndThroughOpenDirectories) {
  temp_dir dir;
  dir.file("t/bad", "x");
  dir.file("t/good", "y");
  dir.file("t/locked/inner", "z");
  dir.file("t/locked/deeper/more", "w");
  const std::string t = dir.path() + "/t";
  faulty_files files(platform::posix_filesystem());
  files.fail_status(t + "/bad");
  files.untyped_listing(t);
  // Takes away the right to search the directory, not the right to read it: its entries can be
  // listed, but no name in it can be reached.
  files.no_enter(t + "/locked");

  auto d = files.open_directory(t);
  ASSERT_NE(d, nullptr);
  std::vector<platform::dir_entry> entries;
  bool complete = false;
  ASSERT_TRUE(d->list(entries, complete));
  EXPECT_EQ(entries.size(), 5u);  // . .. bad good locked
  for (const auto& e : entries) EXPECT_EQ(e.kind, file_kind::unknown) << e.name;
  // By path the machine's listing looks untyped entries up: the one whose status fails stays unknown.
  ASSERT_TRUE(files.list_directory(t, entries, complete));
  std::map<std::string, file_kind> kinds;
  for (const auto& e : entries) kinds[e.name] = e.kind;
  EXPECT_EQ(kinds["good"], file_kind::regular);
  EXPECT_EQ(kinds["locked"], file_kind::directory);
  EXPECT_EQ(kinds["bad"], file_kind::unknown);

  // The false asks about the name itself without following a link.
  auto bad = d->status("bad", false);
  EXPECT_EQ(bad, std::nullopt);
  EXPECT_EQ(bad.error().why(), platform::reason::io);
  EXPECT_EQ(d->open_file("bad"), nullptr);
  EXPECT_EQ(files.status(t + "/bad", true), std::nullopt);
  EXPECT_EQ(files.open(t + "/bad", platform::openmode::read), nullptr);
  EXPECT_TRUE(d->status("good", false));
  EXPECT_NE(d->open_file("good"), nullptr);

  // The unsearchable directory keeps its status and lists, but nothing below it is reached.
  EXPECT_TRUE(d->status("locked", false));
  // Opening a directory to list it needs no search permission on that directory, so entering works
  // and the refusals come one step later, for the names inside.
  auto locked = d->enter("locked");
  ASSERT_NE(locked, nullptr);
  ASSERT_TRUE(locked->list(entries, complete));
  EXPECT_EQ(entries.size(), 4u);
  auto inner = locked->status("inner", false);
  EXPECT_EQ(inner, std::nullopt);
  EXPECT_EQ(inner.error().why(), platform::reason::access);
  EXPECT_EQ(locked->open_file("inner"), nullptr);
  EXPECT_EQ(locked->enter("deeper"), nullptr);
  EXPECT_EQ(files.status(t + "/locked/deeper/more", false), std::nullopt);
  EXPECT_EQ(files.open_directory(t + "/locked/deeper"), nullptr);
  // Making a directory the current one needs search permission on it, unlike asking for its
  // status, which needs it only on the directories above.
  EXPECT_FALSE(files.change_directory(t + "/locked"));
  EXPECT_TRUE(files.status(t + "/locked", false));

  // Both d and locked were opened while the rules held, and they have to work again without being
  // reopened.
  files.clear();
  EXPECT_TRUE(locked->status("inner", false));
  EXPECT_TRUE(d->status("bad", false));
}

TEST(faultyFiles, filesOpenedAndMadeThroughADirectoryMeetTheRulesOfTheirPaths) {
  temp_dir dir;
  dir.file("src/a", std::string(1000, 'a'));
  dir.sub("out");
  faulty_files files(platform::posix_filesystem());
  files.fail_reads(dir.path() + "/src/a", 100, 200);
  files.fail_writes_after(dir.path() + "/out/b", 10);
  files.fail_opens(dir.path() + "/out/c");
  // The rule names a directory that does not exist yet. It must hold for the one made below, and
  // making it must still succeed.
  files.fail_listing(dir.path() + "/out/sub");

  auto src = files.open_directory(dir.path() + "/src");
  ASSERT_NE(src, nullptr);
  auto a = src->open_file("a");
  ASSERT_NE(a, nullptr);
  char buffer[300];
  EXPECT_EQ(a->read_at(buffer, 300, 0).count(), 100);
  EXPECT_EQ(a->read_at(buffer, 10, 150).count(), -1);

  auto out = files.open_directory(dir.path() + "/out");
  ASSERT_NE(out, nullptr);
  auto b = out->create_file("b", 0644, std::nullopt);
  ASSERT_NE(b, nullptr);
  // The limit set by path cuts a file made through its directory: 10 of the 13 bytes fit.
  EXPECT_EQ(b->write("0123456789abc", 13).count(), 10);
  EXPECT_EQ(out->create_file("c", 0644, std::nullopt), nullptr);
  bool made = false;
  auto sub = out->make_directory("sub", 0755, made);
  ASSERT_NE(sub, nullptr);
  std::vector<platform::dir_entry> entries;
  bool complete = true;
  auto listed = sub->list(entries, complete);
  EXPECT_FALSE(listed);
  EXPECT_EQ(listed.error().why(), platform::reason::io);
}

}  // namespace

TEST(faulty_files, aFileOpenedBelowAHeldDirectoryObeysTheRulesOfItsFullPath) {
  temp_dir dir;
  const std::string path = dir.file("out/t/f", "");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // open_existing takes the identity of the file it should find, so device and inode are read from
  // the real file first.
  const platform::file_identity id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  faulty_files files(platform::posix_filesystem());
  // The trailing slash must not get into the full path that the rules are compared with.
  auto held = files.hold_directory(dir.path() + "/out/");
  ASSERT_TRUE(held.ok());
  // The rule comes after the directory was held and before the file is opened; the path is put
  // together from the held directory and the name t/f.
  files.fail_writes_after(path, 5);
  auto file = held->open_existing("t/f", id, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->write("0123456789", 10).count(), 5);
  EXPECT_TRUE(file->close());
  // A doubled slash and a dot component still name the same file, so this rule must reach the
  // opening below.
  files.fail_opens(dir.path() + "/out//t/./f");
  EXPECT_EQ(held->open_existing("t/f", id, 5), nullptr);
  EXPECT_EQ(file_bytes(path), "01234");
}
