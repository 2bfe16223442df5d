#!/usr/bin/env bash
# Two game programs on the demo title folder play an online match over loopback, headless (the
# recording graphics device, SDL's dummy drivers), each under its own pad script:
#   online_match_test.sh <zqr_vexo> <zqr_make_demo_title> <artifacts folder> [mode]
# Each has its own user root, player name and XUID, and port base, bound to 127.0.0.1; both
# name one session folder, through which the joiner finds the host (the flow never asks for the
# beacon search, so all of their traffic crosses loopback). From the title both go through the
# hub and the match-type screen (player match) to the online play menu; the host creates a
# session and the other console quick-matches: the quick match must find the host's session
# (the host logs the other console joining, and the joiner plays as the second player). The match
# runs with seeded random pads for 1,200 frames, with no break-off, and no lobby window still acts
# during the match (no gamer card opens on the pads' Y); their applied-input logs (with the
# work-RAM digests of the demo program's state block every 600 frames) must agree over those
# 1,200 frames, in which both sides' pads moved. In the loopback run the match is then played to
# its end: at the post-match menu both choose its first offer (play again) and play a second
# match, and at the second post-match menu both leave the match (back) and are back at the online
# play menu before they exit. In the namespace runs each console exits once 1,200 match frames
# are applied. Both must exit with 0 within the run's time (a process that overstays is killed by
# its id and the test fails). The logs and input logs are kept in the artifacts folder.
# In the loopback run forty idle connections crowd the host's peer-link port (port base + 1) from
# the moment its session is open until its match begins, each reconnecting as soon as the host
# closes it, and fifty forged session files (copies of the host's with other ids, ports where
# nothing listens, dated a year ahead, their CRC-32 valid) lie in the session folder: the other
# console must still join, and the host's log must not fill with a line per connection.
# In the forged run a hostile listener on the loopback interface sends each game datagram again
# as its sender, once unchanged and with one bit flipped in a number of copies, from the start
# of the session to the end: the two input logs must still agree, and each console must log the
# copies it dropped as replayed and as failing their authentication.
# The mode (net_mode_lib.sh) is loopback, the default, forged, or a run with each console in its own
# network namespace under zqr_netns_run, bound to its namespace's address: plain, impaired
# (loss and delay), or cut (the link taken down after 600 frames, where both must log the
# watchdog's break-off, exit 0 and agree up to the cut).
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/net_mode_lib.sh"
program=$1 maker=$2 artifacts=$3 mode=${4:-loopback}
net_mode_setup "$mode" || exit 1

work=$(mktemp -d)
pids=()
crowd_pids=()
trap 'rm -f "$work/crowd"; for p in "${pids[@]}" "${crowd_pids[@]}" $(cat "$work/crowd.pids" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }
state=$(sed -n 's/^board state block: \(0x[0-9A-Fa-f]*\).*/\1/p' "$work/title/demo.txt")
[ -n "$state" ] || { echo "demo.txt names no state block"; exit 1; }
mkdir -p "$work/sessions" "$artifacts"

# To the online play menu: the notice, the title's START, the hub's match-type row (two rows
# down) and its second choice (player match; the first is the ranked kind).
to_menu="$(pads_to_hub)
$(cat <<'SCRIPT'
press dpad_down
press dpad_down
idle 30
press a
idle 60
press dpad_down
idle 30
press a
idle 300
SCRIPT
)"
# The host creates a session (the menu's third row, then the match settings panel's confirm);
# the other console quick-matches (its first row). Once play begins both play seeded random
# pads; the match frames applied are counted in the log, and the 1,200th ends the run, or in the
# loopback run the pads rest until the match's end, where the post-match menu's cursor starts on
# going on: A plays again, and at the second match's end B leaves the match.
if [ "$mode" = loopback ]; then
  match='wait "play mode 2 begins"
random %s 1200
wait "the match is over: the post-match menu opens"
idle 30
press a
wait "play mode 2 begins"
wait "the match is over: the post-match menu opens"
idle 30
press b
wait "back in the lobby: the online play menu opens"
idle 30
exit'
  run_seconds=240
else
  match='wait "play mode 2 begins"
random %s 1200
wait "'"$(net_end_text)"'"
exit'
  run_seconds=120
fi
printf '%s\npress dpad_down\npress dpad_down\nidle 30\npress a\nidle 60\npress a\n'"$match"'\n' "$to_menu" 1 >"$work/host.pads"
printf '%s\nidle 300\npress a\n'"$match"'\n' "$to_menu" 2 >"$work/join.pads"

