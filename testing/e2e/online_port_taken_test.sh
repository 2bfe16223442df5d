#!/usr/bin/env bash
# A game program whose ports another program holds: the demo title, headless, under a pad script:
#   online_port_taken_test.sh <zqr_vexo> <zqr_make_demo_title> <zqr_net_peer> <artifacts folder>
# Another program (zqr_net_peer --role=hold) holds the three ports of a port base on every
# address; the game program starts on the same base and is signed in to the online service. Its
# log must name the port it cannot have and the option that moves its ports in one error line
# (and say nothing else about the network being in place), and when the player asks for an
# online match the match-type screen must say that online play cannot start because that port is
# in use, and which --net.port_base value moves the program's ports. The screen's texts and the
# log are kept in the artifacts folder.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
program=$1 maker=$2 peer=$3 artifacts=$4

work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }
mkdir -p "$artifacts" "$work/home"

# A free block of three ports for the holder. Another program may take one of them between the
# search and the holder's bind: the holder then ends without holding, and a new block is tried.
for attempt in 1 2 3 4 5; do
  base=$(game_port_base 3) || exit 1
  "$peer" --role=hold --net.port_base=$base --deadline-ms=200000 >"$work/hold.out" 2>&1 &
  holder=$!
  for i in $(seq 100); do
    grep -q holding "$work/hold.out" 2>/dev/null && break
    kill -0 $holder 2>/dev/null || break
    sleep 0.1
  done
  grep -q holding "$work/hold.out" && break
  kill -9 $holder 2>/dev/null
  wait $holder 2>/dev/null
done
pids+=($holder)
grep -q holding "$work/hold.out" || { echo "the other program holds no ports:"; cat "$work/hold.out"; exit 1; }

# The hub's match-type row (two rows down) opens the match-type screen, which checks first.
printf '%s\npress dpad_down\npress dpad_down\nidle 30\npress a\nidle 60\ntexts %s\nexit\n' "$(pads_to_hub)" \
  "$work/screen.texts" >"$work/pads"
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work" \
  "$program" --title.game_root="$work/title" --log.level=info --gpu.device=recording --app.user_root="$work/user" \
  --xam.live=true --net.port_base=$base --net.live_dir="$work/sessions" --hid.script="$work/pads" \
  --hid.script_wait_frames=3600 >"$work/game.log" 2>&1 &
game=$!
pids+=($game)
status=0
wait_bounded $game 120 || status=1
cp "$work/game.log" "$work/screen.texts" "$artifacts/" 2>/dev/null
[ "$exit_code" -eq 0 ] || { echo "the game exited with $exit_code, expected 0" >&2; status=1; }
grep -q "port 0.0.0.0:$base (the game socket) is held by another program.*--net.port_base" "$work/game.log" ||
  { echo "the log does not name the port held and the option that moves it" >&2; status=1; }
# One cause, one line: no second error for another of the held ports, and nothing said to be in
# place.
errors=$(grep -c '^\[error\]' "$work/game.log")
[ "$errors" -eq 1 ] || { echo "$errors error lines for the one held port, expected 1" >&2; status=1; }
if grep -q "is in place" "$work/game.log"; then
  echo "the log says the network is in place though it cannot start" >&2
  status=1
fi
# The box names the port and the option value that moves the program's ports.
grep -qP "\tOnline play cannot start: port $base is in use\. Start with --net\.port_base=[0-9]+\.$" \
  "$work/screen.texts" 2>/dev/null ||
  { echo "the match-type screen does not name the port in use and the option value that moves the ports" >&2; status=1; }
if [ $status -ne 0 ]; then
  echo "--- the screen:" >&2
  cat "$work/screen.texts" >&2 2>/dev/null
  echo "--- the log:" >&2
  grep -v "^\[debug\]" "$work/game.log" | tail -c 4000 >&2
fi
exit $status
