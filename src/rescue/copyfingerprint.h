// SPDX-License-Identifier: GPL-3.0-or-later
// A few sectors of what a copy holds from its medium, spread over every byte that was read: the
// fingerprint a map keeps of a copy it will continue or retry (read back from the destination,
// which is healthy), and the places a disc is sampled at to tell it from another of its layout.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/files/filesystem.h"
#include "rescue/rescuemap.h"

inline constexpr int sample_count = 4;
inline constexpr platform::offset sample_bytes = 512;

// Up to sample_count places of at most sample_bytes, spread evenly over the read ('+') bytes of
// record r below its tried part's end, in order and apart.
std::vector<map_span> sample_places(const rescue_map& map, std::size_t r);

// A digest of the bytes copy holds at the sample places of record r (never 0); 0 when one of them
// does not read whole.
std::uint64_t copy_fingerprint(platform::raw_file& copy, const rescue_map& map, std::size_t r);
