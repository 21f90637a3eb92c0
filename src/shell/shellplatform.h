// SPDX-License-Identifier: GPL-3.0-or-later
// What registration needs of the machine: the user's configuration and data folders. The
// programs pass the machine's; tests their own.
#pragma once

#include "platform/files/configfiles.h"

struct shell_platform {
  platform::config_files& config;
};
