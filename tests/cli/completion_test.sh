#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion of norvessa-cli, sourced into this shell and asked as bash asks it: each
# row is a command line (the cursor at its end, the words split as bash splits them, "=" a word
# of its own) and the completions it must offer, in a scratch folder of a few files and folders.
# Usage: completion_test.sh COMPLETIONFILE [PROGRAM]; with PROGRAM, the options offered are also
# exactly those its --help lists, so that an option added to the program is not left out here.
set -uo pipefail

completion=$1
program=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/norvessa-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir backup photos 'two words'
: >notes.txt
: >photo.jpg
: >'odd name.bin'

# shellcheck source=/dev/null
source "$completion" || { echo "FAIL: $completion cannot be sourced" >&2; exit 1; }
complete -p norvessa-cli >/dev/null 2>&1 || { echo "FAIL: no completion for norvessa-cli" >&2; exit 1; }

failures=0
# check NAME EXPECTED WORD...: completes the last WORD after the others; EXPECTED is the offers,
# sorted, separated by "|".
check() {
  local name=$1 expected=$2
  shift 2
  COMP_WORDS=(norvessa-cli "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _norvessa_cli norvessa-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $name: expected '$expected', got '$got'" >&2
    failures=$((failures + 1))
  fi
}

check longOptionsAfterTwoDashes '--|--buffer-size|--help|--map|--no-map|--normal|--quiet|--report|--retry|--safe|--sector-size|--tick-period|--version' --
check longOptionsByBeginning '--safe|--sector-size' --s
check everyOptionAfterADash '--|--buffer-size|--help|--map|--no-map|--normal|--quiet|--report|--retry|--safe|--sector-size|--tick-period|--version' -
check sectorSizes '2048' --sector-size 2
check sectorSizesAfterEquals '2048|4096|512' --sector-size =
check sectorSizesJoined '--sector-size=2048' --sector-size=2
check tickPeriodByItsShortForm '0|1|10|5' -t ''
check bufferSizeInAClusterOfShortOptions '1048576|16384' -qb 1
check abbreviatedOption '1|2|3' --ret ''
check mapTakesFiles 'notes.txt' --map no
check mapTakesFilesAfterEquals 'notes.txt' --map = no
check reportTakesFiles 'notes.txt' --report no
check noMapTakesNoValue 'photo.jpg|photos' --no-map pho
check firstOperandIsAnyPath 'photo.jpg|photos' pho
check firstOperandWithABlank 'two words' tw
check laterOperandIsADirectory 'photos' notes.txt pho
check laterOperandFallsBackToFiles 'notes.txt' photos no
check valueIsNoOperand 'photo.jpg|photos' --map x.map pho
check afterDoubleDashOptionsArePaths '' -- --s
check afterDoubleDashLaterOperandIsADirectory 'backup' -- notes.txt b
check optionValueDoesNotCountAsOperand 'photo.jpg|photos' -b 4096 pho

if [ -n "$program" ]; then
  listed=$("$program" --help | grep -oE '^ +(-[A-Za-z], )?--[a-z-]+' | sed 's/.*--/--/' | LC_ALL=C sort | paste -sd '|')
  check everyOptionOfTheHelp "--|$listed" --
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures completion case(s) failed" >&2
  exit 1
fi
echo "the completion offers what each case expects"
