#!/usr/bin/env bash
# A player's tour of the demo title, headless under a pad script on the Vulkan device of Mesa's
# software driver:
#   tour_test.sh <zqr_vexo> <zqr_make_demo_title> <zqr_check_screen_texts>
# From the hub every row is opened and left: the play-start panels, the match-type screen, the
# rankings, the achievements view, the main menu with each of its rows (information, button
# settings, options, the save file with its question, the credits, the picture pages of its Y
# shortcut) and the quit question (answered No). A single-play round is opened and its top menu
# (BACK) walked, each row's screen opened and left (the main menu's information and options
# among them), and its quit question answered Yes, back to the hub. A round of local versus plays
# to its result point, whose menu (its rows over the tally) is checked, its characters row
# opened and left, and its quit row taken; after it the online match-type screen and the ranked
# menu are opened and left. Each screen is checked from the texts the front end
# drew and the picture of the same frame (zqr_check_screen_texts: its title, no placeholder or
# bare number, no two texts over each other, all inside the screen, each text on a backdrop and
# not under a box, at most one cursor, apart from every text, none past its panel, values under
# their headings; the online screens with nothing of the board anywhere); the next screen's check shows that
# the press after each return was taken. The tour ends at the hub, whose quit question answered Yes ends the run with exit code 0.
# The online screens have their own tour (tour_online_test.sh).
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/tour_lib.sh"
program=$1 maker=$2 check=$3
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$work"' EXIT
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }

pads=$work/pads
shots=$work
hub=("ZQR VEXO demo" "Single play" "Main menu" "Quit")
main_menu=("Main menu" "Information" "Button settings" "Options" "Save file" "Credits")

