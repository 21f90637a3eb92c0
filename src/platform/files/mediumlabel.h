// SPDX-License-Identifier: GPL-3.0-or-later
// What a medium says of itself: the identity its file system keeps in its first sectors (the ISO
// 9660 primary volume descriptor, an ext2/3/4, XFS or btrfs superblock, a FAT, exFAT or NTFS boot
// sector), as blkid names it: the type, the UUID in blkid's spelling (a disc's is its volume's
// creation time), the volume's name. Two media of one size and layout differ in it.
//
//   platform::medium_label label = platform::read_medium_label(medium);   // a handful of sectors
//   if (!label.known()) ...   // no file system this knows, or its sectors did not read
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/files/filesystem.h"

namespace platform {

struct medium_label {
  std::string type;  // "ext4", "iso9660", "vfat", ...; empty when not known
  std::string uuid;
  std::string name;
  bool known() const { return !type.empty(); }
  bool operator==(const medium_label&) const = default;
};

// The places the labels are read from, each at most label_bytes long: the start (boot sectors,
// XFS, the ext superblock at 1 KiB), ISO 9660's primary volume descriptor at 32 KiB, btrfs's
// superblock at 64 KiB.
inline constexpr offset label_places[] = {0, 32768, 65536};
inline constexpr std::int64_t label_bytes = 4096;

// The label in the bytes read at a place of label_places (fewer where the read came short).
medium_label parse_medium_label(offset place, std::span<const unsigned char> bytes);

// Reads the places in order until one holds a label: at most three reads of label_bytes.
medium_label read_medium_label(raw_file& medium);

}  // namespace platform
