#pragma once

#include "settings/copysettings.h"

// Applies the menu preset with this command id: Buffer, Speed / Data and Priority time items
// set their values and nothing else. Returns false for an id that is no preset ("Automatic"
// under Buffer is none: it changes nothing).
bool applypreset(copysettings& settings, int commandid);
