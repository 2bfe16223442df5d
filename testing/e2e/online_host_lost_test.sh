#!/usr/bin/env bash
# A host that stops answering while the other console waits in its lobby: two game programs on
# the demo title over loopback, headless, each under its own pad script:
#   online_host_lost_test.sh <zqr_vexo> <zqr_make_demo_title> <zqr_check_screen_texts> <artifacts folder>
# The host creates a player match and the other console quick-matches into it; the moment the
# host logs the join it is stopped (SIGSTOP), before its match can begin. Once the other console
# logs the lost link (a short link time-out), its screen must tell the player on its own box,
# with no list of the ended session's players behind it (the host's name gone), and the box's OK
# must take it back to the online play menu, where a new match is found ("Quick match"). The
# texts of each screen and both logs are kept in the artifacts folder.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
program=$1 maker=$2 check=$3 artifacts=$4

work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }
mkdir -p "$work/sessions" "$artifacts"

# To the online play menu (see online_match_test.sh), then: the host creates a session, the
# other console quick-matches; after the loss the other console's screen is read, OK pressed,
# and the screen read again.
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
printf '%s\npress dpad_down\npress dpad_down\nidle 30\npress a\nidle 60\npress a\nidle 20000\n' "$to_menu" >"$work/host.pads"
printf '%s\nidle 300\npress a\nwait "the link to E2Ehost was lost"\nidle 120\ntexts %s\npress a\nidle 300\ntexts %s\nexit\n' \
  "$to_menu" "$work/lost.texts" "$work/after.texts" >"$work/join.pads"

base=$(game_port_base 13) || { echo "no thirteen free ports for the two programs"; exit 1; }
start() {  # side, port base, XUID
  local side=$1 port=$2 xuid=$3
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    HOME="$work/$side/home" XDG_CONFIG_HOME="$work/$side/config" XDG_CACHE_HOME="$work/$side/cache" \
    XDG_DATA_HOME="$work/$side/data" XDG_STATE_HOME="$work/$side/state" XDG_RUNTIME_DIR="$work" \
    "$program" --title.game_root="$work/title" --log.level=info --gpu.device=recording \
    --app.user_root="$work/$side/user" --xam.user_name="E2E$side" --xam.user_xuid="$xuid" --xam.live=true \
    --net.port_base="$port" --net.bind_addr=127.0.0.1 --net.live_dir="$work/sessions" --net.link_timeout_ms=3000 \
    --hid.script="$work/$side.pads" --hid.script_wait_frames=3600 >"$work/$side.log" 2>&1 &
  pids+=($!)
}
mkdir -p "$work/host" "$work/join"
start host $base 0x0009000000000101
start join $((base + 10)) 0x0009000000000202

status=0
# Stopped as soon as it logs the join: a tight loop, so that the host has no time to begin the
# match.
deadline=$((SECONDS + 120))
until grep -q "session: E2Ejoin joined as peer" "$work/host.log" 2>/dev/null; do
  if [ $SECONDS -ge $deadline ] || ! kill -0 "${pids[0]}" 2>/dev/null; then
    echo "the host logged no join of the other console" >&2
    status=1
    break
  fi
done
[ $status -eq 0 ] && kill -STOP "${pids[0]}"
wait_bounded "${pids[1]}" 120 || status=1
join_code=$exit_code
kill -CONT "${pids[0]}" 2>/dev/null
{ kill -9 "${pids[0]}" && wait "${pids[0]}"; } 2>/dev/null
pids=()
for f in host.log join.log lost.texts after.texts; do cp "$work/$f" "$artifacts/" 2>/dev/null; done

if [ $status -eq 0 ]; then
  [ "$join_code" -eq 0 ] || { echo "the other console exited with $join_code, expected 0" >&2; status=1; }
  if sed '/was lost/q' "$work/join.log" | grep -q "play mode 2 begins"; then
    echo "the match began before the host stopped: the lobby was not what lost its host" >&2
    status=1
  fi
  # The loss told on a box of its own: its OK, and no player of the ended session listed.
  if [ ! -s "$work/lost.texts" ]; then
    echo "nothing was drawn after the loss" >&2
    status=1
  else
    grep -qP '\tOK$' "$work/lost.texts" || { echo "no box with OK tells of the loss" >&2; status=1; }
    if grep -qP '\t(E2Ehost|E2Ejoin|Player match)$' "$work/lost.texts"; then
      echo "the ended session's lobby still shows behind the box:" >&2
      status=1
    fi
  fi
  # OK: back at the online play menu.
  "$check" "$work/after.texts" "Player match" "Quick match" "Find a match" "Host a match" >&2 || status=1
fi
if [ $status -ne 0 ]; then
  for f in lost.texts after.texts; do echo "--- $f:" >&2; cat "$work/$f" >&2 2>/dev/null; done
  echo "--- the other console's log:" >&2
  grep -v "ShowGamerCardDialog" "$work/join.log" | tail -c 6000 >&2
fi
exit $status
