#!/usr/bin/env bash
# One user folder for both ways of starting the game program, on one home:
#   user_root_test.sh <zqr_vexo> <zqr_make_demo_title> <zqr_launcher_cmd>
# Started directly (no user folder given, as scripts/run.sh with game options starts it), the
# program goes through the title screen to the hub and keeps the player's identity and save in
# the launcher's user folder. Started then by the launcher (zqr_launcher_cmd launch_game, with
# the launcher's own arguments), it finds that identity and save: nothing new is made, and no
# other user folder appears; --help names that folder as the default. Each run is headless (the
# recording device) under a pad script.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
program=$(realpath "$1") maker=$2 launcher_cmd=$3
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" \
  XDG_DATA_HOME="$work/home/data" XDG_STATE_HOME="$work/home/state" XDG_RUNTIME_DIR="$work"
mkdir -p "$XDG_DATA_HOME"
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }
"$maker" --register "$work/title" || { echo "the folder could not be registered"; exit 1; }
user="$XDG_DATA_HOME/com.zqrvexo.launcher/user"
{
  pads_to_hub
  printf 'idle 120\nexit\n'
} >"$work/pads"
port=$(game_port_base) || exit 1
options=(--gpu.device=recording --log.level=info --hid.script="$work/pads" --hid.script_wait_frames=3600
         --net.port_base="$port")
status=0
fail() { echo "FAILED: $1" >&2; status=1; }
# Identity, profile and save: every file of the user folder with its checksum.
contents() { (cd "$user" 2>/dev/null && find . -type f ! -name '*.tmp*' -exec sha256sum {} + | sort -k2); }

env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$program" --title.game_root="$work/title" "${options[@]}" >"$work/direct.log" 2>&1 &
pid=$!
wait_bounded $pid 120 || fail "the direct start overstayed"
pid=
[ $exit_code -eq 0 ] || fail "the direct start ended with $exit_code"
after_direct=$(contents)
grep -q '/profile/identity$' <<<"$after_direct" || fail "the direct start kept no identity in $user"
grep -q ' \./content/.*/data.bin$' <<<"$after_direct" || fail "the direct start kept no save in $user/content"

# The launcher finds the game program beside itself: a copy of its command tool and, in its
# folder, a program that runs the real one with the launcher's arguments and the test's options.
mkdir -p "$work/bin"
cp "$launcher_cmd" "$work/bin/zqr_launcher_cmd"
cat >"$work/bin/zqr_vexo" <<WRAPPER
#!/bin/sh
exec "$program" "\$@" ${options[*]} >"$work/launched.log" 2>&1
WRAPPER
chmod +x "$work/bin/zqr_vexo"
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$work/bin/zqr_launcher_cmd" launch_game >"$work/launcher.out" 2>&1 &
pid=$!
wait_bounded $pid 150 || fail "the launcher's start overstayed"
pid=
[ $exit_code -eq 0 ] || fail "launch_game ended with $exit_code: $(tail -3 "$work/launcher.out")"
grep -qF '"running":false,"pid":null,"exitCode":0' "$work/launcher.out" ||
  fail "the game the launcher started did not end with exit code 0: $(tail -1 "$work/launcher.out")"
grep -qF "title launched from $work/title" "$work/launched.log" || fail "the launcher did not start the game on the folder"
grep -qF "at the title screen" "$work/launched.log" || fail "the launcher's start did not reach the title screen"
after_launcher=$(contents)
[ "$after_launcher" = "$after_direct" ] ||
  fail "the launcher's start changed the user folder: $(diff <(echo "$after_direct") <(echo "$after_launcher") | head -10)"
[ ! -e "$XDG_DATA_HOME/zqr_vexo" ] || fail "a second user folder $XDG_DATA_HOME/zqr_vexo was made"
# --help names that folder as the default of --app.user_root.
"$program" --help | grep -xF -- '  --app.user_root (default: $XDG_DATA_HOME/com.zqrvexo.launcher/user)' >/dev/null ||
  fail "--help names another default player folder: $("$program" --help | grep -F -- '--app.user_root')"
if [ $status -ne 0 ]; then
  for log in direct.log launched.log launcher.out; do
    echo "--- $log:" >&2
    head -c 8000 "$work/$log" >&2
  done
fi
exit $status
