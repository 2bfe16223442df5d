#!/usr/bin/env bash
# Lists our functions that no program reaches.
#
# Builds the programs in a build folder of their own, without optimisation and with every
# function in a section of its own, links each again with every one of our static libraries
# read whole, and lets the linker drop what nothing reaches from the program's entry point
# (--gc-sections). A function is listed when every program that reads its source file (from
# any library built of it) drops it:
#
#   <library folder>/<source file>: <function>
#
# By default the programs are the shipped ones and the tools built on our libraries: a listed
# function is called by none of them, though a test or a benchmark may still call it (look
# before deleting: a function a test calls is worth keeping only as the behaviour of a module
# the program uses). With --all every executable counts, tests and benchmarks too: a listed
# function has no caller at all, but for the fuzz targets, which only the fuzz preset builds.
#
# The libraries of testing/ (doubles, fixtures) are left out of the list: no program uses
# them. Inline functions and templates are left out too (the compiler writes them into each
# object that uses them), and so are the standard library's and the JSON library's functions
# that our objects hold.
#
# Usage: tools/dead_code.sh [--all] [build folder]
#   build folder  default: out/build/linux-amd64/DeadCode (made on the first run)
# Environment: JOBS (default 8), the parallel jobs of the build and of the links.
set -euo pipefail

all=0
if [[ ${1:-} == --all ]]; then
  all=1
  shift
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/out/build/linux-amd64/DeadCode}
jobs=${JOBS:-8}
programs=(zqr_vexo zqr_vexo_launcher_pc zqr_launcher_cmd zqr_make_demo_title zqr_make_fuzz_seeds zqr_hid_monitor)

# -O0 keeps every function out of line, so a function that a caller inlines everywhere is not
# taken for dead.
echo "configuring $build ..." >&2
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O0 -DNDEBUG -ffunction-sections" \
  -DCMAKE_C_FLAGS_RELEASE="-O0 -DNDEBUG -ffunction-sections" \
  -DZQR_BENCH=$([[ $all == 1 ]] && echo ON || echo OFF) >/dev/null

if [[ $all == 1 ]]; then
  build_targets=(all)
else
  build_targets=("${programs[@]}")
fi
echo "building ${build_targets[*]} (without optimisation: the first run compiles everything once) ..." >&2
if ! cmake --build "$build" --target "${build_targets[@]}" -j"$jobs" >"$build/dead_code_build.log" 2>&1; then
  tail -40 "$build/dead_code_build.log" >&2
  echo "the build failed; its whole output is in $build/dead_code_build.log" >&2
  exit 1
fi

# The executables to link again, by their output paths in the build folder.
if [[ $all == 1 ]]; then
  ninja -C "$build" -t targets all | sed -n 's/^\([^:]*\): CXX_EXECUTABLE_LINKER.*/\1/p' | sort >"$build/dead_code.programs"
else
  for p in "${programs[@]}"; do
    ninja -C "$build" -t targets all | sed -n "s#^\\(\\([^:]*/\\)\\?$p\\): CXX_EXECUTABLE_LINKER.*#\\1#p"
  done >"$build/dead_code.programs"
fi
rm -rf "$build/dead_code"
mkdir -p "$build/dead_code"

