#!/usr/bin/env bash
# Builds the Debian package with CPack, unpacks it into a temporary root with dpkg-deb and checks
# what a user gets: the control fields, both programs, the launcher, the icons at their sizes, the
# manuals; then runs norvessa-cli from there, --version and two small copies.
# Usage: packagetest.sh CPACK CPACKCONFIG VERSION
set -euo pipefail

cpack=$1 config=$2 version=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/norvessa-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
mkdir -p "$HOME"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The package.
if ! "$cpack" -G DEB --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
shopt -s nullglob
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "FAIL: expected one .deb, got ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = norvessa ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
dependnames=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for package in libqt6widgets6 libqt6gui6 libqt6core6 libqt6svg6 qt6-qpa-plugins libstdc++6 libc6; do
  grep -qxF -- "$package" <<<"$dependnames" || fail "Depends lacks $package: $depends"
done
grep -q -- '-dev' <<<"$depends" && fail "Depends names a development package: $depends"

# Every file belongs to root and lies below /usr.
while read -r mode owner size date time path rest; do
  [ "$owner" = root/root ] || fail "$path is owned by $owner"
  case $path in ./ | ./usr/ | ./usr/*) ;; *) fail "$path lies outside /usr" ;; esac
done < <(dpkg-deb --contents "$deb")

root=$work/root
dpkg-deb --extract "$deb" "$root"

for program in norvessa norvessa-cli; do
  binary=$root/usr/bin/$program
  if [ ! -f "$binary" ] || [ ! -x "$binary" ]; then
    fail "usr/bin/$program is missing or not executable"
    continue
  fi
  missing=$(ldd "$binary" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program needs libraries that are not installed: $missing"
done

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

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the package failed" >&2
  exit 1
fi
echo "the package $(basename "$deb") holds what it should and its norvessa-cli copies"
