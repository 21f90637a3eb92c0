// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/clioptions.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "platform/files/escapecontrols.h"
#include "settings/copysettings.h"

namespace {

// value as whole decimal digits within [low, high]; nothing otherwise.
std::optional<std::int32_t> whole_number(std::string_view value, std::int32_t low, std::int32_t high) {
  // Digits only, so a sign, a space, a unit or an empty value gives nothing: "-1", "+5", "5 " and
  // "" are all refused. What is left cannot make from_chars below stop early.
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Leading zeros must not count towards the length limit: "00000004096" is read from its 4.
  std::size_t first = value.find_first_not_of('0');
  // A value of zeros alone keeps its last one, so that a digit remains to be read: "000" starts at
  // index 2 and gives 0.
  if (first == std::string_view::npos) first = value.size() - 1;
  // More than ten significant digits is out of range however it reads.
  if (value.size() - first > 10) return std::nullopt;
  // Ten digits reach 9999999999, which fits 64 bits but not 32. The range is therefore checked on
  // the wide number, and only a number that passed is narrowed.
  std::int64_t number = 0;
  std::from_chars(value.data() + first, value.data() + value.size(), number);
  if (number < low || number > high) return std::nullopt;
  return static_cast<std::int32_t>(number);
}

// Takes value into target when it is a whole number within [low, high]; otherwise says what
// the option wants, for instance "invalid buffer size '5x': give whole bytes from 1 to 6291456".
std::string take_number(const char* value, std::int32_t low, std::int32_t high, const char* quantity, const char* unit,
                        std::int32_t& target) {
  // value must not be null. It never is for rows with a value_name, since getopt_long demands an
  // argument for those. On a refusal target keeps what it held.
  std::optional<std::int32_t> number = whole_number(value, low, high);
  if (!number) {
    return std::string("invalid ") + quantity + " '" + escape_controls(value) + "': give whole " + unit + " from " +
           std::to_string(low) + " to " + std::to_string(high);
  }
  target = *number;
  return {};
}

// A row's index ties everything together: getopt_long's code for the long name is long_code plus
// the index, and given in parse_command_line is indexed alike. Rows may be moved or added freely,
// but the checks after the reading look options up by name, so a renamed row needs its new name
// there too. Limits and defaults in the help texts are typed out, and have to follow the constants
// and cli_options by hand.
const option_row table[] = {
    {"safe", 's', nullptr,
     "copy byte by byte, 16384 bytes per tick; from an unreadable byte to the end of its 16384 bytes 0xFF is "
     "written (the default)",
     [](cli_options& o, const char*) {
       // This is the default already, but the row being marked as given is what lets --safe
       // together with --normal be refused.
       o.safemode = true;
       return std::string();
     }},
    {"normal", 'n', nullptr,
     "copy in slices of the buffer size; a slice that cannot be read gives a block of 16384 bytes, and the copy "
     "steps on by that much",
     [](cli_options& o, const char*) {
       o.safemode = false;
       return std::string();
     }},
    {"buffer-size", 'b', "N", "the slice length of --normal, 1 to 6291456 bytes (default 1048576)",
     [](cli_options& o, const char* value) {
       return take_number(value, 1, max_buffersize, "buffer size", "bytes", o.buffersize);
     }},
    {"tick-period", 't', "MS",
     "milliseconds from one tick to the next, 0 to 1000 (default 0: the ticks run back to back)",
     [](cli_options& o, const char* value) {
       return take_number(value, 0, max_tickperiod, "tick period", "milliseconds", o.tickperiod);
     }},
    {"quiet", 'q', nullptr, "print only the lines of problems, and no progress line",
     [](cli_options& o, const char*) {
       o.quiet = true;
       return std::string();
     }},
    {"map", 0, "FILE",
     "keep the rescue map in FILE instead of among your state files: what of each file was read, what could not "
     "be read, what was not tried yet; run again with the same map, sources and destination, the copy goes on "
     "from it",
     [](cli_options& o, const char* value) {
       // "--map=" arrives as an empty string. Stored, it would read as no --map at all, because an
       // empty map_file means the usual place.
       if (*value == '\0') return std::string("option '--map' needs a file");
       o.map_file = value;
       return std::string();
     }},
    {"no-map", 0, nullptr, "keep no rescue map: every file is read and copied afresh, whatever an earlier run copied",
     [](cli_options& o, const char*) {
       o.no_map = true;
       return std::string();
     }},
    {"retry", 0, "N",
     "after the copy, trim and scrape the unreadable ranges of the map, then read their bad sectors again in N "
     "passes, 0 to 1000 (default: one pass taking the ranges of the copies an earlier run left with filler one "
     "step on)",
     [](cli_options& o, const char* value) {
       // The optional keeps "--retry 0" apart from no --retry: the first stores 0, the second
       // leaves retry_passes without a value.
       std::optional<std::int32_t> number = whole_number(value, 0, max_retry_passes);
       if (!number) {
         return "invalid number of passes '" + escape_controls(value) + "': give a whole number from 0 to " +
                std::to_string(max_retry_passes);
       }
       o.retry_passes = *number;
       return std::string();
     }},
    {"sector-size", 0, "S",
     "bytes per read of the retry passes, 1 to 1048576 (default: a block device's logical sector, else 512)",
     [](cli_options& o, const char* value) {
       // take_number needs a plain integer to fill, so the size goes through a local and
       // sector_size stays not given when the value is refused.
       std::int32_t size = 0;
       std::string problem = take_number(value, 1, max_sector_size, "sector size", "bytes", size);
       if (problem.empty()) o.sector_size = size;
       return problem;
     }},
    {"report", 0, "FILE",
     "write a report for scripts into FILE: one JSON object per line for every problem line and every file that "
     "received filler, and a summary at the end",
     [](cli_options& o, const char* value) {
       // An empty name would mean no report, as for --map, so it is refused instead of being
       // passed over.
       if (*value == '\0') return std::string("option '--report' needs a file");
       o.report_file = value;
       return std::string();
     }},
    {"help", 'h', nullptr, "print this help and exit",
     [](cli_options& o, const char*) {
       // The reading returns as soon as ending is set, so what follows is not looked at: "--help
       // --bogus" prints the help, while "--bogus --help" is a usage error. The checks for options
       // that exclude each other are skipped too.
       o.ending = command_line::help;
       return std::string();
     }},
    {"version", 'V', nullptr, "print the version and exit",
     [](cli_options& o, const char*) {
       o.ending = command_line::version;
       return std::string();
     }},
};

// getopt_long reports a long option as this plus its row, a short one as its letter.
constexpr int long_code = 256;

// Rows without a short form hold 0 as their letter and are passed over, so a code of 0 matches
// none of them.
std::optional<std::size_t> row_of_letter(int letter) {
  for (std::size_t i = 0; i < std::size(table); ++i)
    if (table[i].letter != 0 && table[i].letter == letter) return i;
  return std::nullopt;
}

// Built by appending: GCC 12 at -O3 takes "'" + string for an overlapping copy (-Wrestrict).
std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  out += escape_controls(text);
  out += '\'';
  return out;
}

