// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/bytestream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

using platform::bytestream;
using platform::openmode;

namespace {

// Bytes whose value changes with the offset in a way that does not repeat every 256.
std::string patternbytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Reads byte by byte until getbyte fails.
std::string readtofailure(bytestream& stream) {
  std::string got;
  for (int value = stream.getbyte(); value >= 0; value = stream.getbyte()) got.push_back(static_cast<char>(value));
  return got;
}

struct readpattern {
  const char* name;
  std::size_t size;
  platform::offset start;
  std::int64_t readlimit;  // 0: whole reads
};

class byteStreamReading : public testing::TestWithParam<readpattern> {};

TEST_P(byteStreamReading, servesEveryByteFromThePositionToTheEndThenMinusOneAtTheEnd) {
  const readpattern& p = GetParam();
  tempdir dir;
  std::string content = patternbytes(p.size);
  std::string path = dir.file("source", content);
  faultyfiles files(platform::posixfilesystem());
  if (p.readlimit > 0) files.limitreads(path, p.readlimit);

  bytestream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::read));
  ASSERT_TRUE(stream.seek(p.start));
  EXPECT_EQ(stream.tell(), p.start);
  std::string expected = p.start < static_cast<platform::offset>(p.size) ? content.substr(p.start) : std::string();
  EXPECT_EQ(readtofailure(stream), expected);
  platform::offset end = std::max<platform::offset>(p.start, static_cast<platform::offset>(p.size));
  EXPECT_EQ(stream.tell(), end);
  EXPECT_EQ(stream.getbyte(), -1);
  EXPECT_EQ(stream.tell(), end);
  EXPECT_TRUE(stream.close());
}

INSTANTIATE_TEST_SUITE_P(
    , byteStreamReading,
    testing::Values(readpattern{"empty", 0, 0, 0}, readpattern{"onebyte", 1, 0, 0},
                    readpattern{"justunder16k", 16383, 0, 0}, readpattern{"exactly16k", 16384, 0, 0},
                    readpattern{"justover16k", 16385, 0, 0}, readpattern{"manyrefills", 200000, 0, 0},
                    readpattern{"frommiddle", 100000, 50001, 0}, readpattern{"fromlastbyte", 100000, 99999, 0},
                    readpattern{"pastend", 1000, 5000, 0}, readpattern{"shortreads", 100000, 0, 1000},
                    readpattern{"onebytereads", 40000, 123, 1}),
    [](const testing::TestParamInfo<readpattern>& info) { return std::string(info.param.name); });

struct damage {
  const char* name;
  platform::offset start;  // where reading begins
  platform::offset from;   // first unreadable byte
};

class byteStreamDamage : public testing::TestWithParam<damage> {};

TEST_P(byteStreamDamage, servesTheBytesBeforeTheFirstUnreadableOneAndStaysThere) {
  const damage& d = GetParam();
  tempdir dir;
  std::string content = patternbytes(100000);
  std::string path = dir.file("source", content);
  faultyfiles files(platform::posixfilesystem());
  files.failreads(path, d.from, d.from + 512);

  bytestream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::read));
  ASSERT_TRUE(stream.seek(d.start));
  platform::offset firstbad = std::max(d.start, d.from);
  EXPECT_EQ(readtofailure(stream), content.substr(d.start, firstbad - d.start));
  EXPECT_EQ(stream.tell(), firstbad);
  EXPECT_EQ(stream.getbyte(), -1);
  EXPECT_EQ(stream.tell(), firstbad);

  // Past the damage the file reads on.
  ASSERT_TRUE(stream.seek(d.from + 512));
  EXPECT_EQ(stream.getbyte(), static_cast<unsigned char>(content[d.from + 512]));
  EXPECT_EQ(stream.tell(), d.from + 513);
}

