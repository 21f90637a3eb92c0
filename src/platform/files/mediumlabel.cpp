// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/mediumlabel.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// The length is checked before memcmp, so a short read gives false instead of reaching past the
// end.
bool holds(std::span<const unsigned char> bytes, std::size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// Puts the least significant byte first whatever the host's own order: 78 56 34 12 gives
// 0x12345678. Each byte is widened before its shift, since a byte promoted to int could overflow
// at 24 bits. It checks no bounds itself; the callers test the size first.
std::uint32_t little32(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Highest digit first, with leading zeros kept, so 0xa in two digits is "0a"; bits above the asked
// digits are dropped.
void append_hex(std::string& out, unsigned value, int digits, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int d = digits - 1; d >= 0; --d) out += set[(value >> (4 * d)) & 15];
}

// 16 bytes as 8-4-4-4-12 lower-case hex.
std::string uuid_text(std::span<const unsigned char> bytes, std::size_t at) {
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    append_hex(out, bytes[at + i], 2, false);
  }
  return out;
}

// A FAT or exFAT serial, as XXXX-XXXX.
std::string serial_text(std::uint32_t serial) {
  std::string out;
  // 0x1234abcd becomes "1234-ABCD".
  append_hex(out, serial >> 16, 4, true);
  out += '-';
  append_hex(out, serial & 0xffff, 4, true);
  return out;
}

// A name padded with blanks or zeros, without them.
std::string padded(std::span<const unsigned char> bytes, std::size_t at, std::size_t length) {
  std::string out(reinterpret_cast<const char*>(bytes.data() + at), length);
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  // A zero still inside ends the name, so leftovers behind a terminator do not show: "DISK", zero,
  // "old" gives "DISK".
  if (const std::size_t zero = out.find('\0'); zero != std::string::npos) out.resize(zero);
  return out;
}

medium_label at_start(std::span<const unsigned char> b) {
  if (b.size() >= 512 && holds(b, 3, "NTFS    ")) {
    std::string serial;
    // The serial is stored least significant byte first, so it is walked from byte 7 down to 0 to
    // give 16 digits in reading order.
    for (int i = 7; i >= 0; --i) append_hex(serial, b[0x48 + static_cast<std::size_t>(i)], 2, true);
    return {"ntfs", serial, ""};
  }
  if (b.size() >= 512 && holds(b, 3, "EXFAT   ")) return {"exfat", serial_text(little32(b, 0x64)), ""};
  // 0x29 is the extended boot signature, which says that the serial and label fields are filled
  // in. FAT32 has them further on than FAT12 and FAT16, hence the separate offsets.
  if (b.size() >= 512 && holds(b, 0x52, "FAT32   ") && b[0x42] == 0x29)
    return {"vfat", serial_text(little32(b, 0x43)), padded(b, 0x47, 11)};
  if (b.size() >= 512 && (holds(b, 0x36, "FAT12   ") || holds(b, 0x36, "FAT16   ")) && b[0x26] == 0x29)
    return {"vfat", serial_text(little32(b, 0x27)), padded(b, 0x2b, 11)};
  if (b.size() >= 512 && holds(b, 0, "XFSB")) return {"xfs", uuid_text(b, 32), padded(b, 108, 12)};
  // The ext superblock at 1 KiB, its magic 0xEF53 at 0x38 within it.
  if (b.size() >= 2048 && b[1024 + 0x38] == 0x53 && b[1024 + 0x39] == 0xef) {
    // A journal (has_journal) and extents (incompat 0x40) say which of the three it is.
    const std::uint32_t compatible = little32(b, 1024 + 0x5c), incompatible = little32(b, 1024 + 0x60);
    // Extents are asked first because an ext4 file system usually has a journal too: with both
    // bits set it is "ext4", with the journal alone "ext3".
    const char* type = (incompatible & 0x40) != 0 ? "ext4" : (compatible & 0x4) != 0 ? "ext3" : "ext2";
    return {type, uuid_text(b, 1024 + 0x68), padded(b, 1024 + 0x78, 16)};
  }
  return {};
}

// ISO 9660's primary volume descriptor: type 1, "CD001"; blkid's UUID of a disc is its creation
// time, YYYY-MM-DD-HH-MM-SS-CC.
medium_label at_32k(std::span<const unsigned char> b) {
  if (b.size() < 2048 || b[0] != 1 || !holds(b, 1, "CD001")) return {};
  std::string created;
  for (std::size_t i = 0; i < 16; ++i) {
    const char c = static_cast<char>(b[813 + i]);
    // One character that is no digit drops the whole time, but the disc keeps its type and name.
    if (c < '0' || c > '9') return {"iso9660", "", padded(b, 40, 32)};
    // Sixteen digits 2024010203040506 become "2024-01-02-03-04-05-06".
    if (i == 4 || i == 6 || i == 8 || i == 10 || i == 12 || i == 14) created += '-';
    created += c;
  }
  return {"iso9660", created, padded(b, 40, 32)};
}

medium_label at_64k(std::span<const unsigned char> b) {
  if (b.size() < 0x148 || !holds(b, 0x40, "_BHRfS_M")) return {};
  return {"btrfs", uuid_text(b, 0x20), padded(b, 0x12b, 0x100)};
}

}  // namespace

// Offsets in the parsers count from place, not from the start of the medium. A place that is none
// of the three gives an unknown label.
medium_label parse_medium_label(offset place, std::span<const unsigned char> bytes) {
  if (place == 0) return at_start(bytes);
  if (place == 32768) return at_32k(bytes);
  if (place == 65536) return at_64k(bytes);
  return {};
}

medium_label read_medium_label(raw_file& medium) {
  std::vector<unsigned char> buffer(static_cast<std::size_t>(label_bytes));
  for (const offset place : label_places) {
    const std::int64_t got = medium.read_at(buffer.data(), label_bytes, place).count();
    // A failed read (-1) or one past the end (0) skips just this place; the later ones are still
    // tried.
    if (got <= 0) continue;
    // Just the bytes of this read are passed on, as the buffer may still hold those of the place
    // before.
    medium_label label = parse_medium_label(place, {buffer.data(), static_cast<std::size_t>(got)});
    // The first label found wins, so a medium with both a boot sector's label and a disc
    // descriptor is known by the former.
    if (label.known()) return label;
  }
  return {};
}

}  // namespace platform
