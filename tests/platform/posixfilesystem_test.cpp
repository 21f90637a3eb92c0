// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"
#include "support/deeptree.h"
#include "support/loopdevice.h"
#include "support/tempdir.h"

using platform::file_kind;
using platform::openmode;

namespace {

// Runs the POSIX file system on real files, links, FIFOs, sockets and devices and checks what
// callers rely on: which kinds open in which mode, where links are followed, what lands on disk,
// and which counts and reasons come back. The tests go through one shared instance. The umask, the
// working directory and the file size limit belong to the whole process, so a test that changes
// one puts it back. Later tests repeat the rules for names relative to an open directory and for
// paths longer than PATH_MAX.
platform::filesystem& files() { return platform::posix_filesystem(); }

// A FIFO and a bound Unix socket in dir, for the kinds that must never be opened.
std::string make_fifo(const temp_dir& dir) {
  std::string path = dir.path() + "/fifo";
  EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
  return path;
}

class socket_file {
 public:
  explicit socket_file(const temp_dir& dir) : path_(dir.path() + "/socket") {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays terminated even where
    // strncpy fills all it may. A path too long for the field would be cut.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path_;
  }
  // Closing the descriptor does not remove the socket's name; that stays in the directory.
  ~socket_file() { close(fd_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_;
};

class umask_guard {
 public:
  // umask sets the new mask and returns the old one in a single call, as there is no separate way
  // to ask for it. The mask applies to the whole process, so the guard should live no longer than
  // its test.
  explicit umask_guard(mode_t mask) : old_(umask(mask)) {}
  ~umask_guard() { umask(old_); }

 private:
  mode_t old_;
};

mode_t permissions_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file type
  // stored in the same field.
  return st.st_mode & 07777;
}

TEST(posixFileSystem, writingNeverFollowsALinkAndLeavesItsTargetAlone) {
  temp_dir dir;
  std::string target = dir.file("target", "precious");
  std::string link = dir.path() + "/link";
  std::filesystem::create_symlink(target, link);
  std::string dangling = dir.path() + "/dangling";
  std::filesystem::create_symlink(dir.path() + "/nowhere", dangling);
  for (openmode mode : {openmode::write, openmode::append, openmode::update}) {
    EXPECT_EQ(files().open(link, mode), nullptr);
    // The dangling link is a case of its own: creating through it would make the file it points
    // to, which the check for nowhere below rules out.
    EXPECT_EQ(files().open(dangling, mode), nullptr);
  }
  EXPECT_EQ(file_bytes(target), "precious");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nowhere"));
}

TEST(posixFileSystem, writingRefusesEverythingButARegularFile) {
  temp_dir dir;
  std::string fifo = make_fifo(dir);
  socket_file sock(dir);
  std::string directory = dir.sub("directory");
  // A FIFO with a reader waiting would accept a writer; it must still be refused.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (openmode mode : {openmode::write, openmode::append, openmode::update}) {
    // /dev/null would take a write without complaint, so it can only be refused by its kind.
    for (const std::string& path : {fifo, sock.path(), directory, std::string("/dev/null")}) {
      EXPECT_EQ(files().open(path, mode), nullptr) << path;
    }
  }
  close(reader);
}

TEST(posixFileSystem, readingOpensNeitherFifosNorSocketsNorCharacterDevicesNorDirectories) {
  temp_dir dir;
  std::string fifo = make_fifo(dir);  // no writer: an open that waited would hang here
  socket_file sock(dir);
  std::string directory = dir.sub("directory");
  std::string link_to_fifo = dir.path() + "/linktofifo";
  // Reading follows links, so the kind has to be judged at the link's target; the link itself
  // would not give the FIFO away.
  std::filesystem::create_symlink(fifo, link_to_fifo);
  for (const std::string& path : {fifo, link_to_fifo, sock.path(), directory, std::string("/dev/null")}) {
    EXPECT_EQ(files().open(path, openmode::read), nullptr) << path;
  }
  EXPECT_EQ(files().open(dir.path() + "/missing", openmode::read), nullptr);
}

// A medium is gone when no file system of its device is mounted any more, or its block device is
// gone; a file on a mounted one is there, and a file deleted from it still is.
TEST(posixFileSystem, aMediumIsGoneOnlyWhenItsDeviceIsNoLongerMounted) {
  platform::filesystem& files = platform::posix_filesystem();
  temp_dir dir;
  const std::string path = dir.file("a.bin", "bytes");
  const platform::result<platform::fileinfo> info = files.status(path, true);
  ASSERT_TRUE(info.ok());
  EXPECT_FALSE(files.medium_gone(path, info.value().device));
  // A missing file on a mounted device is no missing medium. The device decides, not the path.
  EXPECT_FALSE(files.medium_gone(dir.path() + "/gone.bin", info.value().device));
  // Device numbers no file system here has: one of no block device, and a block device's.
  EXPECT_TRUE(files.medium_gone(path, makedev(0, 999999)));
  EXPECT_TRUE(files.medium_gone(path, makedev(259, 999999)));
}

TEST(posixFileSystem, readingFollowsALinkToARegularFile) {
  temp_dir dir;
  std::string target = dir.file("target", "content");
  std::string link = dir.path() + "/link";
  std::filesystem::create_symlink(target, link);
  auto file = files().open(link, openmode::read);
  ASSERT_NE(file, nullptr);
  char buffer[16];
  // The buffer holds 16 bytes and the file 7, so the count, not the buffer size, says how much of
  // it is valid.
  EXPECT_EQ(file->read_at(buffer, sizeof buffer, 0).count(), 7);
  EXPECT_EQ(std::string(buffer, 7), "content");
  EXPECT_TRUE(file->close());
}

TEST(posixFileSystem, readatReadsAtAbsoluteOffsetsAndGivesZeroAtTheEnd) {
  temp_dir dir;
  std::string path = dir.file("source", "0123456789");
  auto file = files().open(path, openmode::read);
  ASSERT_NE(file, nullptr);
  char buffer[4];
  EXPECT_EQ(file->read_at(buffer, 4, 6).count(), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  // Two bytes are left from offset 8, and a short count is no failure. At the end and beyond it
  // the count is 0, which leaves -1 for real failures such as the negative offset below.
  EXPECT_EQ(file->read_at(buffer, 4, 8).count(), 2);
  EXPECT_EQ(file->read_at(buffer, 4, 10).count(), 0);
  EXPECT_EQ(file->read_at(buffer, 4, 1000).count(), 0);
  EXPECT_EQ(file->read_at(buffer, 4, -1).count(), -1);
  EXPECT_EQ(file->info().size, 10);
}

TEST(posixFileSystem, writeModeCutsToLengthZeroAndAppendModeWritesAtTheEnd) {
  temp_dir dir;
  std::string path = dir.file("target", "old content");
  auto append = files().open(path, openmode::append);
  ASSERT_NE(append, nullptr);
  EXPECT_EQ(append->write("+more", 5).count(), 5);
  EXPECT_TRUE(append->close());
  EXPECT_EQ(file_bytes(path), "old content+more");

  auto write = files().open(path, openmode::write);
  ASSERT_NE(write, nullptr);
  // The old content is gone as soon as the file is open, before a single byte is written.
  EXPECT_EQ(file_bytes(path), "");
  EXPECT_EQ(write->write("new", 3).count(), 3);
  EXPECT_TRUE(write->close());
  EXPECT_EQ(file_bytes(path), "new");
}

TEST(posixFileSystem, updateModeKeepsTheContentWritesAtOffsetsAndNeverCreates) {
  temp_dir dir;
  std::string path = dir.file("target", "0123456789");
  EXPECT_EQ(files().open(dir.path() + "/missing", openmode::update), nullptr);
  // A failed opening must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/missing"));
  auto file = files().open(path, openmode::update);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file_bytes(path), "0123456789");
  // Traced through both writes: ab at 3 turns 0123456789 into 012ab56789, and z at 0 makes it
  // z12ab56789. The second write goes back to the start, so the position comes from the argument
  // and not from the write before.
  EXPECT_EQ(file->write_at("ab", 2, 3).count(), 2);
  EXPECT_EQ(file->write_at("z", 1, 0).count(), 1);
  EXPECT_EQ(file->write_at("x", 1, -1).count(), -1);
  EXPECT_TRUE(file->sync());
  EXPECT_TRUE(file->close());
  EXPECT_EQ(file_bytes(path), "z12ab56789");
}

TEST(posixFileSystem, resizeCutsAFileAndLengthensItWithZeros) {
  temp_dir dir;
  std::string path = dir.file("target", "0123456789");
  auto file = files().open(path, openmode::update);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->resize(4));
  EXPECT_EQ(file->info().size, 4);
  // Growing again after the cut must give zeros at 4 and 5, not the old digits 4 and 5.
  EXPECT_TRUE(file->resize(6));
  EXPECT_FALSE(file->resize(-1));
  EXPECT_TRUE(file->close());
  // The length 6 is needed because a string built from the literal alone would end at its first
  // zero byte.
  EXPECT_EQ(file_bytes(path), std::string("0123\0\0", 6));
}

