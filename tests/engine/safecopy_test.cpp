// SPDX-License-Identifier: GPL-3.0-or-later
// Safe mode's copy, run through the tick loop on real files behind the fault layer, and against the
// byte-by-byte loop it stands for.

#include <gtest/gtest.h>

#include <array>

#include "engine/safecopy.h"
#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace {

TEST(safeCopy, bytesdoneGrowsByExactlyTheSizeEvenWithDamage) {
  temp_dir dir;
  faulty_files files(platform::posix_filesystem());
  engine_harness h(files);
  const std::int64_t size = 3 * kib16 + 77;
  const std::string source = dir.file("a.bin", pattern(size));
  h.add_file(source, "a.bin");
  h.destination = dir.sub("out") + "/";
  h.settings.safemode = 1;
  h.settings.buffersize = kib16;
  files.fail_reads(source, 5, 6);
  h.plan();
  do h.tick();
  while (h.state.job.nextfile == 0 || h.state.job.currentjob == 0);
  EXPECT_EQ(h.state.bytesdone, size);
  EXPECT_EQ(h.state.job.fileoffset, 4 * kib16);
}

// The safe copy as it moved one byte at a time: read a byte, write it, check that the position
// advanced, and from the first byte that did not advance write its value to the slice's end. The
// block version must give exactly what this gives, in every byte and every count.
bool safe_copy_byte_by_byte(engine_context& ctx, std::string_view source, std::string_view destination,
                            std::int64_t n) {
  copystate& s = ctx.state;
  const std::int64_t b = std::max(1, ctx.settings.buffersize);
  const std::int64_t o = s.job.fileoffset;
  const std::int64_t end = std::min(o + b, n);
  std::int64_t i = o;

  bool readable = s.sourcefile.open(ctx.files, std::string(source), platform::openmode::read);
  if (readable) readable = s.sourcefile.seek(o);
  bool write_ok = s.destfile.open(ctx.files, std::string(destination), platform::openmode::append);

  if (write_ok) {
    platform::byte_stream::reader in(s.sourcefile);
    platform::byte_stream::writer out(s.destfile);
    int v = -1;
    bool advanced = readable;
    while (advanced && i < end) {
      v = in.get();
      if (!out.put(v)) {
        write_ok = false;
        break;
      }
      ++i;
      advanced = in.tell() == i;
    }
    if (write_ok && !advanced) {
      std::int64_t filled = readable && v < 0 ? 1 : 0;
      while (i < end) {
        if (!out.put(v)) {
          write_ok = false;
          break;
        }
        ++i;
        ++filled;
      }
      s.job.job_filled += filled;
    }
  }

  if (s.destfile.is_open() && !s.destfile.close()) write_ok = false;
  if (s.sourcefile.is_open()) s.sourcefile.close();

  s.bytesdone += o + b <= n ? b : std::max<std::int64_t>(0, n - o);
  s.job.fileoffset = o + b;

  if (!write_ok) {
    s.job.writefailed = true;
    return true;
  }
  return i >= n;
}

struct byte_range {
  std::int64_t from, to;
};

struct block_case {
  const char* name;
  std::int64_t size;
  std::vector<byte_range> bad;  // unreadable source bytes
  std::int64_t failed_reads;    // the reads of the source that fail, in either version
  std::int32_t buffersize = safemode_buffersize;
  std::int64_t read_limit = 0;  // short reads; 0: none
  std::int64_t room = -1;       // bytes the destination's disk takes; -1: no limit
  int opens_fail_from = -1;     // the source cannot be opened from this call on; -1: never
};

void PrintTo(const block_case& c, std::ostream* os) { *os << c.name; }

using copy_routine = bool (*)(engine_context&, std::string_view, std::string_view, std::int64_t);

// What one job's run of a copy routine left: after every call its result, fileoffset, bytesdone
// and job_filled; then the copy, writefailed and the source's failed reads.
struct job_record {
  std::vector<std::array<std::int64_t, 4>> calls;
  std::string copy;
  int writefailed = 0;
  std::int64_t failed_reads = 0;
};

