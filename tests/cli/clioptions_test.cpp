// SPDX-License-Identifier: GPL-3.0-or-later
// norvessa-cli's command line: GNU-style options, --help and --version, and the main window's
// three messages, each with its exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/clioptions.h"
#include "cli/clitesting.h"
#include "version.h"

namespace {

// Runs norvessa-cli as a child process and compares its exit status, standard output and standard
// error with the expected text, then checks the command line's reader directly through
// parse_command_line, help_text and option_table. The child-process tests make a fresh temporary
// directory and pass it to run_cli, so what a run copies or refuses stays inside that directory.
// Tables of cases drive the parameterised tests, where a row holds the arguments and the expected
// answer. The two parts overlap on purpose: the first shows what a user sees, the second gives the
// exact words of a refusal and the values read.
const std::string usage_hint = "Try 'norvessa-cli --help' for more information.\n";

// What norvessa-cli says of a destination that cannot be entered, given as typed.
std::string missing_destination(const std::string& typed) {
  // The name goes in unchanged, so a caller whose path holds control characters must pass it
  // already escaped. The result is the whole of standard error, two lines, which lets the tests
  // compare for equality instead of searching.
  return "norvessa-cli: The destination directory '" + typed + "' does not exist.\n" + usage_hint;
}

// Holds options only; the test body adds an existing source and an absent destination behind them.
// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits or underscores, or GoogleTest rejects the suite.
struct option_case {
  const char* name;
  std::vector<std::string> options;
  // Accepted does not mean that the run succeeds: both kinds of row end with status 2, and only
  // standard error tells them apart.
  bool accepted;
};

// Every row runs against a destination that does not exist: an accepted command line reaches
// the destination check and stops there with its message, a refused one stops with a usage error.
const option_case option_cases[] = {
    {"nooptions", {}, true},
    {"safe", {"--safe"}, true},
    {"normal", {"--normal"}, true},
    {"safetwice", {"--safe", "--safe"}, true},
    {"buffersizeone", {"--normal", "--buffer-size", "1"}, true},
    {"buffersizemaximumjoined", {"--normal", "--buffer-size=6291456"}, true},
    {"buffersizebeforenormal", {"--buffer-size", "4096", "--normal"}, true},
    {"buffersizeleadingzeros", {"--normal", "--buffer-size=007"}, true},
    {"tickperiodzero", {"--tick-period", "0"}, true},
    {"tickperiodmaximumjoined", {"--tick-period=1000"}, true},
    {"tickperiodtwice", {"--tick-period", "5", "--tick-period", "7"}, true},
    {"quiet", {"--quiet"}, true},
    {"shortsafe", {"-s"}, true},
    {"shortnormal", {"-n"}, true},
    {"shortquiet", {"-q"}, true},
    {"shortquietandsafebundled", {"-qs"}, true},
    {"shortbuffersize", {"-n", "-b", "4096"}, true},
    {"shortbundledwithbuffersizejoined", {"-nb4096"}, true},
    {"shortvaluesjoinedandapart", {"-n", "-b4096", "-t", "5"}, true},
    {"shorttickperiodjoined", {"-t5"}, true},
    {"abbreviation", {"--norm"}, true},
    {"abbreviationswithajoinedvalue", {"--nor", "--buf=4096"}, true},
    {"abbreviationswithavalueapart", {"--tick", "5", "--q"}, true},
    {"buffersizezero", {"--normal", "--buffer-size", "0"}, false},
    {"buffersizeabovemaximum", {"--normal", "--buffer-size", "6291457"}, false},
    {"buffersizeoverflow", {"--normal", "--buffer-size", "99999999999999999999"}, false},
    {"buffersizeplussign", {"--normal", "--buffer-size", "+5"}, false},
    {"buffersizenegative", {"--normal", "--buffer-size", "-5"}, false},
    {"buffersizeleadingblank", {"--normal", "--buffer-size", " 5"}, false},
    {"buffersizetrailingletter", {"--normal", "--buffer-size", "5x"}, false},
    {"buffersizehex", {"--normal", "--buffer-size", "0x10"}, false},
    {"buffersizeexponent", {"--normal", "--buffer-size", "1e3"}, false},
    {"buffersizeemptyjoined", {"--normal", "--buffer-size="}, false},
    {"buffersizewithoutnormal", {"--buffer-size", "4096"}, false},
    {"buffersizewithsafe", {"--safe", "--buffer-size", "4096"}, false},
    {"tickperiodabovemaximum", {"--tick-period", "1001"}, false},
    {"tickperiodnegative", {"--tick-period", "-1"}, false},
    {"tickperiodfraction", {"--tick-period", "2.5"}, false},
    {"safethennormal", {"--safe", "--normal"}, false},
    {"normalthensafe", {"--normal", "--safe"}, false},
    {"quietwithvalue", {"--quiet=1"}, false},
    {"safewithvalue", {"--safe=yes"}, false},
    {"abbreviationwithvalue", {"--qu=1"}, false},
    {"unknownoption", {"--verbose"}, false},
    {"optionwithmoreletters", {"--normally"}, false},
    {"unknownshortoption", {"-x"}, false},
    {"unknownshortoptioninabundle", {"-qx"}, false},
    {"shortsafethennormal", {"-s", "-n"}, false},
    {"shortbuffersizewithoutnormal", {"-b", "4096"}, false},
    {"shortbuffersizezero", {"-n", "-b", "0"}, false},
    {"shortbuffersizewithequals", {"-n", "-b=5"}, false},
    {"shorttickperiodnegative", {"-t", "-1"}, false},
    {"emptyoptionnamewithvalue", {"--=5"}, false},
    // The rescue map's options: --retry and --sector-size with a map (the one kept unasked or --map),
    // never with --no-map; whole numbers in range.
    {"map", {"--map", "m"}, true},
    {"mapjoinedwithretry", {"--map=m", "--retry", "3"}, true},
    {"retryandsectorsizebeforemap", {"--retry=0", "--sector-size", "2048", "--map", "m"}, true},
    {"retrymaximumsectorsizeminimum", {"--map", "m", "--retry", "1000", "--sector-size", "1"}, true},
    {"sectorsizemaximumjoined", {"--map", "m", "--sector-size=1048576"}, true},
    {"retryleadingzeroswithnormal", {"--normal", "--map", "m", "--retry", "007"}, true},
    {"mapabbreviated", {"--ma", "m", "--ret=2", "--sec", "4096"}, true},
    {"retrywithoutmap", {"--retry", "2"}, true},
    {"sectorsizewithoutmap", {"--sector-size", "2048"}, true},
    {"nomap", {"--no-map"}, true},
    {"retrywithnomap", {"--no-map", "--retry", "2"}, false},
    {"sectorsizewithnomap", {"--sector-size", "2048", "--no-map"}, false},
    {"mapandnomap", {"--map", "m", "--no-map"}, false},
    {"retryabovemaximum", {"--map", "m", "--retry", "1001"}, false},
    {"retrynegative", {"--map", "m", "--retry", "-1"}, false},
    {"retrynotanumber", {"--map", "m", "--retry", "two"}, false},
    {"sectorsizezero", {"--map", "m", "--sector-size", "0"}, false},
    {"sectorsizeabovemaximum", {"--map", "m", "--sector-size", "1048577"}, false},
    {"sectorsizewithaunit", {"--map", "m", "--sector-size", "2k"}, false},
    {"mapemptyjoined", {"--map="}, false},
    {"abbreviationofsafeandsectorsize", {"--s"}, false},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// option_case; without it a failure shows the row as raw bytes. The brackets make blanks visible:
// the value " 5" prints as "[ 5]", and the row with no options prints just "accepted".
void PrintTo(const option_case& c, std::ostream* out) {
  for (const std::string& option : c.options) *out << '[' << option << "] ";
  *out << (c.accepted ? "accepted" : "refused");
}

class commandLine : public testing::TestWithParam<option_case> {};

// The rows sit on both sides of each limit: a buffer size of 6291456 passes and 6291457 is
// refused, a tick period of 1000 passes and 1001 is refused. The value 99999999999999999999 does
// not fit in 64 bits, so a reader that wrapped around instead of reporting overflow could take it
// for a size in range.
TEST_P(commandLine, acceptsGoodFormsAndRefusesBadOnesWithStatus2) {
  const option_case& c = GetParam();
  temp_dir dir;
  // The source really exists, so an accepted row has just one thing wrong with it, the
  // destination.
  std::string source = dir.file("source.txt", "x");
  std::vector<std::string> args = c.options;
  // Options first, then the source, then the destination: the last operand is taken as the
  // destination, so this order must hold for the message to name "/absent".
  args.push_back(source);
  args.push_back(dir.path() + "/absent");
  child_result result = run_cli(dir, args);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  if (c.accepted) {
    // Equality with the full text proves that the options were read without any complaint of their
    // own ahead of the destination check.
    EXPECT_EQ(result.err, missing_destination(dir.path() + "/absent"));
  } else {
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // "begins with". The wording in between is left to the parsing tests further down.
    EXPECT_EQ(result.err.rfind("norvessa-cli: ", 0), 0u) << result.err;
    EXPECT_TRUE(result.err.ends_with(usage_hint)) << result.err;
    // Refused before the paths were looked at.
    EXPECT_EQ(result.err.find("destination"), std::string::npos) << result.err;
    // One newline ends the problem's line and one ends the hint. A refusal that reported two
    // problems, or let a raw newline from an argument through, would count three or more.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(, commandLine, testing::ValuesIn(option_cases),
                         [](const testing::TestParamInfo<option_case>& info) { return std::string(info.param.name); });

TEST(cli, theMapsOptionsAtTheEndWithoutTheirValueAreUsageErrors) {
  temp_dir dir;
  for (const char* option : {"--map", "--retry", "--sector-size"}) {
    // The option comes last so that nothing follows it to be taken as its value; placed before the
    // paths it would swallow one of them. The valid "--map m" in front means that for "--map" it
    // is the second, incomplete use that must be refused.
    child_result result = run_cli(dir, {"--map", "m", dir.path(), dir.path(), option});
    EXPECT_EQ(result.status, 2) << option;
    EXPECT_NE(result.err.find("needs a value"), std::string::npos) << result.err;
  }
}

TEST(cli, aValueOptionAtTheEndWithoutItsValueIsAUsageError) {
  temp_dir dir;
  for (const char* option : {"--tick-period", "--buffer-size"}) {
    // "--normal" is there because "--buffer-size" is refused without it. Checking for "needs a
    // value" pins the refusal to the missing value, since status 2 alone would fit either reason.
    child_result result = run_cli(dir, {"--normal", dir.path(), dir.path(), option});
    EXPECT_EQ(result.status, 2) << option;
    EXPECT_NE(result.err.find("needs a value"), std::string::npos) << result.err;
  }
}

TEST(cli, noArgumentsAtAllIsAUsageError) {
  temp_dir dir;
  child_result result = run_cli(dir, {});
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.err.ends_with(usage_hint)) << result.err;
}

TEST(cli, helpAndVersionPrintOnStandardOutputAndExit0WhereTheyStand) {
  temp_dir dir;
  // The unknown option behind "--help" must never be reached: arguments are read from left to
  // right and help ends the reading. The last check of this test swaps the two and gets status 2.
  child_result help = run_cli(dir, {"--help", "--no-such-option"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: norvessa-cli [OPTIONS] SOURCE... DESTINATION\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");

  child_result version = run_cli(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  // Starting from a std::string makes the plus signs join text, and taking the number from
  // version.h keeps the test valid when the version changes.
  EXPECT_EQ(version.out, std::string("norvessa-cli ") + NORVESSA_VERSION + "\n");

  // An error before them wins, as it stands first.
  EXPECT_EQ(run_cli(dir, {"--no-such-option", "--help"}).status, 2);
}

TEST(cli, theShortAndAbbreviatedFormsOfHelpAndVersionDoWhatTheLongOnesDo) {
  temp_dir dir;
  const child_result help = run_cli(dir, {"--help"});
  const child_result version = run_cli(dir, {"--version"});
  // The long form's output is the yardstick, so a change to the help text needs no change here.
  // "-qh" shows that a letter inside a group still ends the reading: "q" is taken as a flag, then
  // "h" prints the help.
  for (const char* form : {"-h", "--he", "-qh"}) {
    child_result result = run_cli(dir, {form});
    EXPECT_EQ(result.status, 0) << form;
    EXPECT_EQ(result.out, help.out) << form;
    EXPECT_EQ(result.err, "") << form;
  }
  for (const char* form : {"-V", "--vers"}) {
    child_result result = run_cli(dir, {form});
    EXPECT_EQ(result.status, 0) << form;
    EXPECT_EQ(result.out, version.out) << form;
    EXPECT_EQ(result.err, "") << form;
  }
}

TEST(cli, helpFitsIn80ColumnsAndNamesEveryOptionInBothForms) {
  temp_dir dir;
  const child_result help = run_cli(dir, {"--help"});
  ASSERT_EQ(help.status, 0);
  ASSERT_TRUE(help.out.ends_with("\n"));
  for (const std::string& line : lines_of(help.out)) {
    // Fewer than 80 means at most 79, which leaves the last column free. The size is counted in
    // bytes, so a letter outside ASCII would count more than once.
    EXPECT_LT(line.size(), 80u) << line;
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    EXPECT_FALSE(line.ends_with(" ")) << line;
  }
  // Each text is searched for with a newline in front and a blank behind: the newline ties it to
  // the start of a line, and the blank ends the name, so "--safe" cannot be satisfied by a longer
  // option that begins the same way. The last entry is the bare double dash, which has no letter.
  for (const char* both : {"  -s, --safe ", "  -n, --normal ", "  -b, --buffer-size=N ", "  -t, --tick-period=MS ",
                           "  -q, --quiet ", "  -h, --help ", "  -V, --version ", "      --  "}) {
    EXPECT_NE(help.out.find(std::string("\n") + both), std::string::npos) << both;
  }
}

TEST(cli, aMissingDestinationIsNamedAsTypedWithItsControlCharactersEscaped) {
  temp_dir dir;
  std::string source = dir.file("f", "data");
  // Three characters need escaping, each as a backslash and three octal digits: newline is 10, so
  // \012; escape is 27, so \033; the backslash is 92, so \134. Escaping the backslash too keeps
  // the output unambiguous, since a typed "\012" then cannot look like a newline. A raw escape
  // character would also let a path send commands to the terminal.
  child_result result = run_cli(dir, {source, "no\nsuch\x1b[2J\\dir"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, missing_destination("no\\012such\\033[2J\\134dir"));
}

struct message_case {
  const char* what;
  std::vector<std::string> args;  // "@" stands for the test's directory, "@f" for a file in it
  std::string message;
  // When set, the expected text is built by missing_destination from the last argument, because
  // only the running test knows the temporary path that "@f" turns into.
  bool named = false;  // the message names the destination as typed
};

void PrintTo(const message_case& c, std::ostream* out) { *out << c.what; }

class mainWindowMessages : public testing::TestWithParam<message_case> {};

// Each row breaks one check or more and expects the message of the first that fails, so the table
// fixes the order of the checks as well as their words.
TEST_P(mainWindowMessages, areTheCopyChecksInTheirOrderWithStatus2) {
  const message_case& c = GetParam();
  temp_dir dir;
  std::string file = dir.file("f", "data");
  std::vector<std::string> args;
  // Only an argument that is exactly "@" or "@f" is replaced. {"@f", "absent"} becomes the file's
  // full path and the plain word "absent", which must come back in the message as the relative
  // name it was.
  for (const std::string& a : c.args) args.push_back(a == "@" ? dir.path() : a == "@f" ? file : a);
  child_result result = run_cli(dir, args);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  if (c.named) {
    EXPECT_EQ(result.err, missing_destination(args.back()));
  } else {
    EXPECT_EQ(result.err, "norvessa-cli: " + std::string(c.message) + "\n" + usage_hint);
  }
}

// The row {"--", ""} settles the order: its only operand is an empty destination, so both "no
// items" and "select the destination" would fit, and the missing sources win. With a source in
// front, {"@f", ""} gets the second message.
INSTANTIATE_TEST_SUITE_P(
    , mainWindowMessages,
    testing::Values(
        message_case{"onlyadestination", {"@"}, "There are no items to copy."},
        message_case{"anemptysource", {"", "@"}, "There are no items to copy."},
        message_case{"nosourcesbeforeanemptydestination", {"--", ""}, "There are no items to copy."},
        message_case{"anemptydestination", {"@f", ""}, "Select the destination directory."},
        message_case{
            "adestinationthatdoesnotexist", {"@f", "absent"}, "The destination directory does not exist.", true},
        message_case{"adestinationthatisafile", {"@f", "@f"}, "The destination directory does not exist.", true},
        // The quotes show the blank at its end, which a message without them would hide.
        message_case{
            "adestinationendinginablank", {"@f", "absent "}, "The destination directory does not exist.", true}),
    [](const testing::TestParamInfo<message_case>& info) { return std::string(info.param.what); });

TEST(cli, optionsMayFollowThePathsAndDoubleDashEndsThem) {
  temp_dir dir;
  std::string destination = dir.sub("out");
  dir.file("--quiet", "a file with an option's name");
  // The same word stands on both sides of the double dash: the first is the option, which the
  // empty standard output below confirms, and the second is the name of the file to copy. The
  // relative names work because the child runs in the temporary directory.
  child_result result = run_cli(dir, {"--quiet", "--", "--quiet", "out"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(file_bytes(destination + "/--quiet"), "a file with an option's name");

  dir.file("plain", "p");
  // Here the option comes after both paths and still counts, so "out" remains the destination and
  // the run prints nothing.
  result = run_cli(dir, {"plain", "out", "--quiet"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(file_bytes(destination + "/plain"), "p");
}

// The reading of the command line itself, in this process: what each form gives, and each
// refusal's words.
namespace parsing {

// Rows are filled in by position, so a new field belongs at the end or every longer row shifts.
// The defaults are the values expected when no option changes them, which lets a row for help,
// version or a refusal stop after the error.
struct parse_case {
  const char* name;
  std::vector<std::string> args;
  command_line result;
  std::string error;  // for a usage error
  bool safemode = true;
  // 1048576 is 1024 times 1024, the size expected when "--buffer-size" is not given, in safe mode
  // as well as with "--normal".
  std::int32_t buffersize = 1048576;
  std::int32_t tickperiod = 0;
  bool quiet = false;
  // The paths in the order typed, with options and the double dash taken out: "a -q b --normal c"
  // leaves a, b, c.
  std::vector<std::string> operands = {};
};

void PrintTo(const parse_case& c, std::ostream* out) { *out << c.name; }

// Must stay above parse_cases: variables in one source file are initialised from top to bottom,
// and the rows join this text to their own while the table is being built.
const std::string buffersize_range = "give whole bytes from 1 to 6291456";

// In a group, a letter that takes a value uses up the rest of the word: "-qnb4096" is q, then n,
// then b with "4096". Hence "-b=5" gives the value "=5", which is refused as not a number. With
// the value apart, the next argument is taken whatever it looks like, so "-b -5" complains of the
// size "-5" and not of an unknown option "-5".
const parse_case parse_cases[] = {
    {"longforms",
     {"--normal", "--buffer-size", "4096", "--tick-period=7", "--quiet", "a", "b"},
     command_line::run,
     "",
     false,
     4096,
     7,
     true,
     {"a", "b"}},
    {"shortforms",
     {"-n", "-b", "4096", "-t", "7", "-q", "a", "b"},
     command_line::run,
     "",
     false,
     4096,
     7,
     true,
     {"a", "b"}},
    {"shortformstogetherwithjoinedvalues",
     {"-qnb4096", "-t7", "a", "b"},
     command_line::run,
     "",
     false,
     4096,
     7,
     true,
     {"a", "b"}},
    {"abbreviations",
     {"--norm", "--buf=4096", "--tick", "7", "--q", "a", "b"},
     command_line::run,
     "",
     false,
     4096,
     7,
     true,
     {"a", "b"}},
    {"optionsamongthepathskeeptheirorder",
     {"a", "-q", "b", "--normal", "c"},
     command_line::run,
     "",
     false,
     1048576,
     0,
     true,
     {"a", "b", "c"}},
    {"doubledashendstheoptions",
     {"-q", "--", "-n", "--safe", "b"},
     command_line::run,
     "",
     true,
     1048576,
     0,
     true,
     {"-n", "--safe", "b"}},
    {"adashaloneandanemptyargumentarepaths",
     {"-", "", "b"},
     command_line::run,
     "",
     true,
     1048576,
     0,
     false,
     {"-", "", "b"}},
    {"thelatervaluewins", {"-t", "5", "--tick-period=9", "a"}, command_line::run, "", true, 1048576, 9, false, {"a"}},
    {"helpwhereitstands", {"a", "-h", "--no-such-option"}, command_line::help, ""},
    {"helpabbreviated", {"--he"}, command_line::help, ""},
    {"helpinagroup", {"-qh"}, command_line::help, ""},
    {"version", {"-V"}, command_line::version, ""},
    {"versionabbreviated", {"--vers", "-x"}, command_line::version, ""},
    {"anerrorbeforehelpwins", {"-x", "-h"}, command_line::usage_error, "unknown option '-x'"},
    {"unknownshort", {"-x", "a", "b"}, command_line::usage_error, "unknown option '-x'"},
    {"unknownshortinagroup", {"-qx", "a", "b"}, command_line::usage_error, "unknown option '-x' in '-qx'"},
    {"unknownlong", {"--verbose", "a", "b"}, command_line::usage_error, "unknown option '--verbose'"},
    {"unknownlongwithavalue", {"--verbose=3", "a", "b"}, command_line::usage_error, "unknown option '--verbose'"},
    {"longerthananoption", {"--normally", "a", "b"}, command_line::usage_error, "unknown option '--normally'"},
    {"anemptynamebeginseveryoption",
     {"--=5", "a", "b"},
     command_line::usage_error,
     "option '--' is ambiguous: --safe, --normal, --buffer-size, --tick-period, --quiet, --map, --no-map, "
     "--retry, --sector-size, --report, --help, --version"},
    {"avaluetoaflag", {"--quiet=1", "a", "b"}, command_line::usage_error, "option '--quiet' takes no value"},
    {"avaluetoanabbreviatedflag", {"--qu=yes", "a", "b"}, command_line::usage_error, "option '--quiet' takes no value"},
    {"nolongvalueattheend",
     {"--normal", "a", "--buffer-size"},
     command_line::usage_error,
     "option '--buffer-size' needs a value"},
    {"noshortvalueattheend", {"-n", "a", "-b"}, command_line::usage_error, "option '-b' needs a value"},
    {"avaluemaybeginwithadash",
     {"-n", "-b", "-5", "a"},
     command_line::usage_error,
     "invalid buffer size '-5': " + buffersize_range},
    {"ajoinedequalsisnotshortform",
     {"-n", "-b=5", "a"},
     command_line::usage_error,
     "invalid buffer size '=5': " + buffersize_range},
    {"anemptyvalue",
     {"-n", "--buffer-size=", "a"},
     command_line::usage_error,
     "invalid buffer size '': " + buffersize_range},
    {"abovetherange",
     {"-n", "-b6291457", "a"},
     command_line::usage_error,
     "invalid buffer size '6291457': " + buffersize_range},
    {"tickperiodabovetherange",
     {"-t", "1001", "a"},
     command_line::usage_error,
     "invalid tick period '1001': give whole milliseconds from 0 to 1000"},
    {"controlcharactersareescaped", {"--\x1b[2J", "a"}, command_line::usage_error, "unknown option '--\\033[2J'"},
    {"controlcharactersinavalue",
     {"-nb", "4\n2", "a"},
     command_line::usage_error,
     "invalid buffer size '4\\0122': " + buffersize_range},
    {"safeandnormal",
     {"-s", "-n", "a", "b"},
     command_line::usage_error,
     "--safe and --normal cannot be given together"},
    {"buffersizeinsafemode",
     {"-b", "4096", "a", "b"},
     command_line::usage_error,
     "--buffer-size applies to --normal only: safe mode copies 16384 bytes per tick"},
    {"nopaths", {"-q"}, command_line::usage_error, "no sources and no destination given"},
    {"nopathsafterdoubledash", {"-q", "--"}, command_line::usage_error, "no sources and no destination given"},
    {"retrywithnomap",
     {"--retry", "2", "--no-map", "a", "b"},
     command_line::usage_error,
     "--retry needs a rescue map: the unreadable ranges are read from the map; leave out --no-map"},
    {"sectorsizewithnomap",
     {"--no-map", "--sector-size=2048", "a", "b"},
     command_line::usage_error,
     "--sector-size needs a rescue map: the unreadable ranges are read from the map; leave out --no-map"},
    {"mapandnomap",
     {"--map", "m", "--no-map", "a", "b"},
     command_line::usage_error,
     "--map and --no-map cannot be given together"},
    {"retryoutofrange",
     {"--map", "m", "--retry", "1001", "a"},
     command_line::usage_error,
     "invalid number of passes '1001': give a whole number from 0 to 1000"},
    {"sectorsizeoutofrange",
     {"--map", "m", "--sector-size", "0", "a"},
     command_line::usage_error,
     "invalid sector size '0': give whole bytes from 1 to 1048576"},
    {"mapwithoutafile", {"--map=", "a", "b"}, command_line::usage_error, "option '--map' needs a file"},
    {"sthatbeginssafeandsectorsize",
     {"--s", "a", "b"},
     command_line::usage_error,
     "option '--s' is ambiguous: --safe, --sector-size"},
};

class parseCommandLine : public testing::TestWithParam<parse_case> {};

TEST_P(parseCommandLine, givesTheOptionsOrTheProblemNamingTheArgument) {
  const parse_case& c = GetParam();
  cli_options options;
  std::string error;
  // Twice: a reading leaves nothing behind that changes the next.
  for (int round = 0; round < 2; ++round) {
    // Both objects start afresh in each round, so a difference in the second can come only from
    // state kept inside the parser.
    options = {};
    error.clear();
    // A wrong outcome ends the test here, as comparing the options of a reading that went another
    // way would only add noise.
    ASSERT_EQ(parse_command_line(c.args, options, error), c.result) << error;
  }
  // Also checked for rows that succeed or ask for help: their expected error is empty, so the
  // parser must leave no text behind.
  EXPECT_EQ(error, c.error);
  // Only a command line that is going to run has options worth comparing; the other outcomes make
  // no promise about what was filled in before the reading ended.
  if (c.result != command_line::run) return;
  EXPECT_EQ(options.safemode, c.safemode);
  EXPECT_EQ(options.buffersize, c.buffersize);
  EXPECT_EQ(options.tickperiod, c.tickperiod);
  EXPECT_EQ(options.quiet, c.quiet);
  EXPECT_EQ(options.operands, c.operands);
}

INSTANTIATE_TEST_SUITE_P(, parseCommandLine, testing::ValuesIn(parse_cases),
                         [](const testing::TestParamInfo<parse_case>& info) { return std::string(info.param.name); });

TEST(mapOptions, giveTheMapFileThePassesAndTheSectorSizeWhereverTheyStand) {
  cli_options options;
  std::string error;
  // The options stand before, between and behind the paths, and use both the joined and the
  // separate form of a value; a and b must still come out as the only operands.
  ASSERT_EQ(parse_command_line({"a", "--retry=7", "--map", "m.map", "b", "--sector-size", "2048"}, options, error),
            command_line::run)
      << error;
  EXPECT_EQ(options.map_file, "m.map");
  EXPECT_EQ(options.retry_passes, 7);
  EXPECT_EQ(options.sector_size, 2048);
  EXPECT_EQ(options.operands, (std::vector<std::string>{"a", "b"}));
  cli_options defaults;
  ASSERT_EQ(parse_command_line({"--map", "m.map", "a", "b"}, defaults, error), command_line::run) << error;
  // With the map alone neither field may test as true, so a default filled in by the parser would
  // show up here.
  EXPECT_FALSE(defaults.retry_passes);
  EXPECT_FALSE(defaults.sector_size);
}

// Walks the table itself, so a newly added option is checked without touching this test, unlike
// the fixed list in the help test above.
TEST(optionTable, everyOptionHasItsOwnNamesAHelpAndAPlaceInTheHelpText) {
  const std::string help = help_text();
  std::vector<std::string> names;
  std::string letters;
  for (const option_row& row : option_table()) {
    // These stop the test instead of just recording a failure, because building a std::string from
    // a null pointer below would be undefined behaviour.
    ASSERT_NE(row.name, nullptr);
    ASSERT_NE(row.help, nullptr);
    ASSERT_NE(row.take, nullptr);
    names.push_back(row.name);
    // A letter of 0 marks an option with a long form only; leaving it out keeps two such options
    // from counting as a duplicate letter.
    if (row.letter != 0) letters += row.letter;
    // Rebuilds the option's column as the help prints it. Four blanks take the place of "-s, " so
    // that the long names line up, and a value's name follows an equals sign, as in "-b,
    // --buffer-size=N".
    std::string head =
        row.letter != 0 ? std::string("-") + row.letter + ", --" + row.name : "    --" + std::string(row.name);
    if (row.value_name != nullptr) head += std::string("=") + row.value_name;
    EXPECT_NE(help.find("\n  " + head + " "), std::string::npos) << head;
  }
  // Sorting brings equal names next to each other, which is what adjacent_find needs, as it
  // compares neighbours only; reaching the end means that no name occurs twice. The letters get
  // the same treatment, with upper and lower case counted as different.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  std::sort(letters.begin(), letters.end());
  EXPECT_EQ(std::adjacent_find(letters.begin(), letters.end()), letters.end());
}

}  // namespace parsing

}  // namespace
