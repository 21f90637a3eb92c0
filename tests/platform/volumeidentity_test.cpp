// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/volumeidentity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/files/mediumlabel.h"
#include "platform/posix/posixplatform.h"
#include "support/mountedimage.h"
#include "support/tempdir.h"

using platform::mount_entry_of;

namespace {

// Root and /home on NVMe, an NTFS stick through FUSE, a btrfs subvolume, a bind mount of a folder
// of /home, tmpfs, and a second mount on /media/disc that hides the first.
constexpr std::string_view table = R"(29 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw
30 29 259:3 / /home rw,relatime shared:2 - ext4 /dev/nvme0n1p3 rw
31 29 0:55 / /media/u/My\040Stick rw,nosuid,nodev,relatime shared:3 - fuseblk /dev/sdb1 rw,user_id=0
32 29 0:40 /@data /data rw,relatime shared:4 - btrfs /dev/sdc1 rw,subvol=/@data
33 29 259:3 /u/shared /srv/shared rw,relatime shared:5 - ext4 /dev/nvme0n1p3 rw
34 29 0:26 / /tmp rw,nosuid,nodev shared:6 - tmpfs tmpfs rw
35 29 11:0 / /media/disc ro,relatime shared:7 - iso9660 /dev/sr0 ro
36 35 11:1 / /media/disc ro,relatime shared:8 - udf /dev/sr1 ro
)";

// One lookup in the table above: the device numbers and path that go in, then the mount point,
// source and place within the file system that must come out. The numbers are passed apart from
// the path because either alone can be ambiguous: 259:3 is mounted twice, and so is /media/disc.
struct mount_case {
  const char* name;
  std::uint32_t major, minor;
  const char* path;
  const char* mount_point;
  const char* source;
  const char* within;
};

class mountEntries : public testing::TestWithParam<mount_case> {};

TEST_P(mountEntries, nameTheMountOfAPathAndItsPlaceWithinTheFileSystem) {
  const mount_case& c = GetParam();
  // The table is handed over as text, so these cases depend on no mount of the machine that runs
  // them.
  const std::optional<platform::mount_entry> entry = mount_entry_of(table, c.major, c.minor, c.path);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->mount_point, c.mount_point);
  EXPECT_EQ(entry->source, c.source);
  // The place is the mount's root within its file system followed by what the path has beyond the
  // mount point: /data/photos/ on /data with root /@data gives /@data/photos/.
  EXPECT_EQ(platform::path_within(*entry, c.path), c.within);
}

// In bindMount, 259:3 fits both /home and /srv/shared; the path picks the second, and its root
// /u/shared plus /a gives /u/shared/a. In nestedSubvolume, 0:41 stands nowhere in the table, as
// btrfs gives each subvolume a device number of its own, so the path alone must lead to /data. In
// fuseStick, the table's \040 has to be read as a blank. In notAPrefix, /homework/ begins with the
// letters of /home but doesn't lie below it.
INSTANTIATE_TEST_SUITE_P(
    all, mountEntries,
    testing::Values(mount_case{"root", 259, 2, "/etc/", "/", "/dev/nvme0n1p2", "/etc/"},
                    mount_case{"home", 259, 3, "/home/u/backup/", "/home", "/dev/nvme0n1p3", "/u/backup/"},
                    mount_case{"fuseStick", 0, 55, "/media/u/My Stick/backup/", "/media/u/My Stick", "/dev/sdb1",
                               "/backup/"},
                    mount_case{"subvolume", 0, 40, "/data/photos/", "/data", "/dev/sdc1", "/@data/photos/"},
                    mount_case{"nestedSubvolume", 0, 41, "/data/inner/x/", "/data", "/dev/sdc1", "/@data/inner/x/"},
                    mount_case{"bindMount", 259, 3, "/srv/shared/a", "/srv/shared", "/dev/nvme0n1p3", "/u/shared/a"},
                    mount_case{"mountPointItself", 259, 3, "/home", "/home", "/dev/nvme0n1p3", "/"},
                    mount_case{"hidden", 11, 1, "/media/disc/", "/media/disc", "/dev/sr1", "/"},
                    mount_case{"notAPrefix", 259, 2, "/homework/", "/", "/dev/nvme0n1p2", "/homework/"}),
    [](const testing::TestParamInfo<mount_case>& info) { return info.param.name; });

