#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the test programs with the address and undefined-behaviour sanitizers and warnings as
# errors, in build-sanitize/, and runs them (the GUI and package tests stay with the normal build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVESSA_SANITIZE=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_CXX_FLAGS=-O1 -DNORVESSA_TEST_COMPILE_OPTIONS='-O0;-g1' \
  -DNORVESSA_CCACHE=ON >/dev/null
targets=(platform_tests app_tests settings_tests sourcelist_tests engine_tests picker_tests shell_tests cli_tests rescue_tests
  run_tests fuse_tests norvessa-cli)
cmake --build "$here/build-sanitize" --target "${targets[@]}"
cd "$here/build-sanitize"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --output-on-failure -j "$(nproc)" -LE package -E '_NOT_BUILT$' "$@"