TEST(posixFileSystem, renamefileReplacesTheTargetAndRemovefileRemovesALinkNotItsTarget) {
  temp_dir dir;
  std::string from = dir.file("new", "new content");
  std::string to = dir.file("old", "old content");
  EXPECT_TRUE(files().rename_file(from, to));
  EXPECT_FALSE(std::filesystem::exists(from));
  EXPECT_EQ(file_bytes(to), "new content");
  // A rename that fails must leave its target whole, since a caller may be replacing the only good
  // copy.
  EXPECT_FALSE(files().rename_file(dir.path() + "/missing", to));
  EXPECT_EQ(file_bytes(to), "new content");

  std::string link = dir.path() + "/link";
  std::filesystem::create_symlink(to, link);
  EXPECT_TRUE(files().remove_file(link));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(file_bytes(to), "new content");
  EXPECT_FALSE(files().remove_file(dir.path() + "/missing"));
}

// The status an open took may answer info(), but never once the file changed: not after a write
// through the handle, not after a cut, not at a later question about a file that grew.
TEST(posixFileSystem, infoDescribesTheFileAsItIsAfterWritesCutsAndGrowth) {
  temp_dir dir;
  std::string path = dir.file("target", "old content");
  auto append = files().open(path, openmode::append);
  ASSERT_NE(append, nullptr);
  EXPECT_EQ(append->info().size, 11);
  EXPECT_EQ(append->write("+more", 5).count(), 5);
  EXPECT_EQ(append->info().size, 16);
  EXPECT_TRUE(append->close());

  auto reader = files().open(path, openmode::read);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->info().size, 16);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
  // byte is in the file before the reader is asked again. It comes through a different descriptor,
  // so the reader's handle cannot know of it from its own writes.
  std::ofstream(path, std::ios::binary | std::ios::app) << "!";
  EXPECT_EQ(reader->info().size, 17);

  auto cut = files().open(path, openmode::write);
  ASSERT_NE(cut, nullptr);
  // The file had 17 bytes when it was opened; a size remembered from before the cut would show
  // here.
  EXPECT_EQ(cut->info().size, 0);
  EXPECT_EQ(cut->write("new", 3).count(), 3);
  EXPECT_EQ(cut->info().size, 3);

  // A file the open created is described like any other.
  auto created = files().open(dir.path() + "/created", openmode::write);
  ASSERT_NE(created, nullptr);
  auto status = files().status(dir.path() + "/created", false);
  ASSERT_TRUE(status);
  platform::fileinfo info = created->info();
  EXPECT_EQ(info.kind, file_kind::regular);
  // Identity is compared with a fresh look by path, so the handle must describe the file that now
  // has this name.
  EXPECT_TRUE(platform::same_file(info, status.value()));
  EXPECT_EQ(info.size, 0);
}

