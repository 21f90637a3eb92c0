#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Separates the words of run-together lower-case names in the C++ code.

  rename_names.py --scan                 candidates not yet in scripts/namemap.txt, with a split
  rename_names.py --layer LAYER [--dry] [--commit]
                                         applies the map's entries of LAYER to every C++ file
                                         of src/, tests/ and bench/ and to HACKING.md, lays the
                                         changed files out with clang-format and, with --commit,
                                         commits them as one mechanical commit
  rename_names.py --check [FILE...]      fails on a name of one lower-case word of 14 or more
                                         letters that scripts/fixednames.txt does not list

The map (scripts/namemap.txt) has one line per name: `old new layer`, reviewed by hand. A name
is replaced in code and comments, whole, never inside a string or character literal, an
#include line, or a file name that a comment gives (`copyengine.h`). An entry whose new name
already names something else is refused, so a rename never merges two names; an entry
`old new layer same` says that new is already the one spelling of old's concept, and merges.
A line `applied LAYER` marks the entries of LAYER above it as applied: applying the layer
again (after a merge brought old names back) renames them without refusing, and --check
refuses their old names wherever they come back.

--check also reads every name of resources/ against the word list (wamerican), since the
ids there are short: a part of a name that is no word but splits into words is refused. A
handler that a message map names (`&cmaindialog::on_copy`) starts with on_.
"""
import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MAP = os.path.join(HERE, "namemap.txt")
FIXED = os.path.join(HERE, "fixednames.txt")
LONG = 14

# Bottom up, as src/CMakeLists.txt stacks them; a name belongs to the lowest layer it occurs in.
LAYERS = ["resources", "files", "toolkit", "posix", "sourcelist", "settings", "picker", "engine",
          "shell", "rescue", "app", "qt", "cli", "support", "bench"]

IDENT = re.compile(r"(?<![A-Za-z0-9_])[A-Za-z_][A-Za-z0-9_]*")
KEYWORDS = set("""alignas alignof asm auto bool break case catch char char8_t char16_t char32_t
class concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
decltype default delete do double dynamic_cast else enum explicit export extern false float for
friend goto if inline int long mutable namespace new noexcept nullptr operator private protected
public register reinterpret_cast requires return short signed sizeof static static_assert
static_cast struct switch template this thread_local throw true try typedef typeid typename union
unsigned using virtual void volatile wchar_t while override final nodiscard maybe_unused
fallthrough likely unlikely noreturn deprecated""".split())


def layer_of(path):
    """The layer whose names a file holds, by its place in the tree."""
    p = path.replace(os.sep, "/")
    parts = p.split("/")
    base = parts[-1]
    if parts[0] == "resources":
        return "resources"
    if parts[0] == "bench":
        return "bench"
    if parts[0] == "src":
        if parts[1] == "platform":
            return parts[2]
        return parts[1] if len(parts) > 2 else "support"
    if parts[0] == "tests":
        sub = parts[1] if len(parts) > 2 else "support"
        if sub == "platform":
            if base.startswith("cwinapp"):
                return "toolkit"
            if base.startswith(("posixfilesystem", "regularopens", "rundirectory")):
                return "posix"
            return "files"
        if sub == "gui":
            if base.startswith("picker"):
                return "picker"
            if base.startswith("copydialog"):
                return "app"
            return "qt"
        if sub == "support":
            if base.startswith("scriptedtoolkit"):
                return "toolkit"
            if base.startswith("faultyfiles"):
                return "files"
            return "support"
        if sub == "fuse":
            return "engine"
        return sub if sub in LAYERS else "support"
    return "support"


def cpp_files():
    out = subprocess.run(["git", "ls-files", "-z", "--", "src", "tests", "bench", "resources"],
                         cwd=ROOT, capture_output=True, text=True, check=True).stdout
    return sorted(f for f in out.split("\0") if f.endswith((".cpp", ".h")))


def segments(text):
    """Splits C++ text into (kind, text): code, comment, string (string and character
    literals) and include (a whole #include line)."""
    out = []
    i, n, start = 0, len(text), 0
    line_start = True

    def flush(kind_end):
        nonlocal start
        if kind_end > start:
            out.append(("code", text[start:kind_end]))
        start = kind_end

    while i < n:
        c = text[i]
        if line_start:
            m = re.match(r"[ \t]*#[ \t]*include\b[^\n]*", text[i:])
            if m:
                flush(i)
                out.append(("include", m.group(0)))
                i += len(m.group(0))
                start = i
                continue
        line_start = False
        if c == "\n":
            line_start = True
            i += 1
        elif text.startswith("//", i):
            flush(i)
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(("comment", text[i:j]))
            i = start = j
        elif text.startswith("/*", i):
            flush(i)
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(("comment", text[i:j]))
            i = start = j
        elif c == '"' or c == "'":
            # A raw string's prefix (R, u8R, LR) is the identifier just before the quote.
            m = re.search(r"(?:u8|u|U|L)?R$", text[start:i])
            if c == '"' and m and (i - len(m.group(0)) == 0 or
                                   not re.match(r"[A-Za-z0-9_]", text[i - len(m.group(0)) - 1])):
                k = i - len(m.group(0))
                flush(k)
                d = re.match(r'"([^()\\ ]{0,16})\(', text[i:])
                end = text.find(")" + d.group(1) + '"', i)
                j = end + len(d.group(1)) + 2
                out.append(("string", text[k:j]))
                i = start = j
                continue
            if c == "'" and i > 0 and re.match(r"[0-9A-Fa-f]", text[i - 1]) and \
                    re.search(r"(?<![A-Za-z_])[0-9][0-9A-Fa-fxXbB']*$", text[start:i]):
                i += 1  # a digit separator (16'384)
                continue
            flush(i)
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j += 1
            out.append(("string", text[i:j]))
            i = start = j
        else:
            i += 1
    flush(n)
    return out


def words_of_code(text):
    for kind, s in segments(text):
        if kind == "code":
            yield from IDENT.findall(s)


def rename_comment(s, mapping):
    def repl(m):
        old = m.group(0)
        new = mapping.get(old)
        if new is None:
            return old
        before = s[m.start() - 1] if m.start() > 0 else " "
        after = s[m.end():m.end() + 2]
        # File names (copyengine.h, src/engine/), options (--no-x), variables ($XDG_...), and
        # the values that a comment quotes ("menubar").
        if before in "/-$.\"'" or (after and after[0] in "/-\"'") or re.match(r"\.[A-Za-z]", after):
            return old
        return new
    return IDENT.sub(repl, s)


def rename_text(text, mapping):
    out = []
    for kind, s in segments(text):
        if kind == "code":
            s = IDENT.sub(lambda m: mapping.get(m.group(0), m.group(0)), s)
        elif kind == "comment":
            s = rename_comment(s, mapping)
        out.append(s)
    return "".join(out)


def rename_markdown(text, mapping):
    """In a page for developers, only names in backticks are code."""
    return re.sub(r"`[^`\n]+`", lambda m: IDENT.sub(
        lambda w: w.group(0) if re.match(r"\.[A-Za-z]", m.group(0)[w.end():w.end() + 2]) or
        m.group(0)[w.start() - 1:w.start()] in "/-." else mapping.get(w.group(0), w.group(0)),
        m.group(0)), text)


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def load_map():
    """The map's entries (old, new, layer, same, applied): same when the entry merges on
    purpose, applied when a line `applied LAYER` of its layer follows it."""
    entries = []
    with open(MAP, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if len(line) == 2 and line[0] == "applied":
                entries = [e[:4] + (True,) if e[2] == line[1] else e for e in entries]
            elif len(line) in (3, 4) and line[3:] in ([], ["same"]):
                entries.append((line[0], line[1], line[2], len(line) == 4, False))
            elif line:
                sys.exit(f"{MAP}: not an entry: {' '.join(line)}")
    return entries


def forget(refused):
    """Keeps a refused entry in the map as a comment, so that applying its layer again after a
    merge does not merge the two names then."""
    gone = {" ".join(e[:3]) for e in refused}
    with open(MAP, encoding="utf-8") as f:
        lines = f.readlines()
    with open(MAP, "w", encoding="utf-8") as f:
        for line in lines:
            if line.strip() in gone:
                line = "# refused, the new name is taken: " + line
            f.write(line)


def mark_applied(layer):
    if any(e[2] == layer and not e[4] for e in load_map()):
        with open(MAP, "a", encoding="utf-8") as f:
            f.write(f"applied {layer}\n")


def load_fixed():
    names = set()
    with open(FIXED, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.add(line)
    return names


def occurrences():
    """Every identifier of the code with the layers whose files use it (code or comment)."""
    where = {}
    for path in cpp_files():
        layer = layer_of(path)
        for kind, s in segments(read(path)):
            if kind in ("code", "comment"):
                for w in IDENT.findall(s):
                    where.setdefault(w, set()).add(layer)
    return where


FOLDERS = {"resources": "resources", "files": "src/platform/files", "toolkit": "src/platform/toolkit",
           "posix": "src/platform/posix", "qt": "src/platform/qt", "support": "tests/support",
           "bench": "bench"}


def count_of(text, name):
    """How often name stands in the code and comments of text."""
    return sum(1 for kind, s in segments(text) if kind in ("code", "comment")
               for w in IDENT.findall(s) if w == name)


def apply_layer(layer, dry, commit=False):
    entries = [e for e in load_map() if layer in ("all", e[2])]
    # An entry already applied is applied again after a merge brought back its old name: its
    # new name exists then because of it, not as another name.
    where = occurrences()
    mapping, refused = {}, []
    for old, new, of, same, done in entries:
        if old not in where:
            continue
        if new in where and not done and not same:
            print(f"refused: {old} -> {new}: {new} already names something", file=sys.stderr)
            refused.append((old, new, of, same, done))
            continue
        mapping[old] = new
    if refused and not dry:
        forget(refused)
    if not mapping:
        print(f"{layer}: nothing to rename")
        return 0
    changed, renamed = [], set()
    for path in cpp_files():
        text = read(path)
        new = rename_text(text, mapping)
        if new != text:
            changed.append(path)
            # The names that changed somewhere (a file name in a comment keeps its old one).
            renamed |= {o for o in mapping if count_of(text, o) > count_of(new, o)}
            if not dry:
                with open(os.path.join(ROOT, path), "w", encoding="utf-8") as f:
                    f.write(new)
    for page in ("HACKING.md",):
        text = read(page)
        new = rename_markdown(text, mapping)
        if new != text:
            changed.append(page)
            renamed |= {o for o in mapping if len(re.findall(r"\b%s\b" % o, text)) >
                        len(re.findall(r"\b%s\b" % o, new))}
            if not dry:
                with open(os.path.join(ROOT, page), "w", encoding="utf-8") as f:
                    f.write(new)
    mapping = {o: n for o, n in mapping.items() if o in renamed}
    if not mapping:
        print(f"{layer}: nothing to rename")
        return 0
    print(f"{layer}: {len(mapping)} names in {len(changed)} files")
    if dry:
        for old, new in mapping.items():
            print(f"  {old} -> {new}")
        return 0
    mark_applied(layer)
    changed.append(os.path.relpath(MAP, ROOT))
    sources = [p for p in changed if p.endswith((".cpp", ".h"))]
    if sources:
        subprocess.run(["clang-format", "-i"] + sources, cwd=ROOT, check=True)
    if commit:
        folder = FOLDERS.get(layer, "src/" + layer)
        examples = ", ".join(f"{o} -> {n}" for o, n in list(mapping.items())[:3])
        same = {e[0] for e in entries if e[3]}
        subject = (f"{layer}: one spelling for each concept of the {layer} layer's names"
                   if set(mapping) <= same else
                   f"{layer}: separate the words of the {layer} layer's names")
        message = (f"{subject}\n\n"
                   f"Mechanical: scripts/rename_names.py --layer {layer}, then clang-format.\n"
                   f"{len(mapping)} names declared in {folder} and its tests, in every\n"
                   f"file that uses them ({len(changed)} files), for example\n{examples}.\n"
                   f"Strings, includes and file names are unchanged.\n")
        subprocess.run(["git", "commit", "-q", "-F", "-", "--"] + changed, cwd=ROOT, check=True,
                       input=message, text=True)
        print(subprocess.run(["git", "rev-parse", "HEAD"], cwd=ROOT, capture_output=True,
                             text=True, check=True).stdout.strip())
    return 0


# ---- the proposals of --scan -------------------------------------------------------------

SHORT = set("""a an as at be by do go id if in is it no of on or to up fd ok so we my me us
io ui qt os""".split())
EXTRA = set("""dir dirs src dst num len ptr str buf bufs sync fsync config utf xdg posix statx
mkdir iter init args argv argc bool enum tmp impl gui cli ids std fs eof fds bytes kib mib gib
msg params param sys stat stats errno info min max ctx cmd cmds prev cur lo hi subdir subdirs
subtree subtrees mountinfo inode inodes pathname pathnames filename filenames filesystem
filesystems filler reparse readonly timestamp timestamps hardlink symlink symlinks fifo fifos
unlink rmdir noexec nofollow writable overwrite overwrites overwritten prefill sparse callback
callbacks dialog dialogs checkbox listbox combobox toolkit launcher rescue retry retries keystore
viewport
""".split())


def dictionary(fixed):
    words = set(EXTRA) | SHORT
    try:
        with open("/usr/share/dict/words", encoding="utf-8") as f:
            for w in f:
                w = w.strip()
                if w.isalpha() and w.islower() and len(w) >= 3:
                    words.add(w)
    except OSError:
        sys.exit("needs /usr/share/dict/words (apt-get install wamerican)")
    return words | {f for f in fixed if f.isalpha() and f.islower()}


def split_words(part, words):
    """The split of part into the fewest dictionary words, longest first on a tie; None when
    no split exists."""
    m = re.fullmatch(r"([a-z]+)([0-9]*)", part)
    if not m:
        return None
    alpha, digits = m.groups()
    n = len(alpha)
    best = [None] * (n + 1)
    best[0] = (0, 0, [])
    for i in range(1, n + 1):
        for j in range(max(0, i - 40), i):
            w = alpha[j:i]
            if best[j] is not None and w in words:
                cand = (best[j][0] + 1, best[j][1] + sum(1 for x in best[j][2] + [w] if len(x) <= 2),
                        best[j][2] + [w])
                if best[i] is None or cand[:2] < best[i][:2]:
                    best[i] = cand
    if best[n] is None:
        return None
    parts = best[n][2]
    parts[-1] += digits
    return parts


def scan():
    fixed = load_fixed()
    mapped = {e[0] for e in load_map()} if os.path.exists(MAP) else set()
    words = dictionary(fixed)
    where = occurrences()
    code_words = set()
    for path in cpp_files():
        code_words.update(words_of_code(read(path)))
    external = external_names()
    blocked = {"files", "posix", "engine", "rescue"}
    for name in sorted(code_words, key=lambda w: (-len(w), w)):
        if not re.fullmatch(r"[a-z][a-z0-9_]*", name) or name in KEYWORDS or name in fixed \
                or name in mapped or name in external:
            continue
        pieces = []
        for part in name.split("_"):
            if part in fixed or part == "" or part in words:
                pieces.append(part)
                continue
            s = split_words(part, words)
            pieces.append("_".join(s) if s else part + "?")
        new = "_".join(pieces)
        if new == name:
            continue
        layers = where.get(name, set())
        hit = [l for l in LAYERS if l in layers and l in blocked]
        layer = hit[0] if hit else next((l for l in LAYERS if l in layers), "support")
        print(f"{name} {new} {layer}")


def external_names():
    """Identifiers of the system headers that the build includes (ninja's record of them)."""
    build = os.path.join(ROOT, "build")
    try:
        deps = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True,
                              text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        sys.exit("needs a build in build/ (cmake --build build)")
    headers = {l.strip() for l in deps.splitlines() if l.startswith("    /")}
    headers = {h for h in headers if not h.startswith(ROOT)}
    names = set()
    for h in headers:
        try:
            with open(h, encoding="utf-8", errors="replace") as f:
                names.update(IDENT.findall(f.read()))
        except OSError:
            pass
    return names


# ---- --check -----------------------------------------------------------------------------

HANDLER = re.compile(r"&\s*[A-Za-z_][A-Za-z0-9_]*::(on[A-Za-z0-9_]*)")


def check(paths):
    entries = load_map()
    fixed = load_fixed()
    # A name the map still schedules passes until its entry is applied; one it has renamed is
    # refused wherever a merge brings it back.
    scheduled = {e[0] for e in entries if not e[4]}
    renamed = {e[0]: e[1:3] for e in entries if e[4]}
    words = None
    bad = []
    for path in paths or cpp_files():
        resource = path.replace(os.sep, "/").startswith("resources/")
        if resource and words is None:
            words = dictionary(fixed)
        for kind, s in segments(read(path)):
            if kind != "code":
                continue
            for m in HANDLER.finditer(s):
                w = m.group(1)
                if not w.startswith("on_") and w not in fixed and w not in scheduled:
                    bad.append((path, w, "a handler's name starts with on_, its words separated"))
            for m in IDENT.finditer(s):
                w = m.group(0)
                if w in renamed:
                    new, layer = renamed[w]
                    bad.append((path, w, f"renamed to {new} (scripts/namemap.txt); run "
                                         f"scripts/rename_names.py --layer {layer} again"))
                    continue
                if w in fixed or w in scheduled or w in KEYWORDS:
                    continue
                for part in w.split("_"):
                    if part in fixed:
                        continue
                    if re.fullmatch(r"[a-z]{%d,}[0-9]*" % LONG, part):
                        bad.append((path, w, f"a name of one run-together word of {LONG} or more "
                                             f"letters; separate its words (snake_case)"))
                    elif resource and part not in words:
                        split = split_words(part, words)
                        if split and len(split) > 1:
                            bad.append((path, w, f"{part} runs the words {' '.join(split)} "
                                                 f"together; separate them (snake_case)"))
    for path, w, why in sorted(set(bad)):
        print(f"{path}: {w}: {why}", file=sys.stderr)
    return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--scan", action="store_true")
    ap.add_argument("--layer")
    ap.add_argument("--dry", action="store_true")
    ap.add_argument("--commit", action="store_true")
    ap.add_argument("--check", nargs="*")
    a = ap.parse_args()
    if a.scan:
        scan()
        return 0
    if a.layer:
        return apply_layer(a.layer, a.dry, a.commit)
    if a.check is not None:
        return check(a.check)
    ap.print_help()
    return 2


if __name__ == "__main__":
    sys.exit(main())
