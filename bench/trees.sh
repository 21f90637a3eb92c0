#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Trees of small files on tmpfs and on ext4: norvessa-cli --normal beside cp -r, tar c | tar x and
# rsync -a, and a re-run over the finished copy beside rsync -a's run with nothing to do. Every
# figure is the median of RUNS runs made in turn, each round starting with another tool; the
# ratios are norvessa-cli's time over the peer's (goals: at most 1.2 of cp -r on tmpfs, 1.1 on
# ext4; the re-run at most 1.1 of rsync's). Beside them bench/treefloor, when it is built next to
# NORVESSA_CLI (BUILD/bench/treefloor): exactly the system calls the design makes per file, and
# nothing else; its ratio to cp -r is the best the design can reach.
#
#   bench/trees.sh NORVESSA_CLI [FILES...]
#
# FILES: the trees' sizes (default 10000 100000), files of 0 to 8 KiB in directories of 1,000,
# sizes and bytes from a fixed seed. As root the script mounts a tmpfs and a loop-mounted ext4
# image of its own under the scratch directory (unmounted at the end); otherwise it measures on
# /dev/shm and on the scratch directory's file system, and says so.
# Environment: BENCH_DIR  scratch directory (default: a fresh one under ${TMPDIR:-/tmp}); the ext4
#                         image takes about 2 GiB of it
#              RUNS       runs per figure (default 5)
set -euo pipefail

cli=$(realpath "${1:?usage: bench/trees.sh NORVESSA_CLI [FILES...]}")
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)
runs=${RUNS:-5}
for tool in rsync tar cp; do
  command -v "$tool" >/dev/null || { echo "bench/trees.sh needs $tool" >&2; exit 1; }
done