TEST(posixFileSystem, createdFilesAndDirectoriesTakeTheUmask) {
  temp_dir dir;
  umask_guard mask(027);
  auto file = files().open(dir.path() + "/created", openmode::write);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->close());
  // A file is asked for with 0666, and the mask 027 takes away group write and all rights of
  // others: 0640.
  EXPECT_EQ(permissions_of(dir.path() + "/created"), 0640u);
  ASSERT_TRUE(files().make_directory(dir.path() + "/made"));
  // Directories start from 0777, so the same mask leaves 0750.
  EXPECT_EQ(permissions_of(dir.path() + "/made"), 0750u);
}

// The process may not grow a file past a limit: the write that reaches it is cut short, as on a
// full disk, and the failure stays on the file's record when it is closed.
TEST(posixFileSystem, writeReportsAShortCountWhenTheFileCannotGrow) {
  temp_dir dir;
  auto file = files().open(dir.path() + "/target", openmode::write);
  ASSERT_NE(file, nullptr);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit limit = old;
  // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
  // back without privileges.
  limit.rlim_cur = 10000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // return an error instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  std::string bytes(25000, 'x');
  std::int64_t first = file->write(bytes.data(), 25000).count();
  std::int64_t second = file->write(bytes.data(), 100).count();
  // The limit and the handler are put back before the counts are checked, so output about a failed
  // check is not subject to them.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(first, 10000);
  EXPECT_EQ(second, -1);
  EXPECT_FALSE(file->close());
  EXPECT_EQ(file_bytes(dir.path() + "/target").size(), 10000u);
}

TEST(posixFileSystem, statusFollowsALinkOnlyWhenAsked) {
  temp_dir dir;
  std::string target = dir.file("target", "12345");
  std::string link = dir.path() + "/link";
  std::filesystem::create_symlink(target, link);
  std::string hardlink = dir.path() + "/hardlink";
  std::filesystem::create_hard_link(target, hardlink);

  auto followed = files().status(link, true);
  auto not_followed = files().status(link, false);
  auto direct = files().status(target, false);
  // The arrow operators below need a value, so the test ends here if one of the three look-ups
  // failed.
  ASSERT_TRUE(followed && not_followed && direct);
  EXPECT_EQ(followed->kind, file_kind::regular);
  EXPECT_EQ(followed->size, 5);
  EXPECT_EQ(not_followed->kind, file_kind::symlink);
  EXPECT_TRUE(platform::same_file(followed.value(), direct.value()));
  // A symbolic link has an inode of its own, while the hard link in the next line shares that of
  // its target.
  EXPECT_FALSE(platform::same_file(not_followed.value(), direct.value()));
  EXPECT_TRUE(platform::same_file(files().status(hardlink, false).value(), direct.value()));
  EXPECT_EQ(files().status(dir.path() + "/missing", true), std::nullopt);
  EXPECT_EQ(files().status(dir.path(), false)->kind, file_kind::directory);
}

