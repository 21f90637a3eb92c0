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

using platform::byte_stream;
using platform::openmode;

namespace {

// Bytes whose value changes with the offset in a way that does not repeat every 256.
std::string pattern_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Reads byte by byte until get_byte fails.
std::string read_to_failure(byte_stream& stream) {
  std::string got;
  for (int value = stream.get_byte(); value >= 0; value = stream.get_byte()) got.push_back(static_cast<char>(value));
  return got;
}

struct read_pattern {
  const char* name;
  std::size_t size;
  platform::offset start;
  std::int64_t read_limit;  // 0: whole reads
};

class byteStreamReading : public testing::TestWithParam<read_pattern> {};

TEST_P(byteStreamReading, servesEveryByteFromThePositionToTheEndThenMinusOneAtTheEnd) {
  const read_pattern& p = GetParam();
  temp_dir dir;
  std::string content = pattern_bytes(p.size);
  std::string path = dir.file("source", content);
  faulty_files files(platform::posix_filesystem());
  if (p.read_limit > 0) files.limit_reads(path, p.read_limit);

  byte_stream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::read));
  ASSERT_TRUE(stream.seek(p.start));
  EXPECT_EQ(stream.tell(), p.start);
  std::string expected = p.start < static_cast<platform::offset>(p.size) ? content.substr(p.start) : std::string();
  EXPECT_EQ(read_to_failure(stream), expected);
  platform::offset end = std::max<platform::offset>(p.start, static_cast<platform::offset>(p.size));
  EXPECT_EQ(stream.tell(), end);
  EXPECT_EQ(stream.get_byte(), -1);
  EXPECT_EQ(stream.tell(), end);
  EXPECT_TRUE(stream.close());
}

INSTANTIATE_TEST_SUITE_P(
    , byteStreamReading,
    testing::Values(read_pattern{"empty", 0, 0, 0}, read_pattern{"onebyte", 1, 0, 0},
                    read_pattern{"justunder16k", 16383, 0, 0}, read_pattern{"exactly16k", 16384, 0, 0},
                    read_pattern{"justover16k", 16385, 0, 0}, read_pattern{"manyrefills", 200000, 0, 0},
                    read_pattern{"frommiddle", 100000, 50001, 0}, read_pattern{"fromlastbyte", 100000, 99999, 0},
                    read_pattern{"pastend", 1000, 5000, 0}, read_pattern{"shortreads", 100000, 0, 1000},
                    read_pattern{"onebytereads", 40000, 123, 1}),
    [](const testing::TestParamInfo<read_pattern>& info) { return std::string(info.param.name); });

struct damage {
  const char* name;
  platform::offset start;  // where reading begins
  platform::offset from;   // first unreadable byte
};

class byteStreamDamage : public testing::TestWithParam<damage> {};

TEST_P(byteStreamDamage, servesTheBytesBeforeTheFirstUnreadableOneAndStaysThere) {
  const damage& d = GetParam();
  temp_dir dir;
  std::string content = pattern_bytes(100000);
  std::string path = dir.file("source", content);
  faulty_files files(platform::posix_filesystem());
  files.fail_reads(path, d.from, d.from + 512);

  byte_stream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::read));
  ASSERT_TRUE(stream.seek(d.start));
  platform::offset first_bad = std::max(d.start, d.from);
  EXPECT_EQ(read_to_failure(stream), content.substr(d.start, first_bad - d.start));
  EXPECT_EQ(stream.tell(), first_bad);
  EXPECT_EQ(stream.get_byte(), -1);
  EXPECT_EQ(stream.tell(), first_bad);

  // Past the damage the file reads on.
  ASSERT_TRUE(stream.seek(d.from + 512));
  EXPECT_EQ(stream.get_byte(), static_cast<unsigned char>(content[d.from + 512]));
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
  temp_dir dir;
  std::string content = pattern_bytes(100000);
  std::string path = dir.file("source", content);
  faulty_files files(platform::posix_filesystem());
  files.fail_reads(path, d.from, d.from + 512);
  files.limit_reads(path, 1000);  // short counts: refills that go on after them

  byte_stream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::read));
  ASSERT_TRUE(stream.seek(d.start));
  platform::offset first_bad = std::max(d.start, d.from);
  {
    byte_stream::reader in(stream);
    std::string got;
    for (int value = in.get(); value >= 0; value = in.get()) {
      got.push_back(static_cast<char>(value));
      ASSERT_EQ(in.tell(), d.start + static_cast<platform::offset>(got.size()));
    }
    EXPECT_EQ(got, content.substr(d.start, first_bad - d.start));
    EXPECT_EQ(in.tell(), first_bad);
    EXPECT_EQ(in.get(), -1);
    EXPECT_EQ(in.tell(), first_bad);
  }
  EXPECT_EQ(stream.tell(), first_bad);
  EXPECT_EQ(stream.get_byte(), -1);

  ASSERT_TRUE(stream.seek(d.from + 512));
  byte_stream::reader in(stream);
  EXPECT_EQ(in.get(), static_cast<unsigned char>(content[d.from + 512]));
  EXPECT_EQ(in.tell(), d.from + 513);
}

