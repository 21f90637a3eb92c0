// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule of "the same file": device and inode, whatever else differs.

#include "platform/files/filesystem.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

// Checks that two records stand for one file exactly when device and inode agree, and that
// same_file, the equality of identities and a hashed set of them give the same answer. The helper
// sets only the numbers it is given, so a row shows the effect of what it varies: sizes 10 and 99
// are still one file, inodes 2 and 3 are not.
platform::fileinfo file(std::uint64_t device, std::uint64_t inode, platform::offset size = 10) {
  platform::fileinfo info;
  info.kind = platform::file_kind::regular;
  info.device = device;
  info.inode = inode;
  info.size = size;
  return info;
}

struct same_case {
  const char* name;
  platform::fileinfo a, b;
  bool same;
};

void PrintTo(const same_case& c, std::ostream* out) { *out << c.name; }

class sameFile : public testing::TestWithParam<same_case> {};

TEST_P(sameFile, isDecidedByDeviceAndInodeAlone) {
  const same_case& c = GetParam();
  EXPECT_EQ(platform::same_file(c.a, c.b), c.same);
  EXPECT_EQ(platform::identity_of(c.a) == platform::identity_of(c.b), c.same);
  // An index of identities tells them apart the same way.
  std::unordered_set<platform::file_identity, platform::file_identity_hash> seen{platform::identity_of(c.a)};
  // A set finds an entry only if equal identities also hash alike, so this checks the hash
  // together with the comparison.
  EXPECT_EQ(seen.count(platform::identity_of(c.b)), c.same ? 1u : 0u);
}

// The last row swaps the numbers: a comparison that mixed them, say by their sum, would take 1, 2
// and 2, 1 for one file.
INSTANTIATE_TEST_SUITE_P(, sameFile,
                         testing::Values(same_case{"oneFile", file(1, 2), file(1, 2), true},
                                         same_case{"otherSizeAndTime", file(1, 2, 10), file(1, 2, 99), true},
                                         same_case{"otherInode", file(1, 2), file(1, 3), false},
                                         same_case{"otherDevice", file(1, 2), file(2, 2), false},
                                         same_case{"swapped", file(1, 2), file(2, 1), false}),
                         [](const testing::TestParamInfo<same_case>& info) { return std::string(info.param.name); });

}  // namespace