TEST(posixFileSystem, makedirectoryAcceptsOnlyARealDirectory) {
  temp_dir dir;
  std::string existing = dir.sub("existing");
  std::string linked = dir.path() + "/linktodirectory";
  std::filesystem::create_symlink(existing, linked);
  std::string file = dir.file("file", "x");

  EXPECT_TRUE(files().make_directory(dir.path() + "/new"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/new"));
  // Making a directory that exists already succeeds, so a caller can ask for it without looking
  // first.
  EXPECT_TRUE(files().make_directory(existing));
  // A link to a directory is refused even though a look through it would find a directory;
  // accepting it would lead later writes elsewhere.
  EXPECT_FALSE(files().make_directory(linked));
  EXPECT_FALSE(files().make_directory(file));
  // Parents are not made along the way.
  EXPECT_FALSE(files().make_directory(dir.path() + "/missing/child"));
}

TEST(posixFileSystem, listingGivesEveryEntryWithDotAndDotDotAndTheirKinds) {
  temp_dir dir;
  std::string listed = dir.sub("listed");
  dir.file("listed/.hidden", "x");
  dir.sub("listed/subdirectory");
  std::filesystem::create_symlink(listed + "/subdirectory", listed + "/link");
  ASSERT_EQ(mkfifo((listed + "/fifo").c_str(), 0666), 0);

  std::vector<platform::dir_entry> entries;
  bool complete = false;
  ASSERT_TRUE(files().list_directory(listed, entries, complete));
  EXPECT_TRUE(complete);
  std::map<std::string, file_kind> kinds;
  for (const auto& entry : entries) kinds[entry.name] = entry.kind;
  // The map would swallow a name that came twice, so equal sizes show that no entry was repeated.
  EXPECT_EQ(kinds.size(), entries.size());
  // The link is listed as a symlink although it points to a directory: the kind is that of the
  // entry itself.
  std::map<std::string, file_kind> expected{{".", file_kind::directory},     {"..", file_kind::directory},
                                            {".hidden", file_kind::regular}, {"subdirectory", file_kind::directory},
                                            {"link", file_kind::symlink},    {"fifo", file_kind::fifo}};
  EXPECT_EQ(kinds, expected);
}

// The kernel's copy: where it copies (one file system that copies by reading, as the test's
// temporary directory usually is) the bytes land at the destination's end, and later writes and
// copies on the same descriptor land after them, as appending ones do; where it does not, nothing
// is copied and the destination is untouched.
TEST(posixFileSystem, copytoAppendsTheBytesInsideTheSystemOrCopiesNothing) {
  temp_dir dir;
  std::string content(300000, '\0');
  // The product alone repeats after 256 bytes; the quotient shifts the pattern by one after each
  // 509. Positions 0 and 512 thus hold 0 and 1, and a block copied from a wrong offset shows.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
  std::string source = dir.file("source", content);
  std::string target = dir.file("target", "head");
  auto in = files().open(source, openmode::read);
  auto out = files().open(target, openmode::append);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);

  std::int64_t copied = in->copy_to(*out, 200000, 1000).count();
  // Two results are acceptable because the kernel may decline on some file systems. A partial
  // count is not among them.
  ASSERT_TRUE(copied == 200000 || copied == platform::raw_file::not_copied) << copied;
  EXPECT_EQ(out->write("tail", 4).count(), 4);
  std::int64_t more = in->copy_to(*out, 500, 7).count();
  ASSERT_TRUE(more == 500 || more == platform::raw_file::not_copied) << more;
  EXPECT_EQ(out->write("end", 3).count(), 3);
  EXPECT_TRUE(out->close());
  // If the kernel declined, the piece is empty, and with both copies declined the file must read
  // headtailend.
  std::string between = copied > 0 ? content.substr(1000, 200000) : std::string();
  std::string after = more > 0 ? content.substr(7, 500) : std::string();
  // The strings are compared inside EXPECT_TRUE, since EXPECT_EQ would print both of them, some
  // 200000 bytes long, on a failure.
  EXPECT_TRUE(file_bytes(target) == "head" + between + "tail" + after + "end");
  if (copied > 0) {
    // Cut back to the first copy and its tail, for what follows.
    auto cut = files().open(target, openmode::update);
    ASSERT_NE(cut, nullptr);
    // Keeps the head, the first copy and its tail, 4 + 200000 + 4 = 200008 bytes, and drops the
    // second copy, if any, and the last word.
    ASSERT_TRUE(cut->truncate(4 + 200000 + 4));
    EXPECT_TRUE(cut->close());
  }
  // A copy asked to run past the end stops there; at the end it copies nothing.
  if (copied > 0) {
    auto again = files().open(target, openmode::append);
    ASSERT_NE(again, nullptr);
    // From 299000 only 1000 of the 300000 bytes are left, so the copy ends short of the 5000 asked
    // for. The next one starts at the end and counts 0, which is different from not_copied.
    EXPECT_EQ(in->copy_to(*again, 5000, 299000).count(), 1000);
    EXPECT_EQ(in->copy_to(*again, 5000, 300000).count(), 0);
    EXPECT_TRUE(again->close());
    EXPECT_EQ(file_bytes(target).size(), 4 + 200000 + 4 + 1000u);
  }
}

TEST(posixFileSystem, copytoCopiesNothingIntoAFileOpenForReadingNorOntoItself) {
  temp_dir dir;
  std::string source = dir.file("source", std::string(100000, 'x'));
  std::string target = dir.file("target", "head");
  auto in = files().open(source, openmode::read);
  auto reader = files().open(target, openmode::read);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(reader, nullptr);
  // Nothing may be written through a handle open for reading, so the copy declines and the target
  // keeps its bytes.
  EXPECT_EQ(in->copy_to(*reader, 1000, 0).count(), platform::raw_file::not_copied);
  EXPECT_EQ(in->copy_to(*in, 1000, 0).count(), platform::raw_file::not_copied);
  EXPECT_EQ(file_bytes(target), "head");
  EXPECT_EQ(file_bytes(source), std::string(100000, 'x'));
}

TEST(posixFileSystem, truncateCutsAFileOpenForWritingAndLaterWritesFollowTheCut) {
  temp_dir dir;
  std::string target = dir.file("target", "0123456789");
  auto out = files().open(target, openmode::append);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->truncate(4));
  EXPECT_EQ(out->info().size, 4);
  // The write must start at byte 4, where the cut left the end. At the old position 10 it would
  // leave a gap of zeros between.
  EXPECT_EQ(out->write("ab", 2).count(), 2);
  EXPECT_TRUE(out->close());
  EXPECT_EQ(file_bytes(target), "0123ab");
  auto in = files().open(target, openmode::read);
  ASSERT_NE(in, nullptr);
  // A handle open for reading must not change the length either.
  EXPECT_FALSE(in->truncate(0));
  EXPECT_EQ(file_bytes(target), "0123ab");
}

// The scan gives the listing's entries in its order, and reads no further once told to stop.
TEST(posixFileSystem, scandirectoryVisitsTheListingInOrderUntilTheVisitStops) {
  temp_dir dir;
  std::string listed = dir.sub("listed");
  // With fifty files the order of a directory is unlikely to match the order of creation, so the
  // test takes the listing itself as the reference.
  for (int i = 0; i < 50; ++i) dir.file("listed/file" + std::to_string(i), "x");
  dir.sub("listed/subdirectory");
  std::vector<platform::dir_entry> entries;
  bool complete = false;
  ASSERT_TRUE(files().list_directory(listed, entries, complete));

  std::vector<std::string> visited;
  // Reset to false, so that the scan has to set it to true by itself.
  complete = false;
  ASSERT_TRUE(files().scan_directory(
      listed,
      [&](const platform::dir_entry& e) {
        visited.push_back(e.name);
        EXPECT_EQ(e.kind, e.name == "subdirectory" || e.name == "." || e.name == ".." ? file_kind::directory
                                                                                      : file_kind::regular);
        return true;
      },
      complete));
  EXPECT_TRUE(complete);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(visited, names);

  visited.clear();
  ASSERT_TRUE(files().scan_directory(
      listed,
      [&](const platform::dir_entry& e) {
        visited.push_back(e.name);
        // The name is stored before the test, so the third visit yields 3 < 3, false, and three
        // names remain.
        return visited.size() < 3;
      },
      complete));
  // Stopping on request leaves complete true; it turns false only when the directory could not be
  // read to the end or, as below, not opened.
  EXPECT_TRUE(complete);
  EXPECT_EQ(visited, std::vector<std::string>(names.begin(), names.begin() + 3));

  EXPECT_FALSE(files().scan_directory(
      dir.path() + "/missing", [](const platform::dir_entry&) { return true; }, complete));
  EXPECT_FALSE(complete);
}

