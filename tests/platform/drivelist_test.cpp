// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/drivelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/posixplatform.h"
#include "support/tempdir.h"

using platform::parse_mountinfo;
using strings = std::vector<std::string>;

namespace {

// A desktop: root on NVMe, the EFI partition, /home, snaps, a USB stick whose label holds a
// blank, an NFS share, sshfs and the desktop's own FUSE mounts, and the kernel's file systems.
constexpr std::string_view desktop = R"(22 29 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw
23 29 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:14 - proc proc rw
24 29 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8029488k,nr_inodes=2007372,mode=755,inode64
25 24 0:23 / /dev/pts rw,nosuid,noexec,relatime shared:3 - devpts devpts rw,gid=5,mode=620,ptmxmode=000
26 29 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1612580k,mode=755,inode64
29 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro
27 22 0:6 / /sys/kernel/security rw,nosuid,nodev,noexec,relatime shared:8 - securityfs securityfs rw
28 24 0:25 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs tmpfs rw,inode64
30 26 0:26 / /run/lock rw,nosuid,nodev,noexec,relatime shared:6 - tmpfs tmpfs rw,size=5120k,inode64
31 22 0:27 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate,memory_recursiveprot
32 22 0:28 / /sys/fs/pstore rw,nosuid,nodev,noexec,relatime shared:10 - pstore pstore rw
33 22 0:29 / /sys/firmware/efi/efivars rw,nosuid,nodev,noexec,relatime shared:11 - efivarfs efivarfs rw
34 22 0:30 / /sys/fs/bpf rw,nosuid,nodev,noexec,relatime shared:12 - bpf bpf rw,mode=700
35 23 0:31 / /proc/sys/fs/binfmt_misc rw,relatime shared:13 - autofs systemd-1 rw,fd=29,pgrp=1,timeout=0,minproto=5,maxproto=5,direct,pipe_ino=17660
36 24 0:20 / /dev/mqueue rw,nosuid,nodev,noexec,relatime shared:15 - mqueue mqueue rw
37 24 0:32 / /dev/hugepages rw,relatime shared:16 - hugetlbfs hugetlbfs rw,pagesize=2M
38 22 0:7 / /sys/kernel/debug rw,nosuid,nodev,noexec,relatime shared:17 - debugfs debugfs rw
39 22 0:12 / /sys/kernel/tracing rw,nosuid,nodev,noexec,relatime shared:18 - tracefs tracefs rw
40 26 0:33 / /run/credentials/systemd-sysusers.service ro,nosuid,nodev,noexec,relatime shared:19 - ramfs none rw,mode=700
41 22 0:34 / /sys/fs/fuse/connections rw,nosuid,nodev,noexec,relatime shared:20 - fusectl fusectl rw
42 22 0:35 / /sys/kernel/config rw,nosuid,nodev,noexec,relatime shared:21 - configfs configfs rw
60 29 7:0 / /snap/core20/2015 ro,nodev,relatime shared:31 - squashfs /dev/loop0 ro,errors=continue
61 29 7:1 / /snap/firefox/3358 ro,nodev,relatime shared:32 - squashfs /dev/loop1 ro,errors=continue
95 29 259:1 / /boot/efi rw,relatime shared:50 - vfat /dev/nvme0n1p1 rw,fmask=0077,dmask=0077,codepage=437,iocharset=iso8859-1,shortname=mixed,errors=remount-ro
98 29 259:3 / /home rw,relatime shared:52 - ext4 /dev/nvme0n1p3 rw
101 35 0:37 / /proc/sys/fs/binfmt_misc rw,nosuid,nodev,noexec,relatime shared:54 - binfmt_misc binfmt_misc rw
480 26 0:45 / /run/snapd/ns rw,nosuid,nodev,noexec,relatime - tmpfs tmpfs rw,size=1612580k,mode=755,inode64
481 480 0:4 mnt:[4026532580] /run/snapd/ns/firefox.mnt rw - nsfs nsfs rw
512 26 0:48 / /run/user/1000 rw,nosuid,nodev,relatime shared:274 - tmpfs tmpfs rw,size=1612576k,nr_inodes=403144,mode=700,uid=1000,gid=1000,inode64
530 512 0:49 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:283 - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000,group_id=1000
548 512 0:50 / /run/user/1000/doc rw,nosuid,nodev,relatime shared:292 - fuse.portal portal rw,user_id=1000,group_id=1000
620 29 8:17 / /media/user/MY\040STICK rw,nosuid,nodev,relatime shared:330 - vfat /dev/sdb1 rw,uid=1000,gid=1000,fmask=0022,dmask=0022,codepage=437,iocharset=iso8859-1,shortname=mixed,showexec,utf8,flush,errors=remount-ro
640 29 0:55 / /mnt/nas rw,relatime shared:340 - nfs4 nas.local:/export rw,vers=4.2,rsize=1048576,wsize=1048576,namlen=255,hard,proto=tcp,timeo=600,retrans=2,sec=sys
650 98 0:56 / /home/user/remote rw,nosuid,nodev,relatime shared:350 - fuse.sshfs user@host:/srv rw,user_id=1000,group_id=1000
660 29 11:0 / /media/user/DISC_2009 ro,nosuid,nodev,relatime shared:360 - iso9660 /dev/sr0 ro,nojoliet,check=s,map=n,blocksize=2048,iocharset=utf8
)";

