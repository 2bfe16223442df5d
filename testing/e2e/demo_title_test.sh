#!/usr/bin/env bash
# The game program on the demo title folder, headless (the recording graphics device, no
# display) and driven by a pad script:
#   demo_title_test.sh <zqr_vexo> <zqr_make_demo_title> <case> <zqr_damage_demo_title>
# "boot": two generator runs write the same folder; it boots to the title screen, where the script's exit ends the program with
# code 0; the fonts, the message file and the groups load without an error line.
# "missing_region", "oversized_region", "changed_region": a copy of the folder without one
# region file, with one a byte larger than its region, or with one byte of the program changed,
# no longer fits its zqr_title.json: the start ends with a line naming the file and exit code 1,
# and the board never starts. "no_values": a folder without zqr_title.json ends the same way,
# and so does "no_video_modes", whose zqr_title.json lacks the video-mode table.
# "truncated_messages": a message file cut in the middle of its texts gives the message loader's
# one error line; the title goes on with its fallback texts to the title screen and exits with 0.
# "truncated_bank": bank 0 cut to 100 bytes: the log names that file alone, with the reason (no
# line blames an intact group, bank or text), and the failed read ends the run with the disc
# read error and exit code 1.
# "unusable_display": DISPLAY names a display with no server behind it and the Vulkan device is
# asked for: the start ends with an error line and exit code 1 instead of running unseen.
set -uo pipefail
program=$1 maker=$2 case=$3 damage=${4:-}
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$work"' EXIT
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }

expect=() forbid=() once=() want_code=0 display= device=recording
# Lines that show that the title, and so the board, started.
never_started=('title launched' 'board.' 'boot sequence')
case "$case" in
  boot)
    # A second run of the generator, in a process of its own, writes the same bytes.
    "$maker" "$work/again" >/dev/null && diff -r "$work/title" "$work/again" >&2 || { echo "the two runs differ"; exit 1; }
    expect=('boot sequence: every load done, at the title screen'
            'group "group0.farc" loaded: 3 records, 6 images')
    forbid=('every text is missing' 'font file' 'could not be read' 'cannot open' 'reached no frame end') ;;
  missing_region)
    rm "$work/title/Board/Data3.bin"
    expect=('[error] core: the title cannot start: zqr_title.json: the region file "board/data3.bin" is missing')
    forbid=("${never_started[@]}")
    want_code=1 ;;
  oversized_region)
    # Region 2 is 1 MiB: one byte more than that.
    head -c $((0x100000 + 1)) /dev/zero >"$work/title/Board/Data2.bin"
    expect=('[error] core: the title cannot start: zqr_title.json: the region file "board/data2.bin" does not match its digest')
    forbid=("${never_started[@]}")
    want_code=1 ;;
  changed_region)
    # One byte of the program image, inside its boot structures.
    printf '\x5a' | dd of="$work/title/Board/Program.bin" bs=1 seek=16 conv=notrunc status=none
    expect=('[error] core: the title cannot start: zqr_title.json: the region file "board/program.bin" does not match its digest')
    forbid=("${never_started[@]}")
    want_code=1 ;;
  no_values)
    rm "$work/title/zqr_title.json"
    expect=('[error] core: the title cannot start: this title folder has no zqr_title.json: ')
    forbid=("${never_started[@]}")
    want_code=1 ;;
  no_video_modes)
    "$damage" "$work/title" no_video_modes || { echo "the folder could not be damaged"; exit 1; }
    expect=('[error] core: the title cannot start: zqr_title.json: the file: "video_modes" is missing')
    forbid=("${never_started[@]}")
    want_code=1 ;;
  truncated_messages)
    "$damage" "$work/title" truncated_messages || { echo "the folder could not be damaged"; exit 1; }
    expect=('boot sequence: every load done, at the title screen'
            'message file "data/text00.farc" member "message_en.bin" '
            'pad script: line 3: exit')
    once=('every text is missing')
    forbid=('could not be read' 'cannot open' 'reached no frame end') ;;
  truncated_bank)
    truncate -s 100 "$work/title/Data/Bank/Bank0"
    expect=('bank "bank0": "data/bank/bank0" could not be read' 'disc read error')
    forbid=('bank "bank2"' 'could not be read; the group' 'every text is missing' 'font file' 'sound data')
    once=('could not be read')
    want_code=1 ;;
  unusable_display)
    # A display number no server listens on (its socket is checked for).
    for n in $(seq 90 199); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
    display=":$n" device=vulkan
    expect=('on the display named by the environment')
    forbid=('at the title screen')
    want_code=1 ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac

cat >"$work/pads" <<'SCRIPT'
wait "at the title screen"
idle 30
exit
SCRIPT

# Under the sanitizers leaks are left to the unit tests, as in the other program tests. The
# player's identity and the session registry go to folders of the test's own.
video=(SDL_VIDEODRIVER=dummy)
[ -z "$display" ] || video=(DISPLAY="$display")
env -u DISPLAY -u WAYLAND_DISPLAY "${video[@]}" SDL_AUDIODRIVER=dummy \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work" \
  "$program" --title.game_root="$work/title" --log.level=info --gpu.device="$device" \
  --hid.script="$work/pads" --hid.script_wait_frames=1200 >"$work/log" 2>&1 &
pid=$!

status=0
for _ in $(seq 1 600); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 $pid 2>/dev/null; then
  echo "the program did not end by itself within 60 s" >&2
  kill -9 $pid
  status=1
fi
wait $pid
code=$?
pid=
if [ $code -ne $want_code ]; then
  echo "exit code $code, expected $want_code" >&2
  status=1
fi
for line in "${expect[@]}"; do
  grep -qF -- "$line" "$work/log" || { echo "missing log line: $line" >&2; status=1; }
done
for line in "${once[@]}"; do
  n=$(grep -cF -- "$line" "$work/log")
  [ "$n" -eq 1 ] || { echo "log line \"$line\" $n times, expected once" >&2; status=1; }
done
for line in "${forbid[@]}"; do
  if grep -F -- "$line" "$work/log" >&2; then echo "unexpected log line: $line" >&2; status=1; fi
done
if grep -qiE "AddressSanitizer|runtime error|Segmentation|terminate called" "$work/log"; then
  echo "the program crashed" >&2
  status=1
fi
if [ $status -ne 0 ]; then
  echo "--- log:" >&2
  head -c 20000 "$work/log" >&2
fi
exit $status
