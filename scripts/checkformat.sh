#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a C++ file of the tree is not laid out as .clang-format says, or reaches another
# folder's header by a relative path: a quoted include is looked for beside the including file
# first, so "../shell/x.h" would pass the wall that each layer's include root makes.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
{ command -v clang-format && command -v python3 && [ -r /usr/share/dict/words ]; } >/dev/null || "$here/scripts/setup.sh"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "clang-format: the tree is laid out as .clang-format says"
if git ls-files -z '*.cpp' '*.h' | xargs -0 grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*\.\./'; then
  echo "includes: a header of another folder is named by its layer (\"engine/copystate.h\"), never by a relative path" >&2
  exit 1
fi
echo "includes: no header is reached by a relative path"
# A name of our own has its words separated (snake_case); one run-together word of 14 or more
# letters is refused unless scripts/fixednames.txt lists it, and so is, in resources/, one that
# splits into words of the word list, a handler not named on_..., and a name the map renamed.
# clang-tidy's naming check sees only the case of a name, not where its words meet.
python3 "$here/scripts/rename_names.py" --check
echo "names: no new run-together name, none in resources/, no handler's, none renamed before"