// Inside a container: the root is an overlay, and single files are bind-mounted over /etc.
constexpr std::string_view container =
    R"(1291 1010 0:215 / / rw,relatime master:395 - overlay overlay rw,lowerdir=/var/lib/docker/overlay2/l/ABC:/var/lib/docker/overlay2/l/DEF,upperdir=/var/lib/docker/overlay2/xyz/diff,workdir=/var/lib/docker/overlay2/xyz/work
1292 1291 0:218 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw
1293 1291 0:219 / /dev rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755,inode64
1294 1293 0:220 / /dev/pts rw,nosuid,noexec,relatime - devpts devpts rw,gid=5,mode=620,ptmxmode=666
1295 1291 0:221 / /sys ro,nosuid,nodev,noexec,relatime - sysfs sysfs ro
1296 1295 0:30 / /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup rw,nsdelegate,memory_recursiveprot
1297 1293 0:217 / /dev/mqueue rw,nosuid,nodev,noexec,relatime - mqueue mqueue rw
1298 1293 0:222 / /dev/shm rw,nosuid,nodev,noexec,relatime - tmpfs shm rw,size=65536k,inode64
1299 1291 259:3 /var/lib/docker/containers/abc/resolv.conf /etc/resolv.conf rw,relatime - ext4 /dev/nvme0n1p3 rw
1300 1291 259:3 /var/lib/docker/containers/abc/hostname /etc/hostname rw,relatime - ext4 /dev/nvme0n1p3 rw
1302 1291 259:3 /home/user/project /work rw,relatime - ext4 /dev/nvme0n1p3 rw
1011 1292 0:218 /bus /proc/bus ro,nosuid,nodev,noexec,relatime - proc proc rw
1012 1293 0:219 /null /proc/kcore rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755,inode64
1013 1295 0:223 / /proc/acpi ro,relatime - tmpfs tmpfs ro,inode64
)";

// Windows drives under WSL, shared over 9p; a virtual machine's shared folder over virtiofs.
constexpr std::string_view shared_folders =
    R"(61 66 8:32 / / rw,relatime - ext4 /dev/sdc rw,discard,errors=remount-ro,data=ordered
67 61 0:56 / /mnt/c rw,noatime - 9p C:\134 rw,dirsync,aname=drvfs;path=C:\;uid=1000,gid=1000,symlinkroot=/mnt/,mmap,access=client,msize=65536,trans=fd,rfd=5,wfd=5
70 61 0:60 / /mnt/host rw,relatime - virtiofs hostshare rw
71 61 0:61 / /mnt/vbox rw,nodev,relatime - vboxsf shared rw
72 61 0:62 / /mnt/windows rw,relatime - cifs //server/share rw,vers=3.1.1,cache=strict
)";

// The text mixes real drives with the kernel's own mounts, and no single field tells them apart.
// The snaps sit on /dev/loop0 and /dev/loop1 and are still left out, while the NFS share with
// device 0:55 counts. A type starting with "fuse." does not settle it either: fuse.gvfsd-fuse and
// fuse.sshfs are listed, fuse.portal is not.
TEST(parseMountInfo, aDesktopGivesItsDisksSticksAndSharesAfterTheRoot) {
  // The comparison covers the order too. The root is the sixth line of the text but comes first,
  // and the rest keep the order of their lines, unsorted: /run/user/1000/gvfs/ stands before
  // /media/user/MY STICK/. Paths come back with \040 turned into a blank and a slash at the end.
  EXPECT_EQ(parse_mountinfo(desktop),
            (strings{"/", "/boot/efi/", "/home/", "/run/user/1000/gvfs/", "/media/user/MY STICK/", "/mnt/nas/",
                     "/home/user/remote/", "/media/user/DISC_2009/"}));
}

