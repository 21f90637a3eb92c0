#!/usr/bin/env bash
# Benchmarks of norvessa-cli against peer tools, run by hand (not in CI). Every figure is a ratio
# of runs made side by side, in turn, each the median of several runs:
#   - one warm 1 GiB file: --normal (1 MiB slices) and --safe, both with --tick-period 0, against
#     dd bs=1M and cp (goals: normal >= 0.9 of dd's throughput, safe >= 0.5);
#   - a tree of 100,000 small files against cp -r (goal: within 1.5 of its time), and with a
#     rescue map kept (goal: no slower than without);
#   - peak memory (maximum resident set) of a run that plans 1,000,000 jobs (goal: under 300 MB),
#     also with a rescue map and when continuing from it;
#   - the copy dialog's pace: ticks per second on the Qt toolkit against 1000 / tick period for
#     1, 5 and 10 ms (goal: at least 0.95 of the setting).
#
#   bench/run.sh [BUILD_DIR]
#
# BUILD_DIR holds a built norvessa-cli; without it, a release build is made in build-bench.
# Environment: BENCH_DIR   scratch directory (default: a fresh one under ${TMPDIR:-/tmp}); it
#                          needs about 2.3 GiB and 2.2 million inodes, and is removed at the end
#              RUNS        runs per figure (default 5)
#              BIG_MIB     size of the one large file in MiB (default 1024)
#              TREE_FILES  files of the small-file tree (default 100000)
#              JOBS        jobs of the memory run (default 1000000; 0 leaves that run out)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
treefiles=${TREE_FILES:-100000}
jobs=${JOBS:-1000000}
bigmib=${BIG_MIB:-1024}

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  build="$here/build-bench"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVESSA_TESTS=OFF >/dev/null
  cmake --build "$build" --target norvessa-cli dialogpace >/dev/null
fi
# The programs are built in src/ of the build tree since every layer became a library.
cli="$build/src/norvessa-cli"
[ -x "$cli" ] || cli="$build/norvessa-cli"
[ -x "$cli" ] || { echo "no norvessa-cli in $build/src" >&2; exit 1; }

if [ -n "${BENCH_DIR:-}" ]; then
  scratch="$BENCH_DIR"
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvessa-bench-XXXXXX")
fi
trap 'rm -rf "$scratch"' EXIT

# Seconds taken by a command, to the microsecond; its output is discarded, a failure ends the script.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.6f\n", ns / 1e9 }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# A fresh, empty destination, with earlier runs' dirty pages written out beforehand so that no
# run pays for another's.
freshdestination() {
  rm -rf "$scratch/out"
  mkdir "$scratch/out"
  sync
}

echo "norvessa-cli $("$cli" --version | cut -d' ' -f2), $(nproc) cores, scratch $scratch ($(df -T "$scratch" | awk 'NR == 2 { print $2 }'))"
echo

