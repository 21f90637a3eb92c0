#include "clioptions.h"

#include <charconv>
#include <optional>

#include "settings/copysettings.h"

namespace {

// value as whole decimal digits within [low, high]; nothing otherwise.
std::optional<std::int32_t> wholenumber(const std::string& value, std::int32_t low, std::int32_t high) {
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  std::size_t first = value.find_first_not_of('0');
  if (first == std::string::npos) first = value.size() - 1;
  // More than ten significant digits is out of range however it reads.
  if (value.size() - first > 10) return std::nullopt;
  std::int64_t number = 0;
  std::from_chars(value.data() + first, value.data() + value.size(), number);
  if (number < low || number > high) return std::nullopt;
  return static_cast<std::int32_t>(number);
}

}  // namespace

commandline parsecommandline(const std::vector<std::string>& args, clioptions& options, std::string& error) {
  bool safegiven = false, normalgiven = false, buffergiven = false;
  bool retrygiven = false, sectorgiven = false;
  bool optionsended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsended || arg == "-" || arg.empty() || arg[0] != '-') {
      options.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsended = true;
      continue;
    }
    if (arg.compare(0, 2, "--") != 0) {
      error = "unknown option '" + arg + "'";
      return commandline::usageerror;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const bool inlinevalue = equals != std::string::npos;
    // The rescue map's options.
    if (name == "--map" || name == "--retry" || name == "--sector-size") {
      std::string value;
      if (inlinevalue) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        error = "option '" + name + "' needs a value";
        return commandline::usageerror;
      }
      if (name == "--map") {
        if (value.empty()) {
          error = "option '--map' needs a file";
          return commandline::usageerror;
        }
        options.mapfile = value;
      } else if (name == "--retry") {
        std::optional<std::int32_t> number = wholenumber(value, 0, maxretrypasses);
        if (!number) {
          error = "invalid number of passes '" + value + "': give a whole number from 0 to " + std::to_string(maxretrypasses);
          return commandline::usageerror;
        }
        options.retrypasses = *number;
        retrygiven = true;
      } else {
        std::optional<std::int32_t> number = wholenumber(value, 1, maxsectorsize);
        if (!number) {
          error = "invalid sector size '" + value + "': give whole bytes from 1 to " + std::to_string(maxsectorsize);
          return commandline::usageerror;
        }
        options.sectorsize = *number;
        sectorgiven = true;
      }
      continue;
    }
    const bool takesvalue = name == "--buffer-size" || name == "--tick-period";
    if (!takesvalue) {
      if (name != "--safe" && name != "--normal" && name != "--quiet" && name != "--help" && name != "--version") {
        error = "unknown option '" + name + "'";
        return commandline::usageerror;
      }
      if (inlinevalue) {
        error = "option '" + name + "' takes no value";
        return commandline::usageerror;
      }
      if (name == "--help") return commandline::help;
      if (name == "--version") return commandline::version;
      if (name == "--safe") safegiven = true;
      if (name == "--normal") normalgiven = true;
      if (name == "--quiet") options.quiet = true;
      continue;
    }
    std::string value;
    if (inlinevalue) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      error = "option '" + name + "' needs a value";
      return commandline::usageerror;
    }
    if (name == "--buffer-size") {
      std::optional<std::int32_t> number = wholenumber(value, 1, maxbuffersize);
      if (!number) {
        error = "invalid buffer size '" + value + "': give whole bytes from 1 to " + std::to_string(maxbuffersize);
        return commandline::usageerror;
      }
      options.buffersize = *number;
      buffergiven = true;
    } else {
      std::optional<std::int32_t> number = wholenumber(value, 0, maxtickperiod);
      if (!number) {
        error = "invalid tick period '" + value + "': give whole milliseconds from 0 to " + std::to_string(maxtickperiod);
        return commandline::usageerror;
      }
      options.tickperiod = *number;
    }
  }
  if (safegiven && normalgiven) {
    error = "--safe and --normal cannot be given together";
    return commandline::usageerror;
  }
  options.safemode = !normalgiven;
  if (buffergiven && options.safemode) {
    error = "--buffer-size applies to --normal only: safe mode copies " + std::to_string(safemodebuffersize) +
            " bytes per tick";
    return commandline::usageerror;
  }
  if ((retrygiven || sectorgiven) && options.mapfile.empty()) {
    error = std::string(retrygiven ? "--retry" : "--sector-size") + " needs --map: the unreadable ranges are read from the map";
    return commandline::usageerror;
  }
  if (options.operands.empty()) {
    error = "no sources and no destination given";
    return commandline::usageerror;
  }
  return commandline::run;
}

std::string helptext() {
  return "Usage: norvessa-cli [OPTIONS] SOURCE... DESTINATION\n"
         "Copies files, directories and whole drives into the directory DESTINATION, slice by slice,\n"
         "from media that may be damaged: what cannot be read is filled in and reported, and the\n"
         "copy goes on. Every source keeps its name inside DESTINATION.\n"
         "\n"
         "  --safe            copy byte by byte, 16384 bytes per tick; from an unreadable byte to\n"
         "                    the end of its 16384 bytes 0xFF is written (the default)\n"
         "  --normal          copy in slices of the buffer size; a slice that cannot be read gives\n"
         "                    a block of 16384 bytes, and the copy steps on by that much\n"
         "  --buffer-size N   the slice length of --normal, 1 to 6291456 bytes (default 1048576)\n"
         "  --tick-period MS  milliseconds from one tick to the next, 0 to 1000 (default 0: the\n"
         "                    ticks run back to back)\n"
         "  --quiet           print only the lines of problems, and no progress bar\n"
         "  --map FILE        keep a rescue map in FILE: what of each file was read, what could\n"
         "                    not be read, what was not tried yet; run again with the same map,\n"
         "                    sources and destination, the copy goes on from it\n"
         "  --retry N         with --map: after the copy, N passes over the unreadable ranges\n"
         "                    only, the later ones backwards, 0 to 1000 (default 0)\n"
         "  --sector-size S   with --map: bytes per read of --retry, 1 to 1048576 (default 512;\n"
         "                    2048 suits optical discs)\n"
         "  --help            print this help and exit\n"
         "  --version         print the version and exit\n"
         "  --                every later argument is a path, even when it begins with '-'\n"
         "\n"
         "The lines of the copy go to standard output, control characters and backslashes in names\n"
         "written as a backslash and three octal digits; a progress bar goes to standard error\n"
         "when that is a terminal. Ctrl-C stops the copy after the current step; a second Ctrl-C\n"
         "at once.\n"
         "\n"
         "Exit status: 0 everything copied; 3 copied, but some bytes could not be read and were\n"
         "filled; 1 an item was missing, a directory could not be listed, or a file was refused or\n"
         "could not be created, written or read; 2 a usage error or nothing to copy; 130 stopped by\n"
         "Ctrl-C.\n";
}