// The name an error reports for option code: "--buffer-size" or "-b".
std::string option_name(int code) {
  // Letters lie below long_code, so the two kinds of code cannot collide: 258 is row 2,
  // "--buffer-size", and 98 is 'b', "-b".
  if (code >= long_code) return std::string("--") + table[code - long_code].name;
  return std::string("-") + static_cast<char>(code);
}

// What getopt_long's refusal of argument (the one it was reading) means, in our words.
std::string refusal(int code, int option, std::string_view argument) {
  // The leading ':' in the short options makes getopt_long report a missing value this way, with
  // the option's own code in option: "-b" as the last argument gives "option '-b' needs a value".
  if (code == ':') return "option " + quoted(option_name(option)) + " needs a value";
  // A known long option is refused with its code only when a value was joined to one that takes
  // none, as in "--quiet=1".
  if (option >= long_code) return "option " + quoted(option_name(option)) + " takes no value";
  // What is left with a code is an unknown letter. Within a group the whole argument is named as
  // well: "-qx" gives "unknown option '-x' in '-qx'", while "-x" alone is not repeated.
  if (option != 0) {
    std::string problem = "unknown option " + quoted(std::string("-") + static_cast<char>(option));
    if (argument.size() > 2) problem += " in " + quoted(argument);
    return problem;
  }
  // An unknown long option, or the beginning of more than one.
  const std::string_view typed = argument.substr(0, argument.find('='));
  // Skips the "--" that every argument reaching this point begins with; substr would throw on
  // anything shorter than two characters.
  const std::string_view beginning = typed.substr(2);
  std::string candidates;
  int count = 0;
  for (const option_row& row : table) {
    // getopt_long does not say which names matched, so they are collected again here: "--s" begins
    // both --safe and --sector-size, and the message lists the two.
    if (std::string_view(row.name).starts_with(beginning)) {
      candidates += (count++ == 0 ? "" : ", ") + std::string("--") + row.name;
    }
  }
  if (count > 1) return "option " + quoted(typed) + " is ambiguous: " + candidates;
  return "unknown option " + quoted(typed);
}

