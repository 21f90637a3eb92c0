#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmarks of norvessa against peer tools and against the floor of its own design, run by hand
# (not in CI). Every figure is a ratio of runs made side by side, in turn, each the median of
# several runs:
#   - one warm 1 GiB file: --normal (1 MiB slices) against dd bs=1M and cp (goals: at least 1.0 of
#     dd's throughput and 0.95 of cp's); --safe against slicefloor, which does per 16 KiB slice
#     only what safe mode's design must: open, pread, close the source; open for appending,
#     write, close the destination (goal: at least 0.85 of its throughput); and against the floor
#     with the checks each opening makes of its file's identity (slicefloor --checked);
#   - a tree of 100,000 small files (0 to 8 KiB, in 100 directories), --normal against tar c | tar x,
#     the fastest copier of a tree here (goal: at most 1.5 times its time), and cp -r (goal: at most
#     1.3 times its time), and with a rescue map kept (goal: no slower than without);
#   - bench/trees.sh: trees of 10,000 and 100,000 small files on tmpfs and on ext4 (mounted by the
#     script when run as root), --normal against cp -r, tar and rsync -a (goals: at most 1.2 times
#     cp -r's time on tmpfs, 1.1 on ext4), and a re-run over the finished copy against rsync -a's
#     run with nothing to do (goal: at most 1.1 times its time);
#   - a sparse file of 20 GiB holding 64 MiB of data in 1 MiB pieces, --normal against cp (goals:
#     at least 0.5 of its speed, the copy's allocation within twice the source's);
#   - with RETRY set (and FUSE and GNU ddrescue at hand), bench/retrycost.sh: the cost of a first
#     pass in 64 KiB slices and one retry pass against GNU ddrescue on the same damage, in failed
#     reads, seconds and readable bytes lost, on 512-byte sectors and on 4 KiB pages; and 2,000
#     scattered bad sectors, the first pass and the trim and scrape against GNU ddrescue's full
#     run, as a file and, as root, through a loop device against ddrescue -d; and, as root,
#     bench/ext4loop.sh: a tree on ext4 over a damaged loop device, a first run and a re-run on
#     the same mount against imaging the device with ddrescue -d and copying out of the image
#     (minutes);
#   - with DYING set (and FUSE and GNU ddrescue at hand), bench/dyingdrive.sh: what norvessa-cli,
#     cp -r, GNU ddrescue file by file and safecopy save of a tree on a drive that dies after a
#     number of failed reads or a time, and how soon they have 90% of it (minutes);
#   - the picker: expanding a folder of 5,000 subdirectories in "Select directory" on the Qt
#     toolkit, offscreen: CPU time and the rise of the peak resident memory (goals: under 1 s and
#     under 60 MB); the same for 50,000 (goal: it finishes);
#   - with JOBS set, peak memory (maximum resident set) of a run that plans that many jobs (goal for
#     1,000,000: under 300 MB), also with the map every run keeps, fresh and continued, and with
#     --map (goal: the same); it takes minutes of its own, so it is left out unless asked for;
#   - norvessa-cli stopped by SIGTERM while it plans 200,000 files: the time until it has ended
#     (goal: under 100 ms);
#   - the copy dialog's latency while the medium makes it wait (bench/windowlatency, through the
#     tests' FUSE file system): a key in "Current action:" to its repaint and Escape to the dialog
#     gone while every read fails after 1.5 s, and "processing list..." shown and Escape while a tree
#     of 50,000 directories is planned; medians and ranges of 9 (goals: each under 100 ms);
#   - the copy dialog's pace: ticks per second on the Qt toolkit against 1000 / tick period for
#     1, 5 and 10 ms (goal: at least 0.95 of the setting).
#
#   bench/run.sh [BUILD_DIR]
#
# BUILD_DIR holds a build of norvessa (norvessa-cli at its top; the bench programs are built there when
# missing); without it, a RelWithDebInfo build is made in build-bench.
# Environment: BENCH_DIR    scratch directory (default: a fresh one under ${TMPDIR:-/tmp}); it
#                           needs about 2.3 GiB and 200,000 inodes (1.2 million with JOBS), and is
#                           removed at the end
#              RUNS         runs per figure (default 5)
#              BIG_MIB      size of the one large file in MiB (default 1024)
#              TREE_FILES   files of the small-file tree (default 100000)
#              TREES        the sizes of bench/trees.sh's trees (default "10000 100000"; 0 leaves
#                           them out)
#              PICKER_DIRS  subdirectories of the picker's folder (default 5000), and
#              PICKER_LARGE of the large one (default 50000; 0 leaves it out)
#              JOBS         jobs of the memory run (default 0: left out; 1000000 for the README's figure)
#              STOP_FILES   files of the tree planning is stopped in (default 200000)
#              SPARSE_GIB   size of the sparse file in GiB (default 20; 0 leaves it out)
#              RETRY        1 runs bench/retrycost.sh twice (default 0: left out)
#              DYING        1 runs bench/dyingdrive.sh (default 0: left out)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
treefiles=${TREE_FILES:-100000}
pickerdirs=${PICKER_DIRS:-5000}
pickerlarge=${PICKER_LARGE:-50000}
jobs=${JOBS:-0}
bigmib=${BIG_MIB:-1024}
sparsegib=${SPARSE_GIB:-20}
retry=${RETRY:-0}
dying=${DYING:-0}

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  build="$here/build-bench"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVESSA_TESTS=OFF >/dev/null
  cmake --build "$build" --target norvessa-cli >/dev/null
