#!/usr/bin/env bash
# A flood of peer-link handshakes at a host in its lobby, two game programs over loopback,
# headless, each under its own pad script:
#   handshake_flood_test.sh <zqr_vexo> <zqr_make_demo_title> <zqr_handshake_flood> <artifacts folder>
# The host creates a player-match session (as in online_match_test.sh). Once it is open, the
# flood (zqr_handshake_flood: 16 threads from four addresses of their own, 127.0.0.2-5, each
# connecting to the host's link port again and again with a well-formed keys frame, a fresh
# key every time, and a random request, reading the refusal and closing) runs for 10 s at the
# idle host; then, while a second flood runs, the other console starts, quick-matches and must
# join, and the match must begin on both. Measured on the host, from /proc:
#   - its CPU time over 3 s of the idle lobby before the first flood and over 3 s after it, when
#     it is idle again: the second at most twice the first and 0.3 s more (a host that goes on
#     paying for the flood uses a good part of a core);
#   - its resident memory after the first flood at most 24 MB above what it was before (under
#     AddressSanitizer with a quarantine of freed memory of 8 MB, which else holds 256 MB);
#   - its log: at most 600 lines about the flood's connections and refusals in all (one
#     handshake in the flood gives a line or two when they are not limited, thousands a flood).
# The flood must have made at least 300 handshakes in its first 10 s, or the run proves
# nothing and fails. Both programs must exit with 0 (a process that overstays is killed by its
# id and the test fails). The logs are kept in the artifacts folder.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
program=$1 maker=$2 flood=$3 artifacts=$4

work=$(mktemp -d)
pids=()
flood_pid=
trap 'for p in "${pids[@]}" $flood_pid; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }
mkdir -p "$work/sessions" "$artifacts"

# To the online play menu: the notice, the title's START, the hub once the fresh player's save
# is made, the hub's match-type row (two rows down) and its second choice (player match).
to_menu='wait "at the title screen"
idle 60
press a
idle 30
press start
wait "is made"
idle 300
press dpad_down
press dpad_down
idle 30
press a
idle 60
press dpad_down
idle 30
press a
wait "the online play menu starts"
idle 60'
# The host creates a session from the menu's third row and the match settings' confirm; the
# other console quick-matches from its first row. Once the match begins each plays a second
# and leaves.
printf '%s\npress dpad_down\npress dpad_down\nidle 30\npress a\nidle 60\npress a\nwait "play mode 2 begins"\nidle 60\nexit\n' \
  "$to_menu" >"$work/host.pads"
printf '%s\npress a\nwait "play mode 2 begins"\nidle 60\nexit\n' "$to_menu" >"$work/join.pads"

base=$(game_port_base 13) || exit 1
start() {  # side, port base, XUID, the frames a wait of its pad script may last
  local side=$1 port=$2 xuid=$3 wait_frames=$4
  mkdir -p "$work/$side"
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:quarantine_size_mb=8" \
    HOME="$work/$side/home" XDG_CONFIG_HOME="$work/$side/config" XDG_CACHE_HOME="$work/$side/cache" \
    XDG_DATA_HOME="$work/$side/data" XDG_STATE_HOME="$work/$side/state" XDG_RUNTIME_DIR="$work" \
    "$program" --title.game_root="$work/title" --log.level=info --gpu.device=recording \
    --app.user_root="$work/$side/user" --xam.user_name="E2E$side" --xam.user_xuid="$xuid" --xam.live=true \
    --net.port_base="$port" --net.bind_addr=127.0.0.1 --net.live_dir="$work/sessions" \
    --hid.script="$work/$side.pads" --hid.script_wait_frames="$wait_frames" >"$work/$side.log" 2>&1 &
  pids+=($!)
}
# The host's CPU time in clock ticks (user and system) and its resident memory in kB.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
idle_ticks() {  # pid, seconds
  local before after
  before=$(cpu_ticks "$1")
  sleep "$2"
  after=$(cpu_ticks "$1")
  [ -n "$before" ] && [ -n "$after" ] && echo $((after - before))
}
keep() { for side in host join; do cp "$work/$side.log" "$artifacts/" 2>/dev/null; done; cp "$work"/flood*.out "$artifacts/" 2>/dev/null; }
fail() {
  echo "$*" >&2
  keep
  for side in host join; do
    echo "--- $side log:" >&2
    head -c 8000 "$work/$side.log" >&2
  done
  exit 1
}

