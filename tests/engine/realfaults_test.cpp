// SPDX-License-Identifier: GPL-3.0-or-later
// Both copy modes through a real file system that fails reads with EIO (faultfs over FUSE):
// the kernel's way of returning a damaged region must give the same bytes as the algorithms.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultmount.h"
#include "support/tempdir.h"

namespace {

// The parameter picks the copy mode: 0 is normal, anything else safe.
class realFaults : public ::testing::TestWithParam<int> {};

TEST_P(realFaults, aTreeIsRescuedWithFillerOnlyWhereTheMediumFailed) {
  REQUIRE_FUSE();
  const bool safe = GetParam() != 0;
  temp_dir dir;
  const std::string a = pattern(400 * kib16, 1), b = pattern(70000, 2), c = pattern(70000, 3);
  dir.file("src/a.bin", a);
  dir.file("src/sub/b.bin", b);
  dir.file("src/c.bin", c);
  fault_options options;
  // Each entry gives a path below the mount's root, the offset of the first bad byte and the
  // number of bad bytes. The damage in a.bin starts 1000 bytes into a block of kib16.
  options.bad = {{"/a.bin", 304 * kib16 + 1000, 512}, {"/c.bin", 66000, 512}};
  // Declared between the directory and the harness, so that it is destroyed after the harness that
  // reads through it and before the directory beneath it.
  fault_mount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());

  engine_harness h(platform::posix_filesystem());
  h.destination = dir.sub("out") + "/";
  h.add_directory(mount.path(), "t");
  h.settings.safemode = safe ? 1 : 0;
  if (safe) h.settings.buffersize = kib16;
  h.copy_all();

  // Safe mode writes the failed read's value, -1, which as a byte is 0xff; normal mode fills with
  // zeros.
  const char filler = safe ? '\xff' : '\0';
  std::string expected_a = a, expected_c = c;
  // Filler runs past the 512 bad bytes to the end of their kib16 block, so a.bin loses kib16 -
  // 1000 bytes. In c.bin the file ends before its block does: 70000 - 66000 leaves 4000.
  std::fill(expected_a.begin() + 304 * kib16 + 1000, expected_a.begin() + 305 * kib16, filler);
  std::fill(expected_c.begin() + 66000, expected_c.end(), filler);
  EXPECT_TRUE(read_file(h.destination + "t/a.bin") == expected_a);
  EXPECT_TRUE(read_file(h.destination + "t/sub/b.bin") == b);
  EXPECT_TRUE(read_file(h.destination + "t/c.bin") == expected_c);

  // Compared as a set, since the order in which the directory's files are copied is not fixed.
  const std::set<std::string> lines(h.view.lines.begin(), h.view.lines.end());
  EXPECT_EQ(lines, (std::set<std::string>{std::string(res::processing_list_line), std::string(res::copying_line),
                                          expected_damage_line(mount.path() + "/a.bin", kib16 - 1000),
                                          expected_damage_line(mount.path() + "/c.bin", 4000),
                                          std::string(res::copying_finished_line)}));
  // A set hides repeats; the count shows that no line came twice.
  EXPECT_EQ(h.view.lines.size(), 5u);
  // Filled damage is reported and counted, but is not a failure of the run.
  EXPECT_FALSE(h.state.outcome.any_failure());
  EXPECT_EQ(h.state.outcome.filled_bytes, kib16 - 1000 + 4000);
}

INSTANTIATE_TEST_SUITE_P(, realFaults, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "safe" : "normal"; });

// A FUSE file system that lets the kernel keep statuses (sshfs, phone and camera mounts) hides a
// write from every slice's check: the job's end asks the file system itself.
class keptStatus : public ::testing::TestWithParam<int> {};

TEST_P(keptStatus, aSourceWrittenInPlaceDuringItsCopyEndsWithTheChangedLine) {
  REQUIRE_FUSE();
  namespace fs = std::filesystem;
  const bool safe = GetParam() != 0;
  const std::int32_t slice = safe ? kib16 : 4096;
  temp_dir dir;
  // Three full slices and 100 bytes more, so a fourth slice is still unread when the file is
  // changed.
  const std::string content = pattern(3 * static_cast<std::size_t>(slice) + 100, 1);
  const std::string backing = dir.file("src/f", content);
  // An old date makes the later write's new time differ clearly.
  fs::last_write_time(backing, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  fault_options options;
  // An hour outlasts the test, so the kernel may go on answering with the status it kept.
  options.attrtimeout = std::chrono::seconds(3600);
  fault_mount mount(dir.path() + "/src", options);
  ASSERT_TRUE(mount.mounted());

  engine_harness h(platform::posix_filesystem());
  h.destination = dir.sub("out") + "/";
  h.add_file(mount.path() + "/f", "f");
  h.settings.safemode = safe ? 1 : 0;
  h.settings.buffersize = slice;
  h.plan();
  h.tick();
  // The first tick measures the job, the second copies its first slice.
  h.tick();
  {
    // Written beneath the mount, so the kernel does not see the change there. Opening with both in
    // and out keeps the content: the size stays the same and just the last 10 bytes differ.
    std::fstream file(backing, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(content.size() - 10));
    file << "0123456789";
  }
  h.finish();

  EXPECT_EQ(h.view.lines,
            (std::vector<std::string>{std::string(res::processing_list_line), std::string(res::copying_line),
                                      "the file " + mount.path() + "/f" + std::string(res::changed_during_copy),
                                      std::string(res::copying_finished_line)}));
  // Unlike filled damage, a changed source counts as a failure.
  EXPECT_EQ(h.state.outcome.count(problem::source_changed), 1);
  EXPECT_TRUE(h.state.outcome.any_failure());
  // Not the original, so not dated as it is.
  EXPECT_NE(fs::last_write_time(h.destination + "f"), fs::last_write_time(backing));
}

INSTANTIATE_TEST_SUITE_P(, keptStatus, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "safe" : "normal"; });

}  // namespace
