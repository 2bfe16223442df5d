#!/usr/bin/env bash
# The game program on the demo title folder, headless (the recording graphics device with its
# journal in the log, no display) and driven by a pad script, from the title screen through the
# hub into a round of local versus:
#   play_test.sh <zqr_vexo> <zqr_make_demo_title>
# Play begins in local versus (play mode 1) once a second controller has joined; while the
# round runs the board's picture is drawn frame after frame: its layer passes, and the display
# list's two quads (one batch of eight vertices) with the board's polygon program; the round
# ends after its time at the result point the game flow reads, which opens the session flow's
# menu; the script's exit then ends the program with code 0.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
program=$1 maker=$2
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$work"' EXIT
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }

# To local versus play; the round runs 30 s of board frames.
{
  pads_to_local_versus
  cat <<'SCRIPT'
wait "the round is over"
idle 60
exit
SCRIPT
} >"$work/pads"

port=$(game_port_base) || exit 1
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work" \
  "$program" --title.game_root="$work/title" --log.level=info --gpu.device=recording --gpu.device_journal=true \
  --net.port_base="$port" \
  --hid.script="$work/pads" --hid.script_wait_frames=3600 >"$work/log" 2>&1 &
pid=$!

status=0
wait_bounded $pid 150 || status=1
pid=
[ $exit_code -eq 0 ] || { echo "exit code $exit_code, expected 0" >&2; status=1; }
for line in 'play mode 1 begins' 'the round is over: the top menu opens' 'pad script: line 19: exit'; do
  grep -qF -- "$line" "$work/log" || { echo "missing log line: $line" >&2; status=1; }
done
# Frames of the round (between play's start and its end) in which the given program drew, and
# in which it drew the display list's batch of two quads (primitive 13, eight vertices). The
# title screen and the hub draw no board.
count_frames() {  # vertex program name, draw pattern
  awk -v program="$1" -v pattern="$2" '
      /play mode 1 begins/ { playing = 1 }
      /the round is over/ { playing = 0 }
      index($0, "journal: CreateVertexShader(" program ") -> ") { mine[$NF] = 1 }
      /journal: SetDeviceVertexShader\(/ { s = $0; sub(/.*SetDeviceVertexShader\(/, "", s); sub(/\).*/, "", s); bound = (s in mine) }
      playing && bound && $0 ~ pattern { drawn = 1 }
      playing && /journal: SwapBuffers\(/ { if (drawn) n++; drawn = 0 }
      END { print n + 0 }' "$work/log"
}
layers=$(count_frames zqr_tile_layer_vs 'journal: DrawPrimitiveBatch[(]')
quads=$(count_frames zqr_board_polygon_vs 'journal: DrawPrimitiveBatch[(]13, [0-9]+, 8[)]')
# The round is 1,800 board frames; a few at its edges may go either way.
if [ "$layers" -lt 1500 ]; then
  echo "the board's layers were drawn in $layers frames of the round" >&2
  status=1
fi
if [ "$quads" -lt 1500 ]; then
  echo "the display list's quads were drawn with the board's polygon program in $quads frames of the round" >&2
  status=1
fi
# The round's start prepares the game's records where the demo program keeps them.
if grep -F "record area" "$work/log" >&2; then
  echo "the game's record area was not found at the round's start" >&2
  status=1
fi
if grep -qiE "AddressSanitizer|runtime error|Segmentation|terminate called" "$work/log"; then
  echo "the program crashed" >&2
  status=1
fi
if [ $status -ne 0 ]; then
  echo "--- log (without journal lines):" >&2
  grep -v "journal: " "$work/log" | head -c 20000 >&2
fi
exit $status
