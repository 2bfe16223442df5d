#!/usr/bin/env bash
# The tour's online part: two game programs on the demo title folder over loopback, headless on
# the Vulkan device of Mesa's software driver, each under its own pad script:
#   tour_online_test.sh <zqr_vexo> <zqr_make_demo_title> <zqr_check_screen_texts>
# Each has its own home, user root, player name and XUID, a block of free ports and the tour's
# own session folder. Both go from the hub through the match-type screen to the player match
# menu (the joiner by way of the ranked menu, left again with its question answered Yes); one
# (the host) opens a match, waits in the lobby and the other (the joiner) quick-matches it.
# After the match's end, at the post-match menu, the joiner alone plays again and waits in the
# lobby, and the host leaves the match: the lobby closes and the joiner is told in a box, on the
# online screens' background, that the other player has left; its OK takes it back to the player
# match menu. The host, back at the settings of the match it opened, opens a second one, which
# the joiner quick-matches again; at that match's end the joiner leaves with B (back to the
# player match menu) and the host, at its post-match menu, is told so at once in the same box;
# its OK leaves the menu with "Back to the lobby", which goes back to the settings. From there
# the host leaves the player match menu: its question takes no B, is answered No with the
# cursor, asked again and answered Yes, which goes back to the match-type screen and on to the
# hub. Every screen on the way is checked as the tour checks its screens (tour_lib.sh); both
# programs must end with exit code 0 within the run's time.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/tour_lib.sh"
# An online screen opens some frames after the line that announces it, more of them while its
# files are read and its links are made on a busy machine: each picture is taken 90 frames on.
idle_frames=90
program=$1 maker=$2 check=$3
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }
shots=$work
mkdir -p "$work/sessions"

hub=("ZQR VEXO demo" "Single play" "Main menu" "Quit")
match_type=("Online match" "Ranked match" "Player match")
play_menu=("Player match" "Quick match" "Find a match" "Host a match")
post_match=("The other player's card" "Review the other player" "Play again" "E2Ehost" "E2Ejoin")
# From the boot to the player match menu: the hub's match-type row (two rows down) and its second
# choice; SIDE names the shots. With "ranked", the first choice before it: its question to go
# online answered Yes, the ranked menu with the player's name over the legend and the record,
# and B's question to leave it answered Yes, back to the match-type screen.
to_play_menu() {  # side [ranked]
  pads_to_hub >"$pads"
  press dpad_down dpad_down a
  shot "$1_match_type" "${match_type[@]}"
  if [ "${2:-}" = ranked ]; then
    press a
    shot "$1_go_online_question" "${match_type[@]}" "Go online?" "Yes" "No"
    press a
    pad 'wait "the online play menu starts"'
    shot "$1_ranked_menu" "Ranked match" "Quick match" "E2E$1" "Points  Matches  Wins  Losses"
    press b
    shot "$1_ranked_quit_question" "Ranked match" "E2E$1" "Leave ranked matches?" "Yes" "No"
    press dpad_up a
    pad 'wait "online play is over"'
    shot "$1_match_type_after_ranked" "${match_type[@]}"
  fi
  press dpad_down a
  pad 'wait "the online play menu starts"'
  shot "$1_play_menu" "${play_menu[@]}"
}