start host $base 0x0009000000000101 7200
host=${pids[0]}
for i in $(seq 240); do
  grep -q "created (host)" "$work/host.log" 2>/dev/null && break
  kill -0 "$host" 2>/dev/null || fail "the host ended before its session was open"
  sleep 0.25
done
grep -q "created (host)" "$work/host.log" || fail "the host opened no session within 60 s"
echo "the host's session is open after $SECONDS s"
sleep 2
ticks_per_second=$(getconf CLK_TCK)

rss_before=$(rss_kb "$host")
idle_before=$(idle_ticks "$host" 3) || fail "the host ended in its lobby"
"$flood" --port=$((base + 1)) --threads=16 --sources=127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5 --seconds=10 \
  >"$work/flood1.out" 2>&1 &
flood_pid=$!
wait "$flood_pid"
flood_pid=
attempts=$(sed -n 's/.*attempts=\([0-9]*\).*/\1/p' "$work/flood1.out")
[ "${attempts:-0}" -ge 300 ] || fail "the flood made ${attempts:-no} handshakes in 10 s; at least 300 expected: $(cat "$work/flood1.out")"
sleep 1
rss_after=$(rss_kb "$host")
idle_after=$(idle_ticks "$host" 3) || fail "the host ended after the flood"
echo "host: idle CPU over 3 s ${idle_before} ticks before the flood, ${idle_after} after (${ticks_per_second}/s);" \
  "resident ${rss_before} kB before, ${rss_after} kB after; flood: $(cat "$work/flood1.out")"
status=0
[ "$idle_after" -le $((2 * idle_before + 3 * ticks_per_second / 10)) ] ||
  { echo "the idle host used ${idle_after} ticks of CPU in 3 s after the flood, ${idle_before} before" >&2; status=1; }
[ $((rss_after - rss_before)) -le 24576 ] ||
  { echo "the host's resident memory grew from ${rss_before} kB to ${rss_after} kB in the flood" >&2; status=1; }

# The second flood, and the other console joins through it.
"$flood" --port=$((base + 1)) --threads=16 --sources=127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5 --seconds=90 \
  >"$work/flood2.out" 2>&1 &
flood_pid=$!
start join $((base + 10)) 0x0009000000000202 3600
join=${pids[1]}
for i in $(seq 360); do
  grep -q "play mode 2 begins" "$work/join.log" 2>/dev/null && grep -q "play mode 2 begins" "$work/host.log" && break
  kill -0 "$join" 2>/dev/null && kill -0 "$host" 2>/dev/null || break
  sleep 0.25
done
kill -TERM "$flood_pid" 2>/dev/null
wait "$flood_pid"
flood_pid=
codes=()
for p in "$host" "$join"; do
  wait_bounded "$p" 30 || status=1
  codes+=($exit_code)
done
pids=()
keep
[ "${codes[0]}" -eq 0 ] && [ "${codes[1]}" -eq 0 ] || { echo "exit codes ${codes[*]}, expected 0 0" >&2; status=1; }
grep -q "session: E2Ejoin joined as peer" "$work/host.log" || { echo "the host logged no join of the other console" >&2; status=1; }
for side in host:0 join:1; do
  grep -q "match task started: player ${side#*:} of 2" "$work/${side%:*}.log" ||
    { echo "${side%:*}: no match started as player ${side#*:} of 2" >&2; status=1; }
done
flood_lines=$(grep -c -e "net: peer link" -e "join request refused" "$work/host.log")
[ "$flood_lines" -le 600 ] || { echo "the host logged $flood_lines lines about the flood's connections" >&2; status=1; }
echo "host: $flood_lines lines about the flood's connections; second flood: $(cat "$work/flood2.out"); $SECONDS s in all"
if [ $status -ne 0 ]; then
  for side in host join; do
    echo "--- $side log:" >&2
    grep -v -e "net: peer link" -e "join request refused" "$work/$side.log" | head -c 8000 >&2
  done
fi
exit $status