constexpr std::size_t help_width = 79;
// The widest head, "  -t, --tick-period=MS", takes 22 columns and leaves exactly the two spaces
// that append_wrapped asks for before the text.
constexpr std::size_t option_column = 24;

// text as words filling lines of at most help_width columns: the first line after head (padded to
// column), the others indented to column. A head too wide for its column has a line of its own.
void append_wrapped(std::string& out, std::string_view head, std::string_view text, std::size_t column) {
  std::string line(head);
  // At least two spaces must part head and text, so with column 24 a head of 23 gets its own line.
  // An empty head is exempt, or a paragraph at column 0 would begin with a blank line.
  if (!line.empty() && line.size() + 2 > column) {
    out += line;
    out += '\n';
    line.clear();
  }
  line.resize(column, ' ');
  bool has_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(i, end - i);
    i = end + 1;
    // Two spaces in a row give an empty word, which would otherwise add a space of its own.
    if (word.empty()) continue;
    // The 1 is the space before the word: a line of 74 takes a word of four letters, making 79,
    // but not one of five. A word too long for any line is still placed, since a line without
    // words is never broken.
    if (has_word && line.size() + 1 + word.size() > help_width) {
      out += line;
      out += '\n';
      line.assign(column, ' ');
      has_word = false;
    }
    if (has_word) line += ' ';
    line += word;
    has_word = true;
  }
  out += line;
  out += '\n';
}

}  // namespace

// The span refers to the static table and stays valid for the whole run of the program.
std::span<const option_row> option_table() { return table; }

// Options are stored as they are read, so after a usage error options may be partly filled.
// Operands are appended, so each call wants a fresh cli_options. getopt_long keeps its position in
// global variables, so two calls must not run at the same time.
command_line parse_command_line(const std::vector<std::string>& args, cli_options& options, std::string& error) {
  // getopt_long takes a C argument vector; it reads it without changing the strings.
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  // getopt_long passes over the first element, where a program's name stands.
  words.push_back("norvessa-cli");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once words is complete: a short string can keep its characters inside
  // the string object, and growing the vector would move them.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  std::vector<option> long_options;
  // "-": operands come back in place, as code 1, so options and paths may mix without getopt
  // reordering anything, whatever POSIXLY_CORRECT says; ":": a missing value is told apart.
  std::string short_options = "-:";
  for (std::size_t i = 0; i < std::size(table); ++i) {
    const option_row& row = table[i];
    // value_name alone decides, for the long and the short form alike, whether a value is
    // demanded.
    const int hasvalue = row.value_name != nullptr ? required_argument : no_argument;
    // With a null flag, getopt_long returns the last field as its result, which leads back to the
    // row.
    long_options.push_back({row.name, hasvalue, nullptr, long_code + static_cast<int>(i)});
    if (row.letter != 0) {
      short_options += row.letter;
      if (row.value_name != nullptr) short_options += ':';
    }
  }
  // getopt_long finds the end of the list by this row of zeros.
  long_options.push_back({nullptr, 0, nullptr, 0});

  // The options alone do not tell what was typed: "--buffer-size=1048576" leaves the same value as
  // the default.
  std::vector<bool> given(std::size(table), false);
  // Our own messages, not getopt's; optind 0 starts a fresh reading.
  opterr = 0;
  optind = 0;
  while (true) {
    // Nothing is reordered, so the argument being read is the one at optind (1 at the start).
    const int at = std::max(optind, 1);
    const int code = getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), nullptr);
    // Comes at the end of the arguments or at "--". In the second case optind already points past
    // it, and the loop after this one takes the rest as operands.
    if (code == -1) break;
    if (code == 1) {
      options.operands.push_back(optarg);
      continue;
    }
    if (code == '?' || code == ':') {
      error = refusal(code, optopt, at < argc ? words[static_cast<std::size_t>(at)] : std::string());
      return command_line::usage_error;
    }
    const std::optional<std::size_t> row = code >= long_code
                                               ? std::optional<std::size_t>(static_cast<std::size_t>(code - long_code))
                                               : row_of_letter(code);
    // Keeps the index into the table valid for a letter that has no row.
    if (!row) {
      error = "unknown option " + quoted(option_name(code));
      return command_line::usage_error;
    }
    given[*row] = true;
    // An option given twice simply stores again, so the last value counts: "-b 1 -b 2" leaves 2.
    error = table[*row].take(options, optarg);
    if (!error.empty()) return command_line::usage_error;
    if (options.ending != command_line::run) return options.ending;
  }
  for (int i = optind; i < argc; ++i) options.operands.push_back(words[static_cast<std::size_t>(i)]);

  const auto was_given = [&](std::string_view name) {
    // A name that no row carries counts as not given, without any error. The bool() is needed
    // because vector<bool> hands out a proxy, and both returns must have one type.
    for (std::size_t i = 0; i < std::size(table); ++i)
      if (table[i].name == name) return bool(given[i]);
    return false;
  };
  if (was_given("safe") && was_given("normal")) {
    error = "--safe and --normal cannot be given together";
    return command_line::usage_error;
  }
  // Checked after all arguments are read, so "-b 4096 -n" is as good as "-n -b 4096". Safe mode
  // being the default, "-b 4096" without --normal is refused too.
  if (was_given("buffer-size") && options.safemode) {
    error = "--buffer-size applies to --normal only: safe mode copies " + std::to_string(safemode_buffersize) +
            " bytes per tick";
    return command_line::usage_error;
  }
  // map_file can stand for "--map was given" because its row refuses an empty name.
  if (options.no_map && !options.map_file.empty()) {
    error = "--map and --no-map cannot be given together";
    return command_line::usage_error;
  }
  // Any --retry counts, even "--retry 0". When both options were given, the message names --retry.
  if ((was_given("retry") || was_given("sector-size")) && options.no_map) {
    error = std::string(was_given("retry") ? "--retry" : "--sector-size") +
            " needs a rescue map: the unreadable ranges are read from the map; leave out --no-map";
    return command_line::usage_error;
  }
  // A single operand passes here; the caller takes the last one as the destination, which then
  // leaves no operand as a source.
  if (options.operands.empty()) {
    error = "no sources and no destination given";
    return command_line::usage_error;
  }
  return command_line::run;
}

