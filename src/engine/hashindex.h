// SPDX-License-Identifier: GPL-3.0-or-later
// An index of entries kept elsewhere (numbered from 0), by a hash of their key: a table of their
// numbers with open addressing, 8 bytes a slot, at most three quarters full. A million entries cost
// 16 MB here, where a node-based hash map or set of them costs 40 MB and more.
//
//   hashindex index;
//   index.insert(hash(key), n);
//   std::optional<std::uint32_t> n = index.find(hash(key), [&](std::uint32_t n) { return keyof(n) == key; });
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class hashindex {
 public:
  bool empty() const { return count_ == 0; }

  // Files entry under hash; an entry already filed under it stays, so that find() chooses.
  void insert(std::uint64_t hash, std::uint32_t entry) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    place(fold(hash), entry);
    ++count_;
  }

  // The first entry filed under hash for which same(entry) is true.
  template <class match>
  std::optional<std::uint32_t> find(std::uint64_t hash, const match& same) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t folded = fold(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = folded & mask;; at = (at + 1) & mask) {
      const slot& s = slots_[at];
      if (s.entry == 0) return std::nullopt;
      if (s.hash == folded && same(s.entry - 1)) return s.entry - 1;
    }
  }

 private:
  struct slot {
    std::uint32_t hash = 0;   // the folded hash
    std::uint32_t entry = 0;  // the entry's number + 1; 0: free
  };

  static std::uint32_t fold(std::uint64_t hash) {
    // Mixed, so that a hash whose low bits vary little still spreads over the table.
    hash *= 0x9e3779b97f4a7c15ull;
    return static_cast<std::uint32_t>(hash >> 32);
  }

  void place(std::uint32_t folded, std::uint32_t entry) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = folded & mask;
    while (slots_[at].entry != 0) at = (at + 1) & mask;
    slots_[at] = {folded, entry + 1};
  }

  void grow() {
    std::vector<slot> old(slots_.empty() ? 16 : slots_.size() * 2);
    old.swap(slots_);
    for (const slot& s : old) {
      if (s.entry != 0) place(s.hash, s.entry - 1);
    }
  }

  std::vector<slot> slots_;  // a power of two of them
  std::size_t count_ = 0;
};
