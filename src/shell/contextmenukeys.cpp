// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/contextmenukeys.h"

#include "texts.h"

namespace {

std::string verbkey(std::string_view base) { return std::string(base) + "\\shell\\" + std::string(res::verbname); }
std::string applicationbase() { return "Applications\\" + std::string(res::applicationkey); }

}  // namespace

std::string buildcommandline(std::string_view programpath) {
  std::string line = "\"";
  line += programpath;
  line += "\" \"%1\"";
  return line;
}

const std::array<std::string, 3>& commandkeys() {
  static const std::array<std::string, 3> keys = {
      verbkey("*") + "\\command",
      verbkey(applicationbase()) + "\\command",
      verbkey("Folder") + "\\command",
  };
  return keys;
}

const std::array<std::string, 8>& deletionkeys() {
  static const std::array<std::string, 8> keys = {
      verbkey("Folder") + "\\command",
      verbkey("Folder"),
      verbkey(applicationbase()) + "\\command",
      verbkey(applicationbase()),
      applicationbase() + "\\shell",
      applicationbase(),
      verbkey("*") + "\\command",
      verbkey("*"),
  };
  return keys;
}

int writecontextmenukeys(keystore& store, std::string_view commandline) {
  int written = 0;
  for (const auto& path : commandkeys()) {
    auto key = store.createkey(path);
    if (!key) continue;
    if (store.setdefaultvalue(*key, commandline)) ++written;
    store.closekey(*key);
  }
  return written;
}

void deletecontextmenukeys(keystore& store) {
  for (const auto& path : deletionkeys()) store.deletekey(path);
}
