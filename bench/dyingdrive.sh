#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How much a copy saves of a drive that dies, run by hand (not in CI). A failing drive lasts a
# number of failed reads, or a time, and then answers nothing; what a rescue is worth is what it
# saved before that. A tree of photos and one large video lies on our fault file system, with one
# large bad area early in the tree and small ones spread over it (or, in the scattered case, more
# single bad sectors than the drive has failed reads left); each tool copies it from a fresh mount
# of a drive that dies:
#   - after FAILS failed reads (every later read fails at once);
#   - after SECONDS seconds, every failed read taking DELAY_MS (and every later read failing so);
#   - after FAILS failed reads, the bad sectors scattered over SCATTERED of the files.
# Tools: norvessa-cli (safe and normal mode, its first run with the map it keeps; and the same with
# --retry 0, its trim and scrape after the rounds, the counterpart of ddrescue's all phases), cp -r, GNU
# ddrescue file by file (all phases; and -n over every file first, then the rest over every
# file), and safecopy file by file (--stage1 over every file, then --stage2, then --stage3) where
# it is installed. Figures per tool: the readable bytes saved (outside the bad areas, as 512-byte
# sectors equal to the source's), their share of all readable bytes, the failed reads the drive
# served (until the end, or the death), whether and when it died, and the seconds until 90% of the
# readable bytes had been read. A tool still running 2 s after the death, or after TIMEOUT, is
# stopped: nothing more can be saved.
#
#   bench/dyingdrive.sh [BUILD_DIR]
#
# BUILD_DIR holds a built norvessa-cli and tests/faultfs (the default build with tests); without it,
# ./build. CLI names another norvessa-cli to measure (another branch's build) with that faultfs. Needs /dev/fuse, fusermount3, python3 and ddrescue (Debian package gddrescue); safecopy
# (Debian package safecopy) is used when installed.
# Environment: FILES      files of the tree (default 300)
#              FAILS      failed reads the drive lasts (default 300)
#              LASTS      seconds the slow drive lasts from its first read (default 20)
#              DELAY_MS   milliseconds per failed read of the slow drive (default 50)
#              SCATTERED  files with scattered bad sectors in the scattered case (default 60),
#                         SECTORS bad sectors among them (default 600)
#              TIMEOUT    seconds a tool may take at most (default 300)
#              CASES      which cases to run (default "fails time scattered")
#              TOOLS      which tools (default all: "safe normal safe-retry0 normal-retry0 cp ddrescue
#                         ddrescue-n safecopy")
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/faultfs.sh
. "$here/bench/faultfs.sh"
build=$(cd "${1:-$here/build}" && pwd)
cli=${CLI:-$build/norvessa-cli}
faultfs="$build/tests/faultfs"
files=${FILES:-300}
fails=${FAILS:-300}
lasts=${LASTS:-20}
delay=${DELAY_MS:-50}
scattered=${SCATTERED:-60}
sectors=${SECTORS:-600}
timeout=${TIMEOUT:-300}
cases=${CASES:-fails time scattered}
tools=${TOOLS:-safe normal safe-retry0 normal-retry0 cp ddrescue ddrescue-n safecopy}
[ -x "$cli" ] || { echo "no norvessa-cli in $build" >&2; exit 1; }
[ -x "$faultfs" ] || { echo "no faultfs in $build/tests" >&2; exit 1; }
command -v ddrescue >/dev/null || { echo "ddrescue is missing (apt-get install gddrescue)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 1; }
command -v safecopy >/dev/null || tools=${tools//safecopy/}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvessa-dyingdrive-XXXXXX")
mount="$scratch/mount"
faultfs_pid=
unmount() {
  if [ -n "$faultfs_pid" ]; then
    kill "$faultfs_pid" 2>/dev/null || true
    wait "$faultfs_pid" 2>/dev/null || true
    faultfs_pid=
  fi
  fusermount3 -u -z "$mount" 2>/dev/null || true
}
cleanup() {
  unmount
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/backing" "$mount"

# The tree and its damage: NAME SIZE, and "bad OFFSET LENGTH /tree/NAME" lines. Photos of 64 to
# 512 KiB and one video of 64 MiB placed among the first tenth of the listing (the order every
# tool walks it in), with a 12 MiB bad area 2 MiB in; small bad areas (a sector to 32 KiB) in a
# dozen photos; or, scattered, single bad sectors over some of the photos.
make_tree() {
  local kind=$1
  rm -rf "$scratch/backing/tree"
  mkdir -p "$scratch/backing/tree"
  python3 - "$scratch/backing/tree" "$files" "$kind" "$scattered" "$sectors" >"$scratch/damage" <<'EOF'
import os, random, sys
root, files, kind, scattered, sectors = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
rng = random.Random(26)
photos = []
for i in range(files - 1):
    name = "IMG_%04d.jpg" % i
    size = rng.randrange(64, 513) * 1024 + rng.randrange(0, 1024)
    with open(os.path.join(root, name), "wb") as f:
        f.write(rng.randbytes(size))
    photos.append((name, size))
video = None
for attempt in range(200):
    name = "MOV_%04d.mp4" % attempt
    path = os.path.join(root, name)
    if video is None:
        with open(path, "wb") as f:
            f.write(rng.randbytes(64 << 20))
    else:
        os.rename(os.path.join(root, video), path)
    video = name
    order = os.listdir(root)
    if order.index(name) < max(1, files // 10):
        break
bad = []
if kind == "scattered":
    damaged = rng.sample(photos, min(scattered, len(photos)))
    for n in range(sectors):
        name, size = damaged[n % len(damaged)]
        bad.append((rng.randrange(0, size // 512) * 512, 512, name))
else:
    bad.append((2 << 20, 12 << 20, video))
    for name, size in rng.sample(photos, 12):
        length = rng.choice([512, 512, 1024, 4096, 16384, 32768])
        bad.append((rng.randrange(0, (size - length) // 512) * 512, length, name))
for offset, length, name in sorted(set(bad), key=lambda b: (b[2], b[0])):
    print("bad %d %d /tree/%s" % (offset, length, name))
EOF
}

# Mounts the tree afresh with the drive's lifetime ($@: faultfs directives).
mount_drive() {
  unmount
  {
    cat "$scratch/damage"
    echo "log $scratch/reads.log"
    echo "logtime"
    printf '%s\n' "$@"
  } >"$scratch/faultfs.conf"
  : >"$scratch/reads.log"
  mount_started=$(date +%s%N)
  start_faultfs "$scratch/faultfs.conf" "$scratch/backing" "$mount"
}

# The commands of one tool, copying $mount/tree into $out (as $out/tree).
run_tool() {
  local tool=$1 out=$2 src="$mount/tree" name
  case $tool in
    safe) XDG_STATE_HOME="$scratch/state" "$cli" --quiet "$src" "$out" ;;
    normal) XDG_STATE_HOME="$scratch/state" "$cli" --quiet --normal "$src" "$out" ;;
    safe-retry0) XDG_STATE_HOME="$scratch/state" "$cli" --quiet --safe --retry 0 "$src" "$out" ;;
    normal-retry0) XDG_STATE_HOME="$scratch/state" "$cli" --quiet --normal --retry 0 "$src" "$out" ;;
    cp) cp -r "$src" "$out/" ;;
    ddrescue)
      mkdir -p "$out/tree" "$scratch/maps"
      for name in $(ls -U "$src"); do ddrescue -q "$src/$name" "$out/tree/$name" "$scratch/maps/$name.map"; done ;;
    ddrescue-n)
      mkdir -p "$out/tree" "$scratch/maps"
      for name in $(ls -U "$src"); do ddrescue -q -n "$src/$name" "$out/tree/$name" "$scratch/maps/$name.map"; done
      for name in $(ls -U "$src"); do ddrescue -q "$src/$name" "$out/tree/$name" "$scratch/maps/$name.map"; done ;;
    safecopy)
      mkdir -p "$out/tree" "$scratch/maps"
      for name in $(ls -U "$src"); do
        safecopy --stage1 -o "$scratch/maps/$name.1" "$src/$name" "$out/tree/$name"
      done
      for name in $(ls -U "$src"); do
        safecopy --stage2 -I "$scratch/maps/$name.1" -o "$scratch/maps/$name.2" "$src/$name" "$out/tree/$name"
      done
      for name in $(ls -U "$src"); do
        safecopy --stage3 -I "$scratch/maps/$name.2" -o "$scratch/maps/$name.3" "$src/$name" "$out/tree/$name"
      done ;;
  esac
}

# The name of a tool in the table.
label() {
  case $1 in
    safe) echo "--safe" ;;
    normal) echo "--normal" ;;
    safe-retry0) echo "--safe --retry 0" ;;
    normal-retry0) echo "--normal --retry 0" ;;
    *) echo "$1" ;;
  esac
}

