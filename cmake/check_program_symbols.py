#!/usr/bin/env python3
"""Fails when a shipped program's code holds an entry point that only tests use.

Run by CTest (zqr.program_symbols, cmake/ZqrModules.cmake) as

    check_program_symbols.py --objects <list> --kept <list> --nm <nm> --readelf <readelf>
                             --cxxfilt <c++filt> [--root <build folder>]

The objects' list (written when the build is generated) names, one a line, the object files of
the programs' own code ("P <object>": every library of their link closure outside testing/,
and the programs themselves) and of everything else the build makes ("O <object>": tests,
benchmarks, fuzz targets, tools, testing/). A symbol is reached by tests only when a program's
object defines it (a function or a variable, not an inline or template copy), no program's
object refers to it (a relocation outside the debug information, which also counts the calls
and addresses inside its own object), and another object does. A seam that tests need lives in testing/ behind a link seam, or in the
constructor or context the code already takes.

It also fails when an object of the title's code calls a function from its static
initialisers (a relocation of a call in .text.startup other than registering a destructor):
the title builds its global objects and fills its tables at start, never when it is loaded.

Every such symbol is a failure unless the kept list (cmake/test_reached_symbols.txt) names it,
under the reason it stays; a name on that list that is no longer reached by tests only is a
failure too, so that the list only ever says what is so.
"""

import argparse
import os
import re
import subprocess
import sys

# Strong definitions of our code: text, initialised and zeroed data, read-only data.
DEFINED_TYPES = set("TDBR")
RELOCATION_ENTRY = re.compile(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+\S+\s+[0-9a-f]+\s+(\S+)")
CHUNK = 400  # objects per nm or readelf run


def chunks(items):
    for i in range(0, len(items), CHUNK):
        yield items[i:i + CHUNK]


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command[:2])} ... failed ({done.returncode}): {done.stderr.strip()}")
    return done.stdout


def run_with_input(command, text):
    done = subprocess.run(command, input=text, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"{command[0]} failed ({done.returncode}): {done.stderr.strip()}")
    return done.stdout


def nm_symbols(nm, objects):
    """(defined, undefined): defined maps a symbol to its object; undefined is a set."""
    defined, undefined = {}, set()
    for part in chunks(objects):
        # -A: each line starts with the object's name; --portability: "name type [value size]".
        for line in run([nm, "-A", "--portability", *part]).splitlines():
            where, _, rest = line.rpartition(": ")
            fields = rest.split()
            if len(fields) < 2:
                continue
            name, kind = fields[0], fields[1]
            if kind == "U":
                undefined.add(name)
            elif kind in DEFINED_TYPES:
                defined.setdefault(name, where)
    return defined, undefined


def relocated_symbols(readelf, objects):
    """The symbols the objects' relocations name, the debug information's left out."""
    names = set()
    for part in chunks(objects):
        in_debug = False
        for line in run([readelf, "-rW", *part]).splitlines():
            if line.startswith("Relocation section"):
                in_debug = "'.rela.debug" in line or "'.rel.debug" in line
                continue
            if in_debug:
                continue
            match = RELOCATION_ENTRY.match(line)
            if match:
                names.add(match.group(1))
    return names


# A call in the code that runs when the program is loaded: the objects' static initialisers.
LOAD_TIME_CALL = re.compile(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+R_X86_64_PLT32\s+[0-9a-f]+\s+(\S+)")
# What an initialiser that only registers a destructor at exit calls.
LOAD_TIME_ALLOWED = {"__cxa_atexit"}


def load_time_calls(readelf, objects):
    """{object: [called symbol]}: the functions the objects' static initialisers call."""
    calls = {}
    for part in chunks(objects):
        where, in_startup = part[0], False
        for line in run([readelf, "-rW", *part]).splitlines():
            if line.startswith("File: "):
                where = line[len("File: "):].strip()
                continue
            if line.startswith("Relocation section"):
                in_startup = "'.rela.text.startup" in line
                continue
            if not in_startup:
                continue
            match = LOAD_TIME_CALL.match(line)
            if match and match.group(1) not in LOAD_TIME_ALLOWED and not match.group(1).startswith("."):
                calls.setdefault(where, []).append(match.group(1))
    return calls


def demangled(cxxfilt, names):
    if not names:
        return []
    lines = run_with_input([cxxfilt], "\n".join(names) + "\n").splitlines()
    if len(lines) != len(names):
        sys.exit(f"{cxxfilt} gave {len(lines)} names for {len(names)}")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objects", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--readelf", required=True)
    parser.add_argument("--cxxfilt", required=True)
    parser.add_argument("--kept", required=True)
    parser.add_argument("--root", default="")
    args = parser.parse_args()

    production, tests = [], []
    with open(args.objects, encoding="utf-8") as listing:
        for line in listing:
            kind, _, path = line.strip().partition(" ")
            if path:
                (production if kind == "P" else tests).append(path)
    missing = [p for p in production if not os.path.exists(p)]
    if missing:
        sys.exit(f"{len(missing)} objects of the programs are not built, among them {missing[0]}")
    production = sorted(set(production))
    tests = sorted(set(p for p in tests if os.path.exists(p)) - set(production))

    # The title's code builds its global objects through its initialiser table: an object of it
    # whose static initialiser calls a function does work when the program is loaded (fills a
    # table, builds an object), before and outside that table.
    root = args.root.rstrip("/") + "/" if args.root else ""
    title_objects = [p for p in production if (p[len(root):] if root and p.startswith(root) else p).startswith("title/")]
    at_load = load_time_calls(args.readelf, title_objects)
    if at_load:
        print(f"{len(at_load)} objects of the title's code call functions when the program is loaded (a static "
              "initialiser with side effects); the title's start installs and builds everything, from its "
              "initialiser table or an area's installer:")
        for where, called in sorted(at_load.items()):
            shown = where[len(root):] if root and where.startswith(root) else where
            print(f"  {shown} calls {', '.join(demangled(args.cxxfilt, sorted(set(called))))}")

    defined, _ = nm_symbols(args.nm, production)
    used_by_programs = relocated_symbols(args.readelf, production)
    _, used_by_tests = nm_symbols(args.nm, tests)
    found = [s for s in defined if s not in used_by_programs and s in used_by_tests]
    names = dict(zip(demangled(args.cxxfilt, found), found))

    kept = set()
    with open(args.kept, encoding="utf-8") as listing:
        for line in listing:
            line = line.strip()
            if line and not line.startswith("#"):
                kept.add(line)
    def where(name):
        place = defined[names[name]]
        return place[len(root):] if root and place.startswith(root) else place

    new = sorted((n for n in names if n not in kept), key=lambda n: (where(n), n))
    gone = sorted(kept - set(names))
    if new:
        print(f"{len(new)} symbols of the shipped programs' code that only tests, benchmarks, fuzz targets or tools "
              "use; each belongs to testing/, behind a link seam or the context the code already takes:")
        for name in new:
            print(f"  {name}  ({where(name)})")
    if gone:
        print(f"{len(gone)} names of {os.path.basename(args.kept)} that the programs use, or no test "
              "reaches, or that are gone: take them off the list:")
        for name in gone:
            print(f"  {name}")
    if new or gone or at_load:
        return 1
    print(f"{len(names)} symbols of {len(production)} program objects reached by tests only, each kept "
          f"for its reason ({len(tests)} other objects read)")
    return 0

if __name__ == "__main__":
    sys.exit(main())
