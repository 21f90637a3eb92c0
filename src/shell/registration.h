// SPDX-License-Identifier: GPL-3.0-or-later
// What start-up and the main dialog's registry commands call. Start-up runs the registration
// dialog while marker_file_exists() is false.
#pragma once

#include "shell/markerfile.h"
#include "shell/shellplatform.h"

// Command 181 "Delete registry keys": deletes the eight context-menu keys from the machine's key
// store (each only if it exists and has no subkeys) and removes the desktop bridge's files. The
// marker file stays. Nothing is shown.
void delete_registry_keys(const shell_platform& machine);
