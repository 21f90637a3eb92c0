#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian 12 package that building, running and testing norvessa needs, and the
# peer tools its benchmarks compare against (GNU ddrescue, rsync, safecopy). weston and
# qt6-wayland: the window's test in a Wayland session, on a headless compositor.
# Does nothing slow when all of them are already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libgtest-dev libgmock-dev
  libfuse3-dev fuse3
  xvfb xauth
  weston qt6-wayland
  desktop-file-utils libglib2.0-bin
  librsvg2-bin dpkg-dev file groff-base lintian appstream
  fonts-dejavu-core
  gddrescue rsync safecopy
  clang-format python3 wamerican
  ccache
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "installing: ${missing[*]}" >&2
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
