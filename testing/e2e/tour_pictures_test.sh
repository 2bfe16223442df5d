#!/usr/bin/env bash
# Screens of the tour on the Vulkan device (Mesa's software driver, offscreen), compared with
# golden pictures:
#   tour_pictures_test.sh <zqr_vexo> <zqr_make_demo_title> <zqr_compare_golden>
# e2e_tour_main_menu: the main menu from the hub, its title "Main menu" over the rows
#   "Information", "Button settings", "Options", "Save file" and "Credits", the cursor on the
#   first, its help "How to play the demo." and the guide "A: choose   Y: pictures   B: back";
# e2e_tour_save_question: the save file's rows "Load save file" and "Check the save file" on a
#   backdrop over the whole screen, and below them, on a dark blue box, the question "Load the save file?" with its answers
#   "Yes" and "No" as white as the question, the cursor on "No";
# e2e_tour_top_menu: BACK in a round of single play: the top menu on its dark blue backdrop
#   over the board (no square shows through), "Player 1" above its rows, "Quit the game" a line
#   apart at the end, the score line above the backdrop;
# e2e_tour_main_menu_in_play: the main menu opened from the top menu, on the same backdrop,
#   without the "Save file" row.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
program=$1 maker=$2 compare=$3
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$work"' EXIT
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }
{
  pads_to_hub
  press() { for b in "$@"; do printf 'press %s\nidle 8\n' "$b"; done; }
  press dpad_down dpad_down dpad_down dpad_down dpad_down a
  printf 'idle 40\ncapture %s\n' "$work/main_menu.png"
  press dpad_down dpad_down dpad_down a
  printf 'idle 40\n'
  press a
  printf 'idle 40\ncapture %s\n' "$work/save_question.png"
  press a b
  printf 'idle 40\n'
  press b
  printf 'idle 40\n'
  press dpad_up dpad_up dpad_up dpad_up dpad_up a
  printf 'idle 30\n'
  press a
  printf 'wait "play mode 0 begins"\nidle 90\n'
  press back
  printf 'idle 40\ncapture %s\n' "$work/top_menu.png"
  press dpad_down dpad_down a
  printf 'idle 40\ncapture %s\nexit\n' "$work/main_menu_in_play.png"
} >"$work/pads"

status=0
run_pads_on_lavapipe 200
for shot in main_menu save_question top_menu main_menu_in_play; do
  if [ ! -f "$work/$shot.png" ]; then
    echo "no picture of the $shot was captured" >&2
    status=1
  elif ! "$compare" "e2e_tour_$shot" "$work/$shot.png" spans-middle; then
    status=1
  fi
done
if [ $status -ne 0 ]; then
  echo "--- log:" >&2
  tail -c 20000 "$work/log" >&2
fi
exit $status
