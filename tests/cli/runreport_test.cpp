// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/runreport.h"

#include <gtest/gtest.h>

#include "clitesting.h"

namespace {

// A line of the run and the record the report keeps of it ("" for none).
struct recordcase {
  std::string name;
  std::string line;
  std::string record;
};
void PrintTo(const recordcase& c, std::ostream* out) { *out << c.name; }
class reportRecord : public testing::TestWithParam<recordcase> {};

TEST_P(reportRecord, namesTheKindThePathAndTheCounts) {
  EXPECT_EQ(reportrecord(GetParam().line).value_or(""), GetParam().record);
}

INSTANTIATE_TEST_SUITE_P(
    , reportRecord,
    testing::Values(recordcase{"missingFile", "the file /a/b.txt does not exist.",
                               R"({"kind":"file-missing","path":"/a/b.txt","failure":true})"},
                    recordcase{"unreadableDirectory", "the directory /a cannot be read.",
                               R"({"kind":"directory-not-read","path":"/a","failure":true})"},
                    recordcase{"linkNotFollowed", "the directory /a/l is a link; not followed.",
                               R"({"kind":"link-not-followed","path":"/a/l","failure":false})"},
                    recordcase{"damagedFile", "the file /a/disc.iso: 16384 bytes could not be read.",
                               R"({"kind":"damaged","path":"/a/disc.iso","bytes":16384})"},
                    recordcase{"damagedFileWithAColonInItsName", "the file /a/x: 1 bytes: 2 bytes could not be read.",
                               R"({"kind":"damaged","path":"/a/x: 1 bytes","bytes":2})"},
                    recordcase{"theLongerOfTwoTails", "the file /m has changed since the map was written; not retried.",
                               R"({"kind":"changed-not-retried","path":"/m","failure":false})"},
                    recordcase{"quotesAndBackslashes", "the file /a\"b\\c cannot be read.",
                               R"({"kind":"not-read","path":"/a\"b\\134c","failure":true})"},
                    recordcase{"controlsAndBytesThatAreNoUtf8", "the file /\n\xff\xc3\xa9 cannot be created.",
                               R"({"kind":"not-created","path":"/\\012\\377)"
                               "\xc3\xa9"
                               R"(","failure":true})"},
                    recordcase{"aCourseLine", "copying finished.", ""},
                    recordcase{"anotherLine", "retrying pass 1 of 3...", ""}),
    [](const testing::TestParamInfo<recordcase>& info) { return info.param.name; });

TEST(runReport, keepsARecordPerProblemAndTheSummaryAndTheStatusStays) {
  tempdir dir;
  std::string source = dir.file("note.txt", "some text");
  std::string destination = dir.sub("out");
  childresult result = runcliwholly(dir, {"--report", "run.jsonl", dir.path() + "/gone", source, destination});
  EXPECT_EQ(result.status, 1);
  const std::vector<std::string> records = linesof(filebytes(dir.path() + "/run.jsonl"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], R"({"kind":"file-missing","path":")" + dir.path() + R"(/gone","failure":true})");
  EXPECT_TRUE(records[1].starts_with(R"({"kind":"summary","files":1,"bytes":9,"filled":0,"seconds":)")) << records[1];
  EXPECT_TRUE(records[1].ends_with(R"(,"stopped":false})")) << records[1];
  EXPECT_TRUE(takesummary(result.err).starts_with("norvessa-cli: 1 file, 9 bytes copied, 0 bytes filled, in "));
  EXPECT_EQ(result.err, "");
}

TEST(runReport, aReportThatCannotBeWrittenStopsTheRunBeforeAnything) {
  tempdir dir;
  std::string source = dir.file("note.txt", "some text");
  std::string destination = dir.sub("out");
  childresult result = runcli(dir, {"--report", dir.path() + "/no/such/folder/run.jsonl", source, destination});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "norvessa-cli: the report '" + dir.path() +
                            "/no/such/folder/run.jsonl' cannot be written: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(destination + "/note.txt"));
}

}  // namespace
