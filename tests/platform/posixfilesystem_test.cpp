#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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
#include "support/tempdir.h"

using platform::filekind;
using platform::openmode;

namespace {

platform::filesystem& files() { return platform::posixfilesystem(); }

// A FIFO and a bound Unix socket in dir, for the kinds that must never be opened.
std::string makefifo(const tempdir& dir) {
  std::string path = dir.path() + "/fifo";
  EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
  return path;
}

class socketfile {
 public:
  explicit socketfile(const tempdir& dir) : path_(dir.path() + "/socket") {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path_;
  }
  ~socketfile() { close(fd_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_;
};

class umaskguard {
 public:
  explicit umaskguard(mode_t mask) : old_(umask(mask)) {}
  ~umaskguard() { umask(old_); }

 private:
  mode_t old_;
};

mode_t permissionsof(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(posixfilesystem, writingNeverFollowsALinkAndLeavesItsTargetAlone) {
  tempdir dir;
  std::string target = dir.file("target", "precious");
  std::string link = dir.path() + "/link";
  std::filesystem::create_symlink(target, link);
  std::string dangling = dir.path() + "/dangling";
  std::filesystem::create_symlink(dir.path() + "/nowhere", dangling);
  for (openmode mode : {openmode::write, openmode::append, openmode::update}) {
    EXPECT_EQ(files().open(link, mode), nullptr);
    EXPECT_EQ(files().open(dangling, mode), nullptr);
  }
  EXPECT_EQ(filebytes(target), "precious");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nowhere"));
}

TEST(posixfilesystem, writingRefusesEverythingButARegularFile) {
  tempdir dir;
  std::string fifo = makefifo(dir);
  socketfile sock(dir);
  std::string directory = dir.sub("directory");
  // A FIFO with a reader waiting would accept a writer; it must still be refused.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (openmode mode : {openmode::write, openmode::append, openmode::update}) {
    for (const std::string& path : {fifo, sock.path(), directory, std::string("/dev/null")}) {
      EXPECT_EQ(files().open(path, mode), nullptr) << path;
    }
  }
  close(reader);
}

TEST(posixfilesystem, readingOpensNeitherFifosNorSocketsNorCharacterDevicesNorDirectories) {
  tempdir dir;
  std::string fifo = makefifo(dir);  // no writer: an open that waited would hang here
  socketfile sock(dir);
  std::string directory = dir.sub("directory");
  std::string linktofifo = dir.path() + "/linktofifo";
  std::filesystem::create_symlink(fifo, linktofifo);
  for (const std::string& path : {fifo, linktofifo, sock.path(), directory, std::string("/dev/null")}) {
    EXPECT_EQ(files().open(path, openmode::read), nullptr) << path;
  }
  EXPECT_EQ(files().open(dir.path() + "/missing", openmode::read), nullptr);
}

TEST(posixfilesystem, readingFollowsALinkToARegularFile) {
  tempdir dir;
  std::string target = dir.file("target", "content");
  std::string link = dir.path() + "/link";
  std::filesystem::create_symlink(target, link);
  auto file = files().open(link, openmode::read);
  ASSERT_NE(file, nullptr);
  char buffer[16];
  EXPECT_EQ(file->readat(buffer, sizeof buffer, 0), 7);
  EXPECT_EQ(std::string(buffer, 7), "content");
  EXPECT_TRUE(file->close());
}

TEST(posixfilesystem, readatReadsAtAbsoluteOffsetsAndGivesZeroAtTheEnd) {
  tempdir dir;
  std::string path = dir.file("source", "0123456789");
  auto file = files().open(path, openmode::read);
  ASSERT_NE(file, nullptr);
  char buffer[4];
  EXPECT_EQ(file->readat(buffer, 4, 6), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file->readat(buffer, 4, 8), 2);
  EXPECT_EQ(file->readat(buffer, 4, 10), 0);
  EXPECT_EQ(file->readat(buffer, 4, 1000), 0);
  EXPECT_EQ(file->readat(buffer, 4, -1), -1);
  EXPECT_EQ(file->info().size, 10);
}

TEST(posixfilesystem, writeModeCutsToLengthZeroAndAppendModeWritesAtTheEnd) {
  tempdir dir;
  std::string path = dir.file("target", "old content");
  auto append = files().open(path, openmode::append);
  ASSERT_NE(append, nullptr);
  EXPECT_EQ(append->write("+more", 5), 5);
  EXPECT_TRUE(append->close());
  EXPECT_EQ(filebytes(path), "old content+more");

  auto write = files().open(path, openmode::write);
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(filebytes(path), "");
  EXPECT_EQ(write->write("new", 3), 3);
  EXPECT_TRUE(write->close());
  EXPECT_EQ(filebytes(path), "new");
}

TEST(posixfilesystem, updateModeKeepsTheContentWritesAtOffsetsAndNeverCreates) {
  tempdir dir;
  std::string path = dir.file("target", "0123456789");
  EXPECT_EQ(files().open(dir.path() + "/missing", openmode::update), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/missing"));
  auto file = files().open(path, openmode::update);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(filebytes(path), "0123456789");
  EXPECT_EQ(file->writeat("ab", 2, 3), 2);
  EXPECT_EQ(file->writeat("z", 1, 0), 1);
  EXPECT_EQ(file->writeat("x", 1, -1), -1);
  EXPECT_TRUE(file->sync());
  EXPECT_TRUE(file->close());
  EXPECT_EQ(filebytes(path), "z12ab56789");
}

TEST(posixfilesystem, resizeCutsAFileAndLengthensItWithZeros) {
  tempdir dir;
  std::string path = dir.file("target", "0123456789");
  auto file = files().open(path, openmode::update);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->resize(4));
  EXPECT_EQ(file->info().size, 4);
  EXPECT_TRUE(file->resize(6));
  EXPECT_FALSE(file->resize(-1));
  EXPECT_TRUE(file->close());
  EXPECT_EQ(filebytes(path), std::string("0123\0\0", 6));
}

TEST(posixfilesystem, renamefileReplacesTheTargetAndRemovefileRemovesALinkNotItsTarget) {
  tempdir dir;
  std::string from = dir.file("new", "new content");
  std::string to = dir.file("old", "old content");
  EXPECT_TRUE(files().renamefile(from, to));
  EXPECT_FALSE(std::filesystem::exists(from));
  EXPECT_EQ(filebytes(to), "new content");
  EXPECT_FALSE(files().renamefile(dir.path() + "/missing", to));
  EXPECT_EQ(filebytes(to), "new content");

  std::string link = dir.path() + "/link";
  std::filesystem::create_symlink(to, link);
  EXPECT_TRUE(files().removefile(link));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(filebytes(to), "new content");
  EXPECT_FALSE(files().removefile(dir.path() + "/missing"));
}

// The status an open took may answer info(), but never once the file changed: not after a write
// through the handle, not after a cut, not at a later question about a file that grew.
TEST(posixfilesystem, infoDescribesTheFileAsItIsAfterWritesCutsAndGrowth) {
  tempdir dir;
  std::string path = dir.file("target", "old content");
  auto append = files().open(path, openmode::append);
  ASSERT_NE(append, nullptr);
  EXPECT_EQ(append->info().size, 11);
  EXPECT_EQ(append->write("+more", 5), 5);
  EXPECT_EQ(append->info().size, 16);
  EXPECT_TRUE(append->close());

  auto reader = files().open(path, openmode::read);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->info().size, 16);
  std::ofstream(path, std::ios::binary | std::ios::app) << "!";
  EXPECT_EQ(reader->info().size, 17);

  auto cut = files().open(path, openmode::write);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->info().size, 0);
  EXPECT_EQ(cut->write("new", 3), 3);
  EXPECT_EQ(cut->info().size, 3);