# --- one warm large file ---
head -c $((bigmib << 20)) /dev/urandom >"$scratch/big"
cat "$scratch/big" >/dev/null
declare -A times
tools=(dd cp normal safe)
run_dd() { dd if="$scratch/big" of="$scratch/out/big" bs=1M status=none; }
run_cp() { cp "$scratch/big" "$scratch/out/big"; }
run_normal() { "$cli" --quiet --normal --buffer-size 1048576 --tick-period 0 "$scratch/big" "$scratch/out"; }
run_safe() { "$cli" --quiet --safe --tick-period 0 "$scratch/big" "$scratch/out"; }
for ((r = 0; r < runs; r++)); do
  # Each round starts with another tool, so that none always runs first.
  for ((t = 0; t < ${#tools[@]}; t++)); do
    tool=${tools[$(((t + r) % ${#tools[@]}))]}
    freshdestination
    times[$tool]+="$(seconds "run_$tool") "
    cmp -s "$scratch/big" "$scratch/out/big" || { echo "$tool made a wrong copy" >&2; exit 1; }
  done
done
# shellcheck disable=SC2086
dd_s=$(median ${times[dd]}) cp_s=$(median ${times[cp]}) normal_s=$(median ${times[normal]}) safe_s=$(median ${times[safe]})
mib=$bigmib
echo "one warm $bigmib MiB file, median of $runs runs (seconds, MiB/s):"
printf '  %-24s %8.3f %8.0f\n' "dd bs=1M" "$dd_s" "$(ratio $mib "$dd_s")"
printf '  %-24s %8.3f %8.0f\n' "cp" "$cp_s" "$(ratio $mib "$cp_s")"
printf '  %-24s %8.3f %8.0f   %s of dd, %s of cp (goal >= 0.90 of dd)\n' "norvessa-cli --normal" "$normal_s" \
  "$(ratio $mib "$normal_s")" "$(ratio "$dd_s" "$normal_s")" "$(ratio "$cp_s" "$normal_s")"
printf '  %-24s %8.3f %8.0f   %s of dd, %s of cp (goal >= 0.50 of dd)\n' "norvessa-cli --safe" "$safe_s" \
  "$(ratio $mib "$safe_s")" "$(ratio "$dd_s" "$safe_s")" "$(ratio "$cp_s" "$safe_s")"
rm -f "$scratch/big"
echo

# --- a tree of small files ---
# 100 directories of small files, 1 to 4 KiB each, cut from one stream of random bytes.
perdir=$(((treefiles + 99) / 100))
mkdir -p "$scratch/tree"
for ((d = 0; d < 100; d++)); do
  mkdir "$scratch/tree/d$d"
  head -c $((perdir * 1024)) /dev/urandom | (cd "$scratch/tree/d$d" && split -b 1024 -a 6 -d - f)
  # One file in five four times as long: not every file the same size.
  (cd "$scratch/tree/d$d" && for f in f*0 f*4; do cat "$f" "$f" "$f" "$f" >"$f.x" && mv "$f.x" "$f"; done)
done
count=$(find "$scratch/tree" -type f | wc -l)
du -s "$scratch/tree" >/dev/null  # warm the metadata
find "$scratch/tree" -type f -exec cat {} + >/dev/null
unset times
declare -A times
tools=(cpr treenormal treesafe treemap)
run_cpr() { cp -r "$scratch/tree" "$scratch/out/tree"; }
run_treenormal() { "$cli" --quiet --normal --tick-period 0 "$scratch/tree" "$scratch/out"; }
run_treesafe() { "$cli" --quiet --safe --tick-period 0 "$scratch/tree" "$scratch/out"; }
# A rescue map begun afresh, kept beside the destination.
run_treemap() {
  rm -f "$scratch/tree.map"
  "$cli" --quiet --normal --tick-period 0 --map "$scratch/tree.map" "$scratch/tree" "$scratch/out"
}
for ((r = 0; r < runs; r++)); do
  for ((t = 0; t < ${#tools[@]}; t++)); do
    tool=${tools[$(((t + r) % ${#tools[@]}))]}
    freshdestination
    times[$tool]+="$(seconds "run_$tool") "
  done
done
diff -r "$scratch/tree" "$scratch/out/tree" >/dev/null || { echo "the tree copy differs" >&2; exit 1; }
# shellcheck disable=SC2086
cpr_s=$(median ${times[cpr]}) tn_s=$(median ${times[treenormal]}) ts_s=$(median ${times[treesafe]})
tm_s=$(median ${times[treemap]})
echo "a tree of $count small files in 100 directories, median of $runs runs (seconds):"
printf '  %-24s %8.3f\n' "cp -r" "$cpr_s"
printf '  %-24s %8.3f   %s of cp -r'"'"'s time (goal <= 1.50)\n' "norvessa-cli --normal" "$tn_s" "$(ratio "$tn_s" "$cpr_s")"
printf '  %-24s %8.3f   %s of cp -r'"'"'s time\n' "norvessa-cli --safe" "$ts_s" "$(ratio "$ts_s" "$cpr_s")"
printf '  %-24s %8.3f   %s of cp -r'"'"'s time, %s of --normal'"'"'s (goal: the map does not show)\n' \
  "norvessa-cli --normal --map" "$tm_s" "$(ratio "$tm_s" "$cpr_s")" "$(ratio "$tm_s" "$tn_s")"
rm -rf "$scratch/tree" "$scratch/out"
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
  peak=$(/usr/bin/time -f '%M' "$cli" --quiet --normal --tick-period 0 "$scratch/jobs" "$scratch/out" 2>&1 >/dev/null | tail -n 1)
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
  echo "a run of $jobs jobs (empty files):"
  printf '  peak resident memory %8.1f MB (goal < 300 MB); a one-job run %.1f MB; the run took %.1f s\n' \
    "$(awk -v k="$peak" 'BEGIN { print k * 1024 / 1e6 }')" "$(awk -v k="$baseline" 'BEGIN { print k * 1024 / 1e6 }')" \
    "$(awk -v ns=$((end - start)) 'BEGIN { print ns / 1e9 }')"
  printf '  with --map: peak %.1f MB, a map of %.1f MB; continued from it, peak %.1f MB in %s s\n' \
    "$(awk -v k="$mapped" 'BEGIN { print k * 1024 / 1e6 }')" "$(awk -v b="$mapsize" 'BEGIN { print b / 1e6 }')" \
    "$(awk -v k="${continued% *}" 'BEGIN { print k * 1024 / 1e6 }')" "${continued#* }"
fi

# --- the copy dialog's pace on the window timer ---
echo
if [ -x "$build/bench/dialogpace" ] || cmake --build "$build" --target dialogpace >/dev/null 2>&1; then
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} XDG_RUNTIME_DIR="$scratch" "$build/bench/dialogpace" 3
else
  echo "dialogpace could not be built in $build; the dialog's pace is left out"
fi
