#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a file copier recovers from a damaged disk against imaging it, run by hand as root (not in
# CI). An ext4 file system (1 KiB and 4 KiB blocks) holding a tree of files lies in an image on our
# fault file system, with bad sectors that stay bad: single sectors scattered over the files' data,
# small areas of a few KiB, one larger area in a large file, and one sector of a directory's block.
# The image is attached read-only as a loop device, as a disk is, and for each block size:
#   - norvessa-cli (safe mode, and normal mode at 1 MiB) copies the tree from the ext4 file system
#     mounted read-only (ro,noload) into a destination, then runs once more with the same map and
#     destination on the same mount, with --retry 0 (its trim and scrape, as ddrescue's phases)
#     or as RERUN says; then both again with the re-run on a fresh attach and mount, where nothing
#     the kernel kept from the first run can answer;
#   - GNU ddrescue -d images the device, on an attach of its own (all its phases: copy, trim,
#     scrape), and cp -a copies the tree out of the image mounted read-only.
# Figures, per damaged file and in all: the bytes recovered, as 512-byte sectors equal to the
# original (known from the generated tree), against the readable ones (the sectors the medium
# reads); and the failed reads the fault file system served.
#
#   bench/ext4loop.sh [BUILD_DIR]
#
# BUILD_DIR holds a built norvessa-cli and tests/faultfs (the default build with tests); without it,
# ./build; CLI names another norvessa-cli to measure (another branch's build). Needs root,
# /dev/fuse, fusermount3, losetup, mkfs.ext4 and debugfs (e2fsprogs), python3 and ddrescue (Debian
# package gddrescue).
# Environment: BLOCKS    the block sizes of the file systems (default "1024 4096")
#              MODES     norvessa's modes (default "safe normal")
#              SECTORS   scattered bad sectors (default 200)
#              LOGICAL   the loop device's logical sector size, and ddrescue's -b (default 512;
#                        4096 stands for a disk of 4 KiB sectors, with BLOCKS=4096)
#              DELAY_MS  milliseconds per failed read (default 1)
#              FILES     files of the tree besides the large ones (default 60)
#              RERUN     the options of the re-run (default "--retry 0": the trim and the scrape,
#                        the phases of ddrescue's run; "" for the plain re-run, one step a range)
#              KEEP      set: the scratch folder (maps, read logs, copies) is left for a look
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/faultfs.sh
. "$here/bench/faultfs.sh"
build=$(cd "${1:-$here/build}" && pwd)
cli=${CLI:-$build/norvessa-cli}
faultfs="$build/tests/faultfs"
blocks=${BLOCKS:-1024 4096}
modes=${MODES:-safe normal}
sectors=${SECTORS:-200}
logical=${LOGICAL:-512}
delay=${DELAY_MS:-1}
files=${FILES:-60}
rerun=${RERUN---retry 0}
[ -x "$cli" ] || { echo "no norvessa-cli in $build" >&2; exit 1; }
[ -x "$faultfs" ] || { echo "no faultfs in $build/tests" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "run it as root: it attaches loop devices and mounts ext4" >&2; exit 1; }
for tool in ddrescue losetup mkfs.ext4 debugfs python3 fusermount3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvessa-ext4loop-XXXXXX")
fault="$scratch/fault" disk="$scratch/disk"
faultfs_pid='' device=''
detach() {
  if mountpoint -q "$disk"; then umount "$disk" || umount -l "$disk" || true; fi
  if [ -n "$device" ]; then losetup --detach "$device" 2>/dev/null || true; fi
  device=
}
unmount_fault() {
  if [ -n "$faultfs_pid" ]; then
    fusermount3 -u "$fault" 2>/dev/null || true
    kill "$faultfs_pid" 2>/dev/null || true
    wait "$faultfs_pid" 2>/dev/null || true
    faultfs_pid=
  fi
  fusermount3 -u -z "$fault" 2>/dev/null || true
}
cleanup() {
  detach
  unmount_fault
  if [ -n "${KEEP:-}" ]; then echo "kept $scratch" >&2; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$scratch/backing" "$fault" "$disk" "$scratch/original"

# The tree, from a fixed seed: small files of 1 to 300 KiB in two folders and the top, a few
# larger (6 to 24 MiB), a folder "letters" of three small files whose directory block is damaged.
python3 - "$scratch/original/tree" "$files" <<'EOF'
import os, random, sys
root, files = sys.argv[1], int(sys.argv[2])
rng = random.Random(26)
for folder in ("", "photos", "photos/2019", "letters"):
    os.makedirs(os.path.join(root, folder), exist_ok=True)
def write(name, size):
    with open(os.path.join(root, name), "wb") as f:
        f.write(rng.randbytes(size))
for i in range(files):
    folder = rng.choice(["", "photos", "photos/2019"])
    write(os.path.join(folder, "file_%03d.bin" % i), rng.randrange(1, 300) * 1024 + rng.randrange(0, 1024))
for i, mib in enumerate((6, 11, 24)):
    write("large_%d.bin" % i, (mib << 20) + rng.randrange(0, 4096))
for i in range(3):
    write(os.path.join("letters", "letter_%d.txt" % i), rng.randrange(100, 3000))
EOF

# The damage of one file system image: "bad OFFSET LENGTH /disk.img" lines for faultfs, and "file
# PATH OFFSET LENGTH" (the bad ranges inside the files) and "dir PATH" lines for the comparison.
# The files' blocks come from debugfs.
make_damage() {
  local image=$1 block=$2
  find "$scratch/original/tree" -type f -printf 'blocks /tree/%P\n' >"$scratch/debugfs.cmds"
  find "$scratch/original/tree" -mindepth 1 -type d -printf 'blocks /tree/%P\n' >>"$scratch/debugfs.cmds"
  debugfs -f "$scratch/debugfs.cmds" "$image" >"$scratch/debugfs.out" 2>/dev/null
  python3 - "$scratch/original/tree" "$scratch/debugfs.out" "$block" "$sectors" >"$scratch/damage" <<'EOF'
import os, random, sys
root, listing, block, sectors = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(block)
blocks, name = {}, None
for line in open(listing):
    if line.startswith("debugfs: blocks "):
        name = line[len("debugfs: blocks /tree/"):].rstrip("\n")
    elif name is not None:
        blocks[name] = [int(b) for b in line.split()]
        name = None
files = sorted(n for n in blocks if os.path.isfile(os.path.join(root, n)) and not n.startswith("letters/"))
sizes = {n: os.path.getsize(os.path.join(root, n)) for n in files}
bad = set()  # (file, sector offset)
# Scattered single sectors, more of them in larger files; small areas of 1 to 32 KiB; one area of
# 256 KiB in the largest file.
weights = [sizes[n] for n in files]
for n in rng.choices(files, weights, k=sectors):
    bad.add((n, rng.randrange(0, (sizes[n] + 511) // 512) * 512))
for n in rng.sample(files, 12):
    length = rng.choice([1024, 2048, 4096, 8192, 16384, 32768])
    start = rng.randrange(0, max(1, (sizes[n] - length) // 512)) * 512
    for at in range(start, min(start + length, sizes[n]), 512):
        bad.add((n, at))
largest = max(files, key=lambda n: sizes[n])
for at in range(9 << 20, (9 << 20) + (256 << 10), 512):
    bad.add((largest, at))
device = []
for n, at in sorted(bad):
    print("file /tree/%s %d 512" % (n, at))
    device.append(blocks[n][at // block] * block + at % block)
# One sector of the directory block of "letters": its names cannot be read.
print("dir /tree/letters")
device.append(blocks["letters"][0] * block)
device.sort()
start = end = None
for at in device + [None]:
    if at is not None and at == end:
        end += 512
        continue
    if start is not None:
        print("bad %d %d /disk.img" % (start, end - start))
    start, end = at, (at + 512 if at is not None else None)
EOF
}

# Mounts the fault file system over the image's folder, every failed read taking DELAY_MS.
mount_fault() {
  unmount_fault
  {
    grep '^bad ' "$scratch/damage"
    echo "delay $delay"
    echo "log $scratch/reads.log"
  } >"$scratch/faultfs.conf"
  : >"$scratch/reads.log"
  start_faultfs "$scratch/faultfs.conf" "$scratch/backing" "$fault"
}

# A fresh read-only loop device over the damaged image, as a disk plugged in.
attach() {
  detach
  device=$(losetup --find --show --read-only --sector-size "$logical" "$fault/disk.img")
}

# The damaged disk attached afresh and its ext4 mounted read-only, as a disk plugged in is mounted
# for a rescue; the log emptied after the mount's own reads.
mount_disk() {
  attach
  mount -t ext4 -o ro,noload "$device" "$disk"
  failed_reads mount >/dev/null
}

# The failed reads and read requests since the log was emptied; keeps the log as reads.NAME.log
# and empties it.
failed_reads() {
  awk '{ n++ } $5 == "eio" { f++ } END { printf "%d %d\n", f, n }' "$scratch/reads.log"
  cp "$scratch/reads.log" "$scratch/reads.$1.log"
  : >"$scratch/reads.log"
}

# Bytes recovered per file of COPY (a folder holding tree/), against the original, as JSON in OUT.
recovered() {
  python3 - "$scratch/original" "$1" "$scratch/damage" >"$2" <<'EOF'
import json, os, sys
original, copy, damage = sys.argv[1:4]
result = {}
for folder, _, names in os.walk(os.path.join(original, "tree")):
    for name in names:
        path = os.path.relpath(os.path.join(folder, name), original)
        data = open(os.path.join(original, path), "rb").read()
        try:
            got = open(os.path.join(copy, path), "rb").read()
        except OSError:
            got = b""
        result[path] = sum(len(data[at:at + 512]) for at in range(0, len(data), 512)
                           if got[at:at + 512] == data[at:at + 512])
json.dump(result, sys.stdout)
EOF
}

# The table of one block size: the damaged files, one row for the rest, the totals and the
# failed reads. Arguments: the columns' names, then their JSON files, then their failed reads.
table() {
  python3 - "$scratch/original" "$scratch/damage" "$@" <<'EOF'
import json, os, sys
original, damage = sys.argv[1:3]
rest = sys.argv[3:]
count = len(rest) // 3
names, results, failed = rest[:count], [json.load(open(p)) for p in rest[count:2 * count]], rest[2 * count:]
bad, lost_dirs = {}, []
for line in open(damage):
    w = line.split()
    if w[0] == "file":
        bad.setdefault(w[1][1:], set()).add(int(w[2]))
    elif w[0] == "dir":
        lost_dirs.append(w[1][1:] + "/")
sizes = {}
for folder, _, files in os.walk(os.path.join(original, "tree")):
    for f in files:
        path = os.path.relpath(os.path.join(folder, f), original)
        sizes[path] = os.path.getsize(os.path.join(original, path))
def readable(path):
    return sum(min(512, sizes[path] - at) for at in range(0, sizes[path], 512) if at not in bad.get(path, ()))
width = max(12, *(len(n) for n in names))
print("%-26s %10s %10s %5s" % ("file", "size", "readable", "bad") +
      "".join(" %*s" % (width, n) for n in names))
total = [0] * (count + 2)
others = [0] * (count + 2)
other_files = 0
for path in sorted(sizes):
    row = [sizes[path], readable(path)] + [r.get(path, 0) for r in results]
    total = [a + b for a, b in zip(total, row)]
    damaged = path in bad or any(path.startswith(d) for d in lost_dirs)
    if not damaged and all(v == row[1] for v in row[2:]):
        others = [a + b for a, b in zip(others, row)]
        other_files += 1
        continue
    note = len(bad.get(path, ())) if path in bad else "dir"
    print("%-26s %10d %10d %5s" % (path[len("tree/"):], row[0], row[1], note) +
          "".join(" %*d" % (width, v) for v in row[2:]))
print("%-26s %10d %10d %5s" % ("the other %d files" % other_files, others[0], others[1], "") +
      "".join(" %*d" % (width, v) for v in others[2:]))
print("%-26s %10d %10d %5d" % ("all", total[0], total[1], sum(len(s) for s in bad.values())) +
      "".join(" %*d" % (width, v) for v in total[2:]))
print("%-26s %10s %10s %5s" % ("of the readable", "", "", "") +
      "".join(" %*s" % (width, "%.4f%%" % (100.0 * v / total[1])) for v in total[2:]))
print("%-26s %10s %10s %5s" % ("of ddrescue's", "", "", "") +
      "".join(" %*s" % (width, "%.4f%%" % (100.0 * v / total[-1])) for v in total[2:]))
print("%-26s %10s %10s %5s" % ("failed reads", "", "", "") + "".join(" %*s" % (width, f) for f in failed))
EOF
}

for block in $blocks; do
  rm -f "$scratch/backing/disk.img"
  truncate -s 96M "$scratch/backing/disk.img"
  mkfs.ext4 -q -F -b "$block" -d "$scratch/original" "$scratch/backing/disk.img"
  make_damage "$scratch/backing/disk.img" "$block"
  mount_fault
  names=() jsons=() fails=()

  for mode in $modes; do
    # The first run and its re-run on the same mount; then both again with the re-run on a fresh
    # attach and mount, where no page the kernel kept from the first run can answer.
    for rerun_on in same fresh; do
      rm -rf "$scratch/out" "$scratch/cli.map"
      mkdir -p "$scratch/out"
      mount_disk
      "$cli" --quiet "--$mode" --map "$scratch/cli.map" "$disk/tree" "$scratch/out" >"$scratch/cli.out" 2>&1 || true
      read -r f1 _ < <(failed_reads "$block.$mode.$rerun_on.first")
      [ "$rerun_on" = same ] && recovered "$scratch/out" "$scratch/$mode.first.json"
      [ "$rerun_on" = fresh ] && mount_disk
      # shellcheck disable=SC2086
      "$cli" --quiet "--$mode" --map "$scratch/cli.map" $rerun "$disk/tree" "$scratch/out" >>"$scratch/cli.out" 2>&1 || true
      read -r f2 _ < <(failed_reads "$block.$mode.$rerun_on.rerun")
      recovered "$scratch/out" "$scratch/$mode.$rerun_on.json"
      cp "$scratch/cli.map" "$scratch/$block.$mode.$rerun_on.map"
      cp "$scratch/cli.out" "$scratch/$block.$mode.$rerun_on.out"
      detach
      [ "$rerun_on" = same ] && names+=("$mode 1st") jsons+=("$scratch/$mode.first.json") fails+=("$f1")
      names+=("+re-run, $rerun_on") jsons+=("$scratch/$mode.$rerun_on.json") fails+=("$((f1 + f2))")
    done
  done

  rm -f "$scratch/dd.img" "$scratch/dd.map"
  attach
  failed_reads attach >/dev/null
  ddrescue -q -d -b "$logical" "$device" "$scratch/dd.img" "$scratch/dd.map" >/dev/null 2>&1 || true
  read -r fd _ < <(failed_reads "$block.ddrescue")
  detach
  rm -rf "$scratch/ddout"
  mkdir -p "$scratch/ddout"
  device=$(losetup --find --show --read-only "$scratch/dd.img")
  mount -t ext4 -o ro,noload "$device" "$disk"
  cp -a "$disk/tree" "$scratch/ddout/" 2>/dev/null || true
  detach
  recovered "$scratch/ddout" "$scratch/dd.json"
  names+=("ddrescue -d+cp") jsons+=("$scratch/dd.json") fails+=("$fd")

  printf '\next4, %s-byte blocks, over a read-only loop device of %s-byte sectors; %s ms per failed read; the re-run: %s\n' \
    "$block" "$logical" "$delay" "norvessa-cli${rerun:+ $rerun}"
  echo "(bytes recovered, as 512-byte sectors equal to the original; a re-run's failed reads include its first run's)"
  table "${names[@]}" "${jsons[@]}" "${fails[@]}"
  unmount_fault
done