if [ -n "${BENCH_DIR:-}" ]; then
  scratch="$BENCH_DIR/trees"
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvessa-trees-XXXXXX")
fi
mounted=()
cleanup() {
  local m
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The two file systems measured: name and directory.
places=()
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$scratch/tmpfs" "$scratch/ext4"
  mount -t tmpfs -o size=4g tmpfs "$scratch/tmpfs"
  mounted+=("$scratch/tmpfs")
  truncate -s 3G "$scratch/ext4.img"
  mkfs.ext4 -q -F -N 400000 "$scratch/ext4.img"
  mount -o loop "$scratch/ext4.img" "$scratch/ext4"
  mounted=("$scratch/ext4" "${mounted[@]}")
  places=("tmpfs:$scratch/tmpfs" "ext4:$scratch/ext4")
else
  shm=$(mktemp -d /dev/shm/norvessa-trees-XXXXXX)
  trap 'cleanup; rm -rf "$shm"' EXIT
  places=("tmpfs:$shm" "$(df -T "$scratch" | awk 'NR == 2 { print $2 }'):$scratch")
  echo "not root: measured on /dev/shm and on the scratch directory's own file system"
fi
export XDG_STATE_HOME="$scratch/state"
floor="$(dirname "$cli")/bench/treefloor"
[ -x "$floor" ] || { floor=; echo "no bench/treefloor beside $cli: the floor is left out"; }

# shellcheck source=bench/timing.sh
. "$(dirname "$0")/timing.sh"

# N files of 0 to 8 KiB in directories of 1,000 below $1/tree.
make_tree() {
  local root=$1 total=$2
  mkdir -p "$root/tree"
  head -c $((1 << 20)) /dev/urandom >"$root/random"
  perl -e '
    my ($root, $total, $randomfile) = @ARGV;
    open(my $r, "<:raw", $randomfile) or die; local $/; my $bytes = <$r>; close $r;
    srand(10);
    for my $f (0 .. $total - 1) {
      my $d = int($f / 1000);
      mkdir "$root/d$d" if $f % 1000 == 0;
      my $size = int(rand(8193));
      open(my $o, ">:raw", sprintf("%s/d%d/f%06d", $root, $d, $f)) or die;
      print $o substr($bytes, int(rand(length($bytes) - $size)), $size);
      close $o;
    }' "$root/tree" "$total" "$root/random"
  rm -f "$root/random"
  find "$root/tree" -type f -exec cat {} + >/dev/null
}

# A fresh destination, with earlier runs' dirty pages written out first so that no run pays for
# another's, and no map of an earlier run.
fresh() {
  rm -rf "$place/out" "$XDG_STATE_HOME"
  mkdir "$place/out"
  sync
}

run_norvessa() { "$cli" --quiet --normal --tick-period 0 "$place/tree" "$place/out"; }
run_cpr() { cp -r "$place/tree" "$place/out/tree"; }
run_tar() { tar -C "$place" -cf - tree | tar -C "$place/out" -xf -; }
run_rsync() { rsync -a "$place/tree" "$place/out/"; }
run_floor() { "$floor" "$place/tree" "$place/out"; }

printf '%-7s %8s  %-22s %9s  %s\n' "medium" "files" "run" "seconds" "norvessa-cli's time over it"
for entry in "${places[@]}"; do
  name=${entry%%:*} place=${entry#*:}
  for files in "${sizes[@]}"; do
    make_tree "$place" "$files"
    declare -A times=()
    tools=(norvessa cpr tar rsync)
    [ -z "$floor" ] || tools+=(floor)
    for ((r = 0; r < runs; r++)); do
      for ((t = 0; t < ${#tools[@]}; t++)); do
        tool=${tools[$(((t + r) % ${#tools[@]}))]}
        fresh
        times[$tool]+="$(seconds "run_$tool") "
      done
      diff -r "$place/tree" "$place/out/tree" >/dev/null || { echo "a copy of the $name tree differs" >&2; exit 1; }
    done
    # Re-runs over a finished copy: norvessa-cli's (its map kept from the copy) and rsync's.
    fresh
    run_norvessa
    rsync -a "$place/tree" "$place/out/" # the copy as rsync leaves it is the same tree
    declare -A again=()
    for ((r = 0; r < runs; r++)); do
      if ((r % 2)); then order=(rsync norvessa); else order=(norvessa rsync); fi
      for tool in "${order[@]}"; do again[$tool]+="$(seconds "run_$tool") "; done
    done
    # shellcheck disable=SC2086
    n=$(median ${times[norvessa]}) c=$(median ${times[cpr]}) a=$(median ${times[tar]}) s=$(median ${times[rsync]})
    # shellcheck disable=SC2086
    rn=$(median ${again[norvessa]}) rs=$(median ${again[rsync]})
    printf '%-7s %8d  %-22s %9.3f\n' "$name" "$files" "norvessa-cli --normal" "$n"
    printf '%-7s %8d  %-22s %9.3f  %s\n' "$name" "$files" "cp -r" "$c" "$(ratio "$n" "$c")"
    printf '%-7s %8d  %-22s %9.3f  %s\n' "$name" "$files" "tar c | tar x" "$a" "$(ratio "$n" "$a")"
    printf '%-7s %8d  %-22s %9.3f  %s\n' "$name" "$files" "rsync -a" "$s" "$(ratio "$n" "$s")"
    if [ -n "$floor" ]; then
      # shellcheck disable=SC2086
      f=$(median ${times[floor]})
      printf '%-7s %8d  %-22s %9.3f  %s (the floor over cp -r: %s)\n' "$name" "$files" "bench/treefloor" "$f" \
        "$(ratio "$n" "$f")" "$(ratio "$f" "$c")"
    fi
    printf '%-7s %8d  %-22s %9.3f\n' "$name" "$files" "norvessa-cli re-run" "$rn"
    printf '%-7s %8d  %-22s %9.3f  %s\n' "$name" "$files" "rsync -a re-run" "$rs" "$(ratio "$rn" "$rs")"
    unset times again
    rm -rf "$place/tree" "$place/out" "$XDG_STATE_HOME"
  done
done
