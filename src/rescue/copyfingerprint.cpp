// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/copyfingerprint.h"

#include <algorithm>

#include "rescue/digest.h"

std::vector<map_span> sample_places(const rescue_map& map, std::size_t r) {
  std::vector<map_block> read = map.blocks(r);
  std::erase_if(read, [](const map_block& b) { return b.status != '+' || b.size == 0; });
  platform::offset total = 0;
  for (const map_block& b : read) total += b.size;
  std::vector<map_span> places;
  if (total == 0) return places;
  // The n-th sample starts at the n-th of sample_count equal parts of the read bytes, counted
  // across the read blocks; the last ends at their end.
  std::size_t block = 0;
  platform::offset before = 0;  // read bytes in the blocks before block
  for (int n = 0; n < sample_count; ++n) {
    platform::offset wanted = total / sample_count * n;
    if (n == sample_count - 1) wanted = std::max<platform::offset>(0, total - sample_bytes);
    while (block < read.size() && before + read[block].size <= wanted) before += read[block++].size;
    if (block >= read.size()) break;
    platform::offset at = read[block].position + (wanted - before);
    if (!places.empty()) at = std::max(at, places.back().to);
    const platform::offset end = read[block].position + read[block].size;
    if (at >= end) continue;
    places.push_back({at, std::min(end, at + sample_bytes)});
  }
  return places;
}

std::uint64_t copy_fingerprint(platform::raw_file& copy, const rescue_map& map, std::size_t r) {
  std::uint64_t digest = digest_start;  // over the places and their bytes
  std::vector<unsigned char> buffer(static_cast<std::size_t>(sample_bytes));
  for (const map_span& place : sample_places(map, r)) {
    const platform::offset length = place.to - place.from;
    if (copy.read_at(buffer.data(), length, place.from).count() != length) return 0;
    digest = digest_of(digest, &place.from, sizeof place.from);
    digest = digest_of(digest, buffer.data(), static_cast<std::size_t>(length));
  }
  return digest == 0 ? 1 : digest;
}
