// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/joblist.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t chunksize = std::size_t{1} << 20;
}

void joblist::append(std::string_view source, std::string_view destination,
                     const platform::fileidentity& destinationid) {
  spans_.push_back(store(source));
  spans_.push_back(store(destination));
  destinationids_.push_back(destinationid);
}

joblist::span joblist::store(std::string_view s) {
  if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < s.size()) {
    chunk c;
    c.capacity = std::max(chunksize, s.size());
    c.bytes = std::make_unique_for_overwrite<char[]>(c.capacity);
    chunks_.push_back(std::move(c));
  }
  chunk& c = chunks_.back();
  span result{static_cast<std::uint32_t>(chunks_.size() - 1), static_cast<std::uint32_t>(c.used),
              static_cast<std::uint32_t>(s.size())};
  if (!s.empty()) std::memcpy(c.bytes.get() + c.used, s.data(), s.size());
  c.used += s.size();
  return result;
}

void joblist::retain(const std::vector<bool>& kept) {
  std::size_t to = 0;
  for (std::size_t n = 0; n < spans_.size() / 2 && n < kept.size(); ++n) {
    if (!kept[n]) continue;
    destinationids_[to / 2] = destinationids_[n];
    spans_[to++] = spans_[2 * n];
    spans_[to++] = spans_[2 * n + 1];
  }
  spans_.resize(to);
  destinationids_.resize(to / 2);
}

void joblist::clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  spans_.clear();
  spans_.shrink_to_fit();
  destinationids_.clear();
  destinationids_.shrink_to_fit();
}