TEST(posixFileSystem, listingFailsToStartOnAMissingDirectoryOrAFile) {
  temp_dir dir;
  // Both results start out wrong on purpose: a failing call has to empty the list and clear the
  // flag, or a caller would go on with stale entries.
  std::vector<platform::dir_entry> entries{{"stale", file_kind::regular}};
  bool complete = true;
  EXPECT_FALSE(files().list_directory(dir.path() + "/missing", entries, complete));
  EXPECT_FALSE(files().list_directory(dir.file("file"), entries, complete));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(complete);
}

class working_directory_guard {
 public:
  working_directory_guard() : old_(std::filesystem::current_path()) {}
  ~working_directory_guard() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST(posixFileSystem, changedirectoryEntersOnlyADirectory) {
  temp_dir dir;
  // Declared after the temporary directory and so destroyed before it: the process leaves the
  // directory before that is cleaned up.
  working_directory_guard guard;
  std::string sub = dir.sub("sub");
  ASSERT_TRUE(files().change_directory(sub));
  EXPECT_EQ(files().current_directory(), sub);
  EXPECT_FALSE(files().change_directory(dir.file("file")));
  EXPECT_FALSE(files().change_directory(dir.path() + "/missing"));
  // A change that fails must leave the process where it was.
  EXPECT_EQ(files().current_directory(), sub);
  ASSERT_TRUE(files().change_directory(".."));
  EXPECT_EQ(files().current_directory(), dir.path());
}

TEST(posixFileSystem, setmodificationtimeSetsTheTimeAndKeepsTheAccessTime) {
  temp_dir dir;
  std::string path = dir.file("file", "x");
  // The first element is the access time and the second the modification time. Both get known
  // values, so a change of either one can be seen.
  struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  ASSERT_TRUE(files().set_modification_time(path, {1234567890, 123456789}));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  auto info = files().status(path, false);
  EXPECT_EQ(info->modified.seconds, 1234567890);
  EXPECT_EQ(info->modified.nanoseconds, 123456789);
  EXPECT_FALSE(files().set_modification_time(dir.path() + "/missing", {1, 0}));
  // Nanoseconds must stay below 1000000000, a full second; a larger value is refused rather than
  // carried over into the seconds.
  EXPECT_FALSE(files().set_modification_time(path, {1, 1000000000}));
}

TEST(posixFileSystem, aPathHoldingANulByteNamesNoFile) {
  temp_dir dir;
  std::string cut = dir.path() + "/a";
  // As a C string this path would end at the zero byte and name the file a. The last check makes
  // sure that nothing was made under the shortened name.
  std::string path = cut + std::string(1, '\0') + "b";
  EXPECT_EQ(files().open(path, openmode::write), nullptr);
  EXPECT_FALSE(files().make_directory(path));
  EXPECT_FALSE(std::filesystem::exists(cut));
}

TEST(posixFileSystem, aBlockDeviceOpensForReadingWithTheDevicesSize) {
  temp_dir dir;
  std::string content(1048576 + 4096, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
  loop_device loop(dir.file("disc.img", content));
  if (loop.device().empty()) GTEST_SKIP() << "no loop device can be set up here (needs root and /dev/loop-control)";

  auto info = files().status(loop.device(), true);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, file_kind::block_device);
  // On Linux the status of a block device carries a length of 0, so its size has to be asked from
  // the device itself.
  EXPECT_EQ(info->size, static_cast<platform::offset>(content.size()));
  auto file = files().open(loop.device(), openmode::read);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->info().size, static_cast<platform::offset>(content.size()));
  char buffer[100];
  // The read starts at 1 MiB, in the last 4096 bytes, so the whole length of the device must be
  // reachable.
  EXPECT_EQ(file->read_at(buffer, 100, 1048576).count(), 100);
  EXPECT_EQ(std::string(buffer, 100), content.substr(1048576, 100));
  EXPECT_TRUE(file->close());
  // Devices open for reading only; writing is kept to regular files.
  EXPECT_EQ(files().open(loop.device(), openmode::write), nullptr);
}