job_record run_job(copy_routine routine, const block_case& c, const std::string& content) {
  temp_dir dir;
  faulty_files files(platform::posix_filesystem());
  engine_harness h(files);
  const std::string source = dir.file("a.bin", content);
  h.destination = dir.sub("out") + "/";
  h.add_file(source, "a.bin");
  h.settings.safemode = 1;
  h.settings.buffersize = c.buffersize;
  for (auto r : c.bad) files.fail_reads(source, r.from, r.to);
  if (c.read_limit > 0) files.limit_reads(source, c.read_limit);
  if (c.room >= 0) files.fail_writes_after(h.destination + "a.bin", c.room);
  h.plan();
  h.tick();  // takes the job and measures it
  job_record record;
  engine_context ctx = h.context();
  for (int call = 0; call < 100000; ++call) {
    if (call == c.opens_fail_from) files.fail_opens(source);
    const bool finished = routine(ctx, source, h.destination + "a.bin", h.state.job.filesize);
    record.calls.push_back({finished ? 1 : 0, h.state.job.fileoffset, h.state.bytesdone, h.state.job.job_filled});
    if (finished) break;
  }
  record.copy = file_bytes(h.destination + "a.bin");
  record.writefailed = h.state.job.writefailed;
  record.failed_reads = files.tally_of(source).failed_reads;
  return record;
}

class safeCopyBlocks : public ::testing::TestWithParam<block_case> {};

TEST_P(safeCopyBlocks, giveExactlyWhatTheByteByByteLoopGivesOverTheSameFaultyReads) {
  const block_case& c = GetParam();
  const std::string content = pattern(c.size, 11);
  const job_record reference = run_job(safe_copy_byte_by_byte, c, content);
  const job_record blocks = run_job(safe_copy, c, content);
  EXPECT_EQ(blocks.calls, reference.calls);
  EXPECT_TRUE(blocks.copy == reference.copy);
  EXPECT_EQ(blocks.copy.size(), reference.copy.size());
  EXPECT_EQ(blocks.writefailed, reference.writefailed);
  EXPECT_EQ(blocks.failed_reads, reference.failed_reads);
  EXPECT_EQ(reference.failed_reads, c.failed_reads);  // the rows reach the damage they are meant to
}

INSTANTIATE_TEST_SUITE_P(
    , safeCopyBlocks,
    ::testing::Values(
        block_case{"empty", 0, {}, 0}, block_case{"nodamage", 3 * kib16, {}, 0},
        block_case{"sizenotamultipleofaslice", 2 * kib16 + 777, {{2 * kib16 + 500, 2 * kib16 + 501}}, 1},
        block_case{"shorterthanaslice", 700, {{300, 301}}, 1},
        // A slice whose first read fails is read again in sectors (a medium may fail a request as
        // a whole): one failed read more, until the file has given bytes before a bad spot with a
        // short count.
        block_case{"atthestartofaslice", 3 * kib16, {{kib16, kib16 + 512}}, 2},
        block_case{"insideaslice", 3 * kib16, {{kib16 + 100, kib16 + 101}}, 1},
        block_case{"atthelastbyteofaslice", 3 * kib16, {{2 * kib16 - 1, 2 * kib16}}, 1},
        block_case{"severalinoneslice",
                   3 * kib16,
                   {{kib16 + 10, kib16 + 20}, {kib16 + 500, kib16 + 600}, {kib16 + 16000, kib16 + 16001}},
                   1},
        // The first slice's short count before the damage tells that the second's failed first
        // read begins at the damage: it is not read again.
        block_case{"acrossaboundary", 3 * kib16, {{kib16 - 10, kib16 + 10}}, 2},
        block_case{"overwholeslices", 5 * kib16, {{kib16 + 5, 3 * kib16 + 5}}, 3},
        block_case{"thefirstbyte", kib16 + 10, {{0, 1}}, 2}, block_case{"everything", 2 * kib16, {{0, 2 * kib16}}, 4},
        block_case{"shortreadswithdamage", 3 * kib16 + 5, {{kib16 + 4500, kib16 + 4501}}, 1, safemode_buffersize, 1000},
        block_case{"shortreads", 2 * kib16 + 5, {}, 0, safemode_buffersize, 777},
        // Slices shorter than the stream's window: each slice's refill reads ahead to the damage.
        block_case{"smallslices", 5000, {{2500, 2600}}, 3, 1000},
        block_case{"diskfullinaslice", 3 * kib16, {}, 0, safemode_buffersize, 0, kib16 + 1000},
        block_case{
            "diskfullinthefill", 3 * kib16, {{kib16 + 100, kib16 + 101}}, 1, safemode_buffersize, 0, kib16 + 5000},
        block_case{"diskfullattheendofaslice", 3 * kib16, {}, 0, safemode_buffersize, 0, 2 * kib16},
        block_case{"diskfullfromthestart", kib16, {}, 0, safemode_buffersize, 0, 0},
        block_case{"sourcegoneafterthefirstslice", 3 * kib16, {}, 0, safemode_buffersize, 0, -1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
