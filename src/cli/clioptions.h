// The command line of norvessa-cli: options, then the sources and the destination.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct clioptions {
  bool safemode = true;
  std::int32_t buffersize = 1048576;  // normal mode's slice length
  std::int32_t tickperiod = 0;        // milliseconds between ticks; 0: back to back
  bool quiet = false;
  std::vector<std::string> operands;  // the sources, then the destination

  // The rescue map: where it is kept (empty: none), and the passes over its unreadable ranges.
  std::string mapfile;
  std::int32_t retrypasses = 0;
  std::int32_t sectorsize = 512;      // bytes per read of a retry pass
};

inline constexpr std::int32_t maxretrypasses = 1000;
inline constexpr std::int32_t maxsectorsize = 1048576;

enum class commandline { run, help, version, usageerror };

// Reads the arguments after the program's name. Options may stand anywhere before "--"; a value
// follows as the next argument or after '='; a number is whole decimal digits within its range.
// --help and --version take effect where they stand. On a usage error, error says what is wrong.
commandline parsecommandline(const std::vector<std::string>& args, clioptions& options, std::string& error);

// The text that --help prints.
std::string helptext();