INSTANTIATE_TEST_SUITE_P(, byteStreamDamage,
                         testing::Values(damage{"insiderefill", 0, 40000}, damage{"atrefillboundary", 0, 16384},
                                         damage{"atfirstbyte", 0, 0}, damage{"afteraseek", 30000, 40000},
                                         damage{"startinginside", 40100, 40000}, damage{"lastbyteofbuffer", 0, 16383}),
                         [](const testing::TestParamInfo<damage>& info) { return std::string(info.param.name); });

// The same reading through a reader: each byte's position is exact while it reads, across every
// refill, and once it is gone the stream stands where the reader stood, the error still holding.
TEST_P(byteStreamDamage, aReaderServesTheSameBytesAndHandsBackTheExactPosition) {
  const damage& d = GetParam();
  tempdir dir;
  std::string content = patternbytes(100000);
  std::string path = dir.file("source", content);
  faultyfiles files(platform::posixfilesystem());
  files.failreads(path, d.from, d.from + 512);
  files.limitreads(path, 1000);  // short counts: refills that go on after them

  bytestream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::read));
  ASSERT_TRUE(stream.seek(d.start));
  platform::offset firstbad = std::max(d.start, d.from);
  {
    bytestream::reader in(stream);
    std::string got;
    for (int value = in.get(); value >= 0; value = in.get()) {
      got.push_back(static_cast<char>(value));
      ASSERT_EQ(in.tell(), d.start + static_cast<platform::offset>(got.size()));
    }
    EXPECT_EQ(got, content.substr(d.start, firstbad - d.start));
    EXPECT_EQ(in.tell(), firstbad);
    EXPECT_EQ(in.get(), -1);
    EXPECT_EQ(in.tell(), firstbad);
  }
  EXPECT_EQ(stream.tell(), firstbad);
  EXPECT_EQ(stream.getbyte(), -1);

  ASSERT_TRUE(stream.seek(d.from + 512));
  bytestream::reader in(stream);
  EXPECT_EQ(in.get(), static_cast<unsigned char>(content[d.from + 512]));
  EXPECT_EQ(in.tell(), d.from + 513);
}

TEST(byteStream, doesNotReadADamagedSpotAgainUntilPositionedAgain) {
  tempdir dir;
  std::string content = patternbytes(50000);
  std::string path = dir.file("source", content);
  faultyfiles files(platform::posixfilesystem());
  files.failreads(path, 20000, 20001);

  bytestream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::read));
  EXPECT_EQ(readtofailure(stream).size(), 20000u);
  files.clear();  // the spot would read now; the stream must not try it again on its own
  EXPECT_EQ(stream.getbyte(), -1);
  EXPECT_EQ(stream.tell(), 20000);
  ASSERT_TRUE(stream.seek(stream.tell()));
  EXPECT_EQ(stream.getbyte(), static_cast<unsigned char>(content[20000]));
}

TEST(byteStream, readsOnWhenTheFileGrewAfterItsEnd) {
  tempdir dir;
  std::string path = dir.file("growing", "ab");
  bytestream stream;
  ASSERT_TRUE(stream.open(platform::posixfilesystem(), path, openmode::read));
  EXPECT_EQ(readtofailure(stream), "ab");
  std::ofstream(path, std::ios::binary | std::ios::app) << "c";
  EXPECT_EQ(stream.getbyte(), 'c');
}

TEST(byteStream, seekendTellsTheFileSize) {
  tempdir dir;
  std::string path = dir.file("source", patternbytes(12345));
  bytestream stream;
  ASSERT_TRUE(stream.open(platform::posixfilesystem(), path, openmode::read));
  ASSERT_TRUE(stream.seekend());
  EXPECT_EQ(stream.tell(), 12345);
  EXPECT_EQ(stream.getbyte(), -1);
  EXPECT_FALSE(stream.seek(-1));
}

TEST(byteStream, aMissingFileDoesNotOpenAndReadsNothing) {
  tempdir dir;
  bytestream stream;
  EXPECT_FALSE(stream.open(platform::posixfilesystem(), dir.path() + "/missing", openmode::read));
  EXPECT_FALSE(stream.isopen());
  EXPECT_EQ(stream.getbyte(), -1);
  EXPECT_FALSE(stream.putbyte('x'));
}

