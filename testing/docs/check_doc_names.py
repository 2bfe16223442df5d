#!/usr/bin/env python3
"""Checks that every path and identifier a map of the code names in backticks exists.

usage: check_doc_names.py ROOT DOC

A span in backticks is split into words. A word that names a file or a folder (it holds a
slash or ends with a file extension) must be a path of the source tree: the whole path from
ROOT, or the tail of one (`board.h`, `machine/machine.h`), a glob (`*_test.cpp`) or a form
with the placeholders below. A word that names code (it holds an underscore, a capital past
its first letter, `::`, a dot between names, or stands before `(`) must occur as a whole word
in the tree's sources (every text file but the Markdown ones and the checker's own scripts).
Places the program makes at run time start with one of RUN_TIME_PLACES and are not looked up.
In a qualified name (`Device::Flush`) every capitalised scope must be declared as a class,
struct, enum or namespace. Fenced code blocks and HTML comments are skipped. Each miss is
printed with its line; the exit code is 1 when there is one.
"""
import fnmatch
import os
import re
import sys

# <placeholder> forms a path may take, each standing for one path component.
PLACEHOLDERS = {"<area>", "<module>", "<target>", "<name>"}
# Places outside the source tree: folders the program and the build make, device names, system
# files.
RUN_TIME_PLACES = ("<user_root>", "<build>", "zqr:", "zqr/", "game:", "/dev/",
                   "/tmp/", "${", "$HOME", "out/build/", "zqr://")
SKIP_DIRS = {".git", "out", "node_modules", "dist", "__pycache__"}
EXTENSIONS = (".h", ".cpp", ".inc", ".cmake", ".sh", ".py", ".js", ".mjs", ".json", ".md",
              ".s", ".glsl", ".txt", ".farc", ".png", ".supp", ".xex", ".html", ".css")


def tree_files(root):
    files, dirs = [], []
    for d, ds, fs in os.walk(root):
        ds[:] = sorted(x for x in ds if x not in SKIP_DIRS)
        rel = os.path.relpath(d, root)
        if rel != ".":
            dirs.append(rel)
        for f in fs:
            files.append(f if rel == "." else rel + "/" + f)
    return files, dirs


def source_words(root, files, doc):
    """The words of the sources, and the names they declare as a class, struct, enum or
    namespace."""
    words, types = set(), set()
    # The checker and its test name stale names on purpose.
    here = os.path.dirname(os.path.abspath(__file__))
    for rel in files:
        path = os.path.abspath(os.path.join(root, rel))
        own = os.path.dirname(path) == here and rel.endswith(".py")
        if rel.endswith(".md") or path == doc or own:
            continue
        try:
            with open(os.path.join(root, rel), "rb") as f:
                data = f.read()
        except OSError:
            continue
        if b"\0" in data[:8192]:
            continue
        text = data.decode("utf-8", "replace")
        words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", text))
        words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z0-9_]+)+", text))
        types.update(re.findall(r"\b(?:class|struct|union|enum(?:\s+class)?|namespace|using)"
                                r"\s+(?:[A-Za-z_][A-Za-z0-9_]*::)*([A-Za-z_][A-Za-z0-9_]*)", text))
    return words, types


def spans(doc_text):
    """(line number, text) of every span in backticks outside code blocks and comments."""
    blank = lambda m: "\n" * m.group(0).count("\n")
    text = re.sub(r"^[ \t]*```.*?^[ \t]*```[^\n]*", blank, doc_text, flags=re.S | re.M)
    text = re.sub(r"<!--.*?-->", blank, text, flags=re.S)
    out = []
    for m in re.finditer(r"`([^`]+)`", text):
        no = text.count("\n", 0, m.start()) + 1
        # A placeholder of several words is one word: `<user root>/profile`.
        span = re.sub(r"<[^<>]*>", lambda p: p.group(0).replace(" ", "_"), m.group(1))
        out.append((no, span.replace("\n", " ")))
    return out


def is_path(word):
    return "/" in word or word.endswith(EXTENSIONS)