fi
cli="$build/norvessa-cli"
[ -x "$cli" ] || { echo "no norvessa-cli in $build" >&2; exit 1; }
for program in slicefloor treefloor pickerload dialogpace; do
  [ -x "$build/bench/$program" ] || cmake --build "$build" --target "$program" >/dev/null 2>&1 || true
done
slicefloor="$build/bench/slicefloor"
[ -x "$slicefloor" ] || { echo "slicefloor could not be built in $build" >&2; exit 1; }

if [ -n "${BENCH_DIR:-}" ]; then
  scratch="$BENCH_DIR"
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvessa-bench-XXXXXX")
fi
trap 'rm -rf "$scratch"' EXIT
# The map every run keeps unasked goes among the scratch's state files, not the user's.
export XDG_STATE_HOME="$scratch/state"
# Qt wants a private runtime directory.
mkdir -p "$scratch/runtime"
chmod 700 "$scratch/runtime"
benchstart=$(date +%s)

# shellcheck source=bench/timing.sh
. "$here/bench/timing.sh"

# A fresh, empty destination, with earlier runs' dirty pages written out beforehand so that no
# run pays for another's.
# Also without the destination's rescue map of an earlier run: each run begins its own.
freshdestination() {
  rm -rf "$scratch/out" "$scratch/state"
  mkdir "$scratch/out"
  sync
}

