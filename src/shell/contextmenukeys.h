// SPDX-License-Identifier: GPL-3.0-or-later
// The context-menu keys of the registration: the command line they hold, writing the three
// command keys and deleting the eight keys of the verb.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "shell/keystore.h"

// The program path in double quotes, a blank and "%1" in double quotes; the path is taken
// character for character, and the line has no length limit.
std::string build_command_line(std::string_view programpath);

// The command keys in the order registration writes them.
const std::array<std::string, 3>& command_keys();
// The keys deletion removes, in its order: children before their parents. The shared keys
// ("*\shell", "Folder\shell" and above) are not among them.
const std::array<std::string, 8>& deletion_keys();

// Creates each command key in order, sets its default value to command_line and closes it; a key
// that cannot be created is skipped. Returns how many were written.
int write_context_menu_keys(keystore& store, std::string_view command_line);

// Deletes the deletion keys in order, each only if it exists and has no subkeys left.
void delete_context_menu_keys(keystore& store);
