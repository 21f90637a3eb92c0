// SPDX-License-Identifier: GPL-3.0-or-later
// Why a run was refused before anything was planned, and how each face says it: the same
// refusals in both, each with the way on that face offers.
#pragma once

#include <string>

#include "rescue/runface.h"

struct run_refusal {
  enum class kind {
    none,                // the run may go on
    destination_in_use,  // another run is copying into it, or into one inside it or around it
    map_not_used,        // the map cannot be kept or used: problem says why, after "the map PATH "
    maps_folder,         // the folder of the destinations' own maps cannot serve: problem says why
  } what = kind::none;
  std::string path;     // the destination, the map or the maps folder
  std::string problem;  // for a map or the maps folder, what keeps it from serving
};

// What face says of the refusal: the command line's message (after "norvessa-cli: "), with the
// path quoted for a shell, or the window's message box, with the path on one line.
std::string refusal_message(const run_refusal& refused, run_face face);