struct writecase {
  const char* name;
  openmode mode;
  std::string before;  // the file's content before the opening
  std::size_t bytes;   // how many pattern bytes are written, alternating putbyte and write
};

class byteStreamWriting : public testing::TestWithParam<writecase> {};

TEST_P(byteStreamWriting, leavesTheFileHoldingExactlyWhatTheModeSays) {
  const writecase& w = GetParam();
  tempdir dir;
  std::string path = dir.file("target", w.before);
  std::string bytes = patternbytes(w.bytes);

  bytestream stream;
  ASSERT_TRUE(stream.open(platform::posixfilesystem(), path, w.mode));
  platform::offset start = w.mode == openmode::append ? static_cast<platform::offset>(w.before.size()) : 0;
  EXPECT_EQ(stream.tell(), start);
  // Single bytes, short strings and one string longer than any buffer, in turns.
  std::size_t at = 0;
  for (int turn = 0; at < bytes.size(); ++turn) {
    std::size_t part = std::min(bytes.size() - at, turn % 3 == 0   ? std::size_t{1}
                                                   : turn % 3 == 1 ? std::size_t{700}
                                                                   : std::size_t{70000});
    if (part == 1) {
      ASSERT_TRUE(stream.putbyte(bytes[at] | 0x100));  // only the low 8 bits count
    } else {
      ASSERT_TRUE(stream.write(std::string_view(bytes).substr(at, part)));
    }
    at += part;
    EXPECT_EQ(stream.tell(), start + static_cast<platform::offset>(at));
  }
  EXPECT_TRUE(stream.close());
  EXPECT_EQ(filebytes(path), (w.mode == openmode::append ? w.before : std::string()) + bytes);
}

INSTANTIATE_TEST_SUITE_P(, byteStreamWriting,
                         testing::Values(writecase{"newfile", openmode::write, "", 100000},
                                         writecase{"cutstolengthzero", openmode::write, "old content", 10},
                                         writecase{"nothingwritten", openmode::write, "old content", 0},
                                         writecase{"appendkeepscontent", openmode::append, "old content", 100000},
                                         writecase{"appendtoempty", openmode::append, "", 3}),
                         [](const testing::TestParamInfo<writecase>& info) { return std::string(info.param.name); });

TEST(byteStream, aFullDiskIsReportedAndNothingIsWrittenAfterTheGap) {
  tempdir dir;
  std::string path = dir.file("target");
  std::string bytes = patternbytes(50000);
  faultyfiles files(platform::posixfilesystem());
  files.failwritesafter(path, 20000);

  bytestream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::append));
  bool allaccepted = true;
  for (char c : bytes) allaccepted = stream.putbyte(c) && allaccepted;
  EXPECT_FALSE(allaccepted);
  EXPECT_TRUE(stream.writefailed());
  EXPECT_FALSE(stream.write("more"));
  files.clear();  // space is free again: the stream must still not write behind the lost bytes
  EXPECT_FALSE(stream.flush());
  EXPECT_FALSE(stream.close());
  EXPECT_EQ(filebytes(path), bytes.substr(0, 20000));

  // The next opening starts afresh.
  ASSERT_TRUE(stream.open(files, path, openmode::append));
  EXPECT_FALSE(stream.writefailed());
  EXPECT_TRUE(stream.putbyte('z'));
  EXPECT_TRUE(stream.close());
  EXPECT_EQ(filebytes(path), bytes.substr(0, 20000) + "z");
}