# Runs one tool against a drive that dies, stopping it 2 s after the death or at the timeout.
measure() {
  local tool=$1
  shift
  mount_drive "$@"
  rm -rf "$scratch/out" "$scratch/state" "$scratch/maps"
  mkdir -p "$scratch/out"
  local started
  started=$(date +%s%N)
  # A session of its own: the tool and every program it started are stopped together.
  cli=$cli mount=$mount scratch=$scratch setsid bash -c "$(declare -f run_tool); run_tool $tool '$scratch/out'" \
    >/dev/null 2>&1 &
  local runner=$! died_at=
  while kill -0 "$runner" 2>/dev/null; do
    if [ -z "$died_at" ] && grep -q '^died' "$scratch/reads.log"; then died_at=$(date +%s); fi
    if { [ -n "$died_at" ] && [ $(($(date +%s) - died_at)) -ge 2 ]; } ||
      [ $((($(date +%s%N) - started) / 1000000000)) -ge "$timeout" ]; then
      kill -- -"$runner" 2>/dev/null || true
      break
    fi
    sleep 0.1
  done
  wait "$runner" 2>/dev/null || true
  unmount
  python3 - "$scratch/backing/tree" "$scratch/out/tree" "$scratch/damage" "$scratch/reads.log" \
    $(((started - mount_started) / 1000)) "$(label "$tool")" <<'EOF'
import os, sys
source, copy, damage, log, start_us, tool = sys.argv[1:7]
start_us = int(start_us)
bad = {}
for line in open(damage):
    _, offset, length, path = line.split(maxsplit=3)
    bad.setdefault(path.strip()[len("/tree/"):], []).append((int(offset), int(offset) + int(length)))
def readable_sectors(name, size):
    ranges = bad.get(name, [])
    for at in range(0, size, 512):
        end = min(size, at + 512)
        if not any(f < end and t > at for f, t in ranges):
            yield at, end
readable = saved = 0
for name in os.listdir(source):
    data = open(os.path.join(source, name), "rb").read()
    try:
        got = open(os.path.join(copy, name), "rb").read()
    except OSError:
        got = b""
    for at, end in readable_sectors(name, len(data)):
        readable += end - at
        if got[at:end] == data[at:end]:
            saved += end - at
# The timeline of the reads: readable sectors read for the first time, and failed reads.
seen = set()
covered = failed = failed_before_death = 0
died = None
ninety = None
sizes = {name: os.path.getsize(os.path.join(source, name)) for name in os.listdir(source)}
for line in open(log):
    words = line.split()
    if words[0] == "died":
        died = int(words[1][1:])
        continue
    at_us = int(words[-1][1:])
    result, size, offset = words[-2], int(words[-3]), int(words[-4])
    name = " ".join(words[1:-4])[len("/tree/"):]
    if result == "eio":
        failed += 1
        if died is None:
            failed_before_death += 1
        continue
    count = int(result)
    if count <= 0 or died is not None:
        continue
    ranges = bad.get(name, [])
    for at in range(offset // 512 * 512, offset + count, 512):
        end = min(at + 512, sizes.get(name, 0))
        if at < offset or end > offset + count or (name, at) in seen:
            continue
        if any(f < end and t > at for f, t in ranges):
            continue
        seen.add((name, at))
        covered += end - at
    if ninety is None and covered >= 0.9 * readable:
        ninety = at_us
def seconds(us):
    return "%.1f" % ((us - start_us) / 1e6) if us is not None else "never"
print("%-18s %14d %6.1f%% %8d %8d %8s %8s" % (tool, saved, 100.0 * saved / readable, failed_before_death, failed,
                                           seconds(died), seconds(ninety)))
EOF
}

header() {
  printf '\n%s\n' "$1"
  printf '%-18s %14s %7s %8s %8s %8s %8s\n' "tool" "bytes saved" "share" "failed" "failed" "died" "90% at"
  printf '%-18s %14s %7s %8s %8s %8s %8s\n' "" "(readable)" "" "(alive)" "(all)" "(s)" "(s)"
}

for case in $cases; do
  case $case in
    fails)
      make_tree areas
      header "$files files, a 12 MiB bad area early and 12 small ones; the drive dies after $fails failed reads"
      for tool in $tools; do measure "$tool" "dieafter $fails"; done ;;
    time)
      make_tree areas
      header "the same tree; failed reads take $delay ms, the drive dies $lasts s after its first read"
      for tool in $tools; do measure "$tool" "delay $delay" "dieaftertime $((lasts * 1000))"; done ;;
    scattered)
      make_tree scattered
      header "$files files, $sectors single bad sectors over $scattered of them; the drive dies after $fails failed reads"
      for tool in $tools; do measure "$tool" "dieafter $fails"; done ;;
  esac
done
