// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of norvessa-cli: options, then the sources and the destination.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class command_line { run, help, version, usage_error };

struct cli_options {
  bool safemode = true;
  std::int32_t buffersize = 1048576;  // normal mode's slice length
  std::int32_t tickperiod = 0;        // milliseconds between ticks; 0: back to back
  bool quiet = false;
  std::vector<std::string> operands;        // the sources, then the destination
  command_line ending = command_line::run;  // help or version once such an option was read

  // The rescue map: where it is kept (empty: among the user's state files, one per destination),
  // or none at all, and the passes over its unreadable ranges (not given: one over the ranges of
  // the copies the map described when the run began).
  std::string map_file;
  bool no_map = false;
  std::optional<std::int32_t> retry_passes;
  std::optional<std::int32_t> sector_size;  // bytes per read of a retry pass; not given: the medium's

  // Where the report for scripts goes (empty: none).
  std::string report_file;
};

inline constexpr std::int32_t max_retry_passes = 1000;
inline constexpr std::int32_t max_sector_size = 1048576;

// One option: its names, its value, its help and what it does to the options. An option more
// is a row more in the table.
struct option_row {
  const char* name;        // the long name, without "--"
  char letter;             // the short form, 0 for none
  const char* value_name;  // the value's name in the help ("N"); null when it takes no value
  const char* help;        // one paragraph, wrapped by help_text()
  // Takes the option (with its value, null when it takes none) into options; returns what is
  // wrong with the value, empty when nothing is.
  std::string (*take)(cli_options& options, const char* value);
};

// Every option, in the order the help lists them.
std::span<const option_row> option_table();

// Reads the arguments after the program's name, GNU style: long options or any unambiguous
// beginning of one, short ones alone or together (-qn), a value as the next argument or joined
// ("--buffer-size=N", "-bN"), options anywhere before "--", which makes every later argument
// an operand. A number is whole decimal digits within its range. --help and --version take
// effect where they stand. On a usage error, error says what is wrong and names the argument.
command_line parse_command_line(const std::vector<std::string>& args, cli_options& options, std::string& error);

// The text that --help prints; no line is wider than 79 columns.
std::string help_text();
