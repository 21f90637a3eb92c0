#include "shell/registration.h"

#include "shell/contextmenukeys.h"
#include "shell/desktopbridge.h"
#include "shell/filekeystore.h"

void deleteregistrykeys() {
  filekeystore machine(filekeystore::classesrootdirectory());
  deletecontextmenukeys(machine);
  removedesktopbridge();
}
