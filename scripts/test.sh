#!/usr/bin/env bash
# Set-up, build and every test. With --sanitize the whole suite also runs under
# ASan + UBSan, and the fuzz targets run under libFuzzer.
# Ends with a summary of every suite it ran: passed, failed and skipped of each.
# ZQR_JOBS limits the build and the test runs to that many jobs at once (every core when it
# is unset). ZQR_DRY_RUN=1 checks the options and prints the steps instead of running them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/test_summary.sh

jobs=${ZQR_JOBS:-$(nproc)}
if ! [[ "$jobs" =~ ^[0-9]+$ ]] || [ "$jobs" -lt 1 ]; then
  echo "test.sh: ZQR_JOBS must be a whole number of jobs, 1 or more, not '$jobs'" >&2
  exit 2
fi

sanitize=0
for a in "$@"; do
  case "$a" in
    --sanitize) sanitize=1 ;;
    *) echo "test.sh: unknown option $a" >&2; exit 2 ;;
  esac
done

if [ "${ZQR_DRY_RUN:-}" = "1" ]; then
  echo "jobs at once: $jobs (build and tests)"
  echo "set-up and build: scripts/setup.sh"
  echo "tests: ctest in $(scripts/build-dir.sh linux-amd64-release)"
  echo "front end: launcher/ui/scripts/test.sh"
  if [ "$sanitize" -eq 1 ]; then
    echo "sanitizer tests: ctest -LE nosanitize in $(scripts/build-dir.sh linux-amd64-sanitize)"
    echo "thread tests: ctest -L threads in $(scripts/build-dir.sh linux-amd64-tsan)"
    echo "fuzz targets: ctest -L fuzz in $(scripts/build-dir.sh linux-amd64-fuzz)"
  fi
  exit 0
fi

status=0
root=$PWD
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

scripts/setup.sh
(cd "$(scripts/build-dir.sh linux-amd64-release)" && ctest --output-on-failure -j"$jobs" --timeout 600 \
  --output-junit "$results/release.xml") || status=1
summary_add_junit "release tests" "$results/release.xml"

if [ -f launcher/ui/package.json ] && [ -x launcher/ui/scripts/test.sh ]; then
  launcher/ui/scripts/test.sh 2>&1 | tee "$results/frontend.log" || status=1
  summary_add_frontend "front-end tests" "$results/frontend.log"
fi

if [ "$sanitize" -eq 1 ]; then
  # Leak checking is on by default; tests whose toolkit keeps one-time allocations turn it off
  # for themselves, so it is not forced here.
  export ASAN_OPTIONS=abort_on_error=1:strict_string_checks=1:allocator_may_return_null=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # Leaks and races inside system libraries (D-Bus, the software Vulkan driver) are not ours;
  # each suppression says why it is there.
  export LSAN_OPTIONS="suppressions=$root/testing/sanitizers/lsan.supp:print_suppressions=0"
  scripts/setup.sh --preset linux-amd64-sanitize
  (cd "$(scripts/build-dir.sh linux-amd64-sanitize)" && ctest --output-on-failure -j"$jobs" --timeout 900 -LE nosanitize \
    --output-junit "$results/sanitize.xml") || status=1
  summary_add_junit "sanitizer tests" "$results/sanitize.xml"

  # The tests that cross threads (labelled threads) also run under ThreadSanitizer; only their
  # programs are built (zqr_threads_tests: every one of them).
  scripts/setup.sh --preset linux-amd64-tsan --target zqr_threads_tests
  (cd "$(scripts/build-dir.sh linux-amd64-tsan)" && \
    TSAN_OPTIONS="halt_on_error=1:suppressions=$root/testing/sanitizers/tsan.supp" \
    ctest --output-on-failure -j"$jobs" --timeout 900 -L threads --output-junit "$results/tsan.xml") || status=1
  summary_add_junit "thread-sanitizer tests" "$results/tsan.xml"

  # The fuzz build compiles only the fuzz targets and what they need, with clang.
  scripts/setup.sh --preset linux-amd64-fuzz --target zqr_fuzz_all
  fuzzdir="$(scripts/build-dir.sh linux-amd64-fuzz)"
  if (cd "$fuzzdir" && ctest -N -L fuzz | grep -q 'Total Tests: [1-9]'); then
    (cd "$fuzzdir" && ctest --output-on-failure -j"$jobs" -L fuzz --output-junit "$results/fuzz.xml") || status=1
    summary_add_junit "fuzz targets" "$results/fuzz.xml"
  else
    summary_add_none "fuzz targets" "none built"
  fi
fi

summary_print || status=1
exit $status
