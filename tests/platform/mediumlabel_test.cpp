// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/mediumlabel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/posixplatform.h"
#include "support/tempdir.h"

using platform::medium_label;

namespace {

using bytes = std::vector<unsigned char>;

// Checks how a medium's file system, identifier and volume name are read from its sectors.
// Builders lay a few fields into zeroed buffers, a table pairs these with the place they would be
// read from and the label expected, and the last test takes whole image files through
// read_medium_label, which has to find the place itself. Offsets in a builder count from that
// place and not from the start of the medium: the ISO descriptor begins at byte 0 of sectors read
// from 32768. The helpers write without a bounds check, so a buffer must have its full size first.
void put(bytes& b, std::size_t at, std::string_view text) { std::memcpy(b.data() + at, text.data(), text.size()); }

// Rising bytes make the order visible in the result: an identifier read backwards or from a
// shifted offset gives different text.
void put_sequence(bytes& b, std::size_t at, int count) {
  for (int i = 0; i < count; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
}

// A primary volume descriptor: its volume's name and creation time.
bytes iso_descriptor(std::string_view name, std::string_view created) {
  bytes b(2048, 0);
  b[0] = 1;
  put(b, 1, "CD001");
  // The name fills a field of 32 characters, padded with spaces that the label must drop. A longer
  // name would make the unsigned subtraction wrap around.
  put(b, 40, std::string(name) + std::string(32 - name.size(), ' '));
  // Sixteen digits without separators: 2020010112000000 is expected as 2020-01-01-12-00-00-00.
  put(b, 813, created);
  return b;
}

bytes ext4_start() {
  bytes b(4096, 0);
  b[1024 + 0x38] = 0x53;
  b[1024 + 0x39] = 0xef;
  b[1024 + 0x60] = 0x40;
  put_sequence(b, 1024 + 0x68, 16);
  put(b, 1024 + 0x78, "photos");
  return b;
}

bytes fat32_start() {
  bytes b(512, 0);
  put(b, 0x52, "FAT32   ");
  b[0x42] = 0x29;
  // The serial number is stored with its lowest byte first, so cd ab 34 12 reads as 1234-ABCD.
  put(b, 0x43, "\xcd\xab\x34\x12");
  put(b, 0x47, "STICK      ");
  return b;
}

bytes ntfs_start() {
  bytes b(512, 0);
  put(b, 3, "NTFS    ");
  // The bytes 00 to 07 are one number with its lowest byte first, hence the label
  // 0706050403020100.
  put_sequence(b, 0x48, 8);
  return b;
}

bytes btrfs_superblock() {
  bytes b(4096, 0);
  put(b, 0x40, "_BHRfS_M");
  put_sequence(b, 0x20, 16);
  put(b, 0x12b, "pool");
  return b;
}

struct label_case {
  const char* name;
  platform::offset place;
  bytes sectors;
  medium_label label;
};

class mediumLabels : public testing::TestWithParam<label_case> {};

TEST_P(mediumLabels, nameTheFileSystemItsUuidAndItsVolumeAsBlkidDoes) {
  const label_case& c = GetParam();
  EXPECT_EQ(platform::parse_medium_label(c.place, c.sectors), c.label);
}

const std::string uuid = "00010203-0405-0607-0809-0a0b0c0d0e0f";

// Zeroed sectors must give an empty label at both places. The short row ends before the fields
// that the builders for place 0 fill, so the parser has to check the length before it looks at
// them.
INSTANTIATE_TEST_SUITE_P(all, mediumLabels,
                         testing::Values(label_case{"iso",
                                                    32768,
                                                    iso_descriptor("DISC_ONE", "2020010112000000"),
                                                    {"iso9660", "2020-01-01-12-00-00-00", "DISC_ONE"}},
                                         label_case{"isoUndated",
                                                    32768,
                                                    iso_descriptor("DISC", "0000000000000000"),
                                                    {"iso9660", "0000-00-00-00-00-00-00", "DISC"}},
                                         label_case{"ext4", 0, ext4_start(), {"ext4", uuid, "photos"}},
                                         label_case{"fat32", 0, fat32_start(), {"vfat", "1234-ABCD", "STICK"}},
                                         label_case{"ntfs", 0, ntfs_start(), {"ntfs", "0706050403020100", ""}},
                                         label_case{"btrfs", 65536, btrfs_superblock(), {"btrfs", uuid, "pool"}},
                                         label_case{"zeros", 0, bytes(4096, 0), {}},
                                         label_case{"zerosAt32k", 32768, bytes(2048, 0), {}},
                                         label_case{"short", 0, bytes(100, 0), {}}),
                         [](const testing::TestParamInfo<label_case>& info) { return info.param.name; });

TEST(mediumLabel, isReadAtTheFirstPlaceThatHoldsOneAndTwoDiscsOfOneLayoutDiffer) {
  temp_dir dir;
  auto image = [&](std::string_view name, std::string_view volume, std::string_view created) {
    std::string content(65536, '\0');
    const bytes descriptor = iso_descriptor(volume, created);
    content.replace(32768, descriptor.size(), reinterpret_cast<const char*>(descriptor.data()), descriptor.size());
    return dir.file(name, content);
  };
  auto label_of = [](const std::string& path) {
    auto file = platform::posix_filesystem().open(path, platform::openmode::read);
    // The lambda returns a value, so it cannot use ASSERT_TRUE, which returns nothing. The next
    // line has to cope with a null file itself.
    EXPECT_TRUE(file);
    return file ? platform::read_medium_label(*file) : medium_label{};
  };
  const medium_label first = label_of(image("one.iso", "BACKUP", "2021030415161718"));
  const medium_label second = label_of(image("two.iso", "BACKUP", "2021030415162001"));
  EXPECT_EQ(first, (medium_label{"iso9660", "2021-03-04-15-16-17-18", "BACKUP"}));
  // The two images share layout and volume name, so only the creation time tells them apart.
  EXPECT_NE(first, second);
  // At 100000 bytes the image reaches beyond all the places in the table, so the label is unknown
  // for lack of content and not of length.
  EXPECT_FALSE(label_of(dir.file("empty.bin", std::string(100000, '\0'))).known());
}

}  // namespace
