// SPDX-License-Identifier: GPL-3.0-or-later
// A sparse source gives a sparse copy: its holes read nothing and write nothing, and the run's
// bytes, lines and ticks are those of the same bytes written out in full.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/tempdir.h"

namespace {

struct sparse_case {
  const char* name;
  bool safe;
  int buffersize;
  std::int64_t size;
  std::vector<std::pair<std::int64_t, std::int64_t>> data;  // offset, length; the rest is hole
};

void PrintTo(const sparse_case& c, std::ostream* out) { *out << c.name; }

// The file at path made of the case's data over holes; false when this file system keeps no holes.
bool make_sparse(const std::string& path, const sparse_case& c) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool good = ftruncate(fd, c.size) == 0;
  for (const auto& [at, length] : c.data) {
    const std::string bytes = pattern(length, static_cast<unsigned>(at));
    good = good && pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
  }
  good = close(fd) == 0 && good;
  const int check = ::open(path.c_str(), O_RDONLY);
  good = good && check >= 0 && lseek(check, 0, SEEK_HOLE) < c.size;
  if (check >= 0) close(check);
  return good;
}

std::int64_t allocated(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_blocks) * 512 : -1;
}

// What each tick left: the job, the offset, the bytes done, the lines so far.
struct tick_state {
  std::int64_t job, offset, done;
  std::size_t lines;
  bool operator==(const tick_state&) const = default;
};

std::vector<tick_state> run(const std::string& source, const std::string& out, const sparse_case& c) {
  engine_harness h(platform::posix_filesystem());
  h.destination = out + "/";
  h.add_file(source, "f.bin");
  h.settings.safemode = c.safe;
  h.settings.buffersize = c.buffersize;
  h.plan();
  std::vector<tick_state> ticks;
  while (!copy_finished(h.state) && ticks.size() < 100000) {
    h.tick();
    ticks.push_back({h.state.job.currentjob, h.state.job.fileoffset, h.state.bytesdone, h.view.lines.size()});
  }
  ticks.push_back({0, 0, 0, h.view.lines.size()});
  EXPECT_EQ(h.view.lines.back(), "copying finished.");
  return ticks;
}

class sparseCopy : public testing::TestWithParam<sparse_case> {};

TEST_P(sparseCopy, keepsTheSourcesHolesWithTheBytesLinesAndTicksOfADenseCopy) {
  const sparse_case& c = GetParam();
  temp_dir dir;
  const std::string sparse = dir.path() + "/sparse/f.bin";
  dir.sub("sparse");
  if (!make_sparse(sparse, c)) GTEST_SKIP() << "this file system keeps no holes";
  const std::string bytes = read_file(sparse).value_or("");
  dir.sub("dense");
  const std::string dense = dir.file("dense/f.bin", bytes);

  const std::vector<tick_state> from_sparse = run(sparse, dir.sub("outsparse"), c);
  const std::vector<tick_state> from_dense = run(dense, dir.sub("outdense"), c);
  EXPECT_TRUE(from_sparse == from_dense) << from_sparse.size() << " ticks against " << from_dense.size();
  const std::string copy = dir.path() + "/outsparse/f.bin";
  EXPECT_TRUE(read_file(copy).value_or("") == bytes);
  // A slice that holds data is written whole, its hole too: at most two slices per run of data more.
  const auto slack = static_cast<std::int64_t>(2 * c.data.size()) * c.buffersize;
  EXPECT_LE(allocated(copy), allocated(sparse) + slack) << "the source holds " << allocated(sparse);
  EXPECT_EQ(allocated(dir.path() + "/outdense/f.bin") >= c.size / 2, true);
}

INSTANTIATE_TEST_SUITE_P(
    , sparseCopy,
    testing::Values(
        sparse_case{
            "normalholesbetweendata", false, 65536, 4 << 20, {{100000, 5000}, {2 << 20, 65536}, {(4 << 20) - 10, 10}}},
        sparse_case{"normalendsinahole", false, 65536, (4 << 20) + 1000, {{0, 100}, {1 << 20, 300000}}},
        sparse_case{"normalallhole", false, 1 << 20, 8 << 20, {}},
        sparse_case{
            "safeholesbetweendata", true, 16384, 2 << 20, {{100000, 5000}, {1 << 20, 65536}, {(2 << 20) - 10, 10}}},
        sparse_case{"safeendsinahole", true, 16384, (2 << 20) + 1000, {{0, 100}, {1 << 20, 30000}}}),
    [](const testing::TestParamInfo<sparse_case>& info) { return std::string(info.param.name); });

// Stopped within a run of holes: the copy, lengthened ahead of the slices, holds what the stop
// says, and every byte it holds is the source's.
TEST(sparseCopyStopped, aRunStoppedWithinHolesLeavesACopyThatHoldsWhatTheStopSays) {
  temp_dir dir;
  const sparse_case c{"stopped", false, 65536, 4 << 20, {{0, 1000}, {3 << 20, 1000}}};
  const std::string source = dir.path() + "/f.bin";
  if (!make_sparse(source, c)) GTEST_SKIP() << "this file system keeps no holes";
  engine_harness h(platform::posix_filesystem());
  h.destination = dir.sub("out") + "/";
  h.add_file(source, "f.bin");
  h.settings.safemode = false;
  h.settings.buffersize = 65536;
  h.plan();
  while (!(h.state.job.nextfile == 0 && h.state.job.fileoffset >= (1 << 20))) h.tick();
  engine_context ctx = h.context();
  const std::optional<partial_copy> partial = stopped_job(ctx);
  ASSERT_TRUE(partial);
  const std::string copy = read_file(h.destination + "f.bin").value_or("");
  EXPECT_EQ(partial->held, static_cast<std::int64_t>(copy.size()));
  EXPECT_EQ(partial->held, 3 << 20);
  EXPECT_TRUE(copy == read_file(source).value_or("").substr(0, copy.size()));
}

}  // namespace
