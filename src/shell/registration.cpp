// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/registration.h"

#include "shell/contextmenukeys.h"
#include "shell/desktopbridge.h"
#include "shell/filekeystore.h"

void deleteregistrykeys(const shellplatform& machine) {
  filekeystore store(machine.config, filekeystore::classesrootdirectory(machine.config));
  deletecontextmenukeys(store);
  removedesktopbridge(machine);
}