# Two matches, the same two players. After the first the joiner alone plays again and waits in
# the lobby, and the host leaves: the joiner is told. After the second the joiner leaves while the
# host stands at its post-match menu: the host is told at once, and its menu's last row is then
# the way back.
# The host: its own match (the menu's third row, then the settings' confirm), the lobby until the
# other player is in, the match; at its end it leaves, once the joiner has chosen to play again.
pads=$work/host.pads
to_play_menu host
press dpad_down dpad_down a
shot host_settings "Player match"
press a
pad 'wait "created (host)"'
shot host_lobby "Player match" "E2Ehost"
pad 'wait "play mode 2 begins"' 'wait "the match is over: the post-match menu opens"'
shot host_post_match --no-board "${post_match[@]}"
# The cursor on the widest row, then B leaves the match from there. The host is not told when the
# joiner plays again, so it waits long enough for the joiner to be back in the lobby and have its
# picture taken there (about 190 frames after the menu opened), with room for a busy machine.
press dpad_up
shot host_post_match_review --no-board "${post_match[@]}"
pad "idle 300"
press b
# Back from the match (once the session is over): the settings of the match it opened come
# again, and A opens the next one for the joiner to find.
pad 'wait "back in the lobby: the online play menu opens"' 'wait "the online play menu starts"'
shot host_settings_again --no-board "Player match"
press a
pad 'wait "created (host)"'
shot host_lobby_again --no-board "Player match" "E2Ehost"
# The second match: at its post-match menu the host is told at once that the joiner has left.
pad 'wait "play mode 2 begins"' 'wait "the match is over: the post-match menu opens"'
pad 'wait "the link to E2Ejoin was lost"'
shot host_notice --no-board "${post_match[@]}" "The other player has left the match." "OK"
press a
shot host_post_match_alone --no-board "The other player's card" "Review the other player" "Back to the lobby" "E2Ehost" "E2Ejoin"
press a
pad 'wait "back in the lobby: the online play menu opens"' 'wait "the online play menu starts"'
shot host_settings_after_notice --no-board "Player match"
press b
shot host_play_menu_again --no-board "${play_menu[@]}"
# Its quit question: B does not answer it; No, taken with the cursor, keeps the menu, and Yes
# (the first row) leaves for the match-type screen.
press b
shot host_quit_question --no-board "${play_menu[@]}" "Leave player matches?" "Yes" "No"
press b
shot host_quit_question_after_b "${play_menu[@]}" "Leave player matches?" "Yes" "No"
press dpad_up dpad_down a
shot host_after_no "${play_menu[@]}"
press b dpad_up
shot host_quit_question_yes "${play_menu[@]}" "Leave player matches?" "Yes" "No"
press a
pad 'wait "online play is over"'
shot host_match_type_again "${match_type[@]}"
press b
shot host_hub "${hub[@]}"
pad "exit"

# The joiner: first the ranked menu and back; the quick match finds the host's match; after it,
# play again, and the notice when the host leaves; then the host's next match, quick-matched
# again, and B at its post-match menu leaves for the online play menu.
pads=$work/join.pads
to_play_menu join ranked
pad "idle 480"
press a
pad 'wait "play mode 2 begins"' 'wait "the match is over: the post-match menu opens"'
shot join_post_match --no-board "${post_match[@]}"
press a
pad 'wait "back in the lobby: the next match waits for the other players"'
shot join_lobby --no-board "Player match" "E2Ehost" "E2Ejoin"
pad 'wait "the link to E2Ehost was lost"'
shot join_notice --no-board "The other player has left the match." "OK"
press a
pad 'wait "the online play menu starts"'
shot join_after_notice --no-board "${play_menu[@]}"
pad "idle 480"
press a
pad 'wait "play mode 2 begins"' 'wait "the match is over: the post-match menu opens"'
shot join_post_match_again --no-board "${post_match[@]}"
press b
pad 'wait "back in the lobby: the online play menu opens"' 'wait "the online play menu starts"'
shot join_play_menu_after_leaving --no-board "${play_menu[@]}"
pad "exit"

base=$(free_port_base 13) || { echo "no thirteen free ports for the two programs"; exit 1; }
start() {  # side, port base, XUID
  tour_exec "$1" "$program" --title.game_root="$work/title" "${tour_options[@]}" --app.user_root="$work/$1/user" \
    --xam.user_name="E2E$1" --xam.user_xuid="$3" --net.port_base="$2" --net.bind_addr=127.0.0.1 \
    --net.live_dir="$work/sessions" --hid.script="$work/$1.pads" >"$work/$1.log" 2>&1 &
  pids+=($!)
}
start host "$base" 0x0009000000000101
start join $((base + 10)) 0x0009000000000202
status=0
codes=()
deadline=$((SECONDS + 420))
for i in 0 1; do
  left=$((deadline - SECONDS))
  wait_bounded "${pids[$i]}" $((left > 0 ? left : 0)) || status=1
  codes+=($exit_code)
done
pids=()
[ "${codes[0]}" -eq 0 ] && [ "${codes[1]}" -eq 0 ] || { echo "exit codes ${codes[*]}, expected 0 0" >&2; status=1; }
check_shots "$check"
if [ $status -ne 0 ]; then
  for side in host join; do
    echo "--- $side log:" >&2
    grep -v '^\[debug\]' "$work/$side.log" | tail -c 8000 >&2
  done
fi
exit $status
