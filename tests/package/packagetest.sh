#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the two Debian packages as the README says (a build tree of its own configured with
# NORVESSA_PACKAGE, then CPack), unpacks them into a temporary root with dpkg-deb and checks what
# a user gets: the control fields (norvessa-cli without Qt), both programs and their hardening,
# the launcher, the icons at their sizes, the manuals, the AppStream metadata, the copyright files
# and the changelogs; runs lintian and appstreamcli on them where they are installed (under CI
# they must be); then runs norvessa-cli from there, --version and two small copies. Builds them a
# second time from a copy of the source in another place, which must give the same bytes, and
# installs both with dpkg into an empty root and purges them, which must leave nothing behind.
# Usage: packagetest.sh CMAKE CPACK SOURCEDIR GENERATOR MAKEPROGRAM VERSION
set -euo pipefail

cmake=$1 cpack=$2 sourcetree=$3 generator=$4 makeprogram=$5 version=$6
work=$(mktemp -d "${TMPDIR:-/tmp}/norvessa-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The two builds compile for real: a compiler cache would hand the second the first's objects
# and so hide what differs with the place of the source.
export CCACHE_DISABLE=1
unset CMAKE_CXX_COMPILER_LAUNCHER
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data XDG_STATE_HOME=$work/home/state
mkdir -p "$HOME"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# A checker that the set-up script installs: missing, it skips its checks, except under CI.
havetool() {
  command -v "$1" >/dev/null 2>&1 && return 0
  if [ "${CI:-}" = true ]; then
    fail "$1 (Debian package $2) is not installed; scripts/setup.sh installs it"
  else
    echo "SKIP: the checks by $1 (Debian package $2, which scripts/setup.sh installs)" >&2
  fi
  return 1
}

# True when what readelf shows of a binary with these options matches the pattern.
shows() {
  local text
  text=$(readelf --wide "$2" "$1") || return 1
  grep -qE -- "$3" <<<"$text"
}

# The packages, from a build of SOURCE of their own in BUILD with the distribution's flags, into
# OUT; the logs go to LOG.*.
buildpackages() {
  local source=$1 build=$2 out=$3 log=$4
  if ! "$cmake" -S "$source" -B "$build" -G "$generator" -DCMAKE_MAKE_PROGRAM="$makeprogram" \
         -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVESSA_PACKAGE=ON -DNORVESSA_TESTS=OFF \
         >"$log.build" 2>&1 ||
     ! "$cmake" --build "$build" --parallel "$(nproc)" >>"$log.build" 2>&1; then
    tail -n 50 "$log.build" >&2
    echo "FAIL: the package build in $build failed" >&2
    exit 1
  fi
  if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$log.cpack" 2>&1; then
    cat "$log.cpack" >&2
    echo "FAIL: cpack could not build the packages in $build" >&2
    exit 1
  fi
}
# A copy of the source tree FROM at DEST, without build trees and Git's records, its files dated
# now.
copysource() {
  mkdir -p "$2"
  tar -C "$1" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$2" -xf - --touch
}
# As a Debian package build does, the build tree lies inside the source tree (moc names each
# header by its path relative to the build tree, so a build is reproducible where that is the same).
copysource "$sourcetree" "$work/one-place/norvessa"
buildpackages "$work/one-place/norvessa" "$work/one-place/norvessa/build-package" "$work/out" "$work/log"
shopt -s nullglob
debs=("$work"/out/*.deb)
clideb=("$work"/out/norvessa-cli_*.deb)
desktopdeb=("$work"/out/norvessa_*.deb)
if [ ${#debs[@]} -ne 2 ] || [ ${#clideb[@]} -ne 1 ] || [ ${#desktopdeb[@]} -ne 1 ]; then
  echo "FAIL: expected norvessa-cli_*.deb and norvessa_*.deb, got: ${debs[*]##*/}" >&2
  exit 1
fi
clideb=${clideb[0]} desktopdeb=${desktopdeb[0]}

field() { dpkg-deb --field "$deb" "$1"; }
packageversion=$(dpkg-deb --field "$desktopdeb" Version)
for deb in "$clideb" "$desktopdeb"; do
  name=$(basename "$deb")
  [ "$(field Package)" = "${name%%_*}" ] || fail "$name: Package is '$(field Package)'"
  case $(field Version) in
    "$version"-[0-9]*) ;;
    *) fail "$name: Version is '$(field Version)', not the project's $version with a Debian revision" ;;
  esac
  [ "$(field Version)" = "$packageversion" ] || fail "$name: Version is '$(field Version)', the other's $packageversion"
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "$name: Architecture is '$(field Architecture)'"
  maintainer=$(field Maintainer)
  grep -qE '^[^<>]+ <[^<>@ ]+@[a-z0-9-]+(\.[a-z0-9-]+)+>$' <<<"$maintainer" || fail "$name: Maintainer '$maintainer' is no name with an address"
  grep -qiE '@(localhost|[^>]*\.(local|localdomain|invalid))>' <<<"$maintainer" && fail "$name: Maintainer '$maintainer' has no real mail host"
  [ -n "$(field Description)" ] || fail "$name: no Description"
  depends=$(field Depends)
  grep -q -- '-dev' <<<"$depends" && fail "$name: Depends names a development package: $depends"
  # Every file belongs to root and lies below /usr.
  while read -r mode owner size date time path rest; do
    [ "$owner" = root/root ] || fail "$name: $path is owned by $owner"
    case $path in ./ | ./usr/ | ./usr/*) ;; *) fail "$name: $path lies outside /usr" ;; esac
  done < <(dpkg-deb --contents "$deb")
done
# Each package's summary is its own.
[ "$(dpkg-deb --field "$clideb" Description | head -n 1)" != "$(dpkg-deb --field "$desktopdeb" Description | head -n 1)" ] ||
  fail "both packages have the summary '$(dpkg-deb --field "$clideb" Description | head -n 1)'"

# What each package depends on: the window on Qt; the command line on the C and C++ libraries
# only, nothing of Qt, X or GL, and not on the window's package.
names() { tr ',|' '\n\n' <<<"$1" | sed 's/^ *//; s/[ (].*//' | sed '/^$/d'; }
deb=$desktopdeb
for package in libqt6widgets6 libqt6gui6 libqt6core6 libqt6svg6 qt6-qpa-plugins libstdc++6 libc6; do
  names "$(field Depends)" | grep -qxF -- "$package" || fail "norvessa's Depends lacks $package: $(field Depends)"
done
# A Wayland session shows the window natively when the Wayland plugin is there.
for package in norvessa-cli qt6-wayland; do
  names "$(field Recommends)" | grep -qxF -- "$package" || fail "norvessa's Recommends lacks $package: $(field Recommends)"
done
deb=$clideb
for package in libstdc++6 libc6; do
  names "$(field Depends)" | grep -qxF -- "$package" || fail "norvessa-cli's Depends lacks $package: $(field Depends)"
done
unexpected=$(names "$(field Depends)" | grep -vxE 'libc6|libstdc\+\+6|libgcc-s1' || true)
[ -z "$unexpected" ] || fail "norvessa-cli depends on more than the C and C++ libraries: $unexpected"
# The files norvessa-cli takes over from the package norvessa of before the split.
grep -qE '^norvessa \(<< ' <<<"$(field Replaces)" || fail "norvessa-cli does not replace the earlier norvessa: '$(field Replaces)'"
grep -qE '^norvessa \(<< ' <<<"$(field Breaks)" || fail "norvessa-cli does not break the earlier norvessa: '$(field Breaks)'"

# Which package holds what: no file in both, and each program with its own manual.
dpkg-deb --contents "$clideb" | awk '$6 !~ /\/$/ { print $6 }' | sort >"$work/cli.files"
dpkg-deb --contents "$desktopdeb" | awk '$6 !~ /\/$/ { print $6 }' | sort >"$work/desktop.files"
shared=$(comm -12 "$work/cli.files" "$work/desktop.files")
[ -z "$shared" ] || fail "both packages hold: $shared"
for file in ./usr/bin/norvessa-cli ./usr/share/man/man1/norvessa-cli.1.gz ./usr/share/doc/norvessa-cli/copyright \
  ./usr/share/bash-completion/completions/norvessa-cli; do
  grep -qxF "$file" "$work/cli.files" || fail "norvessa-cli lacks $file"
done
for file in ./usr/bin/norvessa ./usr/share/man/man1/norvessa.1.gz ./usr/share/applications/norvessa.desktop \
  ./usr/share/doc/norvessa/copyright; do
  grep -qxF "$file" "$work/desktop.files" || fail "norvessa lacks $file"
done

root=$work/root
dpkg-deb --extract "$clideb" "$root"
dpkg-deb --extract "$desktopdeb" "$root"

for program in norvessa norvessa-cli; do
  binary=$root/usr/bin/$program
  if [ ! -f "$binary" ] || [ ! -x "$binary" ]; then
    fail "usr/bin/$program is missing or not executable"
    continue
  fi
  missing=$(ldd "$binary" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program needs libraries that are not installed: $missing"
  # The distribution's hardening: relocations read-only and bound at start-up, a position-
  # independent executable with the stack protector, and no section that only names the compiler.
  shows "$binary" -l 'GNU_RELRO' || fail "$program has no read-only relocations (relro)"
  shows "$binary" -d '\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .* NOW( |$)' || fail "$program is not bound at start-up (bindnow)"
  shows "$binary" -h 'Type: +DYN ' || fail "$program is not position-independent"
  shows "$binary" --dyn-syms 'UND __stack_chk_fail@' || fail "$program lacks the stack protector"
  shows "$binary" -S '\] \.comment ' && fail "$program keeps its .comment section"
done
# norvessa calls fortifiable functions with buffers of known size, so fortification shows there.
if [ -x "$root/usr/bin/norvessa" ] && ! shows "$root/usr/bin/norvessa" --dyn-syms 'UND __[a-z_]+_chk@'; then
  fail "norvessa calls no fortified function: it was not built with _FORTIFY_SOURCE"
fi

desktop=$root/usr/share/applications/norvessa.desktop
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "norvessa.desktop does not validate"
  grep -qx 'Exec=norvessa %F' "$desktop" || fail "the launcher does not start norvessa"
  grep -qx 'Icon=norvessa' "$desktop" || fail "the launcher does not name the norvessa icon"
else
  fail "usr/share/applications/norvessa.desktop is missing"
fi

# A PNG's width and height are the big-endian words at bytes 16 and 20.
pngsize() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
icons=$root/usr/share/icons/hicolor
for size in 16 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/norvessa.png
  if [ ! -f "$png" ]; then
    fail "the ${size}x${size} icon is missing"
  elif [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
    fail "the ${size}x${size} icon is not a PNG"
  elif [ "$(pngsize "$png")" != "${size}x${size}" ]; then
    fail "the ${size}x${size} icon is $(pngsize "$png")"
  fi
done
grep -q '<svg' "$icons/scalable/apps/norvessa.svg" 2>/dev/null || fail "the scalable icon is missing"

# The changelog: Debian's format, its newest entry this package's version; its date is the
# release date that the manuals and the AppStream metadata carry. Both packages have the same.
doc=$root/usr/share/doc/norvessa
cmp -s "$doc/changelog.Debian.gz" "$root/usr/share/doc/norvessa-cli/changelog.Debian.gz" ||
  fail "the packages' changelogs differ"
cmp -s "$doc/copyright" "$root/usr/share/doc/norvessa-cli/copyright" || fail "the packages' copyright files differ"
releasedate=
if [ -f "$doc/changelog.Debian.gz" ]; then
  zcat "$doc/changelog.Debian.gz" >"$work/changelog"
  newest=$(head -n 1 "$work/changelog")
  grep -qE "^norvessa \($packageversion\) [a-z-]+; urgency=[a-z]+$" <<<"$newest" ||
    fail "the changelog's newest entry is not for $packageversion: $newest"
  trailer=$(grep -m 1 '^ -- ' "$work/changelog" || true)
  # The date as date -R writes it; the release date is its day as written there.
  stamp=$(sed -nE 's/^ -- [^<>]+ <[^<>@]+@[^<>]+>  ([A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4})$/\1/p' <<<"$trailer")
  if [ -z "$stamp" ] || ! releasedate=$(LC_ALL=C date -d "$(cut -c6-16 <<<"$stamp")" +%F 2>/dev/null); then
    fail "the changelog's newest entry has no maintainer line with a valid date: $trailer"
    releasedate=
  fi
else
  fail "usr/share/doc/norvessa/changelog.Debian.gz is missing"
fi

# The copyright file, machine-readable: the whole work under the GPL, version 3 or later.
copyright=$doc/copyright
if [ -f "$copyright" ]; then
  [ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file is not in the machine-readable format: $(head -n 1 "$copyright")"
  awk 'BEGIN { RS = "" } /^Files: \*\n/ && /\nLicense: GPL-3\+(\n|$)/ { found = 1 } END { exit !found }' "$copyright" ||
    fail "the copyright file does not put Files: * under License: GPL-3+"
  grep -qF '/usr/share/common-licenses/GPL-3' "$copyright" || fail "the copyright file does not point at the GPL's text"
  grep -qF 'any later version' "$copyright" || fail "the copyright file does not allow any later version of the GPL"
else
  fail "usr/share/doc/norvessa/copyright is missing"
fi

help=$("$root/usr/bin/norvessa-cli" --help) || fail "norvessa-cli --help failed"
for page in norvessa norvessa-cli; do
  manual=$root/usr/share/man/man1/$page.1.gz
  if [ ! -f "$manual" ]; then
    fail "the manual $page.1 is missing"
    continue
  fi
  zcat "$manual" >"$work/$page.1"
  grep -q '@[A-Z_]*@' "$work/$page.1" && fail "$page.1 holds an unfilled placeholder"
  grep -q "^\.TH .*\"norvessa $version\"" "$work/$page.1" || fail "$page.1 does not carry version $version"
  [ -z "$releasedate" ] || grep -qE "^\.TH [A-Z-]+ 1 \"$releasedate\" " "$work/$page.1" ||
    fail "$page.1 is not dated $releasedate: $(grep '^\.TH' "$work/$page.1")"
  warnings=$(groff -t -man -Tutf8 -ww -z "$work/$page.1" 2>&1)
  [ -z "$warnings" ] || fail "$page.1 does not format cleanly: $warnings"
done
# The manual describes every option that --help offers, and the same exit statuses.
if [ -f "$work/norvessa-cli.1" ]; then
  text=$(groff -t -man -Tascii -P-cbou "$work/norvessa-cli.1" 2>/dev/null)
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -qF -- "$option" <<<"$text" || fail "norvessa-cli.1 lacks the option $option of --help"
  done
  grep -qE -- '(^|[[:space:]])--([[:space:]]|$)' <<<"$help" || fail "--help does not mention --"
  for status in 0 1 2 3 130; do
    grep -qE "^ {7}$status {2,}" <<<"$text" || fail "norvessa-cli.1 does not describe exit status $status"
    grep -qE "(^|[^0-9])$status [a-z]" <<<"$help" || fail "--help does not describe exit status $status"
  done
fi

# The AppStream metadata: one component, launched by the installed launcher, with the release
# of this version and the main window's picture.
metainfos=("$root"/usr/share/metainfo/*.metainfo.xml)
if [ ${#metainfos[@]} -ne 1 ]; then
  fail "expected one AppStream file in usr/share/metainfo, got ${#metainfos[@]}"
else
  metainfo=${metainfos[0]}
  id=$(sed -nE 's|^ *<id>(.*)</id>$|\1|p' "$metainfo")
  [ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "$(basename "$metainfo") is not named after its id '$id'"
  grep -qF '<launchable type="desktop-id">norvessa.desktop</launchable>' "$metainfo" ||
    fail "the AppStream metadata does not name the launcher norvessa.desktop"
  grep -qF '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "the AppStream metadata has another licence"
  grep -qE '<summary>[^<]+</summary>' "$metainfo" || fail "the AppStream metadata has no summary"
  grep -q '<description>' "$metainfo" || fail "the AppStream metadata has no description"
  grep -qE '<image[^>]*>https://[^<]+/docs/mainwindow\.png</image>' "$metainfo" ||
    fail "the AppStream screenshot is not the main window's picture"
  grep -qE "<release version=\"$version\" date=\"$releasedate\"/>" "$metainfo" ||
    fail "the AppStream metadata does not release $version on $releasedate"
  grep -q '@[A-Z_]*@' "$metainfo" && fail "the AppStream metadata holds an unfilled placeholder"
  if havetool appstreamcli appstream; then
    appstreamcli validate --pedantic --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
      fail "appstreamcli validate --pedantic --no-net refuses the metadata: $(cat "$work/appstream.log")"
    appstreamcli validate-tree --pedantic --no-net "$root" >"$work/appstream-tree.log" 2>&1 ||
      fail "appstreamcli validate-tree refuses the installed tree: $(cat "$work/appstream-tree.log")"
  fi
fi

# lintian, as Debian checks a package: no error and no warning, and none of the tags of missing
# hardening or needless sections, which it reports as information only.
if havetool lintian lintian; then
  for deb in "$clideb" "$desktopdeb"; do
    lintian --pedantic --display-info --fail-on none "$deb" >"$work/lintian.log" 2>&1 ||
      fail "lintian did not run on $(basename "$deb"): $(cat "$work/lintian.log")"
    tags=$(grep -E '^[EW]: |^[IP]: .*(hardening-no-|binary-has-unneeded-section)' "$work/lintian.log" || true)
    [ -z "$tags" ] || fail "lintian reports on $(basename "$deb"): $tags"
  done
fi

# The command-line program runs from the unpacked root.
cli=$root/usr/bin/norvessa-cli
if [ -x "$cli" ]; then
  out=$("$cli" --version) || fail "norvessa-cli --version exited with $?"
  [ "$out" = "norvessa-cli $version" ] || fail "norvessa-cli --version says '$out'"

  source=$work/source
  mkdir -p "$source/sub/deeper"
  printf 'a line of text\n' >"$source/note.txt"
  : >"$source/sub/empty"
  head -c 100000 /dev/urandom >"$source/sub/deeper/data.bin"
  for mode in --safe --normal; do
    destination=$work/copy$mode
    mkdir "$destination"
    status=0
    lines=$("$cli" --quiet "$mode" "$source" "$destination" </dev/null) || status=$?
    [ "$status" -eq 0 ] || fail "norvessa-cli $mode exited with $status: $lines"
    [ -z "$lines" ] || fail "norvessa-cli --quiet $mode printed: $lines"
    diff -r "$source" "$destination/source" >&2 || fail "the copy made with $mode differs from its source"
  done
fi

# Reproducible as Debian checks it: the same source in another place, its files dated otherwise,
# built later, gives the same bytes. It is copied from the first copy, which no edit of the
# source tree under way can reach.
elsewhere=$work/another/place/for-the-source
copysource "$work/one-place/norvessa" "$elsewhere"
buildpackages "$elsewhere" "$elsewhere/build-package" "$work/out-again" "$work/log-again"
for deb in "$clideb" "$desktopdeb"; do
  again=$work/out-again/$(basename "$deb")
  if [ ! -f "$again" ]; then
    fail "the second build made no $(basename "$deb")"
  elif ! cmp -s "$deb" "$again"; then
    fail "$(basename "$deb") differs when built in another place: $(cmp "$deb" "$again" 2>&1 | head -n 1)"
  fi
done

# Installed by dpkg into an empty root (there are no maintainer scripts to run), used, and purged:
# nothing is left behind. The libraries come from this machine.
installed=$work/installed
mkdir -p "$installed/var/lib/dpkg/info" "$installed/var/lib/dpkg/updates"
: >"$installed/var/lib/dpkg/status"
: >"$installed/var/lib/dpkg/available"
if dpkg --root="$installed" --force-depends --log=/dev/null -i "$clideb" "$desktopdeb" >"$work/dpkg.log" 2>&1; then
  status=$(dpkg-query --admindir="$installed/var/lib/dpkg" -W -f='${Package} ${Status}\n' | sort | paste -sd ';')
  [ "$status" = "norvessa install ok installed;norvessa-cli install ok installed" ] || fail "after dpkg -i: $status"
  out=$("$installed/usr/bin/norvessa-cli" --version) || fail "the installed norvessa-cli --version exited with $?"
  [ "$out" = "norvessa-cli $version" ] || fail "the installed norvessa-cli --version says '$out'"
  # bash-completion loads a command's completion from this file when the command is first
  # completed; sourced so, it completes the options.
  out=$(bash -c 'source "$1" && COMP_WORDS=(norvessa-cli --ver) COMP_CWORD=1 && _norvessa_cli && echo "${COMPREPLY[*]}"' \
    bash "$installed/usr/share/bash-completion/completions/norvessa-cli" 2>&1) ||
    fail "the installed completion cannot be sourced: $out"
  [ "$out" = --version ] || fail "the installed completion completes --ver as '$out'"
  if dpkg --root="$installed" --log=/dev/null --purge norvessa norvessa-cli >>"$work/dpkg.log" 2>&1; then
    left=$(cd "$installed" && find . -path ./var -prune -o -mindepth 1 -print)
    [ -z "$left" ] || fail "the purge left: $left"
    left=$(dpkg-query --admindir="$installed/var/lib/dpkg" -W 2>/dev/null || true)
    [ -z "$left" ] || fail "dpkg still knows after the purge: $left"
    left=$(find "$installed/var/lib/dpkg/info" -name 'norvessa*')
    [ -z "$left" ] || fail "the purge left in dpkg's records: $left"
  else
    fail "dpkg --purge failed: $(cat "$work/dpkg.log")"
  fi
else
  fail "dpkg -i into an empty root failed: $(cat "$work/dpkg.log")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the packages failed" >&2
  exit 1
fi
echo "the packages $(basename "$clideb") and $(basename "$desktopdeb") hold what they should, build the same" \
  "in another place, install and purge cleanly, and norvessa-cli copies"
