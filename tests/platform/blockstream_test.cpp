// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/blockstream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

using platform::block_input;
using platform::block_output;

namespace {

// Exercises block_input and block_output on files in a temporary directory, with faulty_files set
// over the POSIX file system where reads must come short or fail, space must run out, or copies
// must be refused. Tables of cases drive one body for reading and one for copying; single tests
// cover opening, positioning, appending and taking back. A read or copy is judged by its result,
// its count and the position told afterwards together. Source content depends on the offset alone
// and drifts by one each 251 bytes, so byte 0 is 0 but byte 256 is 1, and data from a wrong offset
// shows up.
std::string pattern_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Fills a buffer before a read, so that a byte the read had no right to touch can be recognised
// afterwards.
constexpr char sentinel = '\xAA';

// One read: the file, the request, the faults and the count to expect. There is no field for the
// return value, because it follows from expect_got and n.
struct block_read {
  const char* name;
  std::size_t size;           // of the file
  platform::offset at;        // where the read starts
  std::int64_t n;             // bytes asked for
  std::int64_t read_limit;    // 0: whole reads
  platform::offset bad_from;  // first unreadable byte; -1: none
  std::int64_t expect_got;
};

class blockInputReading : public testing::TestWithParam<block_read> {};

TEST_P(blockInputReading, putsTheBytesObtainedFirstAndLeavesTheRestOfTheBuffer) {
  const block_read& r = GetParam();
  temp_dir dir;
  std::string content = pattern_bytes(r.size);
  std::string path = dir.file("source", content);
  faulty_files files(platform::posix_filesystem());
  // The cap holds for single reads of the file, not for the request: "shortreadslooped" still
  // expects 65536 bytes, which takes at least 66 reads of up to 1000.
  if (r.read_limit > 0) files.limit_reads(path, r.read_limit);
  if (r.bad_from >= 0) files.fail_reads(path, r.bad_from, r.bad_from + 512);

  block_input input;
  ASSERT_TRUE(input.open(files, path));
  ASSERT_TRUE(input.seek(r.at));
  // The 100 bytes beyond n catch a read that runs over its request, and keep the buffer non-empty
  // when n is 0.
  std::vector<char> buffer(static_cast<std::size_t>(r.n) + 100, sentinel);
  std::int64_t got = -1;
  // Success means that n bytes came. The end of the file and a read error both give false, and a
  // request for 0 bytes succeeds because 0 of 0 were obtained.
  EXPECT_EQ(input.read(buffer.data(), r.n, got), r.expect_got == r.n);
  // Stops here on a wrong count, since got sizes the strings and iterators below.
  ASSERT_EQ(got, r.expect_got);
  // The start is held to the file's size because substr throws beyond it: "pastend" has at 5000
  // and size 1000, so it compares with substr(1000, 0), which is empty.
  EXPECT_EQ(std::string(buffer.data(), got), content.substr(std::min<std::size_t>(r.at, r.size), got));
  EXPECT_EQ(std::string(buffer.begin() + got, buffer.end()), std::string(buffer.size() - got, sentinel));
  // The position moves by what was obtained, not by what was asked: "errorpartway" ends at 5000,
  // "pastend" stays at 5000.
  EXPECT_EQ(input.tell(), r.at + got);
}

// With byte 5000 unreadable, 16384 bytes asked from 0 give 5000 and asked from 5000 give 0. In
// "errorpastn" the last byte asked for is 4095 and the damage begins at 4096, so the read must
// succeed: an error behind the request is not its concern.
INSTANTIATE_TEST_SUITE_P(, blockInputReading,
                         testing::Values(block_read{"whole", 100000, 0, 65536, 0, -1, 65536},
                                         block_read{"fromanoffset", 100000, 30000, 65536, 0, -1, 65536},
                                         block_read{"shortreadslooped", 100000, 10, 65536, 1000, -1, 65536},
                                         block_read{"endbeforen", 1000, 0, 4096, 0, -1, 1000},
                                         block_read{"endbeforenshortreads", 1000, 0, 4096, 7, -1, 1000},
                                         block_read{"atend", 1000, 1000, 4096, 0, -1, 0},
                                         block_read{"pastend", 1000, 5000, 10, 0, -1, 0},
                                         block_read{"nothingasked", 1000, 0, 0, 0, -1, 0},
                                         block_read{"errorpartway", 100000, 0, 16384, 0, 5000, 5000},
                                         block_read{"errorpartwayshortreads", 100000, 0, 16384, 999, 5000, 5000},
                                         block_read{"erroratstart", 100000, 5000, 16384, 0, 5000, 0},
                                         block_read{"errorpastn", 100000, 0, 4096, 0, 4096, 4096}),
                         [](const testing::TestParamInfo<block_read>& info) { return std::string(info.param.name); });

TEST(blockInput, aFailedOpenMakesReadsFailAndTheNextOpenStartsAfresh) {
  temp_dir dir;
  std::string path = dir.file("source", "0123456789");
  block_input input;
  EXPECT_FALSE(input.open(platform::posix_filesystem(), dir.path() + "/missing"));
  EXPECT_FALSE(input.is_open());
  EXPECT_FALSE(input.seek(0));
  // Known content shows that the refused read leaves the buffer alone as well as setting got to 0.
  char buffer[4] = {sentinel, sentinel, sentinel, sentinel};
  std::int64_t got = -1;
  EXPECT_FALSE(input.read(buffer, 4, got));
  EXPECT_EQ(got, 0);
  EXPECT_EQ(std::string(buffer, 4), std::string(4, sentinel));

  // The same object is opened again with no close in between, and reading begins at offset 0.
  ASSERT_TRUE(input.open(platform::posix_filesystem(), path));
  EXPECT_TRUE(input.read(buffer, 4, got));
  EXPECT_EQ(std::string(buffer, 4), "0123");
}

// A failed seek must not leave the old position usable: the read after it would otherwise quietly
// deliver "0123" from offset 0. A later seek that succeeds makes the stream readable again.
TEST(blockInput, aFailedPositioningMakesTheNextReadFail) {
  temp_dir dir;
  std::string path = dir.file("source", "0123456789");
  block_input input;
  ASSERT_TRUE(input.open(platform::posix_filesystem(), path));
  EXPECT_FALSE(input.seek(-1));
  char buffer[4];
  std::int64_t got = -1;
  EXPECT_FALSE(input.read(buffer, 4, got));
  EXPECT_EQ(got, 0);
  // Offset 6 plus 4 bytes ends exactly at the size of 10, so this is still a full read.
  ASSERT_TRUE(input.seek(6));
  EXPECT_TRUE(input.read(buffer, 4, got));
  EXPECT_EQ(std::string(buffer, 4), "6789");
}

TEST(blockInput, seekendStandsAtTheSizeAndInfoDescribesTheFile) {
  temp_dir dir;
  std::string path = dir.file("source", pattern_bytes(4321));
  block_input input;
  ASSERT_TRUE(input.open(platform::posix_filesystem(), path));
  ASSERT_TRUE(input.seek_end());
  EXPECT_EQ(input.tell(), 4321);
  EXPECT_EQ(input.info().size, 4321);
  EXPECT_EQ(input.info().kind, platform::file_kind::regular);
  input.close();
  EXPECT_FALSE(input.is_open());
}

TEST(blockOutput, appendsAcrossOpeningsAndKeepsWhatWasThere) {
  temp_dir dir;
  std::string path = dir.file("target", "old:");
  block_output output;
  for (const char* part : {"one,", "two"}) {
    ASSERT_TRUE(output.open(platform::posix_filesystem(), path));
    EXPECT_TRUE(output.write(part, static_cast<std::int64_t>(std::char_traits<char>::length(part))));
    EXPECT_TRUE(output.close());
  }
  EXPECT_EQ(file_bytes(path), "old:one,two");
  // Opening alone creates a missing file, which stays empty when nothing is written.
  ASSERT_TRUE(output.open(platform::posix_filesystem(), dir.path() + "/created"));
  EXPECT_TRUE(output.close());
  EXPECT_EQ(file_bytes(dir.path() + "/created"), "");
}

TEST(blockOutput, aFullDiskFailsTheWriteAndNothingIsWrittenAfterTheGap) {
  temp_dir dir;
  std::string path = dir.file("target");
  std::string bytes = pattern_bytes(30000);
  faulty_files files(platform::posix_filesystem());
  // The first block of 16384 fits. Of the next 10000 bytes 8616 fit, which makes 25000, and that
  // write fails.
  files.fail_writes_after(path, 25000);

  block_output output;
  ASSERT_TRUE(output.open(files, path));
  EXPECT_TRUE(output.write(bytes.data(), 16384));
  EXPECT_FALSE(output.write(bytes.data() + 16384, 10000));
  // With the fault gone the disk would take bytes again, so the next write can fail only because
  // the stream remembers. Otherwise the bytes from 26384 on would land right behind byte 24999,
  // hiding a gap of 1384.
  files.clear();
  EXPECT_FALSE(output.write(bytes.data() + 26384, 100));
  EXPECT_FALSE(output.close());
  // The part of the failed write that did fit stays in the file.
  EXPECT_EQ(file_bytes(path), bytes.substr(0, 25000));

  ASSERT_TRUE(output.open(files, path));  // afresh
  EXPECT_TRUE(output.write("z", 1));
  EXPECT_TRUE(output.close());
  EXPECT_EQ(file_bytes(path).size(), 25001u);
}

// One copy and its outcome. expect_copied serves three checks: the count, the new position and the
// bytes found behind the target's old content.
struct block_copy {
  const char* name;
  std::size_t size;           // of the source
  platform::offset at;        // where the copy starts
  std::int64_t n;             // bytes asked for
  std::int64_t read_limit;    // 0: whole reads
  platform::offset bad_from;  // first unreadable byte; -1: none
  bool refused;               // the system does not copy between the two files
  block_input::copy_result expect;
  std::int64_t expect_copied;
};

class blockInputCopying : public testing::TestWithParam<block_copy> {};

// One try: the bytes copied are appended and the position moves on by them; a failed read is
// reported as such, anything else as a copy that went part of the way.
TEST_P(blockInputCopying, appendsTheBytesCopiedAndTellsHowTheCopyWent) {
  const block_copy& c = GetParam();
  temp_dir dir;
  std::string content = pattern_bytes(c.size);
  std::string path = dir.file("source", content);
  std::string target = dir.file("target", "old:");
  faulty_files files(platform::posix_filesystem());
  // The rows rely on read limits and unreadable ranges acting on copies too, as "shortcount" and
  // "errorpartway" show.
  files.emulate_copies();
  if (c.read_limit > 0) files.limit_reads(path, c.read_limit);
  if (c.bad_from >= 0) files.fail_reads(path, c.bad_from, c.bad_from + 512);
  if (c.refused) files.refuse_copies(path);

  block_input input;
  block_output output;
  ASSERT_TRUE(input.open(files, path));
  ASSERT_TRUE(input.seek(c.at));
  ASSERT_TRUE(output.open(files, target));
  std::int64_t copied = -1;
  // Unlike read, a copy does not go on after a short count: with a limit of 1000, read delivers
  // all 65536 bytes but copy_to stops at 1000 and says partial. The caller has to ask for the
  // rest.
  EXPECT_EQ(input.copy_to(output, c.n, copied), c.expect);
  EXPECT_EQ(copied, c.expect_copied);
  EXPECT_EQ(input.tell(), c.at + c.expect_copied);
  EXPECT_TRUE(output.close());
  EXPECT_EQ(file_bytes(target), "old:" + content.substr(std::min<std::size_t>(c.at, c.size), c.expect_copied));
  // In "errorpartway" the copy ends at the damage after 5000 bytes with no failed read counted;
  // the error appears to a try that starts there, as in "erroratstart".
  EXPECT_EQ(files.tally_of(path).failed_reads, c.expect == block_input::copy_result::failed ? 1 : 0);
}

using copy_result = block_input::copy_result;

// "refusedatdamage" starts on an unreadable byte but expects partial, not failed: a refused copy
// has read nothing, so it says nothing about the medium.
INSTANTIATE_TEST_SUITE_P(
    , blockInputCopying,
    testing::Values(block_copy{"whole", 300000, 0, 262144, 0, -1, false, copy_result::whole, 262144},
                    block_copy{"fromanoffset", 300000, 30000, 200000, 0, -1, false, copy_result::whole, 200000},
                    block_copy{"nothingasked", 1000, 0, 0, 0, -1, false, copy_result::whole, 0},
                    block_copy{"endbeforen", 1000, 0, 4096, 0, -1, false, copy_result::partial, 1000},
                    block_copy{"atend", 1000, 1000, 4096, 0, -1, false, copy_result::partial, 0},
                    block_copy{"shortcount", 100000, 0, 65536, 1000, -1, false, copy_result::partial, 1000},
                    block_copy{"errorpartway", 100000, 0, 65536, 0, 5000, false, copy_result::partial, 5000},
                    block_copy{"erroratstart", 100000, 5000, 65536, 0, 5000, false, copy_result::failed, 0},
                    block_copy{"refused", 100000, 0, 65536, 0, -1, true, copy_result::partial, 0},
                    block_copy{"refusedatdamage", 100000, 5000, 65536, 0, 5000, true, copy_result::partial, 0}),
    [](const testing::TestParamInfo<block_copy>& info) { return std::string(info.param.name); });

TEST(blockInput, copiesNothingWithoutAnOpenFileOnEitherSide) {
  temp_dir dir;
  std::string path = dir.file("source", pattern_bytes(1000));
  std::string target = dir.file("target", "old:");
  block_input input;
  block_output output;
  std::int64_t copied = -1;
  // Neither side is open here, and below just the input is. Both give partial, as failed is kept
  // for a read error.
  EXPECT_EQ(input.copy_to(output, 100, copied), copy_result::partial);
  ASSERT_TRUE(input.open(platform::posix_filesystem(), path));
  EXPECT_EQ(input.copy_to(output, 100, copied), copy_result::partial);
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(input.tell(), 0);
  ASSERT_TRUE(output.open(platform::posix_filesystem(), target));
  // Now both files are open, but the failed seek leaves the input without a valid position, so
  // nothing may reach the target.
  EXPECT_FALSE(input.seek(-1));
  EXPECT_EQ(input.copy_to(output, 100, copied), copy_result::partial);
  EXPECT_TRUE(output.close());
  EXPECT_EQ(file_bytes(target), "old:");
}

// What an opening appended, by writes and copies, can be taken back, and only that.
TEST(blockOutput, takesBackOnlyWhatThisOpeningAppended) {
  temp_dir dir;
  std::string source = dir.file("source", pattern_bytes(300000));
  std::string target = dir.file("target", "old:");
  faulty_files files(platform::posix_filesystem());
  files.emulate_copies();
  block_input input;
  block_output output;
  ASSERT_TRUE(input.open(files, source));
  ASSERT_TRUE(output.open(files, target));
  std::int64_t copied = 0;
  ASSERT_EQ(input.copy_to(output, 200000, copied), copy_result::whole);
  EXPECT_TRUE(output.write("abc", 3));
  // This opening appended 200000 copied and 3 written bytes. Taking back 150003 removes "abc" and
  // 150000 of the copied bytes, leaving 50000, and the next write continues from there.
  EXPECT_TRUE(output.take_back(150003));
  EXPECT_TRUE(output.write("z", 1));
  EXPECT_TRUE(output.close());
  EXPECT_EQ(file_bytes(target), "old:" + pattern_bytes(50000) + "z");

  // A new opening counts from zero: the 50001 bytes left by the previous one are out of reach,
  // though taking back 0 is allowed.
  ASSERT_TRUE(output.open(files, target));
  EXPECT_TRUE(output.take_back(0));
  EXPECT_FALSE(output.take_back(1));   // nothing of this opening's
  EXPECT_FALSE(output.write("y", 1));  // and the stream has failed
  EXPECT_FALSE(output.close());
  EXPECT_EQ(file_bytes(target), "old:" + pattern_bytes(50000) + "z");
}

TEST(blockOutput, writesNothingWithoutAnOpenFile) {
  temp_dir dir;
  block_output output;
  EXPECT_FALSE(output.write("x", 1));
  faulty_files files(platform::posix_filesystem());
  // The first write met a stream that was never opened; this makes the opening itself fail, after
  // which a write must be refused too.
  files.fail_opens(dir.path() + "/target");
  EXPECT_FALSE(output.open(files, dir.path() + "/target"));
  EXPECT_FALSE(output.write("x", 1));
}

}  // namespace
