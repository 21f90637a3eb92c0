#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds norvessa and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DNORVESSA_CCACHE=ON \
  -DNORVESSA_TEST_COMPILE_OPTIONS=-Og >/dev/null
cmake --build "$here/build"
cd "$here/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" "$@"
