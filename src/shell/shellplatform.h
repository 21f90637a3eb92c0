// What registration needs of the machine: the user's configuration and data folders, and a
// runner for the desktop's helper programs. The programs pass the machine's; tests their own.
#pragma once

#include "platform/files/configfiles.h"
#include "platform/files/helperprogram.h"

struct shellplatform {
  platform::configfiles& config;
  platform::helperprograms& helpers;
};
