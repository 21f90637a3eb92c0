// Safe mode's copy, run through the tick loop on real files behind the fault layer, and against the
// byte-by-byte loop it stands for.

#include <gtest/gtest.h>

#include <array>

#include "engine/copyroutines.h"
#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace {

constexpr std::int64_t b = safemodebuffersize;

struct byterange {
  std::int64_t from, to;
};

struct safecase {
  const char* name;
  std::int64_t size;
  std::vector<byterange> bad;   // unreadable source bytes
  std::vector<byterange> ffs;   // where the copy must hold 0xFF instead of the source
  int ticks;
};

void PrintTo(const safecase& c, std::ostream* os) { *os << c.name; }

class safecopytest : public ::testing::TestWithParam<safecase> {};

TEST_P(safecopytest, copyholdsthesourcewithffsfromeachunreadablebytetoitssliceend) {
  const safecase& c = GetParam();
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::string content = pattern(c.size);
  const std::string source = dir.file("src/a.bin", content);
  h.destination = dir.sub("out") + "/";
  h.addfile(source, "a.bin");
  h.settings.safemode = 1;
  h.settings.buffersize = safemodebuffersize;
  for (auto r : c.bad) files.failreads(source, r.from, r.to);

  EXPECT_EQ(h.copyall(), c.ticks);

  std::string expected = content;
  std::int64_t filled = 0;
  for (auto f : c.ffs) {
    std::fill(expected.begin() + f.from, expected.begin() + f.to, '\xff');
    filled += f.to - f.from;
  }
  auto copy = readfile(h.destination + "a.bin");
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->size(), content.size());
  EXPECT_TRUE(*copy == expected);
  std::vector<std::string> lines{std::string(res::processinglistline), std::string(res::copyingline)};
  if (filled > 0) lines.push_back(damageline(source, filled));
  lines.emplace_back(res::copyingfinishedline);
  EXPECT_EQ(h.view.lines, lines);
}