TEST(byteStream, doesNotReadADamagedSpotAgainUntilPositionedAgain) {
  temp_dir dir;
  std::string content = pattern_bytes(50000);
  std::string path = dir.file("source", content);
  faulty_files files(platform::posix_filesystem());
  files.fail_reads(path, 20000, 20001);

  byte_stream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::read));
  EXPECT_EQ(read_to_failure(stream).size(), 20000u);
  files.clear();  // the spot would read now; the stream must not try it again on its own
  EXPECT_EQ(stream.get_byte(), -1);
  EXPECT_EQ(stream.tell(), 20000);
  ASSERT_TRUE(stream.seek(stream.tell()));
  EXPECT_EQ(stream.get_byte(), static_cast<unsigned char>(content[20000]));
}

TEST(byteStream, readsOnWhenTheFileGrewAfterItsEnd) {
  temp_dir dir;
  std::string path = dir.file("growing", "ab");
  byte_stream stream;
  ASSERT_TRUE(stream.open(platform::posix_filesystem(), path, openmode::read));
  EXPECT_EQ(read_to_failure(stream), "ab");
  std::ofstream(path, std::ios::binary | std::ios::app) << "c";
  EXPECT_EQ(stream.get_byte(), 'c');
}

TEST(byteStream, seekendTellsTheFileSize) {
  temp_dir dir;
  std::string path = dir.file("source", pattern_bytes(12345));
  byte_stream stream;
  ASSERT_TRUE(stream.open(platform::posix_filesystem(), path, openmode::read));
  ASSERT_TRUE(stream.seek_end());
  EXPECT_EQ(stream.tell(), 12345);
  EXPECT_EQ(stream.get_byte(), -1);
  EXPECT_FALSE(stream.seek(-1));
}

TEST(byteStream, aMissingFileDoesNotOpenAndReadsNothing) {
  temp_dir dir;
  byte_stream stream;
  EXPECT_FALSE(stream.open(platform::posix_filesystem(), dir.path() + "/missing", openmode::read));
  EXPECT_FALSE(stream.is_open());
  EXPECT_EQ(stream.get_byte(), -1);
  EXPECT_FALSE(stream.put_byte('x'));
}

struct write_case {
  const char* name;
  openmode mode;
  std::string before;  // the file's content before the opening
  std::size_t bytes;   // how many pattern bytes are written, alternating put_byte and write
};

class byteStreamWriting : public testing::TestWithParam<write_case> {};

TEST_P(byteStreamWriting, leavesTheFileHoldingExactlyWhatTheModeSays) {
  const write_case& w = GetParam();
  temp_dir dir;
  std::string path = dir.file("target", w.before);
  std::string bytes = pattern_bytes(w.bytes);

  byte_stream stream;
  ASSERT_TRUE(stream.open(platform::posix_filesystem(), path, w.mode));
  platform::offset start = w.mode == openmode::append ? static_cast<platform::offset>(w.before.size()) : 0;
  EXPECT_EQ(stream.tell(), start);
  // Single bytes, short strings and one string longer than any buffer, in turns.
  std::size_t at = 0;
  for (int turn = 0; at < bytes.size(); ++turn) {
    std::size_t part = std::min(bytes.size() - at, turn % 3 == 0   ? std::size_t{1}
                                                   : turn % 3 == 1 ? std::size_t{700}
                                                                   : std::size_t{70000});
    if (part == 1) {
      ASSERT_TRUE(stream.put_byte(bytes[at] | 0x100));  // only the low 8 bits count
    } else {
      ASSERT_TRUE(stream.write(std::string_view(bytes).substr(at, part)));
    }
    at += part;
    EXPECT_EQ(stream.tell(), start + static_cast<platform::offset>(at));
  }
  EXPECT_TRUE(stream.close());
  EXPECT_EQ(file_bytes(path), (w.mode == openmode::append ? w.before : std::string()) + bytes);
}