# The host's ports and, ten on, the other console's: one free block of thirteen.
base=$(game_port_base 13) || exit 1
forger=
if [ "$mode" = forged ]; then
  "$ZQR_DATAGRAM_FORGER" --ports=$base,$((base + 10)) --copies=96 >"$work/forger.out" 2>&1 &
  forger=$!
  for i in $(seq 100); do
    grep -q -e listening -e skipped "$work/forger.out" 2>/dev/null || ! kill -0 $forger 2>/dev/null && break
    sleep 0.1
  done
  if grep -q skipped "$work/forger.out"; then
    cat "$work/forger.out"
    exit 77
  fi
  grep -q listening "$work/forger.out" || { echo "the forger did not start:"; cat "$work/forger.out"; exit 1; }
  crowd_pids+=($forger)
fi
start() {  # side, port base, XUID
  local side=$1 port=$2 xuid=$3
  net_exec "$side" env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    HOME="$work/$side/home" XDG_CONFIG_HOME="$work/$side/config" XDG_CACHE_HOME="$work/$side/cache" \
    XDG_DATA_HOME="$work/$side/data" XDG_STATE_HOME="$work/$side/state" XDG_RUNTIME_DIR="$work" \
    "$program" --title.game_root="$work/title" --log.level=info --gpu.device=recording \
    --app.user_root="$work/$side/user" --xam.user_name="E2E$side" --xam.user_xuid="$xuid" --xam.live=true \
    --net.port_base="$port" --net.bind_addr="$(net_addr "$side")" --net.live_dir="$work/sessions" \
    --net.input_log="$work/$side.inputs" --net.input_log_ram="$state:76" \
    --hid.script="$work/$side.pads" --hid.script_wait_frames=3600 >"$work/$side.log" 2>&1 &
  pids+=($!)
}
mkdir -p "$work/host" "$work/join"
start host $base 0x0009000000000101
# The crowd: each connector holds one idle connection and makes a new one when it is closed,
# while the host runs, until its match begins.
crowd() {  # port, host pid
  local i
  for i in $(seq 120); do
    grep -q "created (host)" "$work/host.log" 2>/dev/null && break
    sleep 0.25
  done
  for i in $(seq 40); do
    (
      echo "$BASHPID" >>"$work/crowd.pids"
      while [ -e "$work/crowd" ] && kill -0 "$2" 2>/dev/null; do
        { exec 3<>"/dev/tcp/127.0.0.1/$1" && timeout 5 cat <&3 >/dev/null; exec 3<&-; } 2>/dev/null
        sleep 0.05
      done
    ) &
  done
  while [ -e "$work/crowd" ] && kill -0 "$2" 2>/dev/null && ! grep -q "play mode 2 begins" "$work/host.log"; do
    sleep 0.25
  done
  rm -f "$work/crowd"
  wait
}
# Forged session files, made from the host's own once it is written.
forge_sessions() {  # count
  local src= i size crc f="$work/forged.tmp"
  for i in $(seq 120); do
    src=$(ls "$work/sessions/"*.zqrsession 2>/dev/null | head -n 1)
    [ -n "$src" ] && break
    sleep 0.25
  done
  [ -n "$src" ] || return 1
  size=$(stat -c %s "$src")
  local ahead=$((($(date +%s) + 365 * 86400) * 1000))
  put() {  # offset, bytes...
    local at=$1
    shift
    printf "$(printf '\\x%02x' "$@")" | dd of="$f" bs=1 seek="$at" conv=notrunc status=none
  }
  for i in $(seq "$1"); do
    cp "$src" "$f"
    put 8 $((0xA0 + i))                                            # the session id
    put 20 $((0xEE)) $((i)) $((0xEE)) $((i + 1)) $((0xEE)) $((i + 2))  # game, link and probe ports
    put 94 $((0x90)) $((i))                                        # the host's XUID
    put 96 $((ahead >> 56 & 255)) $((ahead >> 48 & 255)) $((ahead >> 40 & 255)) $((ahead >> 32 & 255)) \
      $((ahead >> 24 & 255)) $((ahead >> 16 & 255)) $((ahead >> 8 & 255)) $((ahead & 255))
    # gzip's trailer holds the CRC-32 of what it compressed, least significant byte first.
    crc=$(head -c $((size - 4)) "$f" | gzip -c | tail -c 8 | od -An -tu4 -N4 | tr -d ' ')
    put $((size - 4)) $((crc >> 24 & 255)) $((crc >> 16 & 255)) $((crc >> 8 & 255)) $((crc & 255))
    mv "$f" "$work/sessions/forged$i.zqrsession"
  done
}
if [ "$mode" = loopback ]; then
  forge_sessions 50 &
  crowd_pids+=($!)
  touch "$work/crowd"
  crowd $((base + 1)) "${pids[0]}" &
  crowd_pids+=($!)
fi
start join $((base + 10)) 0x0009000000000202
cut_watch=
if [ "$mode" = cut ]; then
  net_cut_watch "$work/host.log" "$work/join.log" "$work/cut" "${pids[0]}" "${pids[1]}" &
  cut_watch=$!
fi