// A medium is there while a file system of its device is mounted: a stick's, a share's, the root's.
TEST(mountinfoHoldsDevice, findsTheDevicesOfTheMountedFileSystemsAndNoOther) {
  using platform::mountinfo_holds_device;
  // 8:17 is the third field of the line for /media/user/MY\040STICK.
  EXPECT_TRUE(mountinfo_holds_device(desktop, 8, 17));
  // A device with major 0 counts like a disk's; 0:56 belongs to the sshfs mount on
  // /home/user/remote.
  EXPECT_TRUE(mountinfo_holds_device(desktop, 0, 56));
  EXPECT_TRUE(mountinfo_holds_device(desktop, 259, 2));
  // The numbers must match whole: 8:1 is the beginning of the stick's 8:17, so a plain text search
  // would find it.
  EXPECT_FALSE(mountinfo_holds_device(desktop, 8, 1));
  // The opposite case: the text has 0:56, which is only the beginning of the number asked for.
  EXPECT_FALSE(mountinfo_holds_device(desktop, 0, 5600));
  // The stick has minor 17, but under major 8, so a match of the minor alone is not enough.
  EXPECT_FALSE(mountinfo_holds_device(desktop, 1, 17));
  // A text without lines holds no device, whereas parse_mountinfo still gives the root for an
  // empty text.
  EXPECT_FALSE(mountinfo_holds_device("", 8, 17));
}

// An overlay counts here because it is mounted on the root; the case "overlaynotatroot" below
// shows one elsewhere being dropped. The two files and /work all lie on device 259:3 and are
// listed separately, so mounts are told apart by mount point and not by device.
TEST(parseMountInfo, aContainerKeepsItsOverlayRootAndItsVolumes) {
  // Bind-mounted files still appear here; the variant with a file system leaves them out.
  EXPECT_EQ(parse_mountinfo(container), (strings{"/", "/etc/resolv.conf/", "/etc/hostname/", "/work/"}));
}

// None of these shares has a source under /dev, and their device numbers have major 0 as those of
// proc or tmpfs do, so it takes the type (9p, virtiofs, vboxsf, cifs) to recognize them.
TEST(parseMountInfo, sharedFoldersOfHostsAndNetworksAreDrives) {
  // The escaped backslash in the source C:\134 and the bare one in that line's options must not
  // disturb the parsing; the drive is named by its mount point, /mnt/c/.
  EXPECT_EQ(parse_mountinfo(shared_folders), (strings{"/", "/mnt/c/", "/mnt/host/", "/mnt/vbox/", "/mnt/windows/"}));
}

// One text and the drives it must give. The name becomes part of the test's name, so it has to be
// unique in the list and made of letters, digits or underscores.
struct mount_case {
  const char* name;
  // A whole mountinfo text, which may hold several lines, broken ones or nothing.
  std::string text;
  // In the order of the result, root first, each path ending in a slash.
  strings expected;
};

class parseMountInfoCases : public testing::TestWithParam<mount_case> {};

TEST_P(parseMountInfoCases, givesTheDrivesOfTheText) {
  EXPECT_EQ(parse_mountinfo(GetParam().text), GetParam().expected);
}

// Builds one well-formed line ending in a newline, so that calls can be joined with + into a
// longer text. The mount point goes in as it is: a caller must write a blank as \040 itself, or
// the fields after it would shift. All lines carry the same ids and the same device 8:1, so
// results can differ only by mount point, type, source and order.
std::string mount_line(std::string_view mountpoint, std::string_view type, std::string_view source = "/dev/sda1") {
  return "40 29 8:1 / " + std::string(mountpoint) + " rw,relatime shared:1 - " + std::string(type) + " " +
         std::string(source) + " rw\n";
}

