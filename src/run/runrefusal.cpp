// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/runrefusal.h"

#include "engine/copypreparation.h"
#include "platform/files/escapecontrols.h"
#include "texts.h"

// Builds the text of a refusal from its kind, path and problem; the face chooses how the path is
// escaped and which wording surrounds it.
std::string refusal_message(const run_refusal& refused, run_face face) {
  const bool box = face == run_face::window;
  const std::string path = box ? escape_controls(refused.path) : quoted_path(refused.path);
  switch (refused.what) {
    case run_refusal::kind::none:
      break;
    case run_refusal::kind::destination_in_use:
      return in_use_message(path);
    case run_refusal::kind::map_not_used:
      return std::string(box ? res::the_rescue_map : res::the_map) + path + " " + refused.problem + (box ? "." : "");
    case run_refusal::kind::maps_folder:
      // Unlike the case above, no space is put between path and problem, so whatever separates
      // them must come with the problem's own text.
      return std::string(box ? res::maps_folder_head_capital : res::maps_folder_head) + path + refused.problem +
             std::string(box ? res::maps_folder_way_on_window : res::maps_folder_way_on_command_line);
  }
  // Reached for none, which gives an empty message.
  return {};
}
