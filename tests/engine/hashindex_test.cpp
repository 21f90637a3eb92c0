// SPDX-License-Identifier: GPL-3.0-or-later
// The hash index finds every entry filed in it, through collisions and the table's growth, and
// nothing that was not filed.

#include "engine/hashindex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

struct hash_case {
  const char* name;
  std::uint64_t (*hash)(std::uint64_t key);
};

void PrintTo(const hash_case& c, std::ostream* out) { *out << c.name; }

const hash_case hash_cases[] = {
    {"spread", [](std::uint64_t key) { return std::hash<std::uint64_t>()(key * 0x9e3779b97f4a7c15ull); }},
    // Few distinct hashes: long runs of equal ones, told apart only by their keys.
    {"colliding", [](std::uint64_t key) { return key % 7; }},
    {"allequal", [](std::uint64_t) { return std::uint64_t{42}; }},
};

class hashIndex : public testing::TestWithParam<hash_case> {};

TEST_P(hashIndex, findsEveryFiledEntryByItsKeyAndNoOther) {
  const hash_case& c = GetParam();
  // Keys of the entries: every third number, so that the numbers between were never filed.
  std::vector<std::uint64_t> keys;
  const std::uint32_t count = c.hash(0) == c.hash(1) && c.hash(1) == c.hash(2) ? 500 : 20000;
  for (std::uint32_t n = 0; n < count; ++n) keys.push_back(std::uint64_t{n} * 3);
  hash_index index;
  EXPECT_TRUE(index.empty());
  for (std::uint32_t n = 0; n < count; ++n) index.insert(c.hash(keys[n]), n);
  EXPECT_FALSE(index.empty());
  auto find = [&](std::uint64_t key) {
    return index.find(c.hash(key), [&](std::uint32_t n) { return keys[n] == key; });
  };
  for (std::uint32_t n = 0; n < count; ++n) {
    ASSERT_EQ(find(keys[n]), std::optional<std::uint32_t>(n)) << "key " << keys[n];
    ASSERT_EQ(find(keys[n] + 1), std::nullopt) << "key " << keys[n] + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(, hashIndex, testing::ValuesIn(hash_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(hashIndexReserved, findsWhatWasFiledBeforeAndAfterItsRoomWasMade) {
  hash_index index;
  std::vector<std::uint64_t> keys{5, 17, 29};
  for (std::uint32_t n = 0; n < 3; ++n) index.insert(keys[n], n);
  index.reserve(10000);
  for (std::uint32_t n = 3; n < 10000; ++n) {
    keys.push_back(std::uint64_t{n} * 101);
    index.insert(keys[n], n);
  }
  for (std::uint32_t n = 0; n < 10000; ++n)
    ASSERT_EQ(index.find(keys[n], [&](std::uint32_t k) { return keys[k] == keys[n]; }),
              std::optional<std::uint32_t>(n));
  EXPECT_EQ(index.find(6, [&](std::uint32_t k) { return keys[k] == 6; }), std::nullopt);
}

}  // namespace
