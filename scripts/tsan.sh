#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the window's side with the thread sanitizer and warnings as errors, in build-tsan/, and
# runs its tests over the scripted toolkit: the copy dialog's worker and the window's thread meet
# only through our own mutexes, condition variables and atomics there, which the sanitizer sees
# (the distribution's Qt is not built for it, so the Qt tests stay out).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVESSA_TSAN=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_CXX_FLAGS=-O1 -DNORVESSA_TEST_COMPILE_OPTIONS='-O0;-g1' \
  -DNORVESSA_CCACHE=ON >/dev/null
cmake --build "$here/build-tsan" --target app_tests
# One process for every test of the layer; the maps that a test does not place go into the build
# tree, as under ctest.
mkdir -p "$here/build-tsan/test-state"
XDG_STATE_HOME="$here/build-tsan/test-state" TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  "$here/build-tsan/tests/app_tests" "$@"
