#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds norvessa and starts it; every argument is passed on as a launch argument.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVESSA_CCACHE=ON >/dev/null
cmake --build "$here/build" --target norvessa norvessa-cli
exec "$here/build/norvessa" "$@"
