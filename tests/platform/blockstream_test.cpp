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

using platform::blockinput;
using platform::blockoutput;

namespace {

std::string patternbytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

constexpr char sentinel = '\xAA';

struct blockread {
  const char* name;
  std::size_t size;          // of the file
  platform::offset at;       // where the read starts
  std::int64_t n;            // bytes asked for
  std::int64_t readlimit;    // 0: whole reads
  platform::offset badfrom;  // first unreadable byte; -1: none
  std::int64_t expectgot;
};

class blockInputReading : public testing::TestWithParam<blockread> {};

TEST_P(blockInputReading, putsTheBytesObtainedFirstAndLeavesTheRestOfTheBuffer) {
  const blockread& r = GetParam();
  tempdir dir;
  std::string content = patternbytes(r.size);
  std::string path = dir.file("source", content);
  faultyfiles files(platform::posixfilesystem());
  if (r.readlimit > 0) files.limitreads(path, r.readlimit);
  if (r.badfrom >= 0) files.failreads(path, r.badfrom, r.badfrom + 512);

  blockinput input;
  ASSERT_TRUE(input.open(files, path));
  ASSERT_TRUE(input.seek(r.at));
  std::vector<char> buffer(static_cast<std::size_t>(r.n) + 100, sentinel);
  std::int64_t got = -1;
  EXPECT_EQ(input.read(buffer.data(), r.n, got), r.expectgot == r.n);
  ASSERT_EQ(got, r.expectgot);
  EXPECT_EQ(std::string(buffer.data(), got), content.substr(std::min<std::size_t>(r.at, r.size), got));
  EXPECT_EQ(std::string(buffer.begin() + got, buffer.end()), std::string(buffer.size() - got, sentinel));
  EXPECT_EQ(input.tell(), r.at + got);
}

INSTANTIATE_TEST_SUITE_P(, blockInputReading,
                         testing::Values(blockread{"whole", 100000, 0, 65536, 0, -1, 65536},
                                         blockread{"fromanoffset", 100000, 30000, 65536, 0, -1, 65536},
                                         blockread{"shortreadslooped", 100000, 10, 65536, 1000, -1, 65536},
                                         blockread{"endbeforen", 1000, 0, 4096, 0, -1, 1000},
                                         blockread{"endbeforenshortreads", 1000, 0, 4096, 7, -1, 1000},
                                         blockread{"atend", 1000, 1000, 4096, 0, -1, 0},
                                         blockread{"pastend", 1000, 5000, 10, 0, -1, 0},
                                         blockread{"nothingasked", 1000, 0, 0, 0, -1, 0},
                                         blockread{"errorpartway", 100000, 0, 16384, 0, 5000, 5000},
                                         blockread{"errorpartwayshortreads", 100000, 0, 16384, 999, 5000, 5000},
                                         blockread{"erroratstart", 100000, 5000, 16384, 0, 5000, 0},
                                         blockread{"errorpastn", 100000, 0, 4096, 0, 4096, 4096}),
                         [](const testing::TestParamInfo<blockread>& info) { return std::string(info.param.name); });

TEST(blockInput, aFailedOpenMakesReadsFailAndTheNextOpenStartsAfresh) {
  tempdir dir;
  std::string path = dir.file("source", "0123456789");
  blockinput input;
  EXPECT_FALSE(input.open(platform::posixfilesystem(), dir.path() + "/missing"));
  EXPECT_FALSE(input.isopen());
  EXPECT_FALSE(input.seek(0));
  char buffer[4] = {sentinel, sentinel, sentinel, sentinel};
  std::int64_t got = -1;
  EXPECT_FALSE(input.read(buffer, 4, got));
  EXPECT_EQ(got, 0);
  EXPECT_EQ(std::string(buffer, 4), std::string(4, sentinel));

  ASSERT_TRUE(input.open(platform::posixfilesystem(), path));
  EXPECT_TRUE(input.read(buffer, 4, got));
  EXPECT_EQ(std::string(buffer, 4), "0123");
}

TEST(blockInput, aFailedPositioningMakesTheNextReadFail) {
  tempdir dir;
  std::string path = dir.file("source", "0123456789");
  blockinput input;
  ASSERT_TRUE(input.open(platform::posixfilesystem(), path));
  EXPECT_FALSE(input.seek(-1));
  char buffer[4];
  std::int64_t got = -1;
  EXPECT_FALSE(input.read(buffer, 4, got));
  EXPECT_EQ(got, 0);
  ASSERT_TRUE(input.seek(6));
  EXPECT_TRUE(input.read(buffer, 4, got));
  EXPECT_EQ(std::string(buffer, 4), "6789");
}

TEST(blockInput, seekendStandsAtTheSizeAndInfoDescribesTheFile) {
  tempdir dir;
  std::string path = dir.file("source", patternbytes(4321));
  blockinput input;
  ASSERT_TRUE(input.open(platform::posixfilesystem(), path));
  ASSERT_TRUE(input.seekend());
  EXPECT_EQ(input.tell(), 4321);
  EXPECT_EQ(input.info().size, 4321);
  EXPECT_EQ(input.info().kind, platform::filekind::regular);
  input.close();
  EXPECT_FALSE(input.isopen());
}

TEST(blockOutput, appendsAcrossOpeningsAndKeepsWhatWasThere) {
  tempdir dir;
  std::string path = dir.file("target", "old:");
  blockoutput output;
  for (const char* part : {"one,", "two"}) {
    ASSERT_TRUE(output.open(platform::posixfilesystem(), path));
    EXPECT_TRUE(output.write(part, static_cast<std::int64_t>(std::char_traits<char>::length(part))));
    EXPECT_TRUE(output.close());
  }
  EXPECT_EQ(filebytes(path), "old:one,two");
  ASSERT_TRUE(output.open(platform::posixfilesystem(), dir.path() + "/created"));
  EXPECT_TRUE(output.close());
  EXPECT_EQ(filebytes(dir.path() + "/created"), "");
}

TEST(blockOutput, aFullDiskFailsTheWriteAndNothingIsWrittenAfterTheGap) {
  tempdir dir;
  std::string path = dir.file("target");
  std::string bytes = patternbytes(30000);
  faultyfiles files(platform::posixfilesystem());
  files.failwritesafter(path, 25000);

  blockoutput output;
  ASSERT_TRUE(output.open(files, path));
  EXPECT_TRUE(output.write(bytes.data(), 16384));
  EXPECT_FALSE(output.write(bytes.data() + 16384, 10000));
  files.clear();
  EXPECT_FALSE(output.write(bytes.data() + 26384, 100));
  EXPECT_FALSE(output.close());
  EXPECT_EQ(filebytes(path), bytes.substr(0, 25000));

  ASSERT_TRUE(output.open(files, path));  // afresh
  EXPECT_TRUE(output.write("z", 1));
  EXPECT_TRUE(output.close());
  EXPECT_EQ(filebytes(path).size(), 25001u);
}

struct blockcopy {
  const char* name;
  std::size_t size;          // of the source
  platform::offset at;       // where the copy starts
  std::int64_t n;            // bytes asked for
  std::int64_t readlimit;    // 0: whole reads
  platform::offset badfrom;  // first unreadable byte; -1: none
  bool refused;              // the system does not copy between the two files
  blockinput::copyresult expect;
  std::int64_t expectcopied;
};

class blockInputCopying : public testing::TestWithParam<blockcopy> {};

// One try: the bytes copied are appended and the position moves on by them; a failed read is
// reported as such, anything else as a copy that went part of the way.
TEST_P(blockInputCopying, appendsTheBytesCopiedAndTellsHowTheCopyWent) {
  const blockcopy& c = GetParam();
  tempdir dir;
  std::string content = patternbytes(c.size);
  std::string path = dir.file("source", content);
  std::string target = dir.file("target", "old:");
  faultyfiles files(platform::posixfilesystem());
  files.emulatecopies();
  if (c.readlimit > 0) files.limitreads(path, c.readlimit);
  if (c.badfrom >= 0) files.failreads(path, c.badfrom, c.badfrom + 512);
  if (c.refused) files.refusecopies(path);

  blockinput input;
  blockoutput output;
  ASSERT_TRUE(input.open(files, path));
  ASSERT_TRUE(input.seek(c.at));
  ASSERT_TRUE(output.open(files, target));
  std::int64_t copied = -1;
  EXPECT_EQ(input.copyto(output, c.n, copied), c.expect);
  EXPECT_EQ(copied, c.expectcopied);
  EXPECT_EQ(input.tell(), c.at + c.expectcopied);
  EXPECT_TRUE(output.close());
  EXPECT_EQ(filebytes(target), "old:" + content.substr(std::min<std::size_t>(c.at, c.size), c.expectcopied));
  EXPECT_EQ(files.tallyof(path).failedreads, c.expect == blockinput::copyresult::failed ? 1 : 0);
}

using copyresult = blockinput::copyresult;

INSTANTIATE_TEST_SUITE_P(
    , blockInputCopying,
    testing::Values(blockcopy{"whole", 300000, 0, 262144, 0, -1, false, copyresult::whole, 262144},
                    blockcopy{"fromanoffset", 300000, 30000, 200000, 0, -1, false, copyresult::whole, 200000},
                    blockcopy{"nothingasked", 1000, 0, 0, 0, -1, false, copyresult::whole, 0},
                    blockcopy{"endbeforen", 1000, 0, 4096, 0, -1, false, copyresult::partial, 1000},
                    blockcopy{"atend", 1000, 1000, 4096, 0, -1, false, copyresult::partial, 0},
                    blockcopy{"shortcount", 100000, 0, 65536, 1000, -1, false, copyresult::partial, 1000},
                    blockcopy{"errorpartway", 100000, 0, 65536, 0, 5000, false, copyresult::partial, 5000},
                    blockcopy{"erroratstart", 100000, 5000, 65536, 0, 5000, false, copyresult::failed, 0},
                    blockcopy{"refused", 100000, 0, 65536, 0, -1, true, copyresult::partial, 0},
                    blockcopy{"refusedatdamage", 100000, 5000, 65536, 0, 5000, true, copyresult::partial, 0}),
    [](const testing::TestParamInfo<blockcopy>& info) { return std::string(info.param.name); });

TEST(blockInput, copiesNothingWithoutAnOpenFileOnEitherSide) {
  tempdir dir;
  std::string path = dir.file("source", patternbytes(1000));
  std::string target = dir.file("target", "old:");
  blockinput input;
  blockoutput output;
  std::int64_t copied = -1;
  EXPECT_EQ(input.copyto(output, 100, copied), copyresult::partial);
  ASSERT_TRUE(input.open(platform::posixfilesystem(), path));
  EXPECT_EQ(input.copyto(output, 100, copied), copyresult::partial);
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(input.tell(), 0);
  ASSERT_TRUE(output.open(platform::posixfilesystem(), target));
  EXPECT_FALSE(input.seek(-1));
  EXPECT_EQ(input.copyto(output, 100, copied), copyresult::partial);
  EXPECT_TRUE(output.close());
  EXPECT_EQ(filebytes(target), "old:");
}

// What an opening appended, by writes and copies, can be taken back, and only that.
TEST(blockOutput, takesBackOnlyWhatThisOpeningAppended) {
  tempdir dir;
  std::string source = dir.file("source", patternbytes(300000));
  std::string target = dir.file("target", "old:");
  faultyfiles files(platform::posixfilesystem());
  files.emulatecopies();
  blockinput input;
  blockoutput output;
  ASSERT_TRUE(input.open(files, source));
  ASSERT_TRUE(output.open(files, target));
  std::int64_t copied = 0;
  ASSERT_EQ(input.copyto(output, 200000, copied), copyresult::whole);
  EXPECT_TRUE(output.write("abc", 3));
  EXPECT_TRUE(output.takeback(150003));
  EXPECT_TRUE(output.write("z", 1));
  EXPECT_TRUE(output.close());
  EXPECT_EQ(filebytes(target), "old:" + patternbytes(50000) + "z");

  ASSERT_TRUE(output.open(files, target));
  EXPECT_TRUE(output.takeback(0));
  EXPECT_FALSE(output.takeback(1));    // nothing of this opening's
  EXPECT_FALSE(output.write("y", 1));  // and the stream has failed
  EXPECT_FALSE(output.close());
  EXPECT_EQ(filebytes(target), "old:" + patternbytes(50000) + "z");
}

TEST(blockOutput, writesNothingWithoutAnOpenFile) {
  tempdir dir;
  blockoutput output;
  EXPECT_FALSE(output.write("x", 1));
  faultyfiles files(platform::posixfilesystem());
  files.failopens(dir.path() + "/target");
  EXPECT_FALSE(output.open(files, dir.path() + "/target"));
  EXPECT_FALSE(output.write("x", 1));
}

}  // namespace
