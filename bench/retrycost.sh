#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The cost of rescuing one damaged file, first pass plus one retry pass, for norvessa-cli with a
# rescue map against GNU ddrescue with its map file, run by hand (not in CI). The file lies on a
# faultfs mount whose failed reads each take DELAY_MS (a real drive can take seconds per bad
# sector); faultfs logs every read request, from which the script counts requests and failed reads.
# With LOOP set the file is read as a disk is, through a read-only loop device over it, and GNU
# ddrescue reads it with -d (direct disc access), as it would a disk.
#
#   bench/retrycost.sh [BUILD_DIR]
#
# BUILD_DIR holds a built norvessa-cli and tests/faultfs (the default build with tests); without it,
# ./build. Needs /dev/fuse, fusermount3 and ddrescue (Debian package gddrescue).
# Environment: DELAY_MS  milliseconds per failed read (default 50)
#              SIZE_MIB  size of the damaged file (default 256)
#              ALIGN     the bad areas widened to whole blocks of ALIGN bytes (default 512; 4096
#                        gives the 4 KiB pages in which a page cache or a disk of 4 KiB sectors fails)
#              SCATTER   instead of the eight bad areas, this many single bad sectors (blocks of ALIGN)
#                        spread over the file from a fixed seed (default 0: the eight areas)
#              RETRIES   the N of the second pass, --retry N against -rN (default 1; 0 is the trim
#                        and the scrape alone, all that a medium whose bad sectors stay bad needs
#                        to yield every readable byte, against GNU ddrescue's full run)
#              LOOP      1 reads through a loop device (needs root and losetup; default 0)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/faultfs.sh
. "$here/bench/faultfs.sh"
build=$(cd "${1:-$here/build}" && pwd)
cli="$build/norvessa-cli"
faultfs="$build/tests/faultfs"
delay=${DELAY_MS:-50}
sizemib=${SIZE_MIB:-256}
align=${ALIGN:-512}
scatter=${SCATTER:-0}
retries=${RETRIES:-1}
loop=${LOOP:-0}
[ -x "$cli" ] || { echo "no norvessa-cli in $build" >&2; exit 1; }
[ -x "$faultfs" ] || { echo "no faultfs in $build/tests" >&2; exit 1; }
command -v ddrescue >/dev/null || { echo "ddrescue is missing (apt-get install gddrescue)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvessa-retrycost-XXXXXX")
mount="$scratch/mount"
device=
cleanup() {
  if [ -n "$device" ]; then losetup --detach "$device" 2>/dev/null || true; fi
  fusermount3 -u "$mount" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/backing" "$mount" "$scratch/out"
head -c $((sizemib << 20)) /dev/urandom >"$scratch/backing/disc.img"

# Eight bad areas in whole 512-byte sectors: single sectors, two close together, a few KiB, a
# larger stretch, and one at the very end; each widened to whole blocks of ALIGN bytes.
mib=$((1 << 20))
bad() {
  local from=$(($1 / align * align)) to=$((($1 + $2 + align - 1) / align * align))
  echo "bad $from $((to - from)) /disc.img"
}
eight_areas() {
  bad $((3 * mib + 512 * 7)) 512
  bad $((9 * mib)) 4096
  bad $((17 * mib + 100000 / 512 * 512)) 1024
  bad $((17 * mib + 300000 / 512 * 512)) 512
  bad $((25 * mib + 65536)) 20480
  bad $((33 * mib)) 131072
  bad $((45 * mib + 512 * 1001)) 512
  bad $((sizemib * mib - 2048)) 2048
}
# Or SCATTER single sectors, each in its own block of ALIGN bytes, none twice.
scattered() {
  awk -v n="$scatter" -v blocks=$((sizemib * mib / align)) -v align="$align" 'BEGIN {
    srand(26)
    while (made < n) { b = int(rand() * blocks); if (!(b in seen)) { seen[b] = 1; made++ } }
    for (b in seen) print b * align }' | sort -n | while read -r at; do echo "bad $at $align /disc.img"; done
}
{
  echo "delay $delay"
  echo "log $scratch/reads.log"
  if [ "$scatter" -gt 0 ]; then scattered; else eight_areas; fi
} >"$scratch/faultfs.conf"
start_faultfs "$scratch/faultfs.conf" "$scratch/backing" "$mount"
source="$mount/disc.img" copyname=disc.img direct=()
if [ "$loop" -ne 0 ]; then
  device=$(losetup --find --show --read-only "$source") || { echo "no loop device could be attached" >&2; exit 1; }
  source=$device copyname=$(basename "$device") direct=(-d)
fi

# Runs a command with the read log emptied first; prints requests, failed reads and seconds.
measure() {
  : >"$scratch/reads.log"
  # What an earlier run left in the loop device's cache is not read from the medium again.
  if [ -n "$device" ]; then blockdev --flushbufs "$device"; fi
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -v ns=$((end - start)) '{ n++ } $5 == "eio" { f++ } END { printf "%6d %6d %8.1f", n, f, ns / 1e9 }' "$scratch/reads.log"
}

