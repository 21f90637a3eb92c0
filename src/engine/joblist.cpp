// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/joblist.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t chunk_size = std::size_t{1} << 20;
}

// Both texts of a job lie back to back in one chunk, source first, without terminators; the span
// records where. Growing the list moves no text already stored.
void joblist::append(std::string_view source, std::string_view destination,
                     const platform::file_identity& destination_id) {
  const std::size_t length = source.size() + destination.size();
  // A pair is never split: with 60 bytes left, one of 100 opens a new chunk and the 60 stay
  // unused.
  if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < length) {
    chunk c;
    c.capacity = std::max(chunk_size, length);
    c.bytes = std::make_unique_for_overwrite<char[]>(c.capacity);
    chunks_.push_back(std::move(c));
  }
  chunk& c = chunks_.back();
  spans_.push_back({static_cast<std::uint32_t>(chunks_.size() - 1), static_cast<std::uint32_t>(c.used),
                    static_cast<std::uint32_t>(source.size()), static_cast<std::uint32_t>(destination.size())});
  if (!source.empty()) std::memcpy(c.bytes.get() + c.used, source.data(), source.size());
  if (!destination.empty()) std::memcpy(c.bytes.get() + c.used + source.size(), destination.data(), destination.size());
  c.used += length;
  destination_ids_.push_back(destination_id);
}

// Compacts in place, in order: to never passes n, so no unread entry is overwritten. Kept {true,
// false, true} moves entry 2 to 1. Entries beyond the end of kept are dropped, and dropped texts
// stay in their chunks until clear().
void joblist::retain(const std::vector<bool>& kept) {
  std::size_t to = 0;
  for (std::size_t n = 0; n < spans_.size() && n < kept.size(); ++n) {
    if (!kept[n]) continue;
    destination_ids_[to] = destination_ids_[n];
    spans_[to++] = spans_[n];
  }
  spans_.resize(to);
  destination_ids_.resize(to);
}

void joblist::clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  spans_.clear();
  spans_.shrink_to_fit();
  destination_ids_.clear();
  destination_ids_.shrink_to_fit();
}