def path_exists(word, files, dirs):
    word = word.rstrip("/").rstrip(",.;:")
    if word.startswith("./"):
        word = word[2:]
    for p in re.findall(r"<[^>]*>", word):
        if p not in PLACEHOLDERS:
            return "placeholder " + p + " is not one of " + ", ".join(sorted(PLACEHOLDERS))
    pattern = re.sub(r"<[^>]*>", "*", word)
    glob = any(c in pattern for c in "*?[")
    for candidates in (files, dirs):
        for p in candidates:
            if glob:
                if fnmatch.fnmatchcase(p, pattern) or fnmatch.fnmatchcase(p, "*/" + pattern):
                    return None
            elif p == pattern or p.endswith("/" + pattern):
                return None
    return "no such path in the tree"


def code_names(word):
    """The names a word of code stands for, or [] when it is plain text."""
    word = word.strip(",.;:'\"")
    call = re.match(r"[A-Za-z_][A-Za-z0-9_:]*\(", word) is not None
    word = re.sub(r"\(.*$", "", word)          # Call(args) -> Call
    word = word.lstrip("-")                    # --gpu.vsync -> gpu.vsync
    word = word.split("=", 1)[0]
    # title_<area> stands for every name of that form; Pool<Entry, N> is the name Pool.
    word = re.sub(r"<(%s)>" % "|".join(p[1:-1] for p in PLACEHOLDERS), "*", word)
    word = re.sub(r"<.*$", "", word)
    if not word or not re.match(r"[A-Za-z_]", word):
        return []
    looks_like_code = (call or "_" in word or "::" in word or re.search(r"[a-z0-9][A-Z]", word)
                       or re.match(r"[a-z0-9]+(\.[a-z0-9_*]+)+$", word) or "..." in word)
    if not looks_like_code:
        return []
    if "::" in word:
        return [p for p in word.split("::") if len(p) > 2]
    return [word]


def scopes(word):
    """The class names a qualified name goes through: `Device::Flush` -> [Device]."""
    word = re.sub(r"\(.*$", "", word.strip(",.;:'\""))
    parts = word.split("::")[:-1]
    return [p for p in parts if p[:1].isupper()]


def name_exists(name, words):
    if "*" in name or "..." in name:
        rx = re.compile(re.escape(name).replace(r"\*", "[A-Za-z0-9_.]*")
                        .replace(r"\.\.\.", "[A-Za-z0-9_]*") + "$")
        return any(rx.match(w) for w in words)
    if name in words:
        return True
    # A test named by its suite and case: LanBeaconTest.FailuresCloseWhatTheyOpened.
    parts = name.split(".")
    return len(parts) == 2 and name[0].isupper() and all(p in words for p in parts)


def check(root, doc):
    files, dirs = tree_files(root)
    words, types = source_words(root, files, doc)
    with open(doc, encoding="utf-8") as f:
        text = f.read()
    misses = []
    for no, span in spans(text):
        for word in span.split():
            if not word or word.startswith(RUN_TIME_PLACES):
                continue
            # Options and calls carry their arguments after '=' or inside '(': a path among
            # them is checked as a path.
            if is_path(word) and not re.match(r"[A-Za-z_:]+\(", word):
                path = word.split("=")[-1].strip("()\"'")
                why = path_exists(path, files, dirs)
                # A file the program reads or writes by name, outside the tree
                # (`zqr_title.json` of a title folder), is a name of the sources.
                if why and "/" not in path and "<" not in path and name_exists(path, words):
                    why = None
                if why:
                    misses.append((no, word, why))
                continue
            for name in code_names(word):
                if not name_exists(name, words):
                    misses.append((no, name, "not found in the sources"))
            for scope in scopes(word):
                if scope not in types:
                    misses.append((no, word, scope + " is not a class, struct or namespace"
                                   " of the sources"))
    return misses


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().split("\n")[2], file=sys.stderr)
        return 2
    root = os.path.abspath(sys.argv[1])
    doc = os.path.abspath(sys.argv[2])
    misses = check(root, doc)
    rel = os.path.relpath(doc, root)
    for no, word, why in misses:
        print(f"{rel}:{no}: `{word}`: {why}")
    if misses:
        print(f"{len(misses)} name(s) in backticks do not exist", file=sys.stderr)
        return 1
    print(f"{rel}: every name in backticks exists")
    return 0


if __name__ == "__main__":
    sys.exit(main())