std::string help_text() {
  std::string text = "Usage: norvessa-cli [OPTIONS] SOURCE... DESTINATION\n";
  append_wrapped(text, {},
                 "Copies files, directories and whole drives into the directory DESTINATION, slice by slice, "
                 "from media that may be damaged: what cannot be read is filled in and reported, and the copy "
                 "goes on. Every source keeps its name inside DESTINATION.",
                 0);
  text += '\n';
  for (const option_row& row : table) {
    std::string head = "  ";
    // The four spaces are as wide as "-b, ", so the long names line up whether or not a row has a
    // letter.
    head += row.letter != 0 ? std::string("-") + row.letter + ", " : std::string("    ");
    head += std::string("--") + row.name;
    if (row.value_name != nullptr) head += std::string("=") + row.value_name;
    append_wrapped(text, head, row.help, option_column);
  }
  // getopt_long handles "--" itself, so it has no row in the table and its help is added by hand,
  // indented like a row without a letter.
  append_wrapped(text, "      --", "every later argument is a path, even when it begins with '-'", option_column);
  text += '\n';
  append_wrapped(text, {},
                 "A long option may be cut short to any beginning that no other option shares. A value follows as "
                 "the next "
                 "argument or joined to its option (-b 4096, -b4096, --buffer-size=4096). Options may stand "
                 "anywhere among the paths, up to '--'.",
                 0);
  text += '\n';
  append_wrapped(text, {},
                 "The lines of the copy go to standard output, control characters and backslashes in names written "
                 "as a backslash and three octal digits. When standard error is a terminal, a progress line goes "
                 "there: the percentage, the bytes done of all, the rate, the time left, the files done of all, "
                 "the bytes filled so far and the file being copied. Ctrl-C, SIGTERM and SIGHUP stop the copy "
                 "after the current step, name the file left partial, and end the program by that signal; a "
                 "second one at once. A destination that another run is copying into (or into a directory inside "
                 "or around it) is refused.",
                 0);
  text += '\n';
  append_wrapped(text, {},
                 "Exit status: 0 everything copied; 3 copied, but some bytes could not be read and were filled; 1 an "
                 "item was missing, a directory could not be listed, a file was refused, could not be created, "
                 "written or read, or changed during the copy, the destination was in use, or the lines could "
                 "not be written; 2 a usage error or nothing to copy; 128 + the signal's number when a signal "
                 "stopped it: 130 for Ctrl-C (SIGINT), 143 for SIGTERM, 129 for SIGHUP.",
                 0);
  return text;
}
