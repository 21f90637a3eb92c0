// norvessa-cli's command line: strict options, --help and --version, and the main window's three
// messages, each with its exit status.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/clitesting.h"
#include "version.h"

namespace {

const std::string usagehint = "Try 'norvessa-cli --help' for more information.\n";
const std::string missingdestination = "The destination directory does not exist.\n";

struct optioncase {
  std::vector<std::string> options;
  bool accepted;
};

// Every row runs against a destination that does not exist: an accepted command line reaches
// the destination check and stops there with its message, a refused one stops with a usage error.
const optioncase optioncases[] = {
    {{}, true},
    {{"--safe"}, true},
    {{"--normal"}, true},
    {{"--safe", "--safe"}, true},
    {{"--normal", "--buffer-size", "1"}, true},
    {{"--normal", "--buffer-size=6291456"}, true},
    {{"--buffer-size", "4096", "--normal"}, true},
    {{"--normal", "--buffer-size=007"}, true},
    {{"--tick-period", "0"}, true},
    {{"--tick-period=1000"}, true},
    {{"--tick-period", "5", "--tick-period", "7"}, true},
    {{"--quiet"}, true},
    {{"--normal", "--buffer-size", "0"}, false},
    {{"--normal", "--buffer-size", "6291457"}, false},
    {{"--normal", "--buffer-size", "99999999999999999999"}, false},
    {{"--normal", "--buffer-size", "+5"}, false},
    {{"--normal", "--buffer-size", "-5"}, false},
    {{"--normal", "--buffer-size", " 5"}, false},
    {{"--normal", "--buffer-size", "5x"}, false},
    {{"--normal", "--buffer-size", "0x10"}, false},
    {{"--normal", "--buffer-size", "1e3"}, false},
    {{"--normal", "--buffer-size="}, false},
    {{"--buffer-size", "4096"}, false},
    {{"--safe", "--buffer-size", "4096"}, false},
    {{"--tick-period", "1001"}, false},
    {{"--tick-period", "-1"}, false},
    {{"--tick-period", "2.5"}, false},
    {{"--safe", "--normal"}, false},
    {{"--normal", "--safe"}, false},
    {{"--quiet=1"}, false},
    {{"--safe=yes"}, false},
    {{"--norm"}, false},
    {{"--verbose"}, false},
    {{"-q"}, false},
};

void PrintTo(const optioncase& c, std::ostream* out) {
  for (const std::string& option : c.options) *out << '[' << option << "] ";
  *out << (c.accepted ? "accepted" : "refused");
}

class commandlinetable : public testing::TestWithParam<optioncase> {};

TEST_P(commandlinetable, acceptsGoodFormsAndRefusesBadOnesWithStatus2) {
  const optioncase& c = GetParam();
  tempdir dir;
  std::string source = dir.file("source.txt", "x");
  std::vector<std::string> args = c.options;
  args.push_back(source);
  args.push_back(dir.path() + "/absent");
  childresult result = runcli(dir, args);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  if (c.accepted) {
    EXPECT_EQ(result.err, missingdestination);
  } else {
    EXPECT_EQ(result.err.rfind("norvessa-cli: ", 0), 0u) << result.err;
    EXPECT_TRUE(result.err.ends_with(usagehint)) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(cli, commandlinetable, testing::ValuesIn(optioncases));

// The rescue map's options: --retry and --sector-size only with --map, whole numbers in range.
const optioncase mapoptioncases[] = {
    {{"--map", "m"}, true},
    {{"--map=m", "--retry", "3"}, true},
    {{"--retry=0", "--sector-size", "2048", "--map", "m"}, true},
    {{"--map", "m", "--retry", "1000", "--sector-size", "1"}, true},
    {{"--map", "m", "--sector-size=1048576"}, true},
    {{"--normal", "--map", "m", "--retry", "007"}, true},
    {{"--retry", "2"}, false},
    {{"--sector-size", "2048"}, false},
    {{"--map", "m", "--retry", "1001"}, false},
    {{"--map", "m", "--retry", "-1"}, false},
    {{"--map", "m", "--retry", "two"}, false},
    {{"--map", "m", "--sector-size", "0"}, false},
    {{"--map", "m", "--sector-size", "1048577"}, false},
    {{"--map", "m", "--sector-size", "2k"}, false},
    {{"--map="}, false},
};

INSTANTIATE_TEST_SUITE_P(map, commandlinetable, testing::ValuesIn(mapoptioncases));

TEST(cli, theMapsOptionsAtTheEndWithoutTheirValueAreUsageErrors) {
  tempdir dir;
  for (const char* option : {"--map", "--retry", "--sector-size"}) {
    childresult result = runcli(dir, {"--map", "m", dir.path(), dir.path(), option});
    EXPECT_EQ(result.status, 2) << option;
    EXPECT_NE(result.err.find("needs a value"), std::string::npos) << result.err;
  }
}

TEST(cli, aValueOptionAtTheEndWithoutItsValueIsAUsageError) {
  tempdir dir;
  for (const char* option : {"--tick-period", "--buffer-size"}) {
    childresult result = runcli(dir, {"--normal", dir.path(), dir.path(), option});
    EXPECT_EQ(result.status, 2) << option;
    EXPECT_NE(result.err.find("needs a value"), std::string::npos) << result.err;
  }
}

TEST(cli, noArgumentsAtAllIsAUsageError) {
  tempdir dir;
  childresult result = runcli(dir, {});
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.err.ends_with(usagehint)) << result.err;
}

TEST(cli, helpAndVersionPrintOnStandardOutputAndExit0WhereTheyStand) {
  tempdir dir;
  childresult help = runcli(dir, {"--help", "--no-such-option"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: norvessa-cli [OPTIONS] SOURCE... DESTINATION\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");

  childresult version = runcli(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("norvessa-cli ") + NORVESSA_VERSION + "\n");

  // An error before them wins, as it stands first.
  EXPECT_EQ(runcli(dir, {"--no-such-option", "--help"}).status, 2);
}

struct messagecase {
  const char* what;
  std::vector<std::string> args;  // "@" stands for the test's directory, "@f" for a file in it
  std::string message;
};

void PrintTo(const messagecase& c, std::ostream* out) { *out << c.what; }

class mainwindowmessages : public testing::TestWithParam<messagecase> {};

TEST_P(mainwindowmessages, areTheCopyChecksInTheirOrderWithStatus2) {
  const messagecase& c = GetParam();
  tempdir dir;
  std::string file = dir.file("f", "data");
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(a == "@" ? dir.path() : a == "@f" ? file : a);
  childresult result = runcli(dir, args);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, c.message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    cli, mainwindowmessages,
    testing::Values(
        messagecase{"onlyadestination", {"@"}, "There are no items to copy."},
        messagecase{"anemptysource", {"", "@"}, "There are no items to copy."},
        messagecase{"nosourcesbeforeanemptydestination", {"--", ""}, "There are no items to copy."},
        messagecase{"anemptydestination", {"@f", ""}, "Select the destination directory."},
        messagecase{"adestinationthatdoesnotexist", {"@f", "absent"}, "The destination directory does not exist."},
        messagecase{"adestinationthatisafile", {"@f", "@f"}, "The destination directory does not exist."}),
    [](const testing::TestParamInfo<messagecase>& info) { return std::string(info.param.what); });

TEST(cli, optionsMayFollowThePathsAndDoubleDashEndsThem) {
  tempdir dir;
  std::string destination = dir.sub("out");
  dir.file("--quiet", "a file with an option's name");
  childresult result = runcli(dir, {"--quiet", "--", "--quiet", "out"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(filebytes(destination + "/--quiet"), "a file with an option's name");

  dir.file("plain", "p");
  result = runcli(dir, {"plain", "out", "--quiet"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(filebytes(destination + "/plain"), "p");
}

}  // namespace