// Escapes are decoded once: \134040 gives a backslash followed by the text 040, not a blank, and
// \04 with just two digits stays as written. Of several mounts on one point the last decides
// whether it is listed, at the place of the first: with tmpfs on /data, then /usb, then ext4 on
// /data, the result is /data/ before /usb/. An unknown type counts if its source is a device such
// as /dev/sdc1, but not with "none". Broken lines are skipped without losing the good line between
// them, and the root is there even for an empty text.
INSTANTIATE_TEST_SUITE_P(
    , parseMountInfoCases,
    testing::Values(
        mount_case{"blank", mount_line("/media/a\\040b", "ext4"), {"/", "/media/a b/"}},
        mount_case{"tab", mount_line("/media/a\\011b", "ext4"), {"/", "/media/a\tb/"}},
        mount_case{"newline", mount_line("/media/a\\012b", "ext4"), {"/", "/media/a\nb/"}},
        mount_case{"backslash", mount_line("/media/a\\134040", "ext4"), {"/", "/media/a\\040/"}},
        mount_case{"notanescape", mount_line("/media/a\\x\\9\\04", "ext4"), {"/", "/media/a\\x\\9\\04/"}},
        mount_case{"nothing", "", {"/"}},
        mount_case{"rootafterothers", mount_line("/data", "xfs") + mount_line("/", "btrfs"), {"/", "/data/"}},
        mount_case{
            "rootnotholdingfiles", mount_line("/", "rootfs", "none") + mount_line("/data", "xfs"), {"/", "/data/"}},
        mount_case{"onceeach",
                   mount_line("/data", "xfs") + mount_line("/usb", "vfat") + mount_line("/data", "xfs"),
                   {"/", "/data/", "/usb/"}},
        mount_case{"hiddenbyalatermount", mount_line("/data", "ext4") + mount_line("/data", "tmpfs", "tmpfs"), {"/"}},
        mount_case{"mountedoveratmpfs",
                   mount_line("/data", "tmpfs", "tmpfs") + mount_line("/usb", "vfat") + mount_line("/data", "ext4"),
                   {"/", "/data/", "/usb/"}},
        mount_case{"automountedshare",
                   mount_line("/net/share", "autofs", "systemd-1") + mount_line("/net/share", "nfs", "srv:/x"),
                   {"/", "/net/share/"}},
        mount_case{"unknowntypeonadisk",
                   mount_line("/new", "newfs", "/dev/sdc1") + mount_line("/virtual", "newfs", "none"),
                   {"/", "/new/"}},
        mount_case{"plainfuse",
                   mount_line("/mnt/fuse", "fuse", "mirror") + mount_line("/mnt/ntfs", "fuseblk"),
                   {"/", "/mnt/fuse/", "/mnt/ntfs/"}},
        mount_case{"squashfsoutsidesnap",
                   mount_line("/snap/x/1", "squashfs", "/dev/loop3") +
                       mount_line("/mnt/image", "squashfs", "/dev/loop4") +
                       mount_line("/snap/y/2", "fuse.squashfuse", "squashfuse"),
                   {"/", "/mnt/image/"}},
        mount_case{"overlaynotatroot", mount_line("/var/lib/docker/overlay2/x/merged", "overlay", "overlay"), {"/"}},
        mount_case{"malformedlines",
                   "garbage\n\n1 2 3:4 / /x rw\n" + mount_line("/ok", "ext4") +
                       "5 6 7:8 / relative rw - ext4 /dev/sdb rw\n40 29 8:1 / /nosep rw -\n",
                   {"/", "/ok/"}},
        mount_case{"nofinalnewline", "40 29 8:1 / /last rw - ext4 /dev/sdd1 rw", {"/", "/last/"}}),
    [](const testing::TestParamInfo<mount_case>& info) { return std::string(info.param.name); });

// The overload that takes a file system looks at the mount points themselves. This is what removes
// bind-mounted files such as a container's /etc/hostname, which the text alone cannot tell from
// directories.
TEST(parseMountInfo, withAFileSystemLeavesOutMountPointsThatAreNotDirectories) {
  temp_dir dir;
  std::string directory = dir.sub("volume");
  // This path exists but is a regular file, so a check for mere existence would wrongly keep it.
  std::string file = dir.file("hosts", "127.0.0.1 localhost\n");
  // The last three lines differ in nothing but the mount point, so whatever is left out is left
  // out for what lies at that path. The paths are not escaped here, which works as long as the
  // temporary directory's path has no blank or backslash.
  std::string text = mount_line("/", "overlay", "overlay") + mount_line(file, "ext4") + mount_line(directory, "ext4") +
                     mount_line(dir.path() + "/missing", "ext4");
  // The file and the missing path both disappear without an error, and the directory gets its
  // final slash as in the variant without a file system.
  EXPECT_EQ(parse_mountinfo(text, platform::posix_filesystem()), (strings{"/", directory + "/"}));
}

// Here "what" labels the test, while "name" is the drive name that the path must give.
struct name_case {
  const char* what;
  const char* path;
  const char* name;
};

class driveNames : public testing::TestWithParam<name_case> {};

// Paths are taken with a final slash, as parse_mountinfo gives them, and also without one.
TEST_P(driveNames, nameTheDriveByTheLastComponentOfItsPath) {
  EXPECT_EQ(platform::drive_name(GetParam().path), GetParam().name);
}

// All slashes at the end are passed over, not just one: /boot/efi// gives efi instead of an empty
// component. The root has no component left after that, so the word root stands in for it. A blank
// inside a component belongs to the name, as in MY STICK.
INSTANTIATE_TEST_SUITE_P(, driveNames,
                         testing::Values(name_case{"root", "/", "drive (root)"},
                                         name_case{"trailingslash", "/media/usb/", "drive (usb)"},
                                         name_case{"blankinname", "/media/user/MY STICK/", "drive (MY STICK)"},
                                         name_case{"notrailingslash", "/home", "drive (home)"},
                                         name_case{"doubleslash", "/boot/efi//", "drive (efi)"}),
                         [](const testing::TestParamInfo<name_case>& info) { return std::string(info.param.what); });

}  // namespace