TEST(inodeNumbers, lastOnFileSystemsThatStoreThemAndNotOnFatLikeOnesOrFuse) {
  for (const char* type : {"ext4", "xfs", "btrfs", "iso9660", "udf", "ntfs3"})
    EXPECT_TRUE(platform::keeps_inode_numbers(type)) << type;
  // NTFS is in both lists: ntfs3 keeps its numbers, while a stick mounted through FUSE shows as
  // fuseblk and doesn't. An empty type counts as not keeping them.
  for (const char* type : {"vfat", "exfat", "msdos", "fuseblk", "fuse.sshfs", "tmpfs", "nfs4", ""})
    EXPECT_FALSE(platform::keeps_inode_numbers(type)) << type;
}

TEST(volumeIdentity, ofTmpfsSaysItHasNoLastingIdentity) {
  struct stat shm;
  if (stat("/dev/shm", &shm) != 0) GTEST_SKIP() << "no /dev/shm here";
  auto identity = platform::posix_filesystem().volume_of("/dev/shm/");
  // An identity still comes back for tmpfs; it is the identity itself that says it won't last.
  ASSERT_TRUE(identity);
  EXPECT_FALSE(identity->lasting());
  EXPECT_FALSE(identity->lasting_inodes);
}

// What a replug does: another loop device, another device number, the same file system.
TEST(volumeIdentity, staysTheSameWhenTheDriveIsMountedAgainOnAnotherDevice) {
  // Declared before the image, so destroyed after it: the image file and its mount point both lie
  // in this directory.
  temp_dir dir;
  mounted_image image(dir.path() + "/disk.img", dir.path() + "/mnt", "ext4");
  if (!image.mounted()) GTEST_SKIP() << "no file system can be mounted here (needs root and loop devices)";
  platform::filesystem& files = platform::posix_filesystem();
  ASSERT_TRUE(files.make_directory(dir.path() + "/mnt/backup"));
  const std::string destination = dir.path() + "/mnt/backup/";
  auto before = files.volume_of(destination);
  auto device_before = files.status(destination, true);
  ASSERT_TRUE(before && device_before);
  ASSERT_TRUE(image.remount());
  auto after = files.volume_of(destination);
  auto device_after = files.status(destination, true);
  ASSERT_TRUE(after && device_after);
  // Without a changed device number the remount would prove nothing, and the equality below would
  // hold trivially.
  EXPECT_NE(device_before->device, device_after->device);
  EXPECT_EQ(before.value(), after.value());
  // Counted from the root of the mounted file system, so the temporary directory and /mnt don't
  // appear in it.
  EXPECT_EQ(before->within, "/backup/");
  EXPECT_TRUE(before->lasting_inodes);
  auto disk = files.open(dir.path() + "/disk.img", platform::openmode::read);
  ASSERT_TRUE(disk);
  // The id must equal the uuid read straight from the image file's own bytes, which ties it to the
  // file system and not to the mount or loop device.
  EXPECT_EQ(before->id, platform::read_medium_label(*disk).uuid);
}

// Two fresh ext4 images are mounted side by side, and their root directories share an inode number
// and a place within the file system. That leaves the id as what tells the two disks apart.
TEST(volumeIdentity, ofAnotherDiskDiffersThoughItsDirectoryHasTheSameInode) {
  temp_dir dir;
  mounted_image one(dir.path() + "/one.img", dir.path() + "/one", "ext4");
  mounted_image two(dir.path() + "/two.img", dir.path() + "/two", "ext4");
  if (!one.mounted() || !two.mounted())
    GTEST_SKIP() << "no file system can be mounted here (needs root and loop devices)";
  platform::filesystem& files = platform::posix_filesystem();
  auto root_one = files.status(dir.path() + "/one/", true), root_two = files.status(dir.path() + "/two/", true);
  ASSERT_TRUE(root_one && root_two);
  // Checks the premise: if the inodes differed, the test wouldn't show that the id is needed.
  EXPECT_EQ(root_one->inode, root_two->inode);
  auto first = files.volume_of(dir.path() + "/one/"), second = files.volume_of(dir.path() + "/two/");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->lasting() && second->lasting());
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(first->within, second->within);
}

}  // namespace
