// SPDX-License-Identifier: GPL-3.0-or-later
// The flat list of file jobs of one run: pairs of full paths (source file, destination file) with
// the destination file's device and inode, numbered from 1 in the order planning appended them.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/files/filesystem.h"

class joblist {
 public:
  // Stores the pair as job jobcount() + 1, with the identity of the destination file planning
  // created for it (the copy writes into that file only); none yet for a candidate whose file is
  // made later, which set_destination_id gives it.
  void append(std::string_view source, std::string_view destination,
              const platform::file_identity& destination_id = {});
  std::int64_t jobcount() const { return static_cast<std::int64_t>(spans_.size()); }
  // Job n, for 1 <= n <= jobcount(); the views stay valid until clear().
  std::string_view jobsource(std::int64_t n) const {
    const span& s = spans_[static_cast<std::size_t>(n - 1)];
    return {chunks_[s.chunk].bytes.get() + s.offset, s.source_length};
  }
  std::string_view jobdestination(std::int64_t n) const {
    const span& s = spans_[static_cast<std::size_t>(n - 1)];
    return {chunks_[s.chunk].bytes.get() + s.offset + s.source_length, s.destination_length};
  }
  // The device and inode of job n's destination file, for 1 <= n <= jobcount().
  const platform::file_identity& jobdestination_id(std::int64_t n) const {
    return destination_ids_[static_cast<std::size_t>(n - 1)];
  }
  void set_destination_id(std::int64_t n, const platform::file_identity& destination_id) {
    destination_ids_[static_cast<std::size_t>(n - 1)] = destination_id;
  }
  // Keeps only job n for which kept[n - 1] is true, the kept ones renumbered from 1 in their
  // order with their destination identities (kept holds jobcount() values). Their paths stay where
  // they are stored.
  void retain(const std::vector<bool>& kept);
  // Forgets every job (jobcount 0) and releases their storage.
  void clear();

 private:
  // The paths live packed in large chunks: a million jobs cost little more than their bytes. A
  // job's destination follows its source.
  struct span {
    std::uint32_t chunk;
    std::uint32_t offset;
    std::uint32_t source_length;
    std::uint32_t destination_length;
  };
  struct chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };

  std::vector<chunk> chunks_;
  std::vector<span> spans_;                               // job n: spans_[n - 1]
  std::vector<platform::file_identity> destination_ids_;  // job n: destination_ids_[n - 1]
};