INSTANTIATE_TEST_SUITE_P(
    cases, safecopytest,
    ::testing::Values(safecase{"empty", 0, {}, {}, 3}, safecase{"withinoneslice", 1000, {}, {}, 3},
                      safecase{"twoslicesandabit", 2 * b + 100, {}, {}, 5},
                      // The second slice's 100th position cannot be read: 99 true bytes, then 0xFF.
                      safecase{"failsatthe100thposition", 2 * b + 100, {{b + 99, b + 100}}, {{b + 99, 2 * b}}, 5},
                      // Damage across a slice boundary: each slice fills from its first bad byte.
                      safecase{"acrossaboundary", 3 * b, {{b - 10, b + 10}}, {{b - 10, 2 * b}}, 5},
                      safecase{"inthelastshortslice", b + 500, {{b + 400, b + 401}}, {{b + 400, b + 500}}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(safecopy, bytesdonegrowsbyexactlythesizeevenwithdamage) {
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::int64_t size = 3 * b + 77;
  const std::string source = dir.file("a.bin", pattern(size));
  h.addfile(source, "a.bin");
  h.destination = dir.sub("out") + "/";
  h.settings.safemode = 1;
  h.settings.buffersize = safemodebuffersize;
  files.failreads(source, 5, 6);
  h.plan();
  do h.tick();
  while (h.state.nextfile == 0 || h.state.currentjob == 0);
  EXPECT_EQ(h.state.bytesdone, size);
  EXPECT_EQ(h.state.fileoffset, 4 * b);
}

TEST(safecopy, asourcethatcannotbeopenedmidfilegivesffslicescountedasdamage) {
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::string content = pattern(3 * b);
  const std::string source = dir.file("a.bin", content);
  h.addfile(source, "a.bin");
  h.destination = dir.sub("out") + "/";
  h.settings.safemode = 1;
  h.settings.buffersize = safemodebuffersize;
  h.plan();
  h.tick();
  h.tick();  // the first slice
  files.failopens(source);
  h.finish();
  EXPECT_EQ(readfile(h.destination + "a.bin"), content.substr(0, b) + std::string(2 * b, '\xff'));
  EXPECT_EQ(h.view.lines.at(2), damageline(source, 2 * b));
}

}  // namespace

namespace {

// The safe copy as it moved one byte at a time: read a byte, write it, check that the position
// advanced, and from the first byte that did not advance write its value to the slice's end. The
// block version must give exactly what this gives, in every byte and every count.
bool safecopybytebybyte(enginecontext& ctx, std::string_view source, std::string_view destination, std::int64_t n) {
  copystate& s = ctx.state;
  const std::int64_t b = std::max(1, ctx.settings.buffersize);
  const std::int64_t o = s.fileoffset;
  const std::int64_t end = std::min(o + b, n);
  std::int64_t i = o;

  bool readable = s.sourcefile.open(ctx.files, std::string(source), platform::openmode::read);
  if (readable) readable = s.sourcefile.seek(o);
  bool writeok = s.destfile.open(ctx.files, std::string(destination), platform::openmode::append);

  if (writeok) {
    platform::bytestream::reader in(s.sourcefile);
    platform::bytestream::writer out(s.destfile);
    int v = -1;
    bool advanced = readable;
    while (advanced && i < end) {
      v = in.get();
      if (!out.put(v)) {
        writeok = false;
        break;
      }
      ++i;
      advanced = in.tell() == i;
    }
    if (writeok && !advanced) {
      std::int64_t filled = readable && v < 0 ? 1 : 0;
      while (i < end) {
        if (!out.put(v)) {
          writeok = false;
          break;
        }
        ++i;
        ++filled;
      }
      s.jobfilled += filled;
    }
  }

  if (s.destfile.isopen() && !s.destfile.close()) writeok = false;
  if (s.sourcefile.isopen()) s.sourcefile.close();

  s.bytesdone += o + b <= n ? b : std::max<std::int64_t>(0, n - o);
  s.fileoffset = o + b;

  if (!writeok) {
    s.writefailed = 1;
    return true;
  }
  return i >= n;
}

struct blockcase {
  const char* name;
  std::int64_t size;
  std::vector<byterange> bad;     // unreadable source bytes
  std::int64_t failedreads;       // the reads of the source that fail, in either version
  std::int32_t buffersize = safemodebuffersize;
  std::int64_t readlimit = 0;     // short reads; 0: none
  std::int64_t room = -1;         // bytes the destination's disk takes; -1: no limit
  int opensfailfrom = -1;         // the source cannot be opened from this call on; -1: never
};

void PrintTo(const blockcase& c, std::ostream* os) { *os << c.name; }

using copyroutine = bool (*)(enginecontext&, std::string_view, std::string_view, std::int64_t);

// What one job's run of a copy routine left: after every call its result, fileoffset, bytesdone
// and jobfilled; then the copy, writefailed and the source's failed reads.
struct jobrecord {
  std::vector<std::array<std::int64_t, 4>> calls;
  std::string copy;
  int writefailed = 0;
  std::int64_t failedreads = 0;
};

jobrecord runjob(copyroutine routine, const blockcase& c, const std::string& content) {
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::string source = dir.file("a.bin", content);
  h.destination = dir.sub("out") + "/";
  h.addfile(source, "a.bin");
  h.settings.safemode = 1;
  h.settings.buffersize = c.buffersize;
  for (auto r : c.bad) files.failreads(source, r.from, r.to);
  if (c.readlimit > 0) files.limitreads(source, c.readlimit);
  if (c.room >= 0) files.failwritesafter(h.destination + "a.bin", c.room);
  h.plan();
  h.tick();  // takes the job and measures it
  jobrecord record;
  enginecontext ctx = h.context();
  for (int call = 0; call < 100000; ++call) {
    if (call == c.opensfailfrom) files.failopens(source);
    const bool finished = routine(ctx, source, h.destination + "a.bin", h.state.filesize);
    record.calls.push_back({finished ? 1 : 0, h.state.fileoffset, h.state.bytesdone, h.state.jobfilled});
    if (finished) break;
  }
  record.copy = filebytes(h.destination + "a.bin");
  record.writefailed = h.state.writefailed;
  record.failedreads = files.tallyof(source).failedreads;
  return record;
}

class safecopyblocks : public ::testing::TestWithParam<blockcase> {};

TEST_P(safecopyblocks, giveExactlyWhatTheByteByByteLoopGivesOverTheSameFaultyReads) {
  const blockcase& c = GetParam();
  const std::string content = pattern(c.size, 11);
  const jobrecord reference = runjob(safecopybytebybyte, c, content);
  const jobrecord blocks = runjob(safecopy, c, content);
  EXPECT_EQ(blocks.calls, reference.calls);
  EXPECT_TRUE(blocks.copy == reference.copy);
  EXPECT_EQ(blocks.copy.size(), reference.copy.size());
  EXPECT_EQ(blocks.writefailed, reference.writefailed);
  EXPECT_EQ(blocks.failedreads, reference.failedreads);
  EXPECT_EQ(reference.failedreads, c.failedreads);  // the rows reach the damage they are meant to
}

INSTANTIATE_TEST_SUITE_P(
    cases, safecopyblocks,
    ::testing::Values(
        blockcase{"empty", 0, {}, 0}, blockcase{"nodamage", 3 * b, {}, 0},
        blockcase{"sizenotamultipleofaslice", 2 * b + 777, {{2 * b + 500, 2 * b + 501}}, 1},
        blockcase{"shorterthanaslice", 700, {{300, 301}}, 1},
        blockcase{"atthestartofaslice", 3 * b, {{b, b + 512}}, 1},
        blockcase{"insideaslice", 3 * b, {{b + 100, b + 101}}, 1},
        blockcase{"atthelastbyteofaslice", 3 * b, {{2 * b - 1, 2 * b}}, 1},
        blockcase{"severalinoneslice", 3 * b, {{b + 10, b + 20}, {b + 500, b + 600}, {b + 16000, b + 16001}}, 1},
        blockcase{"acrossaboundary", 3 * b, {{b - 10, b + 10}}, 2},
        blockcase{"overwholeslices", 5 * b, {{b + 5, 3 * b + 5}}, 3},
        blockcase{"thefirstbyte", b + 10, {{0, 1}}, 1},
        blockcase{"everything", 2 * b, {{0, 2 * b}}, 2},
        blockcase{"shortreadswithdamage", 3 * b + 5, {{b + 4500, b + 4501}}, 1, safemodebuffersize, 1000},
        blockcase{"shortreads", 2 * b + 5, {}, 0, safemodebuffersize, 777},
        // Slices shorter than the stream's window: each slice's refill reads ahead to the damage.
        blockcase{"smallslices", 5000, {{2500, 2600}}, 3, 1000},
        blockcase{"diskfullinaslice", 3 * b, {}, 0, safemodebuffersize, 0, b + 1000},
        blockcase{"diskfullinthefill", 3 * b, {{b + 100, b + 101}}, 1, safemodebuffersize, 0, b + 5000},
        blockcase{"diskfullattheendofaslice", 3 * b, {}, 0, safemodebuffersize, 0, 2 * b},
        blockcase{"diskfullfromthestart", b, {}, 0, safemodebuffersize, 0, 0},
        blockcase{"sourcegoneafterthefirstslice", 3 * b, {}, 0, safemodebuffersize, 0, -1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
