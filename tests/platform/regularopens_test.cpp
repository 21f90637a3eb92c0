// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file whose kind is already known to be regular: without the look before the open, and
// with exactly what the open with the look accepts and refuses, whatever has come in the file's
// place since. And the time given to a file through its open descriptor.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"
#include "support/tempdir.h"

using platform::openmode;

namespace {

platform::filesystem& files() { return platform::posix_filesystem(); }

// What may stand at a path that planning knew as a regular file, by the time it is opened.
struct stand_in {
  const char* name;
  std::function<void(const temp_dir& dir, const std::string& path)> make;
};

void PrintTo(const stand_in& s, std::ostream* out) { *out << s.name; }

void make_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  close(fd);  // the socket file stays
}

const stand_in stand_ins[] = {
    {"aregularfile", [](const temp_dir&, const std::string& p) { std::ofstream(p, std::ios::binary) << "content"; }},
    {"anemptyfile", [](const temp_dir&, const std::string& p) { std::ofstream(p, std::ios::binary); }},
    {"nothing", [](const temp_dir&, const std::string&) {}},
    {"alinktoaregularfile",
     [](const temp_dir& d, const std::string& p) { std::filesystem::create_symlink(d.file("target", "target"), p); }},
    {"adanglinglink",
     [](const temp_dir& d, const std::string& p) { std::filesystem::create_symlink(d.path() + "/nowhere", p); }},
    // No writer and no reader: an open that waited would hang the test.
    {"afifo", [](const temp_dir&, const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }},
    {"alinktoafifo",
     [](const temp_dir& d, const std::string& p) {
       const std::string fifo = d.path() + "/fifo";
       ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
       std::filesystem::create_symlink(fifo, p);
     }},
    {"asocket", [](const temp_dir&, const std::string& p) { make_socket(p); }},
    {"adirectory", [](const temp_dir&, const std::string& p) { std::filesystem::create_directory(p); }},
    {"alinktoacharacterdevice",
     [](const temp_dir&, const std::string& p) { std::filesystem::create_symlink("/dev/null", p); }},
};

// Everything observable of one open for reading: refused or not, and what the file then says and
// holds.
struct outcome {
  bool opened = false;
  platform::file_kind kind = platform::file_kind::other;
  platform::offset size = -1;
  std::string bytes;  // read from the start
  bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const outcome& o) {
  return out << (o.opened ? "opened" : "refused") << " kind " << static_cast<int>(o.kind) << " size " << o.size
             << " bytes '" << o.bytes << "'";
}

// Makes the stand-in at dir/name, opens it with open, reads it and tells what came.
outcome try_open(const stand_in& s,
                 const std::function<platform::result<std::unique_ptr<platform::raw_file>>(const std::string&)>& open) {
  temp_dir dir;
  const std::string path = dir.path() + "/name";
  s.make(dir, path);
  outcome result;
  auto file = open(path);
  if (file) {
    result.opened = true;
    platform::fileinfo info = file->info();
    result.kind = info.kind;
    result.size = info.size;
    char buffer[64];
    std::int64_t got = file->read_at(buffer, sizeof buffer, 0).count();
    result.bytes = got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    EXPECT_TRUE(file->close());
  }
  return result;
}

class regularOpen : public ::testing::TestWithParam<stand_in> {};

TEST_P(regularOpen, aKnownRegularFileOpensAndIsRefusedExactlyAsTheOpenWithALookDoes) {
  const stand_in& s = GetParam();
  const outcome looked = try_open(s, [](const std::string& p) { return files().open(p, openmode::read); });
  const outcome direct = try_open(s, [](const std::string& p) { return files().open_regular(p); });
  EXPECT_EQ(direct, looked);
  // The same through an open directory, by name.
  const outcome by_name = try_open(s, [](const std::string& p) {
    auto d = files().open_directory(std::filesystem::path(p).parent_path().string());
    return d->open_regular("name");
  });
  const outcome by_name_looked = try_open(s, [](const std::string& p) {
    auto d = files().open_directory(std::filesystem::path(p).parent_path().string());
    return d->open_file("name");
  });
  EXPECT_EQ(by_name, by_name_looked);
  EXPECT_EQ(by_name, looked);
}

INSTANTIATE_TEST_SUITE_P(, regularOpen, ::testing::ValuesIn(stand_ins),
                         [](const ::testing::TestParamInfo<stand_in>& info) { return std::string(info.param.name); });

TEST(posixFile, anOpenFileTakesAModificationTimeAndKeepsItsAccessTime) {
  temp_dir dir;
  const std::string path = dir.file("file", "x");
  struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  auto file = files().open(path, openmode::append);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->write("y", 1).count(), 1);
  EXPECT_TRUE(file->set_modification_time({1234567890, 123456789}));
  EXPECT_FALSE(file->set_modification_time({1, 1000000000}));
  // The status asked after it is the file's as it is now.
  EXPECT_EQ(file->info().modified.seconds, 1234567890);
  EXPECT_TRUE(file->close());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_size, 2);
  EXPECT_FALSE(file->set_modification_time({1, 0}));  // closed
}

}  // namespace
