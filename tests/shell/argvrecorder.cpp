// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for norvessa in the launch tests: writes its whole argv, each argument followed by
// a NUL byte, to the file named by NORVESSA_ARGV_FILE. The file appears complete or not at all.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char* target = std::getenv("NORVESSA_ARGV_FILE");
  if (target == nullptr || *target == '\0') return 2;
  std::string partial = std::string(target) + ".partial";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (out == nullptr) return 3;
  for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
  if (std::fclose(out) != 0) return 4;
  return std::rename(partial.c_str(), target) == 0 ? 0 : 5;
}