status=0
codes=()
deadline=$((SECONDS + run_seconds))
for i in 0 1; do
  left=$((deadline - SECONDS))
  wait_bounded "${pids[$i]}" $((left > 0 ? left : 0)) || status=1
  codes+=($exit_code)
done
pids=()
if [ -n "$forger" ]; then
  kill -TERM $forger 2>/dev/null
  wait $forger
  cp "$work/forger.out" "$artifacts/"
  sent=$(sed -n 's/.*sent=\([0-9]*\).*/\1/p' "$work/forger.out")
  [ "${sent:-0}" -ge 100000 ] || { echo "the forger sent ${sent:-no} copies; at least 100000 expected" >&2; status=1; }
  for side in host join; do
    for what in "it fails its authentication" "a replay"; do
      grep -q "dropped a datagram from .*: $what" "$work/$side.log" ||
        { echo "$side: no datagram was dropped as '$what'" >&2; status=1; }
    done
  done
fi
rm -f "$work/crowd"
[ -z "$cut_watch" ] || wait "$cut_watch"
for side in host join; do cp "$work/$side.log" "$work/$side.inputs" "$artifacts/" 2>/dev/null; done
[ "${codes[0]}" -eq 0 ] && [ "${codes[1]}" -eq 0 ] || { echo "exit codes ${codes[*]}, expected 0 0" >&2; status=1; }
grep -q "session: E2Ejoin joined as peer" "$work/host.log" || { echo "the host logged no join of the other console" >&2; status=1; }
if [ "$mode" = loopback ]; then
  crowd_lines=$(grep -c "net: peer link from" "$work/host.log")
  [ "$crowd_lines" -le 300 ] || { echo "the host logged $crowd_lines lines about the idle connections" >&2; status=1; }
fi
for side in host:0 join:1; do
  grep -q "match task started: player ${side#*:} of 2" "$work/${side%:*}.log" ||
    { echo "${side%:*}: no match started as player ${side#*:} of 2" >&2; status=1; }
done
# The lobby's windows close when the match starts: while it runs no match screen is drawn over it
# and its buttons do nothing (the random pads' Y would open the other player's gamer card).
for side in host join; do
  if sed -n '/play mode 2 begins/,/match frames applied/p' "$work/$side.log" | grep "ShowGamerCardDialog" >/dev/null; then
    echo "$side: a gamer card opened during the match: the match screen was still open" >&2
    status=1
  fi
done
# The whole match in the loopback run: two matches on each console, the post-match menu after
# each, the next match kept after the first and the online play menu after leaving the second.
if [ "$mode" = loopback ]; then
  for side in host join; do
    for line in "play mode 2 begins:2" "the match is over: the post-match menu opens:2" \
        "back in the lobby: the next match waits for the other players:1" "back in the lobby: the online play menu opens:1"; do
      n=$(grep -cF "${line%:*}" "$work/$side.log")
      [ "$n" -eq "${line##*:}" ] || { echo "$side: '${line%:*}' logged $n times, expected ${line##*:}" >&2; status=1; }
    done
  done
fi
if [ "$mode" = cut ]; then
  net_check_cut "$work/cut" "$work/host.log" "$work/join.log" "$work/host.inputs" "$work/join.inputs" || status=1
else
  for side in host join; do
    grep -q "1200 match frames applied" "$work/$side.log" || { echo "$side: 1,200 match frames were not applied" >&2; status=1; }
    # Once the first console has left, the other may break off; before the 1,200th frame neither.
    if sed '/1200 match frames applied/q' "$work/$side.log" | grep "match broken off" >&2; then
      echo "$side: the match was broken off before 1,200 frames" >&2
      status=1
    fi
  done
  # 1,200 frame lines and the two digest lines, after the log's first line.
  head_of() { sed -n '2,1203p' "$1"; }
  if ! cmp -s <(head_of "$work/host.inputs") <(head_of "$work/join.inputs"); then
    echo "the applied-input logs differ within the first 1,200 frames" >&2
    diff <(head_of "$work/host.inputs") <(head_of "$work/join.inputs") | head -20 >&2
    status=1
  fi
  [ "$(head_of "$work/host.inputs" | grep -c '^ram ')" -eq 2 ] || { echo "the input log has no two work-RAM digests" >&2; status=1; }
  for column in 2 3; do
    head_of "$work/host.inputs" | awk -v c=$column '$1 != "ram" && $c != "00" { found = 1 } END { exit !found }' ||
      { echo "side $((column - 2))'s inputs stayed idle through the match" >&2; status=1; }
  done
fi
if [ $status -ne 0 ]; then
  for side in host join; do
    echo "--- $side log:" >&2
    # Without the card dialogs that the random pads' Y button opens again and again.
    grep -v "ShowGamerCardDialog" "$work/$side.log" | head -c 10000 >&2
  done
fi
exit $status
