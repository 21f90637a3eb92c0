# SPDX-License-Identifier: GPL-3.0-or-later
# Starting the tests' fault file system for a benchmark script, sourced by it.

# Starts faultfs (the tests' build, $faultfs) with CONFIG over BACKING at MOUNT, in the background,
# its output in $scratch/faultfs.out and its process in faultfs_pid; returns once the mount is up,
# or ends the script with faultfs's words when it does not come up.
start_faultfs() {
  local config=$1 backing=$2 mount=$3 i
  "$faultfs" "$config" "$backing" "$mount" >"$scratch/faultfs.out" 2>&1 &
  faultfs_pid=$!
  for ((i = 0; i < 500; i++)); do
    [ "$(stat -c %d "$mount" 2>/dev/null)" != "$(stat -c %d "$scratch")" ] && return 0
    sleep 0.01
  done
  echo "the faultfs mount did not come up: $(cat "$scratch/faultfs.out")" >&2
  exit 1
}