  // A file the open created is described like any other.
  auto created = files().open(dir.path() + "/created", openmode::write);
  ASSERT_NE(created, nullptr);
  auto status = files().status(dir.path() + "/created", false);
  ASSERT_TRUE(status);
  platform::fileinfo info = created->info();
  EXPECT_EQ(info.kind, filekind::regular);
  EXPECT_TRUE(platform::samefile(info, *status));
  EXPECT_EQ(info.size, 0);
}

TEST(posixfilesystem, createdFilesAndDirectoriesTakeTheUmask) {
  tempdir dir;
  umaskguard mask(027);
  auto file = files().open(dir.path() + "/created", openmode::write);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->close());
  EXPECT_EQ(permissionsof(dir.path() + "/created"), 0640u);
  ASSERT_TRUE(files().makedirectory(dir.path() + "/made"));
  EXPECT_EQ(permissionsof(dir.path() + "/made"), 0750u);
}

// The process may not grow a file past a limit: the write that reaches it is cut short, as on a
// full disk, and the failure stays on the file's record when it is closed.
TEST(posixfilesystem, writeReportsAShortCountWhenTheFileCannotGrow) {
  tempdir dir;
  auto file = files().open(dir.path() + "/target", openmode::write);
  ASSERT_NE(file, nullptr);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit limit = old;
  limit.rlim_cur = 10000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  auto oldhandler = std::signal(SIGXFSZ, SIG_IGN);
  std::string bytes(25000, 'x');
  std::int64_t first = file->write(bytes.data(), 25000);
  std::int64_t second = file->write(bytes.data(), 100);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldhandler);
  EXPECT_EQ(first, 10000);
  EXPECT_EQ(second, -1);
  EXPECT_FALSE(file->close());
  EXPECT_EQ(filebytes(dir.path() + "/target").size(), 10000u);
}