# How many bytes the copy still lacks, by the tool's own map: its block lines that are not '+'. A
# map of ours is appended to as it goes, a later section of a file replacing the earlier: only the
# last one of each counts.
unread() {
  awk 'function hex(s,  i, n) { s = tolower(substr(s, 3)); n = 0
         for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
         return n }
       $1 == "in" { dir = $2 } $1 == "~" { key = dir "/" $NF; left[key] = 0 }
       !/^#/ && NF == 3 && $1 ~ /^0x/ && $2 ~ /^0x/ && $3 != "+" { left[key] += hex($2) }
       END { for (k in left) n += left[k]; print n + 0 }' "$1"
}

badbytes=$(awk '$1 == "bad" { n += $3 } END { print n }' "$scratch/faultfs.conf")
areas="8 bad areas"
[ "$scatter" -gt 0 ] && areas="$scatter scattered bad sectors"
printf '%s MiB, %s (%s bytes, in blocks of %s), %s ms per failed read%s\n' "$sizemib" "$areas" "$badbytes" "$align" \
  "$delay" "$([ -n "$device" ] && echo ", through a loop device")"
printf '%-40s %30s   %30s   %s\n' "" "first pass" "--retry $retries, -r$retries" "both"
printf '%-40s %6s %6s %8s %7s   %6s %6s %8s %7s   %6s %8s %6s %6s\n' "" "reads" "failed" "seconds" "unread" \
  "reads" "failed" "seconds" "unread" "failed" "seconds" "lost" "wrong"

# Bytes of copy that differ from the source outside the bad areas: none where the copy is exact
# wherever the medium reads.
wrong() {
  cmp -l "$scratch/backing/disc.img" "$1" 2>/dev/null |
    awk -v conf="$scratch/faultfs.conf" 'BEGIN { while ((getline line < conf) > 0) { split(line, w, " ")
             if (w[1] == "bad") { n++; from[n] = w[2]; to[n] = w[2] + w[3] } } }
         { at = $1 - 1; inside = 0; for (i = 1; i <= n; i++) if (at >= from[i] && at < to[i]) inside = 1
           if (!inside) bad++ } END { print bad + 0 }'
}

# One tool: its name, its map, its copy, the first pass's command, "--", the retry's command. Each
# pass is followed by the bytes its map gives as not read; then the failed reads and seconds of
# both, the readable bytes lost (not read although they read) and the wrong bytes of the copy.
declare -A failed seconds lost
row() {
  local name=$1 mapfile=$2 copy=$3
  shift 3
  local first=() retry=()
  while [ "$1" != "--" ]; do first+=("$1"); shift; done
  shift
  retry=("$@")
  local a b
  a="$(measure "${first[@]}") $(printf '%7d' "$(unread "$mapfile")")"
  b="$(measure "${retry[@]}") $(printf '%7d' "$(unread "$mapfile")")"
  read -r _ f1 s1 _ <<<"$a"
  read -r _ f2 s2 u2 <<<"$b"
  failed[$name]=$((f1 + f2))
  seconds[$name]=$(awk -v a="$s1" -v b="$s2" 'BEGIN { printf "%.1f", a + b }')
  lost[$name]=$((u2 - badbytes))
  printf '%-40s %s   %s   %6d %8s %6d %6d\n' "$name" "$a" "$b" "${failed[$name]}" "${seconds[$name]}" \
    "${lost[$name]}" "$(wrong "$copy")"
}

for mode in "--normal" "--normal --buffer-size 65536" "--safe"; do
  rm -rf "$scratch/out" "$scratch/cli.map"
  mkdir "$scratch/out"
  # shellcheck disable=SC2086
  row "norvessa-cli $mode" "$scratch/cli.map" "$scratch/out/$copyname" \
    "$cli" --quiet $mode --map "$scratch/cli.map" "$source" "$scratch/out" -- \
    "$cli" --quiet --map "$scratch/cli.map" --retry "$retries" "$source" "$scratch/out"
done
for variant in "" "-n" "-n -N"; do
  rm -f "$scratch/dd.img" "$scratch/dd.map"
  # shellcheck disable=SC2086
  row "ddrescue${direct[*]:+ ${direct[*]}} ${variant:-(all phases)}, then -r$retries" "$scratch/dd.map" "$scratch/dd.img" \
    ddrescue -q -b 512 "${direct[@]}" $variant "$source" "$scratch/dd.img" "$scratch/dd.map" -- \
    ddrescue -q -b 512 "${direct[@]}" -r"$retries" "$source" "$scratch/dd.img" "$scratch/dd.map"
done

# The figure: a first pass in 64 KiB slices and --retry N (the trim, the scrape and N retries of
# the bad sectors) against GNU ddrescue with all its phases and -rN, the same passes on the same
# damage: at most its readable bytes lost, at most its failed reads.
ours="norvessa-cli --normal --buffer-size 65536" theirs="ddrescue${direct[*]:+ ${direct[*]}} (all phases), then -r$retries"
printf '\n%s and --retry %s against %s:\n' "$ours" "$retries" "$theirs"
printf '  failed reads %d against %d: %s of them (goal <= 1.0); seconds %s against %s\n' "${failed[$ours]}" \
  "${failed[$theirs]}" "$(awk -v a="${failed[$ours]}" -v b="${failed[$theirs]}" 'BEGIN { printf "%.3f", a / b }')" \
  "${seconds[$ours]}" "${seconds[$theirs]}"
printf '  readable bytes lost %d against %d (goal: no more)\n' "${lost[$ours]}" "${lost[$theirs]}"