// Reads around the page cache take whole sectors of the device, through an aligned buffer, and
// give the bytes asked for wherever they start and end; a regular file's too, in the sectors of
// its file system's direct reads, where it takes them.
TEST(posixFileSystem, aBlockDeviceOrAFileReadAroundTheCacheGivesTheBytesAskedForAtAnyOffset) {
  temp_dir dir;
  std::string content(1048576, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  const std::string backing = dir.file("disc.img", content);
  auto reads_exactly = [&](platform::raw_file& file, const std::string& what) {
    struct read {
      platform::offset at, n, got;
    };
    // The rows cover both aligned requests and odd ones: 100 bytes at 10 lie inside one sector,
    // 5000 at 4000 start and end within sectors at either size, 512 asked for 100 bytes before the
    // end give 100, and at the very end the count is 0.
    for (const read& r : {read{0, 512, 512}, read{4096, 4096, 4096}, read{10, 100, 100}, read{4000, 5000, 5000},
                          read{1048576 - 100, 512, 100}, read{1048576, 512, 0}}) {
      std::string buffer(static_cast<std::size_t>(r.n), 'x');
      ASSERT_EQ(file.read_at(buffer.data(), r.n, r.at).count(), r.got) << what << " at " << r.at;
      EXPECT_TRUE(buffer.substr(0, static_cast<std::size_t>(r.got)) ==
                  content.substr(static_cast<std::size_t>(std::min<platform::offset>(r.at, 1048576)),
                                 static_cast<std::size_t>(r.got)))
          << what << " at " << r.at;
    }
  };
  for (int sector : {512, 4096}) {
    // A new device is set up for each sector size over the same backing file, and it goes out of
    // scope before the next pass begins.
    loop_device loop(backing, true, sector);
    if (loop.device().empty()) GTEST_SKIP() << "no loop device can be set up here (needs root and /dev/loop-control)";
    auto file = files().open(loop.device(), openmode::read);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->logical_sector_size(), sector);
    // Has to come before the reads: until then they go through the page cache, and the alignment
    // would not be put to the test.
    ASSERT_TRUE(file->read_around_cache(0)) << sector;
    reads_exactly(*file, "sector " + std::to_string(sector));
    EXPECT_TRUE(file->close());
  }
  // A file: around the cache where its file system takes direct reads (ext4, xfs), else as before.
  auto regular = files().open(backing, openmode::read);
  ASSERT_NE(regular, nullptr);
  // A regular file has no sector size of its own. It reports one only after direct reads were
  // accepted, which the branches below check.
  EXPECT_EQ(regular->logical_sector_size(), 0);
  const bool direct = regular->read_around_cache(0);
  if (direct) {
    EXPECT_GT(regular->logical_sector_size(), 0);
  } else {
    EXPECT_EQ(regular->logical_sector_size(), 0);
  }
  // The bytes must be the same on either path; only the text of a failure differs.
  reads_exactly(*regular, direct ? "a file read directly" : "a file");
}

}  // namespace

