// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/runreport.h"

#include <gtest/gtest.h>

#include "clitesting.h"
#include "engine/problems.h"

namespace {

// A line of the run and the record the report keeps of it ("" for none).
struct record_case {
  std::string name;
  std::string line;
  std::string record;
};
void PrintTo(const record_case& c, std::ostream* out) { *out << c.name; }
class reportRecord : public testing::TestWithParam<record_case> {};

TEST_P(reportRecord, namesTheKindThePathAndTheCounts) {
  // A line that gets no record compares as the empty string, the value the rows use for it.
  EXPECT_EQ(report_record(GetParam().line).value_or(""), GetParam().record);
}

// A path is escaped twice. Controls and bytes that are not UTF-8 become octal, newline \012 and
// 0xFF \377, and a backslash becomes \134; JSON then doubles the backslash in front. A valid UTF-8
// character passes unchanged and stands in an ordinary literal, since a raw one would not read
// \xc3. For damage the count is taken from the line's end: "/a/x: 1 bytes: 2 bytes" gives the path
// "/a/x: 1 bytes" and the count 2.
INSTANTIATE_TEST_SUITE_P(
    , reportRecord,
    testing::Values(
        record_case{"missingFile", "the file /a/b.txt does not exist.",
                    R"({"kind":"file-missing","path":"/a/b.txt","failure":true})"},
        record_case{"unreadableDirectory", "the directory /a cannot be read.",
                    R"({"kind":"directory-not-read","path":"/a","failure":true})"},
        record_case{"linkNotFollowed", "the directory /a/l is a link; not followed.",
                    R"({"kind":"link-not-followed","path":"/a/l","failure":false})"},
        record_case{"damagedFile", "the file /a/disc.iso: 16384 bytes could not be read.",
                    R"({"kind":"damaged","path":"/a/disc.iso","bytes":16384})"},
        record_case{"damagedFileWithAColonInItsName", "the file /a/x: 1 bytes: 2 bytes could not be read.",
                    R"({"kind":"damaged","path":"/a/x: 1 bytes","bytes":2})"},
        record_case{"theLongerOfTwoTails", "the file /m has changed since the map was written; not retried.",
                    R"({"kind":"changed-not-retried","path":"/m","failure":false})"},
        record_case{"quotesAndBackslashes", "the file /a\"b\\c cannot be read.",
                    R"({"kind":"not-read","path":"/a\"b\\134c","failure":true})"},
        record_case{"controlsAndBytesThatAreNoUtf8", "the file /\n\xff\xc3\xa9 cannot be created.",
                    R"({"kind":"not-created","path":"/\\012\\377)"
                    "\xc3\xa9"
                    R"(","failure":true})"},
        record_case{"mapsLeftOut", "the directory /h/.state/maps holds the rescue maps; left out of the copy.",
                    R"({"kind":"maps-left-out","path":"/h/.state/maps","failure":false})"},
        record_case{"mapsOnAMediumBeingCopied", "keeping the rescue maps on a medium being copied, in /h/maps.", ""},
        record_case{"aCourseLine", "copying finished.", ""}, record_case{"anotherLine", "retrying pass 1 of 3...", ""}),
    [](const testing::TestParamInfo<record_case>& info) { return info.param.name; });

// Builds each line with problem_line and reads it back with report_record, so a row added to
// problem_kinds is covered at once, and a line the report does not recognise fails under its row's
// name.
TEST(reportRecords, ofEveryKindOfLineNameItsKind) {
  for (const problem_kind& row : problem_kinds) {
    const std::string failure = row.failure ? "true" : "false";
    EXPECT_EQ(report_record(problem_line(row.kind, "/p")).value_or(""),
              R"({"kind":")" + std::string(row.name) + R"(","path":"/p","failure":)" + failure + "}")
        << row.name;
  }
}

TEST(runReport, keepsARecordPerProblemAndTheSummaryAndTheStatusStays) {
  temp_dir dir;
  std::string source = dir.file("note.txt", "some text");
  std::string destination = dir.sub("out");
  // The report is read from dir below, so its relative name must count from the directory the
  // program starts in. The missing source sets the status to 1 without keeping note.txt from being
  // copied.
  child_result result = run_cli_wholly(dir, {"--report", "run.jsonl", dir.path() + "/gone", source, destination});
  EXPECT_EQ(result.status, 1);
  const std::vector<std::string> records = lines_of(file_bytes(dir.path() + "/run.jsonl"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], R"({"kind":"file-missing","path":")" + dir.path() + R"(/gone","failure":true})");
  // The 9 bytes are "some text". The seconds differ from run to run, so the record is checked up
  // to them and after them.
  EXPECT_TRUE(records[1].starts_with(R"({"kind":"summary","files":1,"bytes":9,"filled":0,"seconds":)")) << records[1];
  EXPECT_TRUE(records[1].ends_with(R"(,"stopped":false})")) << records[1];
  // take_summary removes the summary from result.err, so it has to come before the check that
  // nothing else was printed there.
  EXPECT_TRUE(take_summary(result.err).starts_with("norvessa-cli: 1 file, 9 bytes copied, 0 bytes filled, in "));
  EXPECT_EQ(result.err, "");
}

TEST(runReport, aReportThatCannotBeWrittenStopsTheRunBeforeAnything) {
  temp_dir dir;
  std::string source = dir.file("note.txt", "some text");
  std::string destination = dir.sub("out");
  // Source and destination are good, which leaves the report's missing folder as the one cause.
  // Status 2 sets this apart from a run that went through with problems, which ends with 1.
  child_result result = run_cli(dir, {"--report", dir.path() + "/no/such/folder/run.jsonl", source, destination});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "norvessa-cli: the report '" + dir.path() +
                            "/no/such/folder/run.jsonl' cannot be written: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(destination + "/note.txt"));
}

}  // namespace
