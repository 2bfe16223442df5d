#!/usr/bin/env bash
# Builds the fuzz targets with clang's coverage instrumentation in a build folder of their own,
# runs each on its seeds for a while and prints, per target, its executions per second and the
# line coverage of the source files of the parser it is there for.
#
#   testing/fuzz_coverage/fuzz_coverage.sh [-t seconds] [-j parallel runs] [-b build jobs] [-r]
#                                           [-f function regex] [regex]
#
# -t: seconds per target (default 60); -j: targets run at once (default 4); -b: build jobs
# (default 8); -r: only print the table of the last runs again; -f: under each target, the
# lines covered of each function of its parser files whose name matches (c++filt's names);
# regex: only the targets whose names match. The parser's files of a target are
# the .cpp files beside the project headers its fuzz source includes (testing/, rex/base/ and rex/memory/
# left out), unless parsers.txt beside this script names them. Each run starts from an empty
# corpus plus the checked-in seeds (and the build's own seed folders), as CTest runs them; the
# runs' corpora, logs and profiles stay in <build>/fuzz-coverage/. Needs clang, llvm-profdata
# and llvm-cov (Debian: apt-get install clang llvm).
set -euo pipefail

seconds=60
parallel=4
build_jobs=8
report_only=0
functions=
while getopts "t:j:b:f:rh" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) parallel=$OPTARG ;;
    b) build_jobs=$OPTARG ;;
    r) report_only=1 ;;
    f) functions=$OPTARG ;;
    *) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
filter=${1:-.}

root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/testing/fuzz_coverage
build=$root/out/build/linux-amd64/FuzzCoverage
work=$build/fuzz-coverage
for tool in clang++ llvm-profdata llvm-cov jq; do
  command -v $tool >/dev/null || { echo "fuzz_coverage.sh: $tool is missing" >&2; exit 1; }
done

if [ "$report_only" = 0 ]; then
  flags="-fprofile-instr-generate -fcoverage-mapping"
  cmake --preset linux-amd64-fuzz -B "$build" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null

  # The targets, then (once built: CTest gives no command line for a program not yet built)
  # their CTest command lines (seconds replaced below).
  targets=$(ctest --test-dir "$build" -L fuzz --show-only=json-v1 | jq -r '.tests[].name' |
    awk -v re="$filter" '{ t = substr($0, 6); if (t ~ re) print t }')
  [ -n "$targets" ] || { echo "fuzz_coverage.sh: no fuzz target matches '$filter'" >&2; exit 1; }
  # shellcheck disable=SC2086
  cmake --build "$build" -j"$build_jobs" --target $targets >/dev/null
  tests=$(ctest --test-dir "$build" -L fuzz --show-only=json-v1 |
    jq -r '.tests[] | select(.command != null) | [.name, (.command | join(" "))] | @tsv' |
    awk -F'\t' -v re="$filter" '{ t = substr($1, 6); if (t ~ re) print t "\t" $2 }')

  rm -rf "$work"
  mkdir -p "$work"
  printf '%s\n' "$tests" >"$work/tests.tsv"
fi

# The source of a fuzz target's first file named *fuzz*.cpp, from the build's compile commands.
fuzz_source() {
  jq -r --arg t "$1" '.[] | select((.output // .command) | test("CMakeFiles/" + $t + "\\.dir/")) | .file' \
    "$build/compile_commands.json" | grep -m1 'fuzz[^/]*\.cpp$' || true
}

parser_files() {
  local target=$1 line src
  line=$(grep -E "^$target:" "$here/parsers.txt" 2>/dev/null || true)
  if [ -n "$line" ]; then
    for f in ${line#*:}; do echo "$root/$f"; done
    return
  fi
  src=$(fuzz_source "$target")
  [ -n "$src" ] || return 0
  sed -n 's/^#include "\([^"]*\)\.h".*/\1/p' "$src" | grep -Ev '^(testing|rex/base|rex/memory)/' |
    while read -r h; do [ -f "$root/$h.cpp" ] && echo "$root/$h.cpp"; done
}

run_one() {
  local target=$1 command=$2 dir=$work/$1
  mkdir -p "$dir/corpus"
  # The command's first folder argument is the build's corpus: this run's corpus goes there.
  command=$(printf '%s' "$command" | sed -e "s|-max_total_time=[0-9]*|-max_total_time=$seconds|" \
    -e "s| $build/fuzz-corpus/$target| $dir/corpus|")
  (cd "$dir" && LLVM_PROFILE_FILE="$dir/%p.profraw" $command >"$dir/log.txt" 2>&1) || echo "failed" >"$dir/failed"
  llvm-profdata merge -sparse "$dir"/*.profraw -o "$dir/merged.profdata" 2>/dev/null || true
}
export -f run_one
export work seconds build

if [ "$report_only" = 0 ]; then
  printf '%s\n' "$tests" | tr '\t' '\n' | xargs -d '\n' -n2 -P"$parallel" bash -c 'run_one "$0" "$1"'
fi

printf '%-42s %10s %12s %8s  %s\n' target exec/s executions lines "parser files"
while IFS=$'\t' read -r target command; do
  dir=$work/$target
  binary=${command%% *}
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log.txt" | tail -1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt" | tail -1)
  mapfile -t files < <(parser_files "$target")
  cover="-"
  if [ ${#files[@]} -gt 0 ] && [ -f "$dir/merged.profdata" ]; then
    # The export names files as they were compiled (from the build folder): they are
    # matched by their paths from the top of the tree, and their lines summed.
    cover=$(llvm-cov export -summary-only "$binary" -instr-profile="$dir/merged.profdata" 2>/dev/null |
      jq -r --arg build "$build/" --arg root "$root/" --arg want "$(printf '%s\n' "${files[@]#"$root"/}")" '
        ($want | split("\n") | map(select(. != ""))) as $w
        | [.data[0].files[] | (.filename | ltrimstr($build) | sub("^(\\.\\./)+"; "") | ltrimstr($root)) as $f
           | select(any($w[]; . == $f)) | .summary.lines]
        | (map(.count) | add) as $n | (map(.covered) | add) as $c
        | if ($n // 0) > 0 then "\(100 * $c / $n * 100 | round / 100)%" else "-" end')
  fi
  note=""
  [ -f "$dir/failed" ] && note=" (the run failed: $dir/log.txt)"
  printf '%-42s %10s %12s %8s  %s%s\n' "$target" "${rate:--}" "${runs:--}" "${cover:--}" \
    "$(printf '%s ' "${files[@]#"$root"/}")" "$note"
  if [ -n "$functions" ] && [ ${#files[@]} -gt 0 ] && [ -f "$dir/merged.profdata" ]; then
    # The report's last nine columns are regions, lines and branches (count, missed, cover);
    # the name is what comes before them. The sources are named as they were compiled.
    llvm-cov report "$binary" -instr-profile="$dir/merged.profdata" -path-equivalence="$build/../../../..,$root" \
      -show-functions "${files[@]}" 2>/dev/null | c++filt |
      awk -v re="$functions" 'NF >= 10 && $(NF-5) ~ /^[0-9]+$/ {
          name = $1; for (i = 2; i <= NF - 9; ++i) name = name " " $i
          gsub(/\(anonymous namespace\)::/, "", name)
          if (name ~ re) printf "    %5d/%-5d lines  %s\n", $(NF-5) - $(NF-4), $(NF-5), substr(name, 1, 110) }'
  fi
done <"$work/tests.tsv"