namespace {

using platform::directory;

std::vector<std::pair<std::string, file_kind>> entries_of(directory& d) {
  std::vector<platform::dir_entry> entries;
  bool complete = false;
  EXPECT_TRUE(d.list(entries, complete));
  EXPECT_TRUE(complete);
  std::vector<std::pair<std::string, file_kind>> named;
  for (const auto& e : entries) named.emplace_back(e.name, e.kind);
  // A directory gives its entries in no fixed order, so they are sorted before they are compared
  // with a written list.
  std::sort(named.begin(), named.end());
  return named;
}

TEST(posixDirectory, looksAtEntersAndOpensNamesRelativeToItselfAndNeverEntersALink) {
  temp_dir dir;
  dir.file("f", "bytes");
  std::string sub = dir.sub("sub");
  std::filesystem::create_symlink(sub, dir.path() + "/link");
  std::filesystem::create_symlink(dir.path() + "/missing", dir.path() + "/dangling");
  // A link that points to itself can be made, since creating a link does not look at its target.
  // Following it never ends in a file.
  std::filesystem::create_symlink(dir.path() + "/loop", dir.path() + "/loop");
  // The target leads through f, which is a regular file, so following the link fails on a
  // component that is no directory.
  std::filesystem::create_symlink(dir.path() + "/f/inside", dir.path() + "/through");
  auto d = files().open_directory(dir.path());
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(platform::same_file(d->info(), files().status(dir.path(), false).value()));

  EXPECT_EQ(entries_of(*d), (std::vector<std::pair<std::string, file_kind>>{{".", file_kind::directory},
                                                                            {"..", file_kind::directory},
                                                                            {"dangling", file_kind::symlink},
                                                                            {"f", file_kind::regular},
                                                                            {"link", file_kind::symlink},
                                                                            {"loop", file_kind::symlink},
                                                                            {"sub", file_kind::directory},
                                                                            {"through", file_kind::symlink}}));
  EXPECT_EQ(entries_of(*d).size(), 8u);  // a second listing starts from the beginning again

  EXPECT_EQ(d->status("f", false)->size, 5);
  EXPECT_EQ(d->status("link", false)->kind, file_kind::symlink);
  EXPECT_EQ(d->status("link", true)->kind, file_kind::directory);
  struct nowhere {
    const char* name;
    int error;
    platform::reason why;
  };
  for (auto [name, error, why] : {nowhere{"dangling", ENOENT, platform::reason::not_found},
                                  {"loop", ELOOP, platform::reason::loop},
                                  {"through", ENOTDIR, platform::reason::not_directory}}) {
    // Following the three links fails in three ways, and each must keep its own errno and reason.
    // Treating them all as missing would hide a loop.
    auto looked = d->status(name, true);
    EXPECT_EQ(looked, std::nullopt) << name;
    EXPECT_EQ(looked.error().native(), error) << name;
    EXPECT_EQ(looked.error().why(), why) << name;
  }
  EXPECT_EQ(d->status("sub/../f", false), std::nullopt);  // one component only
  // The listing contains .., but it is refused as a name here; with it a caller could climb out of
  // the directory it holds.
  EXPECT_EQ(d->status("..", false), std::nullopt);

  auto entered = d->enter("sub");
  ASSERT_NE(entered, nullptr);
  EXPECT_TRUE(platform::same_file(entered->info(), files().status(sub, false).value()));
  // The link leads to a real directory and status follows it when asked to, yet entering refuses
  // it, so a walk down the tree stays inside the tree.
  EXPECT_EQ(d->enter("link"), nullptr);
  EXPECT_EQ(d->enter("f"), nullptr);

  auto file = d->open_file("f");
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(file->read_at(buffer, 8, 0).count(), 5);
  EXPECT_EQ(std::string(buffer, 5), "bytes");
  // open_file gives files only; a directory has to be entered.
  EXPECT_EQ(d->open_file("sub"), nullptr);
  EXPECT_EQ(d->open_file("dangling"), nullptr);
}

TEST(posixDirectory, makesWithTheBitsAskedForWithinTheUmaskAndReusesOnlyARealDirectory) {
  temp_dir dir;
  umask_guard mask(027);
  std::string other = dir.sub("other");
  std::filesystem::create_symlink(other, dir.path() + "/link");
  dir.file("file", "x");
  auto d = files().open_directory(dir.path());
  ASSERT_NE(d, nullptr);

  bool made = false;
  auto fresh = d->make_directory("fresh", 0755, made);
  ASSERT_NE(fresh, nullptr);
  // The flag tells a directory just made from one that was there, a difference the handle alone
  // does not show.
  EXPECT_TRUE(made);
  EXPECT_EQ(permissions_of(dir.path() + "/fresh"), 0750u);
  EXPECT_EQ(fresh->info().permissions, 0750u);
  // The 0700 asked for has no effect on an existing directory: its 0750 stays, and made turns
  // false.
  auto again = d->make_directory("fresh", 0700, made);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(made);
  EXPECT_TRUE(platform::same_file(again->info(), fresh->info()));
  EXPECT_EQ(permissions_of(dir.path() + "/fresh"), 0750u);
  // The link points to a directory, but only a real one may be reused.
  EXPECT_EQ(d->make_directory("link", 0700, made), nullptr);
  EXPECT_EQ(d->make_directory("file", 0700, made), nullptr);

  auto created = fresh->create_file("new", 0644, std::nullopt);
  ASSERT_NE(created, nullptr);
  // 0644 under the mask 027 leaves 0640.
  EXPECT_EQ(created->info().permissions, 0640u);
  EXPECT_EQ(created->write("abc", 3).count(), 3);
  EXPECT_TRUE(created->close());
  EXPECT_EQ(file_bytes(dir.path() + "/fresh/new"), "abc");
  EXPECT_EQ(fresh->create_file("new", 0644, std::nullopt), nullptr);  // made only when nothing is there

  EXPECT_TRUE(fresh->set_permissions(0500));
  EXPECT_EQ(permissions_of(dir.path() + "/fresh"), 0500u);
  EXPECT_TRUE(fresh->set_modification_time({1234567890, 5}));
  EXPECT_EQ(files().status(dir.path() + "/fresh", false)->modified.seconds, 1234567890);
  // Gives the owner write permission back; with 0500 an ordinary user could not remove the file
  // inside when the temporary directory is cleaned up.
  EXPECT_TRUE(fresh->set_permissions(0700));
}

TEST(posixDirectory, createfileCutsOnlyTheFileThatWasLookedAt) {
  temp_dir dir;
  std::string a = dir.file("a", "old");
  std::string target = dir.file("target", "keep");
  std::filesystem::create_symlink(target, dir.path() + "/link");
  auto d = files().open_directory(dir.path());
  ASSERT_NE(d, nullptr);

  auto looked = d->status("a", false);
  ASSERT_TRUE(looked);
  // Another file takes the name after it was looked at. The old status no longer matches what is
  // there, so the opening below must be refused and the new bytes kept.
  std::filesystem::rename(dir.file("b", "swapped in"), a);
  EXPECT_EQ(d->create_file("a", 0644, looked.as_optional()), nullptr);
  EXPECT_EQ(file_bytes(a), "swapped in");

  // With a fresh status the same call succeeds and cuts the file, so the refusal above was due to
  // the changed identity.
  auto cut = d->create_file("a", 0644, d->status("a", false).as_optional());
  ASSERT_NE(cut, nullptr);
  EXPECT_TRUE(cut->close());
  EXPECT_EQ(file_bytes(a), "");

  EXPECT_EQ(d->create_file("link", 0644, d->status("link", false).as_optional()), nullptr);
  // The status is that of the link's true target, so the identity alone would match; the name must
  // still be refused because it is a link.
  EXPECT_EQ(d->create_file("link", 0644, d->status("target", false).as_optional()), nullptr);
  EXPECT_EQ(file_bytes(target), "keep");
}

TEST(posixDirectory, createfileReplacesAFileWithOtherNamesAndTheyKeepTheirBytes) {
  temp_dir dir;
  const std::string outside = dir.file("outside", "not the copy's");
  const std::string copy = dir.sub("out") + "/a";
  // Two names now share one inode, and cutting the file in place would empty it under both.
  std::filesystem::create_hard_link(outside, copy);
  auto d = files().open_directory(dir.path() + "/out");
  ASSERT_NE(d, nullptr);
  auto before = d->status("a", false);
  ASSERT_TRUE(before);

  auto made = d->create_file("a", 0600, before.as_optional());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->write("new", 3).count(), 3);
  EXPECT_TRUE(made->close());
  EXPECT_EQ(file_bytes(outside), "not the copy's");
  EXPECT_EQ(file_bytes(copy), "new");
  // A new inode shows that the name was given a new file, while the old one lives on under its
  // other name.
  EXPECT_NE(files().status(copy, false)->inode, before->inode);
}

// Longer than PATH_MAX: 25 levels of 200-byte names.
std::string deep_below(const temp_dir& dir, const std::string& base) {
  // Each level adds 200 characters and a slash, 25 * 201 = 5025, which is more than the 4096 that
  // Linux allows in one path.
  return make_deep_chain(dir.sub(base), std::string(200, 'd'), 25);
}

