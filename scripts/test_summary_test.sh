#!/usr/bin/env bash
# The summary scripts/test.sh closes with, over a real ctest run: a small project of its own
# with tests that pass, fail, skip and are disabled, read from ctest's JUnit file; the front
# end's closing line with and without skipped tests; a suite that left no results.
set -uo pipefail
source "$(dirname "$0")/test_summary.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(summary_fixture NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME passes_too COMMAND true)
add_test(NAME fails COMMAND false)
add_test(NAME skips COMMAND sh -c "exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME off COMMAND true)
set_tests_properties(off PROPERTIES DISABLED TRUE)
CMAKE
cmake -S "$work/src" -B "$work/build" >/dev/null || { echo "the fixture does not configure"; exit 1; }
(cd "$work/build" && ctest --output-junit "$work/run.xml" >/dev/null 2>&1)
summary_add_junit "release tests" "$work/run.xml"
printf 'some output\n57 passed, 0 failed\n' >"$work/fe1.log"
summary_add_frontend "front-end tests" "$work/fe1.log"
printf '3 passed, 1 failed, 2 skipped\n' >"$work/fe2.log"
summary_add_frontend "page tests" "$work/fe2.log"
summary_add_junit "sanitizer tests" "$work/missing.xml"
summary_add_none "fuzz targets" "none built"
summary_print >"$work/out"
code=$?

status=0
expect() {
  grep -qxF -- "$1" "$work/out" || { echo "missing line: $1"; status=1; }
}
expect "== summary of the test run"
expect "release tests:                2 passed,    1 failed,    2 skipped"
expect "front-end tests:             57 passed,    0 failed,    0 skipped"
expect "page tests:                   3 passed,    1 failed,    2 skipped"
expect "sanitizer tests:         no results"
expect "fuzz targets:            none built"
[ "$code" -ne 0 ] || { echo "a summary with failures returned 0"; status=1; }
# Only passing suites: the summary succeeds.
summary_lines=() summary_failed=0
summary_add_frontend "front-end tests" "$work/fe1.log"
summary_print >/dev/null || { echo "a summary without failures failed"; status=1; }
[ $status -eq 0 ] || cat "$work/out"
exit $status
