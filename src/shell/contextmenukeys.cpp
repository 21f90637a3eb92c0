// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/contextmenukeys.h"

#include "texts.h"

namespace {

std::string verb_key(std::string_view base) { return std::string(base) + "\\shell\\" + std::string(res::verb_name); }
std::string application_base() { return "Applications\\" + std::string(res::application_key); }

}  // namespace

std::string build_command_line(std::string_view programpath) {
  std::string line = "\"";
  line += programpath;
  // For /opt/a b/x the line is "/opt/a b/x" "%1", so the blank does not split the path.
  line += "\" \"%1\"";
  return line;
}

const std::array<std::string, 3>& command_keys() {
  static const std::array<std::string, 3> keys = {
      verb_key("*") + "\\command",
      verb_key(application_base()) + "\\command",
      verb_key("Folder") + "\\command",
  };
  return keys;
}

const std::array<std::string, 8>& deletion_keys() {
  static const std::array<std::string, 8> keys = {
      verb_key("Folder") + "\\command",
      verb_key("Folder"),
      verb_key(application_base()) + "\\command",
      verb_key(application_base()),
      application_base() + "\\shell",
      application_base(),
      verb_key("*") + "\\command",
      verb_key("*"),
  };
  return keys;
}

int write_context_menu_keys(keystore& store, std::string_view command_line) {
  int written = 0;
  for (const auto& path : command_keys()) {
    auto key = store.create_key(path);
    if (!key) continue;
    // A key that was created but whose value could not be set is closed too, yet not counted.
    if (store.set_default_value(*key, command_line)) ++written;
    store.close_key(*key);
  }
  return written;
}

void delete_context_menu_keys(keystore& store) {
  for (const auto& path : deletion_keys()) store.delete_key(path);
}
