// SPDX-License-Identifier: GPL-3.0-or-later
// An index of entries kept elsewhere (numbered from 0), by a hash of their key: a table of their
// numbers with open addressing, 8 bytes a slot, at most four fifths full and grown by half. A
// million entries cost 10 to 15 MB here, where a node-based hash map or set of them costs 40 MB
// and more.
//
//   hash_index index;
//   index.insert(hash(key), n);
//   std::optional<std::uint32_t> n = index.find(hash(key), [&](std::uint32_t n) { return keyof(n) == key; });
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class hash_index {
 public:
  bool empty() const { return count_ == 0; }

  // Room for entries in all, made at once: a table that grows holds its old slots beside the new
  // ones for a moment.
  void reserve(std::size_t entries) {
    std::size_t size = slots_.empty() ? 16 : slots_.size();
    while (entries * 5 > size * 4) size += size / 2;
    if (size > slots_.size()) resize(size);
  }

  // Files entry under hash; an entry already filed under it stays, so that find() chooses.
  void insert(std::uint64_t hash, std::uint32_t entry) {
    if ((count_ + 1) * 5 > slots_.size() * 4) grow();
    place(fold(hash), entry);
    ++count_;
  }

  // The first entry filed under hash for which same(entry) is true.
  template <class match>
  std::optional<std::uint32_t> find(std::uint64_t hash, const match& same) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t folded = fold(hash);
    for (std::size_t at = first(folded);; at = at + 1 == slots_.size() ? 0 : at + 1) {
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

  // Where the probe for folded begins: its place in the table scaled to its size.
  std::size_t first(std::uint32_t folded) const {
    return static_cast<std::size_t>((std::uint64_t{folded} * slots_.size()) >> 32);
  }

  void place(std::uint32_t folded, std::uint32_t entry) {
    std::size_t at = first(folded);
    while (slots_[at].entry != 0) at = at + 1 == slots_.size() ? 0 : at + 1;
    slots_[at] = {folded, entry + 1};
  }

  void grow() { resize(slots_.empty() ? 16 : slots_.size() + slots_.size() / 2); }

  void resize(std::size_t size) {
    std::vector<slot> old(size);
    old.swap(slots_);
    for (const slot& s : old) {
      if (s.entry != 0) place(s.hash, s.entry - 1);
    }
  }

  std::vector<slot> slots_;
  std::size_t count_ = 0;
};
