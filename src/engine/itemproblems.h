// SPDX-License-Identifier: GPL-3.0-or-later
// Why planning cannot take an item of the list, told truly: what is not there does not exist, what
// is there but cannot be reached or opened (no permission, a damaged medium) cannot be read, or, a
// directory, cannot be listed.
#pragma once

#include <string>

#include "engine/problems.h"
#include "platform/files/filesystem.h"

// The problem of the item at source that could not be opened (a file item) or entered (a
// directory item).
problem unreachable_item(platform::filesystem& files, const std::string& source, bool directory_item);
