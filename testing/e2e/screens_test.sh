#!/usr/bin/env bash
# The demo's screens read as text on the Vulkan device (Mesa's software driver, offscreen):
#   screens_test.sh <zqr_vexo> <zqr_make_demo_title> <zqr_compare_golden>
# Once the save notice after the boot is closed, the title screen shows the title line "ZQR VEXO
# DEMO" and "PRESS START" below it (golden e2e_demo_title). After the title's START, the first
# run finds no save file and
# asks "Create a save file?" with the buttons "Yes" and "No" in a box of player 1's (a system
# box: without a display it is answered with its first button, and its texts are in the log);
# then the hub opens, compared with the golden picture e2e_demo_hub: its title "ZQR VEXO demo"
# above the rows "Single play", "Versus play", "Online match", "Rankings", "Achievements",
# "Main menu" and "Quit" centred one under the other, the cursor's triangle left of the first,
# the selected row's help "Play alone on the board." below them and the guide "A: choose" at
# the bottom (the hub takes no B), with no "T<number>" placeholder anywhere. The pictures fill the 1920x1080
# frame (what is drawn reaches past its middle both ways), not a corner of it.
# One row down the picture changes (the cursor and the help follow the row). Back on the first
# row, A opens the single play panel, compared with the golden picture e2e_demo_single: its
# title "Single play" above the rows "Difficulty", "Rounds", "Speed", "Energy", "Round time" and
# "Handicap" right of the cursor's column, each row's value ("Normal", "3 rounds", "Normal",
# "Normal", "100 s", "Off") on the right (green: the value the row starts from), the cursor left
# of the first row, and below them the row's help over two lines and the guide.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
program=$1 maker=$2 compare=$3
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$work"' EXIT
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }
# As pads_to_hub, with the title screen captured once the notice has closed.
{
  cat <<SCRIPT
wait "at the title screen"
idle 60
press a
idle 60
capture $work/title.png
press start
idle 600
capture $work/hub.png
idle 5
press dpad_down
idle 30
capture $work/down.png
idle 5
press dpad_up
idle 30
press a
idle 60
capture $work/single.png
idle 5
exit
SCRIPT
} >"$work/pads"

status=0
run_pads_on_lavapipe 150
grep -qF 'message box for user 0: "Player 1" "Create a save file?" [Yes] [No]' "$work/log" ||
  { echo "the save question did not read \"Create a save file?\" [Yes] [No]" >&2; status=1; }
if grep -E '"T[0-9]+"|\[T[0-9]+\]' "$work/log" >&2; then
  echo "a box showed a placeholder text" >&2
  status=1
fi
for shot in title:e2e_demo_title hub:e2e_demo_hub single:e2e_demo_single; do
  if [ ! -f "$work/${shot%%:*}.png" ]; then
    echo "no picture of the ${shot%%:*} was captured" >&2
    status=1
  elif ! "$compare" "${shot#*:}" "$work/${shot%%:*}.png" spans-middle; then
    status=1
  fi
done
# One row down, the cursor and the help line follow: the picture is another.
if [ ! -f "$work/down.png" ] || cmp -s "$work/hub.png" "$work/down.png"; then
  echo "the hub looks the same one row down" >&2
  status=1
fi
if [ $status -ne 0 ]; then
  echo "--- log:" >&2
  head -c 20000 "$work/log" >&2
fi
exit $status
