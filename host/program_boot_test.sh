#!/usr/bin/env bash
# Starts the game program without a display on a synthetic title folder, waits until its log
# shows the lines asked for, then ends it with SIGTERM and expects exit code 0.
#   program_boot_test.sh <zqr_vexo> <folder maker> <case>
# Cases: "boot" (every group and bank loads, the board boots, the boot reaches the title screen),
# "missing" (one bank's archive is not in the folder) and "corrupt" (one group's archive is
# damaged): the failed read shows the disc error, which ends the run by itself through its run
# loop with exit code 1; "noboard" (none of the board's files: the check of the title's values
# ends the start with exit code 1, naming the first of them); "unreadable" (the first data file cannot be read: the
# disc error ends the run in the same way).
set -uo pipefail
program=$1 maker=$2 case=$3
work=$(mktemp -d)
pid=""
# The program is killed only when it was started (and has not ended).
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT

expect=()
disc_error="disc read error for user 255: the title's data cannot be read; the run ends with exit code 1"
ends_by_itself=0
may_end_by_itself=0
case "$case" in
  noboard)
    board=()
    for f in Program Data1 Data2 Data3 Data4 Data5 Data6; do board+=(--missing "Board/$f.bin"); done
    "$maker" "$work/title" "${board[@]}" || exit 1
    ends_by_itself=1
    expect=('the title cannot start: zqr_title.json: the region file "board/program.bin" is missing') ;;
  boot)
    "$maker" "$work/title" || exit 1
    expect=('the resource definitions "data/resource.def" list 5 groups'
            'the bank definitions "data/bank.def" list 4 banks'
            'group "group8.farc" loaded: 2 records, 1 images' 'group "group0.farc" loaded'
            'group "group1.farc" loaded' 'group "group3.farc" loaded'
            'bank "bank7" loaded' 'bank "bank0" loaded' 'bank "bank2" loaded'
            'boot sequence: every load done, at the title screen'
            'local user 0 signed in as' 'live: user 0 signed in as'
            'live: the sign-in listener and the Live listener are open' 'sound manager ready: 32 channels' 'sound data "sound/zqr_vexo.acb" loaded: '
            'shader set loaded from zqr/shaders.farc: 33 of 33 programs made') ;;
  missing)
    "$maker" "$work/title" --missing Data/Bank/Bank2 || exit 1
    ends_by_itself=1
    expect=('cannot open "game:\data/bank/bank2"' 'bank "bank2": "data/bank/bank2" could not be read'
            "$disc_error") ;;
  corrupt)
    "$maker" "$work/title" --corrupt Data/Group/Group0.FARC || exit 1
    ends_by_itself=1
    expect=('group0.farc' "$disc_error") ;;
  unreadable)
    "$maker" "$work/title" --missing Data/Resource.DEF || exit 1
    ends_by_itself=1
    expect=('cannot open "game:\data/resource.def"' "$disc_error") ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac

# Under the sanitizers: the Vulkan driver keeps its allocations to the end, so leaks are not
# checked here (the unit tests check them); every other report counts.
# The home and every XDG folder (the player's identity, the session registry) are the test's own,
# and so are its ports: a free block, by the network tests' search (ZQR_FREE_PORTS names it).
[ -x "${ZQR_FREE_PORTS:-}" ] || { echo "no free-port search: ZQR_FREE_PORTS names '${ZQR_FREE_PORTS:-}'"; exit 1; }
port=$("$ZQR_FREE_PORTS" 3) || exit 1
env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work" \
  "$program" --title.game_root="$work/title" --log.level=info --net.port_base="$port" \
  >"$work/log" 2>&1 &
pid=$!

missing_lines() {
  local n=0
  for line in "${expect[@]}"; do grep -qF -- "$line" "$work/log" || n=$((n + 1)); done
  echo $n
}
for _ in $(seq 1 300); do
  [ "$(missing_lines)" -eq 0 ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
status=0
for line in "${expect[@]}"; do
  if ! grep -qF -- "$line" "$work/log"; then
    echo "missing log line: $line" >&2
    status=1
  fi
done
if [ $ends_by_itself -eq 1 ]; then
  for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then
    echo "the program did not end by itself" >&2
    status=1
  fi
elif ! kill -0 $pid 2>/dev/null; then
  if [ $may_end_by_itself -eq 1 ]; then
    ends_by_itself=1
  else
    echo "the program ended before SIGTERM" >&2
    status=1
  fi
fi
kill -TERM $pid 2>/dev/null
for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then
  echo "the program did not end within 5 s of SIGTERM" >&2
  status=1
else
  wait $pid
  code=$?
  # A run that ends by itself ended because its start failed: it says so in its exit code.
  want=0
  [ $ends_by_itself -eq 1 ] && want=1
  [ $may_end_by_itself -eq 1 ] && grep -qF "the arcade board cannot start" "$work/log" && want=1
  if [ $code -ne $want ]; then
    echo "exit code $code, expected $want" >&2
    status=1
  fi
fi
# The sound data is a cue sheet of our container: the kit must take it as one.
if [ "$case" = boot ] && grep -qE "no cue sheet|not ours" "$work/log"; then
  echo "the sound data was not taken as a cue sheet" >&2
  status=1
fi
if grep -qiE "AddressSanitizer|runtime error|Segmentation|terminate called" "$work/log"; then
  echo "the program crashed" >&2
  status=1
fi
if [ $status -ne 0 ]; then
  echo "--- log:" >&2
  head -c 20000 "$work/log" >&2
fi
exit $status