pads_to_hub >"$pads"
shot hub "${hub[@]}"
# The hub's rows, each opened and left with B.
press a;                   shot single "Single play" "Difficulty" "Normal"
press b;                   shot hub_after_single "${hub[@]}"
press dpad_down a;         shot versus "Versus play" "Player 2: press START on a second pad."
press b;                   shot hub_after_versus "${hub[@]}"
press dpad_down a;         shot online "Online match" "Ranked match" "Player match"
press b;                   shot hub_after_online "${hub[@]}"
idle_frames=120
press dpad_down a;         shot rankings "Rankings" "Demo board" "Friends"
idle_frames=30
press b;                   shot hub_after_rankings "${hub[@]}"
# The achievements view is the system's own box (checked in the log after the run): the front
# end draws the hub under it.
press dpad_down a;         shot achievements "${hub[@]}" "See the achievements."
press b;                   shot hub_after_achievements "${hub[@]}"
# The main menu: each row opens the screen its label names.
press dpad_down a;         shot main_menu "${main_menu[@]}" "How to play the demo."
press a;                   shot information "Information" "The demo" "Moving" "Scoring"
press a;                   shot information_2 "Information" "Playing together"
press a;                   shot main_menu_after_information "${main_menu[@]}"
press dpad_down a;         shot button_settings "Button settings" "Preset 1   Left/Right: change" "A button" "Board button 1: unused"
press a;                   shot main_menu_after_settings "${main_menu[@]}" "Choose what each button does."
press dpad_down a;         shot options "Options" "Music volume" "Level 5" "Screen mode"
press a;                   shot main_menu_after_options "${main_menu[@]}" "Change the sound and the picture."
press dpad_down a;         shot save_file "Save file" "Load save file" "Check the save file"
press a;                   shot save_question "Save file" "Load the save file?" "Yes" "No"
press a;                   shot save_file_after_question "Save file" "Load save file" "Load your settings back from the save file."
press b;                   shot main_menu_after_save_file "${main_menu[@]}" "Load or check the save file."
# The credits' first line comes into view at once, from the bottom edge (the next line is
# still below it).
press dpad_down a;         shot credits "B: back" "* QUORVANE"
press b;                   shot main_menu_after_credits "${main_menu[@]}" "Who made this program."
press y;                   shot pictures "The picture pages of the demo."
press b;                   shot main_menu_after_pictures "${main_menu[@]}"
press b;                   shot hub_after_main_menu "${hub[@]}"
press dpad_down a;         shot hub_quit "${hub[@]}" "Quit the game?" "Yes" "No"
press dpad_down a;         shot hub_after_quit_no "${hub[@]}"
# Back to the hub's first row, into a round of single play and its top menu (BACK): each row
# opened and left; the rows that close the menu go back to the game, where BACK opens it again.
press dpad_up dpad_up dpad_up dpad_up dpad_up dpad_up
shot hub_before_play "${hub[@]}" "Play alone on the board."
top_menu=("Player 1" "Back to the game" "How to play" "Main menu" "Rankings" "Achievements" "Quit the game")
main_menu_in_play=("Main menu" "Information" "Button settings" "Options" "Credits")
press a a
pad 'wait "play mode 0 begins"' "idle 60"
press back;                shot top_menu "${top_menu[@]}"
press a;                   shot back_in_game --none
press back;                shot top_menu_again "${top_menu[@]}"
press dpad_down a;         shot characters "How to play" "The square of the demo" "Move up" "Stick or d-pad up, or W"
# Y lays the legend over the page (the page's texts under it are hidden), B takes it away.
press y;                   shot legend --over 19 "Legend" "Each line: something to do," "and beside it the buttons that do it."
press b;                   shot characters_after_legend "How to play" "Move up"
press b;                   shot top_menu_after_characters "${top_menu[@]}"
press dpad_down a;         shot main_menu_in_play "${main_menu_in_play[@]}"
press a;                   shot information_in_play "Information" "The demo"
press a a;                 shot main_menu_in_play_after_information "${main_menu_in_play[@]}"
press dpad_down dpad_down a
shot options_in_play "Options" "Music volume" "Level 5"
press a;                   shot main_menu_in_play_after_options "${main_menu_in_play[@]}"
press b;                   shot top_menu_after_main_menu "${top_menu[@]}"
idle_frames=120
press dpad_down a;         shot rankings_in_play "Rankings" "Demo board"
idle_frames=30
press b;                   shot top_menu_after_rankings "${top_menu[@]}"
# The online rows close the menu as its first row does (BACK opens it again on its first row);
# the achievements view is the system's.
press dpad_down a;         shot back_in_game_online --none
press back;                shot top_menu_online "${top_menu[@]}"
press dpad_down dpad_down dpad_down dpad_down dpad_down a
shot back_in_game_party --none
press back;                shot top_menu_party "${top_menu[@]}"
press dpad_down dpad_down dpad_down dpad_down dpad_down dpad_down a
shot top_menu_after_achievements "${top_menu[@]}"
press dpad_down a
shot in_play_quit "Quit the game?" "Yes" "No"
press a;                   shot top_menu_after_quit_no "${top_menu[@]}"
# The quit question answered Yes goes back to the hub's single-play panel, which takes presses.
# The hub saves the board's backup as it starts, its notice over the panel until the save is
# done: the pause lets it end first.
press a
pad "idle 150"
press dpad_up a;           shot single_after_quit "Single play" "Difficulty"
press b;                   shot hub_after_play "${hub[@]}"
# Local versus to its round's end: the result point's menu with the tally under its rows.
press dpad_down a
pad "user 1" "press start" "user 0" "idle 30"
press a
pad 'wait "the top menu opens at the arcade program" '
shot result_menu "Next round" "Play again" "How to play" "Back to the game" "Quit the game" "SCORE" "Wins Losses"
press dpad_down dpad_down a
shot result_characters "How to play" "The square of the demo"
press b;                   shot result_menu_after_characters "Next round" "SCORE"
# Its quit row asks nothing: the hub's versus panel again, which takes presses.
press dpad_down dpad_down a
shot versus_after_quit "Versus play"
press b;                   shot hub_end "${hub[@]}"
# The online screens after the round: their backdrop covers the whole screen, so that nothing of
# the board's last picture shows around them (--no-board); the ranked menu's record stands under
# its legend.
press dpad_down a;         shot online_after_play --no-board "Online match" "Ranked match" "Player match"
press a;                   shot go_online_after_play --no-board "Online match" "Go online?" "Yes" "No"
press a
pad 'wait "the online play menu starts"'
shot ranked_after_play --no-board "Ranked match" "Quick match" "Points  Matches  Wins  Losses" "0"
press b;                   shot ranked_quit_after_play --no-board "Ranked match" "Leave ranked matches?" "Yes" "No"
press dpad_up a
pad 'wait "online play is over"'
shot online_after_ranked --no-board "Online match" "Ranked match" "Player match"
press b;                   shot hub_after_online_play "${hub[@]}"
# Quit from the hub: the question answered Yes ends the run.
press dpad_up dpad_up dpad_up dpad_up dpad_up dpad_up dpad_up dpad_up
press dpad_down dpad_down dpad_down dpad_down dpad_down dpad_down a
shot hub_quit_end "${hub[@]}" "Quit the game?"
press dpad_up a
pad "idle 600" "exit"

base=$(free_port_base 3) || { echo "no three free ports for the program"; exit 1; }
tour_exec player "$program" --title.game_root="$work/title" "${tour_options[@]}" --net.port_base="$base" \
  --net.bind_addr=127.0.0.1 --net.live_dir="$work/sessions" --hid.script="$pads" >"$work/log" 2>&1 &
pid=$!
status=0
wait_bounded $pid 300 || status=1
pid=
[ $exit_code -eq 0 ] || { echo "exit code $exit_code, expected 0" >&2; status=1; }
# The second start of single play prepares the records the restarted board loads: no warning.
if grep -F "record area" "$work/log" >&2; then
  echo "a start of play found no record area" >&2
  status=1
fi
# The achievements view (the hub's row and the top menu's) is the system's box of its own, with
# the title's awards and which are earned: without a display it is answered with its button and
# its texts are in the log.
achievements=$(grep -c 'message box for user 0: "Achievements" "The awards of this title that .* has earned: 0 of 12' "$work/log")
if [ "$achievements" -ne 2 ]; then
  echo "the achievements box was shown $achievements times, not twice (the hub's row and the top menu's)" >&2
  status=1
fi
# The quit question's Yes ends the run, not the script's exit after it.
if grep -q 'pad script: line [0-9]*: exit' "$work/log"; then
  echo "the hub's quit question did not end the run" >&2
  status=1
fi
check_shots "$check"
if [ $status -ne 0 ]; then
  echo "--- log:" >&2
  grep -v '^\[debug\]' "$work/log" | tail -c 20000 >&2
fi
exit $status
