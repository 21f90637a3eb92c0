// SPDX-License-Identifier: GPL-3.0-or-later
// norvessa-cli over a file system on a damaged disk: ext4 made in an image that lies on faultfs,
// attached read-only as a loop device and mounted read-only, as a failing drive is mounted for a
// rescue. The kernel reads the files through its page cache, where a failed page stays failed for
// every buffered read; the retry passes read around it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli/clitesting.h"
#include "support/faultmount.h"
#include "support/loopdevice.h"
#include "support/samebytes.h"

namespace {

// The ext4 file system on device mounted read-only at point, its journal not replayed, for the
// object's life; mounted() is false where it cannot be.
class readonly_mount {
 public:
  readonly_mount(const std::string& device, std::string point) : point_(std::move(point)) {
    mounted_ = std::system(("mount -t ext4 -o ro,noload '" + device + "' '" + point_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~readonly_mount() {
    if (mounted_ && std::system(("umount '" + point_ + "'").c_str()) != 0) ADD_FAILURE() << "cannot unmount " << point_;
  }
  readonly_mount(const readonly_mount&) = delete;
  readonly_mount& operator=(const readonly_mount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string point_;
  bool mounted_ = false;
};

class damagedExt4 : public testing::TestWithParam<int> {};

// A file of a file system with blocks of the parameter's size, with a bad sector inside a page and
// a bad area of two sectors: the first run reads it through the page cache, where a page with a
// bad sector fails whole; a re-run with --retry 0 on the same mount recovers every other sector of
// those pages, as imaging the disk would, each read asking the disk for one 512-byte sector.
TEST_P(damagedExt4, aReRunOnTheSameMountRecoversEverySectorBesideTheBadOnes) {
  REQUIRE_FUSE();
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  const int block = GetParam();
  temp_dir dir;
  const std::string data = pattern_bytes(200 * 1024 + 700, 26);
  dir.file("image/tree/data.bin", data);
  const std::string image = dir.sub("backing") + "/disk.img";
  ASSERT_EQ(std::system(("mkfs.ext4 -q -F -b " + std::to_string(block) + " -d '" + dir.path() + "/image' '" + image +
                         "' 8M >/dev/null 2>&1")
                            .c_str()),
            0);
  // The file's blocks lie together in the image, where its bytes are.
  const std::string disk = file_bytes(image);
  const std::size_t at = disk.find(data.substr(0, 4096));
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(disk.compare(at, data.size(), data), 0);
  const auto start = static_cast<std::int64_t>(at);
  const std::vector<bad_bytes> bad = {{20 * 1024 + 1536, 512}, {100 * 1024 + 1024, 1024}};
  fault_options options;
  for (const bad_bytes& b : bad) options.bad.push_back({"/disk.img", start + b.offset, b.length});
  options.log = dir.path() + "/reads.log";
  fault_mount medium(dir.path() + "/backing", options);
  ASSERT_TRUE(medium.mounted());
  loop_device loop(medium.path() + "/disk.img", true);
  if (loop.device().empty()) GTEST_SKIP() << "no loop device can be set up here (needs root and /dev/loop-control)";
  readonly_mount mount(loop.device(), dir.sub("disk"));
  ASSERT_TRUE(mount.mounted());

  const std::string source = dir.path() + "/disk/tree";
  const std::vector<std::string> args = {"--quiet", "--map", "rescue.map", source, dir.sub("out")};
  ASSERT_EQ(run_cli(dir, args).status, 3);
  medium.clear_reads();
  std::vector<std::string> rerun = args;
  rerun.insert(rerun.begin(), {"--retry", "0"});
  const child_result result = run_cli(dir, rerun);
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(lines_of(result.out),
            (std::vector<std::string>{"the file " + source + "/data.bin: 1536 bytes could not be read."}));
  std::string want = data;
  const std::string copy = file_bytes(dir.path() + "/out/tree/data.bin");
  ASSERT_EQ(copy.size(), want.size());
  for (const bad_bytes& b : bad) {
    const auto offset = static_cast<std::size_t>(b.offset), length = static_cast<std::size_t>(b.length);
    want.replace(offset, length, copy.substr(offset, length));
  }
  EXPECT_TRUE(same_bytes(copy, want));
  // Around the page cache: no read of the file's blocks asks for a page, or reads ahead.
  int of_the_file = 0;
  for (const fault_read& f : medium.reads()) {
    if (f.offset + f.size <= start || f.offset >= start + static_cast<std::int64_t>(data.size())) continue;
    ++of_the_file;
    EXPECT_EQ(f.size, 512) << "read at " << f.offset - start << " of the file";
  }
  EXPECT_GT(of_the_file, 0);
}

INSTANTIATE_TEST_SUITE_P(, damagedExt4, testing::Values(1024, 4096),
                         [](const testing::TestParamInfo<int>& info) { return "block" + std::to_string(info.param); });

}  // namespace
