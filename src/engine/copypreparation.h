// SPDX-License-Identifier: GPL-3.0-or-later
// The Copy step that the main window and norvessa-cli share: the three checks in their order,
// the destination directory as the check entered it, the settings the run copies with, and the
// message when another run is copying into that directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/filesystem.h"
#include "settings/copysettings.h"

// Which of Copy's checks stopped it.
enum class copy_refusal { none, no_items, no_destination, destination_missing };

struct copy_preparation {
  copy_refusal refusal = copy_refusal::none;
  // The destination directory, absolute, as the kernel resolved the typed path: links followed
  // before "..", as cp and the copy itself see it. Empty when refused.
  std::string destination;
  // The given settings with the safe-mode slice length applied, also when Copy was refused.
  copysettings settings;
};

// The message of a refusal: "There are no items to copy.", "Select the destination directory." or
// "The destination directory does not exist."; empty for none.
std::string_view refusal_message(copy_refusal refusal);

// Copy's checks, in order: no sources, an empty destination text, a destination that cannot be
// entered. A relative destination is entered from start_directory, whatever directory is current.
// On success the destination is left the working directory; after a refused relative one the
// working directory is start_directory.
copy_preparation prepare_copy(const copysettings& settings, std::size_t sourcecount,
                              const std::string& typed_destination, const std::string& start_directory,
                              platform::filesystem& files);

// After the checks, Copy claims the destination for its run (claim_destination in destinationclaim.h)
// before anything is planned or created. When another run is copying into it, or into a directory
// inside it or around it, Copy stops with this message: "The destination directory PATH is in use
// by another copy." (the main window in a message box, norvessa-cli on standard error).
std::string in_use_message(std::string_view destination);