// A writer takes over from putbyte and hands back to it with the position exact across flushes;
// a failed flush stops it as it stops putbyte, with nothing written after the gap.
TEST(byteStream, aWriterKeepsThePositionAcrossFlushesAndStopsAtTheFirstFailure) {
  tempdir dir;
  std::string path = dir.file("target", "old");
  std::string bytes = patternbytes(100000);
  faultyfiles files(platform::posixfilesystem());
  bytestream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::append));
  ASSERT_TRUE(stream.putbyte(bytes[0]));
  {
    bytestream::writer out(stream);
    for (std::size_t k = 1; k + 1 < bytes.size(); ++k) {
      ASSERT_TRUE(out.put(bytes[k] | 0x100));  // only the low 8 bits count
      ASSERT_EQ(out.tell(), 3 + static_cast<platform::offset>(k) + 1);
    }
  }
  EXPECT_EQ(stream.tell(), 3 + static_cast<platform::offset>(bytes.size()) - 1);
  ASSERT_TRUE(stream.putbyte(bytes.back()));
  EXPECT_TRUE(stream.close());
  EXPECT_EQ(filebytes(path), "old" + bytes);

  std::string full = dir.file("full");
  files.failwritesafter(full, 20000);
  ASSERT_TRUE(stream.open(files, full, openmode::append));
  {
    bytestream::writer out(stream);
    std::size_t accepted = 0;
    while (accepted < bytes.size() && out.put(bytes[accepted])) ++accepted;
    EXPECT_LT(accepted, bytes.size());
    EXPECT_FALSE(out.put('x'));
  }
  EXPECT_TRUE(stream.writefailed());
  files.clear();
  EXPECT_FALSE(stream.putbyte('y'));
  EXPECT_FALSE(stream.close());
  EXPECT_EQ(filebytes(full), bytes.substr(0, 20000));
}

struct blockwrite {
  const char* name;
  std::int64_t room;  // bytes the disk takes; -1: no limit
};

class byteStreamBlocks : public testing::TestWithParam<blockwrite> {};

// Blocks and fills of every length, across flushes and up to a full disk: a writer's put of n
// bytes and its fill leave the file, the counts and the position exactly as n single puts do.
TEST_P(byteStreamBlocks, aWriterTakesABlockExactlyAsItTakesItsBytesOneByOne) {
  const blockwrite& c = GetParam();
  tempdir dir;
  std::string bytes = patternbytes(100000);
  std::string byblock = dir.file("byblock", "old"), bybyte = dir.file("bybyte", "old");
  faultyfiles files(platform::posixfilesystem());
  if (c.room >= 0) {
    files.failwritesafter(byblock, c.room);
    files.failwritesafter(bybyte, c.room);
  }
  struct step {
    std::int64_t n;
    int fill;  // -1: a block of the pattern
  };
  const std::vector<step> steps = {{1, -1},      {16382, -1}, {1, 0xFF}, {0, -1},        {40000, -1},
                                   {5000, 0x1A}, {16384, -1}, {3, -1},   {20000, 0x100}, {2000, -1}};
  bytestream a, b;
  ASSERT_TRUE(a.open(files, byblock, openmode::append));
  ASSERT_TRUE(b.open(files, bybyte, openmode::append));
  {
    bytestream::writer blocks(a), single(b);
    std::size_t from = 0;
    for (const step& s : steps) {
      const auto* start = reinterpret_cast<const unsigned char*>(bytes.data()) + from;
      std::int64_t took = s.fill < 0 ? blocks.put(start, s.n) : blocks.fill(s.fill, s.n);
      std::int64_t accepted = 0;
      while (accepted < s.n && single.put(s.fill < 0 ? start[accepted] : s.fill)) ++accepted;
      EXPECT_EQ(took, accepted) << "a step of " << s.n;
      EXPECT_EQ(blocks.tell(), single.tell());
      from += static_cast<std::size_t>(s.n);
    }
  }
  EXPECT_EQ(a.writefailed(), b.writefailed());
  EXPECT_EQ(a.close(), b.close());
  EXPECT_EQ(a.writefailed(), c.room >= 0);
  EXPECT_TRUE(filebytes(byblock) == filebytes(bybyte));
  if (c.room >= 0) {
    EXPECT_EQ(filebytes(byblock).size(), 3 + static_cast<std::size_t>(c.room));
  }
}