TEST(posixFileSystem, pathsLongerThanPathMaxAreOpenedLookedAtMadeAndChangedChunkByChunk) {
  temp_dir dir;
  const std::string deep = deep_below(dir, "tree");
  // Without this check the test could pass on a path short enough for a single system call.
  ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));
  const std::string made = deep + "/made", file = made + "/f";

  EXPECT_TRUE(files().make_directory(made));
  // The second call finds the directory and succeeds, as with a short path.
  EXPECT_TRUE(files().make_directory(made));
  auto written = files().open(file, openmode::write);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->write("12345", 5).count(), 5);
  EXPECT_TRUE(written->close());
  auto appended = files().open(file, openmode::append);
  ASSERT_NE(appended, nullptr);
  EXPECT_EQ(appended->write("678", 3).count(), 3);
  EXPECT_TRUE(appended->close());
  // Content and status are read with the deep helpers, because a plain system call on this path
  // would fail with ENAMETOOLONG.
  EXPECT_EQ(read_deep(file), "12345678");

  auto read = files().open(file, openmode::read);
  ASSERT_NE(read, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(read->read_at(buffer, 8, 0).count(), 8);
  EXPECT_EQ(std::string(buffer, 8), "12345678");
  auto info = files().status(file, false);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size, 8);
  EXPECT_EQ(info->inode, stat_deep(file)->st_ino);

  std::vector<platform::dir_entry> entries;
  bool complete = false;
  ASSERT_TRUE(files().list_directory(made, entries, complete));
  EXPECT_TRUE(complete);
  // These are . and .. and the file f.
  EXPECT_EQ(entries.size(), 3u);
  auto handle = files().open_directory(made);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(platform::same_file(handle->info(), files().status(made, false).value()));

  EXPECT_TRUE(files().set_modification_time(file, {1234567890, 0}));
  EXPECT_EQ(stat_deep(file)->st_mtim.tv_sec, 1234567890);
  EXPECT_TRUE(files().set_permissions(file, 0604));
  EXPECT_EQ(stat_deep(file)->st_mode & 07777, 0604u);

  const std::string start = files().current_directory();
  ASSERT_TRUE(files().change_directory(made));
  // The dot is looked up from the new working directory, so an equal identity shows that the
  // change arrived at the right place, even where the path is too long to compare.
  EXPECT_TRUE(platform::same_file(files().status(".", false).value(), handle->info()));
  // Returns to the start, so that the process does not stay in a directory about to be removed.
  ASSERT_TRUE(files().change_directory(start));
}

TEST(posixFileSystem, aLongPathIsWrittenThroughNoLinkBelowItsFirstChunkButReadThroughOne) {
  temp_dir dir;
  const std::string deep = deep_below(dir, "tree");
  ASSERT_FALSE(make_deep_chain(deep, "real", 1).empty());
  ASSERT_TRUE(write_deep(deep + "/real/kept", "kept"));
  // The target is relative, so it counts from the directory that holds the link.
  ASSERT_TRUE(link_deep("real", deep + "/hop"));
  const std::string through = deep + "/hop";

  // The first opening would create a file behind the link and the second would cut one. Both must
  // fail, and the checks below look at the real directory to see that nothing happened there.
  EXPECT_EQ(files().open(through + "/new", openmode::write), nullptr);
  EXPECT_EQ(files().open(through + "/kept", openmode::write), nullptr);
  EXPECT_EQ(files().open(through + "/kept", openmode::append), nullptr);
  EXPECT_FALSE(files().make_directory(through + "/sub"));
  EXPECT_FALSE(files().set_modification_time(through + "/kept", {1, 0}));
  EXPECT_FALSE(files().set_permissions(through + "/kept", 0600));
  EXPECT_EQ(read_deep(deep + "/real/kept"), "kept");
  EXPECT_EQ(stat_deep(deep + "/real/new"), std::nullopt);
  EXPECT_EQ(stat_deep(deep + "/real/sub"), std::nullopt);
  // Still 0644, so the 0600 asked for through the link was not applied.
  EXPECT_EQ(stat_deep(deep + "/real/kept")->st_mode & 07777, 0644u);

  // Reading goes through it, as for any path; so does a link in the first chunk, which a short
  // path would also go through.
  auto read = files().open(through + "/kept", openmode::read);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(files().status(through + "/kept", true)->size, 4);
  std::filesystem::create_symlink(dir.path() + "/tree", dir.path() + "/short");
  // Replaces the start of the path by the link short, leaving the rest as it is, so that the only
  // link lies near the beginning.
  const std::string via_short = dir.path() + "/short" + deep.substr((dir.path() + "/tree").size());
  auto written = files().open(via_short + "/real/new", openmode::write);
  ASSERT_NE(written, nullptr);
  EXPECT_TRUE(written->close());
  EXPECT_TRUE(stat_deep(deep + "/real/new"));
}

// Callers decide by a failure's reason alone; the errno it came from is kept for messages.
TEST(posixFileSystem, aFailureCarriesTheReasonItsErrnoGives) {
  temp_dir dir;
  const std::string file = dir.file("f", "x");
  ASSERT_EQ(symlink("f", (dir.path() + "/link").c_str()), 0);
  auto d = files().open_directory(dir.path());
  ASSERT_NE(d, nullptr);
  // The first hold has to stay alive until the rows are built: the last row asks for the same
  // directory again and expects it to be busy.
  auto held = files().hold_directory(dir.path());
  ASSERT_TRUE(held.ok());
  struct row {
    const char* name;
    platform::failure got;
    platform::reason why;
    int native;
  };
  // The native value is 0 in the last row because that refusal carries no errno; its reason alone
  // tells a caller what happened. Writing through a link gives ELOOP although there is no loop,
  // the error for a link that may not be followed.
  const row rows[] = {
      {"missing", files().status(dir.path() + "/missing", false).error(), platform::reason::not_found, ENOENT},
      {"removing what is missing", files().remove_file(dir.path() + "/missing").error(), platform::reason::not_found,
       ENOENT},
      {"a name taken", d->create_file("f", 0600, std::nullopt).error(), platform::reason::exists, EEXIST},
      {"through a file", files().status(file + "/inner", false).error(), platform::reason::not_directory, ENOTDIR},
      {"writing through a link", files().open(dir.path() + "/link", openmode::write).error(), platform::reason::loop,
       ELOOP},
      {"held by another run", files().hold_directory(dir.path()).error(), platform::reason::busy, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(r.got.why(), r.why) << r.name;
    EXPECT_EQ(r.got.native(), r.native) << r.name;
  }
}

}  // namespace