TEST(posixfilesystem, statusFollowsALinkOnlyWhenAsked) {
  tempdir dir;
  std::string target = dir.file("target", "12345");
  std::string link = dir.path() + "/link";
  std::filesystem::create_symlink(target, link);
  std::string hardlink = dir.path() + "/hardlink";
  std::filesystem::create_hard_link(target, hardlink);

  auto followed = files().status(link, true);
  auto notfollowed = files().status(link, false);
  auto direct = files().status(target, false);
  ASSERT_TRUE(followed && notfollowed && direct);
  EXPECT_EQ(followed->kind, filekind::regular);
  EXPECT_EQ(followed->size, 5);
  EXPECT_EQ(notfollowed->kind, filekind::symlink);
  EXPECT_TRUE(platform::samefile(*followed, *direct));
  EXPECT_FALSE(platform::samefile(*notfollowed, *direct));
  EXPECT_TRUE(platform::samefile(*files().status(hardlink, false), *direct));
  EXPECT_EQ(files().status(dir.path() + "/missing", true), std::nullopt);
  EXPECT_EQ(files().status(dir.path(), false)->kind, filekind::directory);
}

TEST(posixfilesystem, makedirectoryAcceptsOnlyARealDirectory) {
  tempdir dir;
  std::string existing = dir.sub("existing");
  std::string linked = dir.path() + "/linktodirectory";
  std::filesystem::create_symlink(existing, linked);
  std::string file = dir.file("file", "x");

  EXPECT_TRUE(files().makedirectory(dir.path() + "/new"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/new"));
  EXPECT_TRUE(files().makedirectory(existing));
  EXPECT_FALSE(files().makedirectory(linked));
  EXPECT_FALSE(files().makedirectory(file));
  EXPECT_FALSE(files().makedirectory(dir.path() + "/missing/child"));
}

TEST(posixfilesystem, listingGivesEveryEntryWithDotAndDotDotAndTheirKinds) {
  tempdir dir;
  std::string listed = dir.sub("listed");
  dir.file("listed/.hidden", "x");
  dir.sub("listed/subdirectory");
  std::filesystem::create_symlink(listed + "/subdirectory", listed + "/link");
  ASSERT_EQ(mkfifo((listed + "/fifo").c_str(), 0666), 0);

  std::vector<platform::direntry> entries;
  bool complete = false;
  ASSERT_TRUE(files().listdirectory(listed, entries, complete));
  EXPECT_TRUE(complete);
  std::map<std::string, filekind> kinds;
  for (const auto& entry : entries) kinds[entry.name] = entry.kind;
  EXPECT_EQ(kinds.size(), entries.size());
  std::map<std::string, filekind> expected{{".", filekind::directory},        {"..", filekind::directory},
                                           {".hidden", filekind::regular},    {"subdirectory", filekind::directory},
                                           {"link", filekind::symlink},       {"fifo", filekind::fifo}};
  EXPECT_EQ(kinds, expected);
}

TEST(posixfilesystem, listingFailsToStartOnAMissingDirectoryOrAFile) {
  tempdir dir;
  std::vector<platform::direntry> entries{{"stale", filekind::regular}};
  bool complete = true;
  EXPECT_FALSE(files().listdirectory(dir.path() + "/missing", entries, complete));
  EXPECT_FALSE(files().listdirectory(dir.file("file"), entries, complete));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(complete);
}

class workingdirectoryguard {
 public:
  workingdirectoryguard() : old_(std::filesystem::current_path()) {}
  ~workingdirectoryguard() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST(posixfilesystem, changedirectoryEntersOnlyADirectory) {
  tempdir dir;
  workingdirectoryguard guard;
  std::string sub = dir.sub("sub");
  ASSERT_TRUE(files().changedirectory(sub));
  EXPECT_EQ(files().currentdirectory(), sub);
  EXPECT_FALSE(files().changedirectory(dir.file("file")));
  EXPECT_FALSE(files().changedirectory(dir.path() + "/missing"));
  EXPECT_EQ(files().currentdirectory(), sub);
  ASSERT_TRUE(files().changedirectory(".."));
  EXPECT_EQ(files().currentdirectory(), dir.path());
}

TEST(posixfilesystem, setmodificationtimeSetsTheTimeAndKeepsTheAccessTime) {
  tempdir dir;
  std::string path = dir.file("file", "x");
  struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  ASSERT_TRUE(files().setmodificationtime(path, {1234567890, 123456789}));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  auto info = files().status(path, false);
  EXPECT_EQ(info->modified.seconds, 1234567890);
  EXPECT_EQ(info->modified.nanoseconds, 123456789);
  EXPECT_FALSE(files().setmodificationtime(dir.path() + "/missing", {1, 0}));
  EXPECT_FALSE(files().setmodificationtime(path, {1, 1000000000}));
}

TEST(posixfilesystem, aPathHoldingANulByteNamesNoFile) {
  tempdir dir;
  std::string cut = dir.path() + "/a";
  std::string path = cut + std::string(1, '\0') + "b";
  EXPECT_EQ(files().open(path, openmode::write), nullptr);
  EXPECT_FALSE(files().makedirectory(path));
  EXPECT_FALSE(std::filesystem::exists(cut));
}

// A loop device over a file stands in for a disc: opened for reading, with the device's size.
class loopdevice {
 public:
  explicit loopdevice(const std::string& backing) {
    std::string command = "losetup --find --show '" + backing + "' 2>/dev/null";
    if (FILE* out = popen(command.c_str(), "r")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, out) != nullptr) device_ = line;
      if (pclose(out) != 0) device_.clear();
      while (!device_.empty() && (device_.back() == '\n' || device_.back() == ' ')) device_.pop_back();
    }
  }
  ~loopdevice() {
    if (!device_.empty() && std::system(("losetup -d '" + device_ + "'").c_str()) != 0) ADD_FAILURE() << "cannot detach " << device_;
  }
  const std::string& device() const { return device_; }

 private:
  std::string device_;
};

TEST(posixfilesystem, aBlockDeviceOpensForReadingWithTheDevicesSize) {
  tempdir dir;
  std::string content(1048576 + 4096, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
  loopdevice loop(dir.file("disc.img", content));
  if (loop.device().empty()) GTEST_SKIP() << "no loop device can be set up here (needs root and /dev/loop-control)";

  auto info = files().status(loop.device(), true);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, filekind::blockdevice);
  EXPECT_EQ(info->size, static_cast<platform::offset>(content.size()));
  auto file = files().open(loop.device(), openmode::read);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->info().size, static_cast<platform::offset>(content.size()));
  char buffer[100];
  EXPECT_EQ(file->readat(buffer, 100, 1048576), 100);
  EXPECT_EQ(std::string(buffer, 100), content.substr(1048576, 100));
  EXPECT_TRUE(file->close());
  EXPECT_EQ(files().open(loop.device(), openmode::write), nullptr);
}

}  // namespace
