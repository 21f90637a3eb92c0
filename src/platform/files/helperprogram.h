// Running a helper program of the desktop (such as update-desktop-database) to its end.
#pragma once

#include <string>
#include <vector>

namespace platform {

class helperprograms {
 public:
  virtual ~helperprograms() = default;
  // Runs argv[0], looked up in PATH, with exactly these arguments and no shell, its standard
  // streams on /dev/null, and waits for it. Returns its exit status, or -1 when it could not be
  // started or did not exit normally.
  virtual int run(const std::vector<std::string>& argv) = 0;
};

}  // namespace platform