INSTANTIATE_TEST_SUITE_P(, byteStreamWriting,
                         testing::Values(write_case{"newfile", openmode::write, "", 100000},
                                         write_case{"cutstolengthzero", openmode::write, "old content", 10},
                                         write_case{"nothingwritten", openmode::write, "old content", 0},
                                         write_case{"appendkeepscontent", openmode::append, "old content", 100000},
                                         write_case{"appendtoempty", openmode::append, "", 3}),
                         [](const testing::TestParamInfo<write_case>& info) { return std::string(info.param.name); });

TEST(byteStream, aFullDiskIsReportedAndNothingIsWrittenAfterTheGap) {
  temp_dir dir;
  std::string path = dir.file("target");
  std::string bytes = pattern_bytes(50000);
  faulty_files files(platform::posix_filesystem());
  files.fail_writes_after(path, 20000);

  byte_stream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::append));
  bool all_accepted = true;
  for (char c : bytes) all_accepted = stream.put_byte(c) && all_accepted;
  EXPECT_FALSE(all_accepted);
  EXPECT_TRUE(stream.writefailed());
  EXPECT_FALSE(stream.write("more"));
  files.clear();  // space is free again: the stream must still not write behind the lost bytes
  EXPECT_FALSE(stream.flush());
  EXPECT_FALSE(stream.close());
  EXPECT_EQ(file_bytes(path), bytes.substr(0, 20000));

  // The next opening starts afresh.
  ASSERT_TRUE(stream.open(files, path, openmode::append));
  EXPECT_FALSE(stream.writefailed());
  EXPECT_TRUE(stream.put_byte('z'));
  EXPECT_TRUE(stream.close());
  EXPECT_EQ(file_bytes(path), bytes.substr(0, 20000) + "z");
}

// A writer takes over from put_byte and hands back to it with the position exact across flushes;
// a failed flush stops it as it stops put_byte, with nothing written after the gap.
TEST(byteStream, aWriterKeepsThePositionAcrossFlushesAndStopsAtTheFirstFailure) {
  temp_dir dir;
  std::string path = dir.file("target", "old");
  std::string bytes = pattern_bytes(100000);
  faulty_files files(platform::posix_filesystem());
  byte_stream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::append));
  ASSERT_TRUE(stream.put_byte(bytes[0]));
  {
    byte_stream::writer out(stream);
    for (std::size_t k = 1; k + 1 < bytes.size(); ++k) {
      ASSERT_TRUE(out.put(bytes[k] | 0x100));  // only the low 8 bits count
      ASSERT_EQ(out.tell(), 3 + static_cast<platform::offset>(k) + 1);
    }
  }
  EXPECT_EQ(stream.tell(), 3 + static_cast<platform::offset>(bytes.size()) - 1);
  ASSERT_TRUE(stream.put_byte(bytes.back()));
  EXPECT_TRUE(stream.close());
  EXPECT_EQ(file_bytes(path), "old" + bytes);

  std::string full = dir.file("full");
  files.fail_writes_after(full, 20000);
  ASSERT_TRUE(stream.open(files, full, openmode::append));
  {
    byte_stream::writer out(stream);
    std::size_t accepted = 0;
    while (accepted < bytes.size() && out.put(bytes[accepted])) ++accepted;
    EXPECT_LT(accepted, bytes.size());
    EXPECT_FALSE(out.put('x'));
  }
  EXPECT_TRUE(stream.writefailed());
  files.clear();
  EXPECT_FALSE(stream.put_byte('y'));
  EXPECT_FALSE(stream.close());
  EXPECT_EQ(file_bytes(full), bytes.substr(0, 20000));
}

struct block_write {
  const char* name;
  std::int64_t room;  // bytes the disk takes; -1: no limit
};

class byteStreamBlocks : public testing::TestWithParam<block_write> {};