# Runs every tool of the array tools, runs times, each round starting with another tool so that
# none always runs first; the seconds of each go into times[tool]. check TOOL runs after each.
declare -A times
alternate() {
  local r t tool
  for ((r = 0; r < runs; r++)); do
    for ((t = 0; t < ${#tools[@]}; t++)); do
      tool=${tools[$(((t + r) % ${#tools[@]}))]}
      freshdestination
      times[$tool]+="$(seconds "run_$tool") "
      check "$tool"
    done
  done
}

echo "norvessa-cli $("$cli" --version | cut -d' ' -f2), $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), scratch $scratch ($(df -T "$scratch" | awk 'NR == 2 { print $2 }'))"
echo

# --- one warm large file ---
head -c $((bigmib << 20)) /dev/urandom >"$scratch/big"
cat "$scratch/big" >/dev/null
tools=(dd cp normal safe floor checked)
run_dd() { dd if="$scratch/big" of="$scratch/out/big" bs=1M status=none; }
run_cp() { cp "$scratch/big" "$scratch/out/big"; }
run_normal() { "$cli" --quiet --normal --buffer-size 1048576 --tick-period 0 "$scratch/big" "$scratch/out"; }
run_safe() { "$cli" --quiet --safe --tick-period 0 "$scratch/big" "$scratch/out"; }
run_floor() { "$slicefloor" "$scratch/big" "$scratch/out/big" 16384; }
run_checked() { "$slicefloor" --checked "$scratch/big" "$scratch/out/big" 16384; }
check() { cmp -s "$scratch/big" "$scratch/out/big" || { echo "$1 made a wrong copy" >&2; exit 1; }; }
alternate
# shellcheck disable=SC2086
dd_s=$(median ${times[dd]}) cp_s=$(median ${times[cp]}) normal_s=$(median ${times[normal]})
# shellcheck disable=SC2086
safe_s=$(median ${times[safe]}) floor_s=$(median ${times[floor]}) checked_s=$(median ${times[checked]})
mib=$bigmib
echo "one warm $bigmib MiB file, median of $runs runs (seconds, MiB/s):"
printf '  %-28s %8.3f %8.0f\n' "dd bs=1M" "$dd_s" "$(ratio $mib "$dd_s")"
printf '  %-28s %8.3f %8.0f\n' "cp" "$cp_s" "$(ratio $mib "$cp_s")"
printf '  %-28s %8.3f %8.0f\n' "slicefloor (16 KiB slices)" "$floor_s" "$(ratio $mib "$floor_s")"
printf '  %-28s %8.3f %8.0f   %s of the slice floor\n' "slicefloor --checked" "$checked_s" \
  "$(ratio $mib "$checked_s")" "$(ratio "$floor_s" "$checked_s")"
printf '  %-28s %8.3f %8.0f   %s of dd (goal >= 1.00), %s of cp (goal >= 0.95)\n' "norvessa-cli --normal" \
  "$normal_s" "$(ratio $mib "$normal_s")" "$(ratio "$dd_s" "$normal_s")" "$(ratio "$cp_s" "$normal_s")"
printf '  %-28s %8.3f %8.0f   %s of the slice floor (goal >= 0.85), %s of the checked floor, %s of dd\n' \
  "norvessa-cli --safe" "$safe_s" "$(ratio $mib "$safe_s")" "$(ratio "$floor_s" "$safe_s")" \
  "$(ratio "$checked_s" "$safe_s")" "$(ratio "$dd_s" "$safe_s")"
rm -f "$scratch/big"
echo

# --- a tree of small files ---
# 100 directories of files of 0 to 8 KiB (sizes and bytes from a fixed seed), cut from random bytes.
perdir=$(((treefiles + 99) / 100))
mkdir -p "$scratch/tree"
head -c $((1 << 20)) /dev/urandom >"$scratch/random"
perl -e '
  my ($root, $perdir, $total, $randomfile) = @ARGV;
  open(my $r, "<:raw", $randomfile) or die; local $/; my $bytes = <$r>; close $r;
  srand(10);
  my $made = 0;
  for my $d (0 .. 99) {
    mkdir "$root/d$d" or die;
    for my $f (0 .. $perdir - 1) {
      last if $made >= $total;
      my $size = int(rand(8193));
      open(my $o, ">:raw", sprintf("%s/d%d/f%06d", $root, $d, $f)) or die;
      print $o substr($bytes, int(rand(length($bytes) - $size)), $size);
      close $o;
      $made++;
    }
  }' "$scratch/tree" "$perdir" "$treefiles" "$scratch/random"
rm -f "$scratch/random"
count=$(find "$scratch/tree" -type f | wc -l)
du -s "$scratch/tree" >/dev/null  # warm the metadata
find "$scratch/tree" -type f -exec cat {} + >/dev/null
unset times
declare -A times
tools=(tar cpr treenormal treenomap treesafe treemap)
run_tar() { tar -C "$scratch" -cf - tree | tar -C "$scratch/out" -xf -; }
run_cpr() { cp -r "$scratch/tree" "$scratch/out/tree"; }
# As a user runs it: the rescue map of the destination kept among the state files.
run_treenormal() { "$cli" --quiet --normal --tick-period 0 "$scratch/tree" "$scratch/out"; }
run_treenomap() { "$cli" --quiet --normal --tick-period 0 --no-map "$scratch/tree" "$scratch/out"; }
run_treesafe() { "$cli" --quiet --safe --tick-period 0 "$scratch/tree" "$scratch/out"; }
# A rescue map begun afresh, kept beside the destination.
run_treemap() {
  rm -f "$scratch/tree.map"
  "$cli" --quiet --normal --tick-period 0 --map "$scratch/tree.map" "$scratch/tree" "$scratch/out"
}
check() { :; }
alternate
diff -r "$scratch/tree" "$scratch/out/tree" >/dev/null || { echo "the tree copy differs" >&2; exit 1; }
# shellcheck disable=SC2086
cpr_s=$(median ${times[cpr]}) tn_s=$(median ${times[treenormal]}) ts_s=$(median ${times[treesafe]})
# shellcheck disable=SC2086
tm_s=$(median ${times[treemap]}) tar_s=$(median ${times[tar]}) tx_s=$(median ${times[treenomap]})
echo "a tree of $count files of 0 to 8 KiB in 100 directories, median of $runs runs (seconds):"
printf '  %-28s %8.3f\n' "tar c | tar x" "$tar_s"
printf '  %-28s %8.3f   %s of tar'"'"'s time\n' "cp -r" "$cpr_s" "$(ratio "$cpr_s" "$tar_s")"
printf '  %-28s %8.3f   %s of tar'"'"'s time (goal <= 1.50), %s of cp -r'"'"'s (goal <= 1.30)\n' "norvessa-cli --normal" \
  "$tn_s" "$(ratio "$tn_s" "$tar_s")" "$(ratio "$tn_s" "$cpr_s")"
printf '  %-28s %8.3f   %s of tar'"'"'s time; the map every run keeps is %s of this (goal: it does not show)\n' \
  "norvessa-cli --normal --no-map" "$tx_s" "$(ratio "$tx_s" "$tar_s")" "$(ratio "$tn_s" "$tx_s")"
printf '  %-28s %8.3f   %s of tar'"'"'s time\n' "norvessa-cli --safe" "$ts_s" "$(ratio "$ts_s" "$tar_s")"
printf '  %-28s %8.3f   %s of tar'"'"'s time, %s of --no-map'"'"'s\n' \
  "norvessa-cli --normal --map" "$tm_s" "$(ratio "$tm_s" "$tar_s")" "$(ratio "$tm_s" "$tx_s")"
rm -rf "$scratch/tree" "$scratch/out"
echo

# --- trees of small files on tmpfs and ext4, and the re-run with nothing to do ---
trees=${TREES:-10000 100000}
if [ "$trees" != 0 ]; then
  echo "trees of files of 0 to 8 KiB in directories of 1,000 (bench/trees.sh), median of $runs runs:"
  # shellcheck disable=SC2086
  BENCH_DIR="$scratch" RUNS="$runs" "$here/bench/trees.sh" "$cli" $trees | sed 's/^/  /'
  echo
fi

# --- a sparse file ---
if [ "$sparsegib" -gt 0 ]; then
  truncate -s "${sparsegib}G" "$scratch/sparse"
  pieces=64
  for ((p = 0; p < pieces; p++)); do
    head -c $((1 << 20)) /dev/urandom |
      dd of="$scratch/sparse" bs=1M seek=$((p * (sparsegib * 1024 / pieces))) conv=notrunc status=none
  done
  unset times
  declare -A times
  tools=(sparsecp sparsenormal)
  run_sparsecp() { cp "$scratch/sparse" "$scratch/out/sparse"; }
  run_sparsenormal() { "$cli" --quiet --no-map --normal --buffer-size 1048576 --tick-period 0 "$scratch/sparse" "$scratch/out"; }
  # Each tool's first copy is compared whole (20 GiB of reading, mostly zeros); all are measured.
  check() {
    if [ -z "${allocated[$1]:-}" ]; then
      cmp -s "$scratch/sparse" "$scratch/out/sparse" || { echo "$1 made a wrong sparse copy" >&2; exit 1; }
    fi
    allocated[$1]=$(stat -c %b "$scratch/out/sparse")
  }
  declare -A allocated
  alternate
  sourceblocks=$(stat -c %b "$scratch/sparse")
  # shellcheck disable=SC2086
  spcp_s=$(median ${times[sparsecp]}) spn_s=$(median ${times[sparsenormal]})
  echo "a sparse file of $sparsegib GiB holding $pieces MiB of data, median of $runs runs (seconds, allocated MiB):"
  printf '  %-28s %8.3f %8.0f\n' "cp" "$spcp_s" "$(awk -v b="${allocated[sparsecp]}" 'BEGIN { print b / 2048 }')"
  printf '  %-28s %8.3f %8.0f   %s of cp'"'"'s speed (goal >= 0.50), %s of the source'"'"'s allocation (goal <= 2.00)\n' \
    "norvessa-cli --normal" "$spn_s" "$(awk -v b="${allocated[sparsenormal]}" 'BEGIN { print b / 2048 }')" \
    "$(ratio "$spcp_s" "$spn_s")" "$(ratio "${allocated[sparsenormal]}" "$sourceblocks")"
  rm -f "$scratch/sparse"
  rm -rf "$scratch/out"
  echo
fi

# --- the cost of rescuing ---
if [ "$retry" -ne 0 ]; then
  if [ -x "$build/tests/faultfs" ] && command -v ddrescue >/dev/null && [ -e /dev/fuse ]; then
    echo "the cost of rescuing one damaged file (bench/retrycost.sh):"
    "$here/bench/retrycost.sh" "$build" | sed 's/^/  /'
    echo
    ALIGN=4096 "$here/bench/retrycost.sh" "$build" | sed 's/^/  /'
    echo
    SCATTER=2000 RETRIES=0 DELAY_MS=5 "$here/bench/retrycost.sh" "$build" | sed 's/^/  /'
    if [ "$(id -u)" -eq 0 ] && command -v losetup >/dev/null; then
      echo
      SCATTER=2000 RETRIES=0 DELAY_MS=5 LOOP=1 "$here/bench/retrycost.sh" "$build" | sed 's/^/  /'
      echo
      echo "a tree on ext4 over a damaged disk (bench/ext4loop.sh):"
      "$here/bench/ext4loop.sh" "$build" | sed 's/^/  /'
    fi
  else
    echo "the cost of rescuing is left out: it needs $build/tests/faultfs, GNU ddrescue and /dev/fuse"
  fi
  echo
fi

# --- a drive that dies ---
if [ "$dying" -ne 0 ]; then
  if [ -x "$build/tests/faultfs" ] && command -v ddrescue >/dev/null && [ -e /dev/fuse ]; then
    echo "what is saved of a drive that dies (bench/dyingdrive.sh):"
    "$here/bench/dyingdrive.sh" "$build" | sed 's/^/  /'
  else
    echo "the dying drive is left out: it needs $build/tests/faultfs, GNU ddrescue and /dev/fuse"
  fi
  echo
fi

# --- the picker ---
# A folder of N subdirectories, each holding three files and a subdirectory of its own (so that
# every item gets an expand button, found among files). Prints the medians of the runs.
pickerfigure() {
  local n=$1 goal=$2 folder="$scratch/picker$1" r line cpu=() rise=() items=0 before=0 after=0
  mkdir -p "$folder"
  (cd "$folder" && seq -f 'd%05g' 1 "$n" | xargs mkdir && seq -f 'd%05g/sub' 1 "$n" | xargs mkdir &&
    for f in a b c; do seq -f "d%05g/$f" 1 "$n" | xargs touch; done)
  for ((r = 0; r < runs; r++)); do
    line=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} XDG_RUNTIME_DIR="$scratch/runtime" \
      "$build/bench/pickerload" "$folder" 2>/dev/null) || { echo "  pickerload failed on $n subdirectories"; return; }
    read -r items c m before after <<<"$line"
    cpu+=("$c")
    rise+=("$m")
  done
  printf '  %6d subdirectories: %6.2f s CPU, peak memory %7.1f MB higher (%s); resident %.0f MB before the dialog, %.0f MB after it closed\n' \
    "$items" "$(median "${cpu[@]}")" "$(median "${rise[@]}")" "$goal" "$before" "$after"
  rm -rf "$folder"
}
if [ -x "$build/bench/pickerload" ]; then
  echo "the picker: expanding one folder in \"Select directory\", median of $runs runs:"
  pickerfigure "$pickerdirs" "goals: < 1 s, < 60 MB"
  if [ "$pickerlarge" -gt 0 ]; then
    saved=$runs
    runs=1
    pickerfigure "$pickerlarge" "goal: it finishes"
    runs=$saved
  fi
else
  echo "pickerload could not be built in $build; the picker is left out"
fi
echo

# --- memory of a run that plans many jobs ---
if [ "$jobs" -gt 0 ]; then
  # Empty files, 1000 to a directory: the joblist's cost is its paths, not the files' bytes.
  dirs=$(((jobs + 999) / 1000))
  mkdir -p "$scratch/jobs"
  made=0
  for ((d = 0; d < dirs; d++)); do
    n=$((jobs - made < 1000 ? jobs - made : 1000))
    mkdir "$scratch/jobs/d$d"
    (cd "$scratch/jobs/d$d" && seq -f 'file%04g' 1 "$n" | xargs touch)
    made=$((made + n))
  done
  freshdestination
  start=$(date +%s%N)
  peak=$(/usr/bin/time -f '%M' "$cli" --quiet --no-map --normal --tick-period 0 "$scratch/jobs" "$scratch/out" 2>&1 >/dev/null | tail -n 1)
  end=$(date +%s%N)
  copied=$(find "$scratch/out/jobs" -type f | wc -l)
  [ "$copied" -eq "$jobs" ] || { echo "only $copied of $jobs files copied" >&2; exit 1; }
  baseline=$(/usr/bin/time -f '%M' "$cli" --quiet --normal "$scratch/jobs/d0/file0001" "$scratch/out" 2>&1 >/dev/null | tail -n 1)
  freshdestination
  mapped=$(/usr/bin/time -f '%M' "$cli" --quiet --normal --tick-period 0 --map "$scratch/jobs.map" "$scratch/jobs" \
    "$scratch/out" 2>&1 >/dev/null | tail -n 1)
  # The same run again continues the map: every job is found complete and left out.
  continued=$(/usr/bin/time -f '%M %e' "$cli" --quiet --normal --tick-period 0 --map "$scratch/jobs.map" "$scratch/jobs" \
    "$scratch/out" 2>&1 >/dev/null | tail -n 1)
  mapsize=$(stat -c %s "$scratch/jobs.map")
  rm -f "$scratch/jobs.map"
  # The map every run keeps unasked, begun afresh, then continued by the same run again.
  freshdestination
  rm -rf "$XDG_STATE_HOME"
  kept=$(/usr/bin/time -f '%M' "$cli" --quiet --normal --tick-period 0 "$scratch/jobs" "$scratch/out" 2>&1 >/dev/null |
    tail -n 1)
  keptcontinued=$(/usr/bin/time -f '%M %e' "$cli" --quiet --normal --tick-period 0 "$scratch/jobs" "$scratch/out" 2>&1 \
    >/dev/null | tail -n 1)
  rm -rf "$XDG_STATE_HOME"
  echo "a run of $jobs jobs (empty files):"
  printf '  without a map (--no-map): peak resident memory %8.1f MB (goal < 300 MB); a one-job run %.1f MB; the run took %.1f s\n' \
    "$(awk -v k="$peak" 'BEGIN { print k * 1024 / 1e6 }')" "$(awk -v k="$baseline" 'BEGIN { print k * 1024 / 1e6 }')" \
    "$(awk -v ns=$((end - start)) 'BEGIN { print ns / 1e9 }')"
  printf '  with the map every run keeps: peak %.1f MB (goal < 300 MB); continued from it, peak %.1f MB (goal < 300 MB) in %s s\n' \
    "$(awk -v k="$kept" 'BEGIN { print k * 1024 / 1e6 }')" "$(awk -v k="${keptcontinued% *}" 'BEGIN { print k * 1024 / 1e6 }')" \
    "${keptcontinued#* }"
  printf '  with --map: peak %.1f MB, a map of %.1f MB; continued from it, peak %.1f MB in %s s\n' \
    "$(awk -v k="$mapped" 'BEGIN { print k * 1024 / 1e6 }')" "$(awk -v b="$mapsize" 'BEGIN { print b / 1e6 }')" \
    "$(awk -v k="${continued% *}" 'BEGIN { print k * 1024 / 1e6 }')" "${continued#* }"
  rm -rf "$scratch/jobs" "$scratch/out"
  echo
fi

# --- norvessa-cli stopped during planning ---
# A tree of STOP_FILES empty files, 1000 to a directory; SIGTERM half a second into planning, the
# milliseconds until the program has ended by it (goal: under 100).
stopfiles=${STOP_FILES:-200000}
mkdir -p "$scratch/stoptree"
for ((d = 0; d < (stopfiles + 999) / 1000; d++)); do
  mkdir "$scratch/stoptree/d$d"
  (cd "$scratch/stoptree/d$d" && seq -f 'f%04g' 1 "$((stopfiles - d * 1000 < 1000 ? stopfiles - d * 1000 : 1000))" | xargs touch)
done
stops=()
for ((r = 0; r < runs; r++)); do
  freshdestination
  "$cli" --quiet "$scratch/stoptree" "$scratch/out" >/dev/null 2>&1 &
  pid=$!
  sleep 0.5
  start=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  end=$(date +%s%N)
  stops+=("$(((end - start) / 1000000))")
done
echo "norvessa-cli planning $stopfiles files: SIGTERM to its end, median of $runs runs: $(median "${stops[@]}") ms (goal < 100 ms)"
rm -rf "$scratch/stoptree" "$scratch/out"
echo

# --- the copy dialog's latency while the medium makes it wait ---
# Through faultfs (the tests' FUSE file system, in the build when its tests were built): a file
# whose every read fails after 1.5 s; the whole window copying again during a failed read of 6 s;
# and a tree of 50,000 directories being planned. Xvfb when
# there is one, else offscreen. Goals: key to repaint, Escape to gone, and "processing list..."
# shown, each under 100 ms.
faultfs="$build/tests/faultfs"
[ -x "$build/bench/windowlatency" ] || cmake --build "$build" --target windowlatency >/dev/null 2>&1 || true
if [ -x "$build/bench/windowlatency" ] && [ -x "$faultfs" ] && [ -e /dev/fuse ]; then
  display=()
  if command -v xvfb-run >/dev/null; then display=(xvfb-run -a); else export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}; fi
  # faults_mounted FILE: faultfs serves $scratch/mirror at $scratch/mount with $scratch/faults,
  # once FILE shows there; faults_unmounted ends it.
  faults_mounted() {
    "$faultfs" "$scratch/faults" "$scratch/mirror" "$scratch/mount" >/dev/null 2>&1 &
    fspid=$!
    for ((i = 0; i < 50; i++)); do
      [ -e "$scratch/mount/$1" ] && break
      sleep 0.1
    done
  }
  faults_unmounted() {
    kill "$fspid" 2>/dev/null || true
    wait "$fspid" 2>/dev/null || true
    umount "$scratch/mount" 2>/dev/null || fusermount3 -u "$scratch/mount" 2>/dev/null || true
  }
  mkdir -p "$scratch/mirror" "$scratch/mount" "$scratch/out"
  head -c $((64 << 20)) /dev/zero >"$scratch/mirror/failing.bin"
  printf 'bad 0 %d /failing.bin\ndelay 1500\n' $((64 << 20)) >"$scratch/faults"
  faults_mounted failing.bin
  XDG_RUNTIME_DIR="$scratch/runtime" "${display[@]}" "$build/bench/windowlatency" reads "$scratch/mount/failing.bin" \
    "$scratch/out" 9 || echo "  windowlatency failed"
  faults_unmounted
  # The whole window: Escape during a failed read of 6 s, Copy at once (goals: the keys and the
  # new dialog under 100 and 200 ms; the copy starts once the read has returned).
  rm -rf "$scratch/mirror" "$scratch/out" && mkdir -p "$scratch/mirror" "$scratch/out" "$scratch/again"
  head -c $((4 << 20)) /dev/urandom >"$scratch/mirror/disc.bin"
  printf 'bad %d 16384 /disc.bin\ndelay 6000\n' $((1 << 20)) >"$scratch/faults"
  faults_mounted disc.bin
  XDG_CONFIG_HOME="$scratch/again" XDG_STATE_HOME="$scratch/again" XDG_RUNTIME_DIR="$scratch/runtime" "${display[@]}" \
    "$build/bench/windowlatency" again "$scratch/mount/disc.bin" "$scratch/out" || echo "  windowlatency failed"
  faults_unmounted
  rm -rf "$scratch/again"
  mkdir -p "$scratch/plantree"
  for ((d = 0; d < 50; d++)); do (mkdir "$scratch/plantree/d$d" && cd "$scratch/plantree/d$d" && seq -f 's%03g' 0 999 | xargs mkdir); done
  rm -rf "$scratch/out" && mkdir "$scratch/out"
  XDG_RUNTIME_DIR="$scratch/runtime" "${display[@]}" "$build/bench/windowlatency" planning "$scratch/plantree" \
    "$scratch/out" 9 || echo "  windowlatency failed"
  rm -rf "$scratch/plantree" "$scratch/out" "$scratch/mirror"
else
  echo "windowlatency, faultfs or /dev/fuse missing in $build; the dialog's latency is left out"
fi
echo

# --- the copy dialog's pace on the window timer ---
if [ -x "$build/bench/dialogpace" ]; then
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} XDG_RUNTIME_DIR="$scratch/runtime" "$build/bench/dialogpace" 3
else
  echo "dialogpace could not be built in $build; the dialog's pace is left out"
fi
echo
echo "the bench took $(($(date +%s) - benchstart)) s"
