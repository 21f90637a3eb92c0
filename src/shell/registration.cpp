// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/registration.h"

#include "shell/contextmenukeys.h"
#include "shell/desktopbridge.h"
#include "shell/filekeystore.h"

// Deletes the context-menu keys, then the desktop bridge; no result is checked between them, so
// leftover keys do not stop the second step.
void delete_registry_keys(const shell_platform& machine) {
  file_keystore store(machine.config, file_keystore::classes_root_directory(machine.config));
  delete_context_menu_keys(store);
  remove_desktop_bridge(machine);
}
