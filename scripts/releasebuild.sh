#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the two programs in Release, warnings as errors, in build-release/: the optimiser of a
# Release build inlines further and so warns where the other builds do not (GCC 12's
# -Wrestrict). The tests stay with scripts/test.sh; only the programs are built again here, and
# the benchmark programs, which nothing else builds (bench/run.sh makes its own build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DNORVESSA_TESTS=OFF -DNORVESSA_CCACHE=ON >/dev/null
cmake --build "$here/build-release" --target norvessa norvessa-cli dialogpace slicefloor treefloor pickerload windowlatency
