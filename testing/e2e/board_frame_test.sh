#!/usr/bin/env bash
# Pictures of the demo title on the Vulkan device (Mesa's software driver, offscreen), started
# without a guest size as a player starting the program directly would:
#   board_frame_test.sh <zqr_vexo> <zqr_make_demo_title> <zqr_compare_golden>
# The intro, before the title screen: a black screen (its corners are checked to be black).
# A board frame of local versus, compared with a golden picture. It must show the two shapes of
# the demo board program drawn by the board's polygon program and its score line in tile layer 0
# ("P1 00" and "P2 00" along the top, in front of the shapes), with nothing of the front end laid
# over them, and the board's picture must fill the whole 1920x1080 frame: what is drawn reaches
# past the frame's middle both across and down (checked besides the golden, so that a golden
# cannot lock in a picture in a corner of the frame).
# The shapes stand at their start places while no side moves and no side scores, so the frame a
# fixed number of pad reads after play begins is the same on every run. Then up on the pad moves
# the first side's shape up the picture, and down moves it below where it started.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
program=$1 maker=$2 compare=$3
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$work"' EXIT
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }

# The intro's frame, then as in the local versus run: the title, the hub's second row, a second
# controller, and play.
{
  echo "idle 20"
  echo "capture $work/intro.png"
  pads_to_local_versus
  cat <<SCRIPT
idle 120
capture $work/frame.png
hold dpad_up 20
idle 2
capture $work/up.png
hold dpad_down 40
idle 2
capture $work/down.png
idle 5
exit
SCRIPT
} >"$work/pads"

status=0
run_pads_on_lavapipe 150
if [ ! -f "$work/intro.png" ]; then
  echo "no picture of the intro was captured" >&2
  status=1
elif ! "$compare" - "$work/intro.png" black-corners; then
  status=1
fi
if [ ! -f "$work/frame.png" ]; then
  echo "no picture was captured" >&2
  status=1
elif ! "$compare" e2e_board_frame "$work/frame.png" spans-middle; then
  status=1
fi
if [ ! -f "$work/up.png" ] || [ ! -f "$work/down.png" ]; then
  echo "no pictures after up and down were captured" >&2
  status=1
elif ! "$compare" - "$work/up.png" "above=$work/frame.png" || ! "$compare" - "$work/frame.png" "above=$work/down.png"; then
  echo "up and down on the pad do not move the first side's shape up and down the picture" >&2
  status=1
fi
if [ $status -ne 0 ]; then
  echo "--- log:" >&2
  head -c 20000 "$work/log" >&2
fi
exit $status
