// SPDX-License-Identifier: GPL-3.0-or-later
// FNV-1a, 64 bits: a digest of bytes that is the same on every machine and in every version, for
// names and fingerprints kept on disk (std::hash is neither).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint64_t digest_start = 14695981039346656037u;

inline std::uint64_t digest_of(std::uint64_t digest, const void* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    digest ^= static_cast<const unsigned char*>(data)[i];
    digest *= 1099511628211u;
  }
  return digest;
}
