#!/usr/bin/env bash
# Saves and the end of a run, each case on a fresh user folder of its own:
#   saves_test.sh <zqr_vexo> <zqr_make_demo_title> <zqr_save_step_fault library> end|identity|space
# end       SIGTERM at each step of the first save (write, flush, rename, metadata): the run
#           ends within two seconds of the signal with exit code 0 and no sanitizer report, and
#           the save is whole, found by the next start. A save whose write the device holds up
#           past the end still lets the run end within two seconds; it leaves no package, and
#           the next start makes the save. A step of the title's own thread held up past the
#           end (the package's metadata, which the title puts in place as it finishes the save)
#           does not hold the end either, after SIGTERM or after the script's exit: the program
#           ends within two seconds, with exit code 0 and a line saying so, and the next start
#           makes the save again, whole.
# identity  A damaged identity is kept aside and the player keeps the saves; a `profile` that
#           is a file and an `identity` that is a folder are kept aside once, and the identity
#           made then stays; two programs started together on one fresh folder take one.
# space     A device with room for less than the save writes refuses it with the space
#           message; a metadata write that fails for want of space is told, and nothing of the
#           package is left.
# Each run is headless (the recording device) under a pad script; the library preloaded into
# the program (testing only) catches the save's step.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
program=$(realpath "$1") maker=$2 fault=$(realpath "$3") part=$4
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" \
  XDG_DATA_HOME="$work/home/data" XDG_STATE_HOME="$work/home/state" XDG_RUNTIME_DIR="$work"
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }
status=0
fail() { echo "FAILED: $1" >&2; status=1; }

# To the save question after START (the first button is answered: a new save), then on: a
# signal ends the run. Or on past the save for three seconds and out.
printf 'wait "at the title screen"\nidle 60\npress a\nidle 30\npress start\nidle 100000\n' >"$work/to_save"
printf 'wait "at the title screen"\nidle 60\npress a\nidle 30\npress start\nidle 180\nexit\n' >"$work/past_save"
# The script's exit while the first save is under way (three pad reads after its question the
# package is being made; its end is still a few frames off).
printf 'wait "at the title screen"\nidle 60\npress a\nidle 30\npress start\nwait "Create a save file?"\nidle 3\nexit\n' \
  >"$work/exit_in_save"