// Blocks and fills of every length, across flushes and up to a full disk: a writer's put of n
// bytes and its fill leave the file, the counts and the position exactly as n single puts do.
TEST_P(byteStreamBlocks, aWriterTakesABlockExactlyAsItTakesItsBytesOneByOne) {
  const block_write& c = GetParam();
  temp_dir dir;
  std::string bytes = pattern_bytes(100000);
  std::string by_block = dir.file("byblock", "old"), by_byte = dir.file("bybyte", "old");
  faulty_files files(platform::posix_filesystem());
  if (c.room >= 0) {
    files.fail_writes_after(by_block, c.room);
    files.fail_writes_after(by_byte, c.room);
  }
  struct step {
    std::int64_t n;
    int fill;  // -1: a block of the pattern
  };
  const std::vector<step> steps = {{1, -1},      {16382, -1}, {1, 0xFF}, {0, -1},        {40000, -1},
                                   {5000, 0x1A}, {16384, -1}, {3, -1},   {20000, 0x100}, {2000, -1}};
  byte_stream a, b;
  ASSERT_TRUE(a.open(files, by_block, openmode::append));
  ASSERT_TRUE(b.open(files, by_byte, openmode::append));
  {
    byte_stream::writer blocks(a), single(b);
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
  EXPECT_TRUE(file_bytes(by_block) == file_bytes(by_byte));
  if (c.room >= 0) {
    EXPECT_EQ(file_bytes(by_block).size(), 3 + static_cast<std::size_t>(c.room));
  }
}

INSTANTIATE_TEST_SUITE_P(, byteStreamBlocks,
                         testing::Values(block_write{"nolimit", -1}, block_write{"nothing", 0},
                                         block_write{"lessthanabuffer", 1000}, block_write{"abufferlessone", 16383},
                                         block_write{"onebuffer", 16384}, block_write{"onebufferandone", 16385},
                                         block_write{"farin", 70001}),
                         [](const testing::TestParamInfo<block_write>& info) { return std::string(info.param.name); });

// The window holds exactly the bytes get would hand out without a read; taking them in runs and
// refilling through get gives the same bytes and positions as get alone, damage and short reads
// included.
TEST_P(byteStreamDamage, aReadersWindowHoldsTheBytesGetWouldServe) {
  const damage& d = GetParam();
  temp_dir dir;
  std::string content = pattern_bytes(100000);
  std::string path = dir.file("source", content);
  faulty_files files(platform::posix_filesystem());
  files.fail_reads(path, d.from, d.from + 512);
  files.limit_reads(path, 1000);

  byte_stream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::read));
  ASSERT_TRUE(stream.seek(d.start));
  platform::offset first_bad = std::max(d.start, d.from);
  std::string got;
  {
    byte_stream::reader in(stream);
    for (;;) {
      if (in.window_size() > 0) {
        // Runs of every length: a third of the window at a time.
        std::int64_t run = std::max<std::int64_t>(1, in.window_size() / 3);
        got.append(reinterpret_cast<const char*>(in.window()), static_cast<std::size_t>(run));
        in.skip(run);
      } else {
        int value = in.get();
        if (value < 0) break;
        got.push_back(static_cast<char>(value));
      }
      ASSERT_EQ(in.tell(), d.start + static_cast<platform::offset>(got.size()));
    }
    EXPECT_EQ(in.tell(), first_bad);
    EXPECT_EQ(in.window_size(), 0);
  }
  EXPECT_EQ(got, content.substr(d.start, first_bad - d.start));
  EXPECT_EQ(stream.tell(), first_bad);
  // A refill whose very first read fails is read again in sectors, as a medium that fails a request
  // as a whole needs: one failed read more.
  const bool at_a_refills_start = (first_bad - d.start) % 16384 == 0;
  EXPECT_EQ(files.tally_of(path).failed_reads, at_a_refills_start ? 2 : 1);
}

TEST(byteStream, aFailureOfTheLastFlushIsReportedByClose) {
  temp_dir dir;
  std::string path = dir.file("target");
  faulty_files files(platform::posix_filesystem());
  files.fail_writes_after(path, 2);
  byte_stream stream;
  ASSERT_TRUE(stream.open(files, path, openmode::write));
  EXPECT_TRUE(stream.write("abc"));  // still in the buffer
  EXPECT_FALSE(stream.close());
  EXPECT_EQ(file_bytes(path), "ab");
}

TEST(byteStream, aStreamServesOnlyItsOwnDirection) {
  temp_dir dir;
  std::string path = dir.file("file", "data");
  byte_stream reader;
  ASSERT_TRUE(reader.open(platform::posix_filesystem(), path, openmode::read));
  EXPECT_FALSE(reader.put_byte('x'));
  EXPECT_FALSE(reader.write("x"));
  EXPECT_EQ(reader.get_byte(), 'd');
  EXPECT_TRUE(reader.close());

  byte_stream writer;
  ASSERT_TRUE(writer.open(platform::posix_filesystem(), path, openmode::append));
  EXPECT_EQ(writer.get_byte(), -1);
  EXPECT_TRUE(writer.seek(4));   // where it stands
  EXPECT_FALSE(writer.seek(0));  // appending cannot move back
  EXPECT_TRUE(writer.close());
  EXPECT_EQ(file_bytes(path), "data");
}

}  // namespace