INSTANTIATE_TEST_SUITE_P(, byteStreamBlocks,
                         testing::Values(blockwrite{"nolimit", -1}, blockwrite{"nothing", 0},
                                         blockwrite{"lessthanabuffer", 1000}, blockwrite{"abufferlessone", 16383},
                                         blockwrite{"onebuffer", 16384}, blockwrite{"onebufferandone", 16385},
                                         blockwrite{"farin", 70001}),
                         [](const testing::TestParamInfo<blockwrite>& info) { return std::string(info.param.name); });

// The window holds exactly the bytes get would hand out without a read; taking them in runs and
// refilling through get gives the same bytes and positions as get alone, damage and short reads
// included.
TEST_P(byteStreamDamage, aReadersWindowHoldsTheBytesGetWouldServe) {
  const damage& d = GetParam();
  tempdir dir;
  std::string content = patternbytes(100000);
  std::string path = dir.file("source", content);
  faultyfiles files(platform::posixfilesystem());
  files.failreads(path, d.from, d.from + 512);
  files.limitreads(path, 1000);

  bytestream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::read));
  ASSERT_TRUE(stream.seek(d.start));
  platform::offset firstbad = std::max(d.start, d.from);
  std::string got;
  {
    bytestream::reader in(stream);
    for (;;) {
      if (in.windowsize() > 0) {
        // Runs of every length: a third of the window at a time.
        std::int64_t run = std::max<std::int64_t>(1, in.windowsize() / 3);
        got.append(reinterpret_cast<const char*>(in.window()), static_cast<std::size_t>(run));
        in.skip(run);
      } else {
        int value = in.get();
        if (value < 0) break;
        got.push_back(static_cast<char>(value));
      }
      ASSERT_EQ(in.tell(), d.start + static_cast<platform::offset>(got.size()));
    }
    EXPECT_EQ(in.tell(), firstbad);
    EXPECT_EQ(in.windowsize(), 0);
  }
  EXPECT_EQ(got, content.substr(d.start, firstbad - d.start));
  EXPECT_EQ(stream.tell(), firstbad);
  // A refill whose very first read fails is read again in sectors, as a medium that fails a request
  // as a whole needs: one failed read more.
  const bool atarefillsstart = (firstbad - d.start) % 16384 == 0;
  EXPECT_EQ(files.tallyof(path).failedreads, atarefillsstart ? 2 : 1);
}

TEST(byteStream, aFailureOfTheLastFlushIsReportedByClose) {
  tempdir dir;
  std::string path = dir.file("target");
  faultyfiles files(platform::posixfilesystem());
  files.failwritesafter(path, 2);
  bytestream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::write));
  EXPECT_TRUE(stream.write("abc"));  // still in the buffer
  EXPECT_FALSE(stream.close());
  EXPECT_EQ(filebytes(path), "ab");
}

TEST(byteStream, aStreamServesOnlyItsOwnDirection) {
  tempdir dir;
  std::string path = dir.file("file", "data");
  bytestream reader;
  ASSERT_TRUE(reader.open(platform::posixfilesystem(), path, openmode::read));
  EXPECT_FALSE(reader.putbyte('x'));
  EXPECT_FALSE(reader.write("x"));
  EXPECT_EQ(reader.getbyte(), 'd');
  EXPECT_TRUE(reader.close());

  bytestream writer;
  ASSERT_TRUE(writer.open(platform::posixfilesystem(), path, openmode::append));
  EXPECT_EQ(writer.getbyte(), -1);
  EXPECT_TRUE(writer.seek(4));   // where it stands
  EXPECT_FALSE(writer.seek(0));  // appending cannot move back
  EXPECT_TRUE(writer.close());
  EXPECT_EQ(filebytes(path), "data");
}

}  // namespace