# Links one executable again and writes the objects of ours that it reads (<n>.read, named
# relative to the build folder; system ones have absolute paths) and what the linker drops of
# them (<n>.dropped). The linker's lines look like:
#   /usr/bin/ld: removing unused section '.text._ZN5title3FooEv' in file 'title/x/libtitle_x.a(foo.cpp.o)'
# and inline functions' sections are named '.text.<name>[<group>]'.
link_again() {
  local build=$1 target=$2 n
  n=$(tr '/' '_' <<<"$target")
  local plain line
  plain=$(ninja -C "$build" -t commands "$target" | tail -1 |
    sed -E "s# -o [^ ]+# -o dead_code/$n.out -Wl,--gc-sections -Wl,--print-gc-sections -Wl,-t,-t#")
  # A library that the line names more than once is read whole at its first place only.
  line=$(awk '{
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^[^\/-].*\.a$/ && !seen[$i]++) $i = "-Wl,--whole-archive " $i " -Wl,--no-whole-archive"
      }
      print
    }' <<<"$plain")
  if ! (cd "$build" && eval "$line") >"$build/dead_code/$n.log" 2>&1; then
    # A program that replaces a library's function with its own object (a link seam) cannot
    # read that library whole: it is linked as usual, and only the objects it pulls in count.
    line=$plain
    if ! (cd "$build" && eval "$line") >"$build/dead_code/$n.log" 2>&1; then
      echo "linking $target failed; the linker's output is in $build/dead_code/$n.log" >&2
      return 1
    fi
  fi
  rm -f "$build/dead_code/$n.out"
  # The objects the linker read (-t -t names each, an archive's as '(lib.a)member.o').
  sed -nE 's#^\(([^/][^)]*\.a)\)(.*\.o)$#\1(\2)#p; /^[^/(][^ ]*\.o$/p' "$build/dead_code/$n.log" |
    sort -u >"$build/dead_code/$n.read"
  grep -o "removing unused section '\.text\.[^'[]*' in file '[^/'][^']*'" "$build/dead_code/$n.log" |
    sed -E "s/^removing unused section '\.text\.([^']*)' in file '([^']*)'$/\2 \1/" |
    sort -u >"$build/dead_code/$n.dropped"
  rm -f "$build/dead_code/$n.log"
}
export -f link_again
echo "linking $(wc -l <"$build/dead_code.programs") executables again ..." >&2
xargs -P "$jobs" -I{} bash -c 'link_again "$0" "$1"' "$build" {} <"$build/dead_code.programs"

# A function is unreferenced when every executable that reads its source file drops it. A
# source file can stand in more than one library (a variant built for tests), so objects count
# by their source file: 'dir/libx.a(foo.cpp.o)' and 'dir/CMakeFiles/x.dir/foo.cpp.o' are both
# dir/foo.cpp, and an executable that reads two copies drops a function only if both do.
for f in "$build"/dead_code/*.read; do
  n=$(basename "${f%.read}")
  awk -v n="$n" '{print "R", n, $1}' "$f"
  awk -v n="$n" '{print "D", n, $1, $2}' "${f%.read}.dropped"
done | awk '
  function source(o) {
    if (o ~ /\.a\(.*\)$/) { dir = o; sub(/\/[^\/]*\.a\(.*$/, "", dir); name = o; sub(/^.*\.a\(/, "", name); sub(/\.o\)$/, "", name); return dir "/" name }
    sub(/\/CMakeFiles\/[^\/]*\.dir\//, "/", o); sub(/\.o$/, "", o); return o
  }
  $1 == "R" { copies[$2 SUBSEP source($3)]++ }
  $1 == "D" { dropped[$2 SUBSEP source($3) SUBSEP $4]++ }
  END {
    for (k in copies) { split(k, p, SUBSEP); readers[p[2]]++ }
    for (k in dropped) {
      split(k, p, SUBSEP)
      if (dropped[k] == copies[p[1] SUBSEP p[2]]) dead[p[2] " " p[3]]++
    }
    for (k in dead) { split(k, p, " "); if (dead[k] == readers[p[1]]) print k }
  }' |
  grep -v '^testing/' |
  while read -r file symbol; do
    printf '%s: %s\n' "$file" "$(c++filt -- "$symbol")"
  done |
  grep -vE ': (std::|void nlohmann::|VALGRIND_|__)' |
  sort -u >"$build/dead_code.txt"

cat "$build/dead_code.txt"
echo "$(wc -l <"$build/dead_code.txt") unreferenced functions (list in $build/dead_code.txt)" >&2