# start NAME USER PADS [VAR=value ...]: the program on the user folder in the background ($!).
start() {
  local name=$1 user=$2 pads=$3 port
  shift 3
  port=$(game_port_base) || { fail "$name: no free ports"; return 1; }
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0" "$@" \
    "$program" --title.game_root="$work/title" --app.user_root="$user" --gpu.device=recording --log.level=info \
    --net.port_base="$port" --hid.script="$pads" --hid.script_wait_frames=3600 >"$work/$name.log" 2>&1 &
  pids+=($!)
}
# run NAME USER PADS [VAR=value ...]: the same, waited for; sets exit_code and ended (wall time).
run() {
  start "$@"
  local pid=$!
  wait_bounded "$pid" 120 || fail "$1: the run overstayed"
  ended=$(date +%s.%N)
  clean "$1"
}
clean() {
  if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$work/$1.log"; then
    fail "$1: a sanitizer report: $(grep -m3 -E 'Sanitizer|runtime error:' "$work/$1.log")"
  fi
}
asked() { grep -qF '"Create a save file?"' "$work/$1.log"; }
xuid() { grep -o -m1 'XUID 0x[0-9a-f]*' "$work/$1.log"; }
package() { ls -d "$1"/content/*/00000001/* 2>/dev/null | head -1; }
# The save is whole: the file of a slot (4220 bytes) and the metadata, no temporary file.
whole() {
  local p
  p=$(package "$1")
  [ -n "$p" ] && [ -f "$p/.package" ] && [ "$(stat -c %s "$p/data.bin" 2>/dev/null)" = 4220 ] &&
    ! ls -A "$p" | grep -E '~zqr|\.tmp$' >/dev/null
}
show() { echo "$(find "$1" -type f 2>/dev/null | sed "s|$work/||" | sort | tr '\n' ' ')"; }
# Seconds from the step's mark to the end, under the bound?
within() { awk -v a="$(cat "$1")" -v b="$ended" -v bound="$2" 'BEGIN { d = b - a; print d; exit !(d < bound) }'; }

case $part in
end)
  for step in write flush rename metadata; do
    user="$work/user_$step"
    run "$step" "$user" "$work/to_save" LD_PRELOAD="$fault" ZQR_FAULT_STEP=$step ZQR_FAULT_MARK="$work/$step.mark"
    if [ ! -f "$work/$step.mark" ]; then
      fail "$step: the save never reached the step"
      continue
    fi
    took=$(within "$work/$step.mark" 2.0) || fail "$step: the run ended $took s after SIGTERM"
    echo "$step: the run ended $took s after SIGTERM"
    [ "$exit_code" -eq 0 ] || fail "$step: exit code $exit_code"
    grep -qF "SIGTERM: the title ends" "$work/$step.log" || fail "$step: the signal was not taken as the end"
    whole "$user" || fail "$step: the save is not whole: $(show "$user/content")"
  done
  # The save finished at the end is the player's: the next start finds it and asks nothing.
  run found "$work/user_write" "$work/past_save"
  [ "$exit_code" -eq 0 ] || fail "found: exit code $exit_code"
  asked found && fail "the next start did not find the save finished at the end"

  # The save's write held up by the device for six seconds: the end does not wait for it.
  user="$work/user_held"
  run held "$user" "$work/to_save" LD_PRELOAD="$fault" ZQR_FAULT_STEP=write ZQR_FAULT_DELAY_MS=6000 \
    ZQR_FAULT_MARK="$work/held.mark"
  if [ -f "$work/held.mark" ]; then
    took=$(within "$work/held.mark" 2.0) || fail "held: the run ended $took s after SIGTERM"
    echo "held: the run ended $took s after SIGTERM"
  else
    fail "held: the save never reached its write"
  fi
  [ "$exit_code" -eq 0 ] || fail "held: exit code $exit_code"
  [ -f "$(package "$user")/.package" ] && fail "held: a package was made of a save that was not written"
  # The next start makes the save again, and it is whole.
  run repaired "$user" "$work/past_save"
  asked repaired || fail "repaired: the next start did not ask to make the save again"
  whole "$user" || fail "repaired: the save is not whole: $(show "$user/content")"

  # The title's own thread held for six seconds in the package's metadata, after SIGTERM and
  # after the script's exit: the program ends without waiting for it.
  for how in signal exit; do
    user="$work/user_stuck_$how"
    pads="$work/to_save" signal=1
    [ $how = exit ] && pads="$work/exit_in_save" signal=0
    run "stuck_$how" "$user" "$pads" LD_PRELOAD="$fault" ZQR_FAULT_STEP=metadata ZQR_FAULT_SIGNAL=$signal \
      ZQR_FAULT_DELAY_MS=6000 ZQR_FAULT_MARK="$work/stuck_$how.mark"
    if [ ! -f "$work/stuck_$how.mark" ]; then
      fail "stuck_$how: the save never reached its metadata"
      continue
    fi
    took=$(within "$work/stuck_$how.mark" 2.0) || fail "stuck_$how: the run ended $took s after the held step"
    echo "stuck_$how: the run ended $took s after the held step"
    [ "$exit_code" -eq 0 ] || fail "stuck_$how: exit code $exit_code"
    grep -qF "the title has not ended 1500 ms after the end was asked for; the program ends without waiting for it" \
      "$work/stuck_$how.log" || fail "stuck_$how: no line says that the program ended without the title"
    run "stuck_${how}_next" "$user" "$work/past_save"
    asked "stuck_${how}_next" || fail "stuck_${how}_next: the next start did not ask to make the save again"
    whole "$user" || fail "stuck_${how}_next: the save is not whole: $(show "$user/content")"
  done
  ;;
identity)
  user="$work/user_damaged"
  run first "$user" "$work/past_save"
  whole "$user" || fail "first: no save: $(show "$user")"
  # One byte of the gamertag flipped: the CRC no longer holds.
  printf '\x01' | dd of="$user/profile/identity" bs=1 seek=26 conv=notrunc status=none
  run damaged "$user" "$work/past_save"
  [ -f "$user/profile/identity.bad" ] || fail "damaged: the damaged identity was not kept aside: $(show "$user")"
  asked damaged && fail "damaged: the player's save was not found after the identity's damage"
  [ "$(xuid damaged)" = "$(xuid first)" ] || fail "damaged: $(xuid damaged) instead of $(xuid first)"
  [ "$(ls "$user/content" | wc -l)" -eq 1 ] || fail "damaged: a second profile's content: $(ls "$user/content")"

  for kind in profile identity; do
    user="$work/user_$kind"
    mkdir -p "$user"
    if [ $kind = profile ]; then echo "not a folder" >"$user/profile"; else mkdir -p "$user/profile/identity/x"; fi
    run "${kind}_1" "$user" "$work/past_save"
    bad="$user/profile.bad"
    [ $kind = identity ] && bad="$user/profile/identity.bad"
    [ -e "$bad" ] || fail "${kind}_1: $bad was not kept aside: $(show "$user")"
    whole "$user" || fail "${kind}_1: no save: $(show "$user")"
    run "${kind}_2" "$user" "$work/past_save"
    [ "$(xuid ${kind}_2)" = "$(xuid ${kind}_1)" ] || fail "${kind}_2: a new identity $(xuid ${kind}_2)"
    asked "${kind}_2" && fail "${kind}_2: the save of the first start was not found"
  done

  # Two programs started together on one fresh user folder: one identity, one profile.
  user="$work/user_two"
  start two_a "$user" "$work/past_save"
  a=$!
  start two_b "$user" "$work/past_save"
  b=$!
  wait_bounded $a 120 || fail "two_a overstayed"
  code_a=$exit_code
  wait_bounded $b 120 || fail "two_b overstayed"
  [ $code_a -eq 0 ] && [ $exit_code -eq 0 ] || fail "two: exit codes $code_a and $exit_code"
  clean two_a
  clean two_b
  [ -n "$(xuid two_a)" ] && [ "$(xuid two_a)" = "$(xuid two_b)" ] || fail "two: $(xuid two_a) and $(xuid two_b)"
  [ "$(ls "$user/content" 2>/dev/null | wc -l)" -eq 1 ] || fail "two: profiles $(ls "$user/content")"
  ;;
space)
  # 16 KiB free: the save writes 20 (its file's two blocks, the folder, metadata, thumbnail).
  user="$work/user_full"
  run full "$user" "$work/past_save" LD_PRELOAD="$fault" ZQR_FAULT_FREE=16384
  [ "$exit_code" -eq 0 ] || fail "full: exit code $exit_code"
  grep -qF '"Not enough space to save: 4 KB more are needed."' "$work/full.log" ||
    fail "full: no space message: $(grep -F 'message box' "$work/full.log")"
  [ -z "$(find "$user/content" -type f 2>/dev/null)" ] || fail "full: left behind: $(show "$user/content")"
  # The metadata's write fails for want of space: the player is told, nothing is left.
  user="$work/user_nospace"
  run nospace "$user" "$work/past_save" LD_PRELOAD="$fault" ZQR_FAULT_STEP=metadata ZQR_FAULT_SIGNAL=0 \
    ZQR_FAULT_DELAY_MS=0 ZQR_FAULT_ERRNO=28
  [ "$exit_code" -eq 0 ] || fail "nospace: exit code $exit_code"
  # (A new save made by the load's question is told with the load's text of a failure.)
  grep -qE '"(The game could not be saved|The save file could not be read)\." \[OK\]' "$work/nospace.log" ||
    fail "nospace: the failed save was not told: $(grep -F 'message box' "$work/nospace.log")"
  [ -z "$(find "$user/content" -type f 2>/dev/null)" ] || fail "nospace: left behind: $(show "$user/content")"
  ;;
*)
  echo "unknown part $part"
  exit 2
  ;;
esac
if [ $status -ne 0 ]; then
  for log in "$work"/*.log; do
    echo "--- $(basename "$log"):" >&2
    grep -vE '^\[info\] (fs|sound|frontend|board|render|display):' "$log" | head -c 4000 >&2
  done
fi
exit $status
