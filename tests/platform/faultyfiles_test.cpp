#include "support/faultyfiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/posix/posixplatform.h"
#include "support/tempdir.h"

using platform::openmode;

namespace {

struct readcase {
  const char* name;
  platform::offset at;
  std::int64_t n;
  std::int64_t expected;  // count, or -1
};

class faultyreads : public testing::TestWithParam<readcase> {};

// The bad range is [100, 200) of a 1000-byte file.
TEST_P(faultyreads, stopAtTheBadRangeAndFailInsideIt) {
  const readcase& c = GetParam();
  tempdir dir;
  std::string content(1000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  std::string path = dir.file("source", content);
  faultyfiles files(platform::posixfilesystem());
  files.failreads(path, 100, 200);
  auto file = files.open(path, openmode::read);
  ASSERT_NE(file, nullptr);
  std::string buffer(static_cast<std::size_t>(c.n), '\0');
  errno = 0;
  std::int64_t got = file->readat(buffer.data(), c.n, c.at);
  EXPECT_EQ(got, c.expected);
  if (got < 0) {
    EXPECT_EQ(errno, EIO);
  } else {
    EXPECT_EQ(buffer.substr(0, got), content.substr(c.at, got));
  }
}

INSTANTIATE_TEST_SUITE_P(reads, faultyreads,
                         testing::Values(readcase{"before", 0, 50, 50}, readcase{"upto", 0, 100, 100},
                                         readcase{"intoit", 0, 500, 100}, readcase{"fromjustbefore", 99, 10, 1},
                                         readcase{"atitsstart", 100, 10, -1}, readcase{"atitslastbyte", 199, 10, -1},
                                         readcase{"rightafter", 200, 10, 10}, readcase{"pastend", 990, 100, 10}),
                         [](const testing::TestParamInfo<readcase>& info) { return std::string(info.param.name); });

TEST(faultyfiles, rulesReachFilesAlreadyOpenAndEndWithClear) {
  tempdir dir;
  std::string path = dir.file("source", std::string(100, 'x'));
  faultyfiles files(platform::posixfilesystem());
  auto file = files.open(path, openmode::read);
  ASSERT_NE(file, nullptr);
  char buffer[100];
  files.failreads(dir.path() + "//./source", 10, 20);  // another spelling of the same path
  EXPECT_EQ(file->readat(buffer, 100, 0), 10);
  files.limitreads(path, 3);
  EXPECT_EQ(file->readat(buffer, 100, 50), 3);
  files.clear();
  EXPECT_EQ(file->readat(buffer, 100, 0), 100);
}

TEST(faultyfiles, aFullDiskCountsWritesOverEveryOpening) {
  tempdir dir;
  std::string path = dir.path() + "/target";
  faultyfiles files(platform::posixfilesystem());
  files.failwritesafter(path, 1000);
  std::string bytes(600, 'y');
  auto first = files.open(path, openmode::append);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->write(bytes.data(), 600), 600);
  EXPECT_TRUE(first->close());
  auto second = files.open(path, openmode::append);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->write(bytes.data(), 600), 400);
  errno = 0;
  EXPECT_EQ(second->write(bytes.data(), 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(second->close());
  EXPECT_EQ(filebytes(path).size(), 1000u);
}

TEST(faultyfiles, aFullDiskCountsWritesAtOffsetsToo) {
  tempdir dir;
  std::string path = dir.file("target", std::string(2000, 'x'));
  faultyfiles files(platform::posixfilesystem());
  files.failwritesafter(path, 100);
  std::string bytes(60, 'y');
  auto file = files.open(path, openmode::update);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->writeat(bytes.data(), 60, 1000), 60);
  EXPECT_EQ(file->writeat(bytes.data(), 60, 0), 40);
  errno = 0;
  EXPECT_EQ(file->writeat(bytes.data(), 1, 1500), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(file->close());
  EXPECT_EQ(filebytes(path), std::string(40, 'y') + std::string(960, 'x') + std::string(60, 'y') + std::string(940, 'x'));
}

TEST(faultyfiles, failedOpensAndListingsLeaveOtherPathsAlone) {
  tempdir dir;
  std::string broken = dir.sub("broken");
  std::string cut = dir.sub("cut");
  dir.file("cut/a");
  dir.file("cut/b");
  std::string file = dir.file("file", "x");
  faultyfiles files(platform::posixfilesystem());
  files.failopens(file);
  files.faillisting(broken);
  files.breaklisting(cut, 3);

  EXPECT_EQ(files.open(file, openmode::read), nullptr);
  EXPECT_EQ(files.open(file, openmode::append), nullptr);
  EXPECT_NE(files.open(dir.file("other", "y"), openmode::read), nullptr);
  std::vector<platform::direntry> entries;
  bool complete = true;
  EXPECT_FALSE(files.listdirectory(broken + "/", entries, complete));
  ASSERT_TRUE(files.listdirectory(cut, entries, complete));
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_FALSE(complete);
  ASSERT_TRUE(files.listdirectory(dir.path(), entries, complete));
  EXPECT_TRUE(complete);
  EXPECT_EQ(entries.size(), 6u);  // . .. broken cut file other
}

}  // namespace
