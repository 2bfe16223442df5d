#!/usr/bin/env bash
# ZQR_JOBS as scripts/setup.sh and scripts/test.sh read it: setup.sh builds with that many jobs
# (run with stand-ins for dpkg-query, cmake and npm on PATH, which report every package
# installed and record what they are asked), test.sh's dry run names the number it would use,
# both use every core when it is unset, and both refuse a value that is not a number of jobs
# before they do anything.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho "cmake $*" >>"%s/calls"\n' "$work" >"$work/bin/cmake"
printf '#!/bin/sh\necho "npm $*" >>"%s/calls"\n' "$work" >"$work/bin/npm"
chmod +x "$work/bin/"*
status=0
fail() { echo "FAILED: $1"; status=1; }
cores=$(nproc)

for case in "3:3" ":$cores"; do
  value=${case%%:*} want=${case#*:}
  rm -f "$work/calls"
  if [ -n "$value" ]; then
    env PATH="$work/bin:$PATH" ZQR_JOBS="$value" CI= "$root/scripts/setup.sh" >"$work/out" 2>&1
  else
    env -u ZQR_JOBS PATH="$work/bin:$PATH" CI= "$root/scripts/setup.sh" >"$work/out" 2>&1
  fi
  rc=$?
  [ $rc -eq 0 ] || fail "setup.sh with ZQR_JOBS='$value' ended with $rc: $(cat "$work/out")"
  grep -qx "cmake --build out/build/linux-amd64/Release -j$want" "$work/calls" ||
    fail "setup.sh with ZQR_JOBS='$value' did not build with -j$want: $(cat "$work/calls" 2>/dev/null)"
  if [ -n "$value" ]; then
    out=$(cd "$root" && ZQR_DRY_RUN=1 ZQR_JOBS="$value" scripts/test.sh 2>&1)
  else
    out=$(cd "$root" && env -u ZQR_JOBS ZQR_DRY_RUN=1 scripts/test.sh 2>&1)
  fi
  grep -qx "jobs at once: $want (build and tests)" <<<"$out" || fail "test.sh with ZQR_JOBS='$value' said: $out"
done

for bad in 0 abc -2 "4 5" 2x; do
  rm -f "$work/calls"
  for script in setup.sh test.sh; do
    out=$(cd "$root" && PATH="$work/bin:$PATH" ZQR_DRY_RUN=1 ZQR_JOBS="$bad" "scripts/$script" 2>&1)
    rc=$?
    [ $rc -eq 2 ] || fail "$script with ZQR_JOBS='$bad' ended with $rc, not 2"
    [ "$out" = "$script: ZQR_JOBS must be a whole number of jobs, 1 or more, not '$bad'" ] ||
      fail "$script with ZQR_JOBS='$bad' said: $out"
  done
  [ ! -e "$work/calls" ] || fail "setup.sh with ZQR_JOBS='$bad' went on: $(cat "$work/calls")"
done

[ $status -eq 0 ] && echo "ZQR_JOBS: all cases passed"
exit $status
