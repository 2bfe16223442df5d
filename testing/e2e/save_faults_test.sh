#!/usr/bin/env bash
# The player's folder as a player can meet it, each case on a fresh user folder and ports of
# its own:
#   save_faults_test.sh <zqr_vexo> <zqr_make_demo_title> <zqr_save_step_fault library> <part>
# relative_root  --app.user_root=mysaves in an empty working folder: the run saves into
#                <working folder>/mysaves and ends by itself; --help says how a relative folder
#                is taken.
# named_identity A player without a name and one started with --xam.user_name=Ann save in one
#                user folder; with the identity damaged, the player without a name gets its own
#                XUID and save back, never Ann's, and both players' saves stay.
# package        A save whose package metadata is damaged, or a folder in its place, is loaded
#                as it is, its save file untouched; with the save file damaged too the player is
#                told that the save is damaged, and nothing replaces it; a folder in the
#                metadata's place without a save is set aside, and the save is made.
# two_programs   Two programs on one fresh user folder: the second saves while the first is in
#                the middle of writing its first save; both saves are made, neither removes the
#                other's file, and the save is whole.
# no_folder      With HOME and the XDG variables unset, and with a user folder that cannot be
#                made: no shared folder is used for the online sessions (a line says why online
#                play is off), and the save's box says that there is no storage to save on.
# fifo           A FIFO in the place of a small file of the user folder: the package's metadata,
#                the profile settings, the player record of a package being made, the player
#                record beside a damaged identity. The run goes on and ends by itself within
#                seconds, the FIFO is set aside with its reason (the record beside the damaged
#                identity is only read, and its folder not taken), and the save is whole.
# start_signal   The start held in a read of the identity (a stalled storage): SIGTERM, or
#                SIGINT, ends the program at once, the end logged.
# odd_entries    A package folder, or the player's content folder, that is a file; a package
#                metadata that is a link to a sound record: each is set aside, and the save
#                loads or is made; the save file is never set aside.
# unrecorded     Only a named player (Ann) has saved, her folder has no player record, and the
#                identity is damaged: the player without a name does not get Ann's XUID or
#                save, and the log names her folder, which stays.
# Each run is headless (the recording device) under a pad script.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
program=$(realpath "$1") maker=$2 fault=$(realpath "$3") part=$4
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
home=(HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache"
      XDG_DATA_HOME="$work/home/data" XDG_STATE_HOME="$work/home/state" XDG_RUNTIME_DIR="$work")
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }
status=0
fail() { echo "FAILED: $1" >&2; status=1; }

# To the save question after START (its first button answered: a new save, or the load of
# the save found), on for three seconds and out.
printf 'wait "at the title screen"\nidle 60\npress a\nidle 30\npress start\nidle 180\nexit\n' >"$work/past_save"
port=$(game_port_base 30) || exit 1
port=$((port - 3))

# start NAME PADS [--option ...] [-- ENV ...]: the program in the background ($!), in the
# working folder $here when it is set, with a port base of its own; ENV are env's arguments,
# variables set (NAME=value) or unset (-u NAME), not both.
start() {
  local name=$1 pads=$2 options=() vars=()
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  vars=("$@")
  port=$((port + 3))
  (cd "${here:-$work}" && exec env -u DISPLAY -u WAYLAND_DISPLAY "${vars[@]}" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0" \
    "$program" --title.game_root="$work/title" --gpu.device=recording --log.level=info --net.port_base=$port \
    --hid.script="$pads" --hid.script_wait_frames=3600 "${options[@]}") >"$work/$name.log" 2>&1 &
  pids+=($!)
}
# finish NAME PID [SECONDS]: waits for a started run, which must end by itself with code 0.
finish() {
  wait_bounded "$2" "${3:-60}" || fail "$1: the run overstayed"
  [ "$exit_code" -eq 0 ] || fail "$1: exit code $exit_code"
  if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$work/$1.log"; then
    fail "$1: a sanitizer report: $(grep -m3 -E 'Sanitizer|runtime error:' "$work/$1.log")"
  fi
}
run() {
  start "$@"
  finish "$1" $!
}
# The boxes the run showed, each as its text and buttons.
box() { grep -F 'message box for user 0' "$work/$1.log" | sed 's/.*"Player 1" //; s/; the first button.*//' | tr '\n' ' '; }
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
show() { find "$1" 2>/dev/null | sed "s|$work/||" | sort | tr '\n' ' '; }
flip() { python3 -c "import sys; f = open(sys.argv[1], 'r+b'); f.seek(int(sys.argv[2])); b = f.read(1); f.seek(int(sys.argv[2])); f.write(bytes([b[0] ^ 0xFF]))" "$1" "$2"; }

case $part in
relative_root)
  mkdir -p "$work/cwd"
  here="$work/cwd" run relative "$work/past_save" --app.user_root=mysaves -- "${home[@]}"
  whole "$work/cwd/mysaves" || fail "relative: no whole save in the working folder's mysaves: $(show "$work/cwd")"
  [ -f "$work/cwd/mysaves/profile/identity" ] || fail "relative: no identity in mysaves: $(show "$work/cwd")"
  "$program" --help | grep -A1 -F -- '--app.user_root' | grep -qF 'a relative folder is taken from the working folder' ||
    fail "--help does not say how a relative user folder is taken: $("$program" --help | grep -A1 -F -- '--app.user_root')"
  ;;
named_identity)
  user="$work/user"
  run nameless "$work/past_save" --app.user_root="$user" -- "${home[@]}"
  run ann "$work/past_save" --app.user_root="$user" --xam.user_name=Ann -- "${home[@]}"
  [ "$(ls "$user/content" | wc -l)" -eq 2 ] || fail "two players did not make two profiles: $(show "$user/content")"
  # One byte of the gamertag flipped: the CRC no longer holds.
  flip "$user/profile/identity" 26
  run recovered "$work/past_save" --app.user_root="$user" -- "${home[@]}"
  [ -n "$(xuid nameless)" ] && [ "$(xuid recovered)" = "$(xuid nameless)" ] ||
    fail "recovered: $(xuid recovered), not the player's own $(xuid nameless) (Ann is $(xuid ann))"
  asked recovered && fail "recovered: the player's own save was not found"
  [ "$(ls "$user/content" | wc -l)" -eq 2 ] || fail "recovered: the profiles are now $(ls "$user/content")"
  for p in "$user"/content/*; do
    [ "$(stat -c %s "$p"/00000001/*/data.bin 2>/dev/null)" = 4220 ] || fail "a player's save went: $(show "$p")"
  done
  ;;
package)
  run first "$work/past_save" --app.user_root="$work/first" -- "${home[@]}"
  whole "$work/first" || { fail "first: no save: $(show "$work/first")"; exit 1; }
  for kind in damaged folder damaged_save folder_only; do
    cp -a "$work/first" "$work/$kind"
    p=$(package "$work/$kind")
    case $kind in
      damaged) flip "$p/.package" 20 ;;
      folder) rm "$p/.package" && mkdir -p "$p/.package/inside" ;;
      damaged_save) flip "$p/.package" 20 && flip "$p/data.bin" 100 ;;
      folder_only) rm "$p/.package" "$p/data.bin" && mkdir -p "$p/.package/inside" ;;
    esac
    sha256sum "$p/data.bin" 2>/dev/null | cut -d' ' -f1 >"$work/$kind.before"
    start "$kind" "$work/past_save" --app.user_root="$work/$kind" -- "${home[@]}"
    eval "pid_$kind=$!"
  done
  for kind in damaged folder damaged_save folder_only; do
    eval "finish $kind \$pid_$kind"
    p=$(package "$work/$kind")
    after=$(sha256sum "$p/data.bin" 2>/dev/null | cut -d' ' -f1)
    case $kind in
      damaged | folder)
        asked $kind && fail "$kind: the save was not loaded; boxes: $(box $kind)"
        [ -z "$(box $kind)" ] || fail "$kind: boxes $(box $kind)"
        [ "$after" = "$(cat "$work/$kind.before")" ] || fail "$kind: the save file changed"
        [ -f "$p/.package" ] && [ -e "$p/.package.bad" ] || fail "$kind: the metadata was not made again: $(show "$p")" ;;
      damaged_save)
        [ "$(box $kind)" = '"The save file is damaged." [OK] ' ] || fail "$kind: boxes $(box $kind)"
        [ "$after" = "$(cat "$work/$kind.before")" ] || fail "$kind: the damaged save was replaced" ;;
      folder_only)
        asked $kind || fail "$kind: no new save was offered; boxes: $(box $kind)"
        grep -qF 'could not be' "$work/$kind.log" && fail "$kind: boxes $(box $kind)"
        whole "$work/$kind" || fail "$kind: the save was not made: $(show "$p")" ;;
    esac
  done
  ;;
two_programs)
  # The first holds its first save's write until the second has ended (at most 40 s), and ends
  # once its package is made.
  user="$work/user"
  printf 'wait "at the title screen"\nidle 60\npress a\nidle 30\npress start\nwait "is made"\nidle 30\nexit\n' \
    >"$work/held_pads"
  start held "$work/held_pads" --app.user_root="$user" --hid.script_wait_frames=3000 -- "${home[@]}" \
    LD_PRELOAD="$fault" ZQR_FAULT_STEP=write ZQR_FAULT_SIGNAL=0 ZQR_FAULT_DELAY_MS=40000 \
    ZQR_FAULT_RELEASE="$work/release" ZQR_FAULT_MARK="$work/held.mark"
  held=$!
  for _ in $(seq 600); do [ -f "$work/held.mark" ] || ! kill -0 $held 2>/dev/null && break; sleep 0.1; done
  [ -f "$work/held.mark" ] || fail "held: the first save never reached its write"
  run second "$work/past_save" --app.user_root="$user" -- "${home[@]}"
  touch "$work/release"
  finish held $held
  for name in held second; do
    asked $name || fail "$name: no save was made"
    grep -qF 'could not be' "$work/$name.log" && fail "$name: boxes $(box $name)"
  done
  grep -F 'removed the unfinished file' "$work/second.log" && fail "second: removed the first's file"
  whole "$user" || fail "the save is not whole: $(show "$user/content")"
  ;;
no_folder)
  # No home at all, and a user folder below a file.
  echo "a file" >"$work/file"
  start nohome "$work/past_save" -- -u HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
    -u XDG_RUNTIME_DIR
  nohome=$!
  start unmade "$work/past_save" --app.user_root="$work/file/user" -- "${home[@]}"
  finish unmade $!
  finish nohome $nohome
  for name in nohome unmade; do
    [ "$(box $name)" = '"There is no storage to save on." [OK] ' ] || fail "$name: boxes $(box $name)"
  done
  grep -qF 'no folder for the online sessions' "$work/nohome.log" ||
    fail "nohome: no line says why online play is off: $(grep -F 'session' "$work/nohome.log")"
  grep -F '/tmp/zqr_vexo' "$work/nohome.log" && fail "nohome: a session folder in the shared temporary folder"
  ;;
fifo)
  run first "$work/past_save" --app.user_root="$work/first" -- "${home[@]}"
  whole "$work/first" || { fail "first: no save: $(show "$work/first")"; exit 1; }
  [ -f "$work/first/profile/settings" ] || fail "first: no profile settings: $(show "$work/first/profile")"
  places=(package settings player identity_player)
  for place in "${places[@]}"; do
    cp -a "$work/first" "$work/$place"
    p=$(package "$work/$place")
    player=$(dirname "$(dirname "$p")")
    case $place in
      package) rm "$p/.package" && mkfifo "$p/.package" ;;
      settings) rm "$work/$place/profile/settings" && mkfifo "$work/$place/profile/settings" ;;
      player) rm -r "$player/00000001" && rm -f "$player/.player" && mkfifo "$player/.player" ;;
      identity_player) rm -f "$player/.player" && mkfifo "$player/.player" && flip "$work/$place/profile/identity" 26 ;;
    esac
    sha256sum "$p/data.bin" 2>/dev/null | cut -d' ' -f1 >"$work/$place.before"
    start "$place" "$work/past_save" --app.user_root="$work/$place" -- "${home[@]}"
    eval "pid_$place=$!"
  done
  # The first player's package and content folder, as each copy has them (a new player's
  # folder may come first in name order).
  first_package=$(package "$work/first")
  for place in "${places[@]}"; do
    eval "finish $place \$pid_$place 40"
    p=${first_package/#"$work/first"/"$work/$place"}
    player=$(dirname "$(dirname "$p")")
    grep -qF 'is a FIFO, not a regular file' "$work/$place.log" || fail "$place: no line says that a FIFO was found"
    case $place in
      package)
        [ -z "$(box $place)" ] || fail "$place: boxes $(box $place)"
        [ "$(sha256sum "$p/data.bin" | cut -d' ' -f1)" = "$(cat "$work/$place.before")" ] || fail "$place: the save changed"
        [ -f "$p/.package" ] && [ -p "$p/.package.bad" ] || fail "$place: the FIFO is not set aside: $(show "$p")" ;;
      settings)
        [ -f "$work/$place/profile/settings" ] && [ -p "$work/$place/profile/settings.bad" ] ||
          fail "$place: the FIFO is not set aside: $(show "$work/$place/profile")"
        [ -z "$(box $place)" ] || fail "$place: boxes $(box $place)" ;;
      player)
        asked $place || fail "$place: no save was made; boxes: $(box $place)"
        whole "$work/$place" || fail "$place: the save is not whole: $(show "$player")"
        [ -f "$player/.player" ] && [ -p "$player/.player.bad" ] ||
          fail "$place: the FIFO is not set aside: $(show "$player")" ;;
      identity_player)
        # The folder's record cannot be read: the folder is not taken, and stays.
        [ -n "$(xuid $place)" ] && [ "$(xuid $place)" != "$(xuid first)" ] ||
          fail "$place: signed in as $(xuid $place), the first's $(xuid first) though its record is a FIFO"
        grep -F 'not taken' "$work/$place.log" | grep -qF "$(basename "$player")" ||
          fail "$place: no line names the folder not taken"
        [ "$(sha256sum "$p/data.bin" | cut -d' ' -f1)" = "$(cat "$work/$place.before")" ] ||
          fail "$place: the first player's save changed" ;;
    esac
  done
  ;;
start_signal)
  # The read of the identity held up for 40 s; the signal once the read is reached.
  for sig in TERM INT; do
    start "held_$sig" "$work/past_save" --app.user_root="$work/user_$sig" -- "${home[@]}" \
      LD_PRELOAD="$fault" ZQR_FAULT_STEP=identity ZQR_FAULT_SIGNAL=0 ZQR_FAULT_DELAY_MS=40000 \
      ZQR_FAULT_MARK="$work/held_$sig.mark"
    pid=$!
    for _ in $(seq 300); do [ -f "$work/held_$sig.mark" ] || ! kill -0 $pid 2>/dev/null && break; sleep 0.1; done
    [ -f "$work/held_$sig.mark" ] || { fail "held_$sig: the start never read the identity"; continue; }
    sleep 0.3
    kill -$sig $pid
    wait_bounded $pid 5 || fail "held_$sig: SIG$sig did not end the start at once"
    [ "$exit_code" -eq $((128 + $(kill -l $sig))) ] || fail "held_$sig: exit code $exit_code"
    grep -qF "SIG$sig: the program ends during its start" "$work/held_$sig.log" ||
      fail "held_$sig: the end is not logged: $(tail -3 "$work/held_$sig.log")"
  done
  ;;
odd_entries)
  run first "$work/past_save" --app.user_root="$work/first" -- "${home[@]}"
  whole "$work/first" || { fail "first: no save: $(show "$work/first")"; exit 1; }
  kinds=(package_file player_file metadata_link)
  for kind in "${kinds[@]}"; do
    cp -a "$work/first" "$work/$kind"
    p=$(package "$work/$kind")
    player=$(dirname "$(dirname "$p")")
    case $kind in
      package_file) rm -r "$p" && echo "a file" >"$p" ;;
      player_file) rm -r "$player" && echo "a file" >"$player" ;;
      metadata_link) mv "$p/.package" "$work/$kind.record" && ln -s "$work/$kind.record" "$p/.package" ;;
    esac
    sha256sum "$p/data.bin" 2>/dev/null | cut -d' ' -f1 >"$work/$kind.before"
    start "$kind" "$work/past_save" --app.user_root="$work/$kind" -- "${home[@]}"
    eval "pid_$kind=$!"
  done
  for kind in "${kinds[@]}"; do
    eval "finish $kind \$pid_$kind"
    p=$(package "$work/$kind")
    player=$(dirname "$(dirname "$p")")
    grep -qF 'could not be' "$work/$kind.log" && fail "$kind: boxes $(box $kind)"
    case $kind in
      package_file | player_file)
        asked $kind || fail "$kind: no new save was offered; boxes: $(box $kind)"
        whole "$work/$kind" || fail "$kind: the save was not made: $(show "$work/$kind/content")"
        [ $kind = package_file ] && bad="$p.bad" || bad="$player.bad"
        [ -f "$bad" ] || fail "$kind: the file is not set aside: $(show "$work/$kind/content")" ;;
      metadata_link)
        [ -z "$(box $kind)" ] || fail "$kind: boxes $(box $kind)"
        [ "$(sha256sum "$p/data.bin" 2>/dev/null | cut -d' ' -f1)" = "$(cat "$work/$kind.before")" ] ||
          fail "$kind: the save file changed: $(show "$p")"
        [ -e "$p/data.bin.bad" ] && fail "$kind: the save file was set aside"
        [ -f "$p/.package" ] && [ -L "$p/.package.bad" ] || fail "$kind: the link is not set aside: $(show "$p")"
        [ -f "$work/$kind.record" ] || fail "$kind: the record the link named went" ;;
    esac
  done
  ;;
unrecorded)
  user="$work/user"
  run ann "$work/past_save" --app.user_root="$user" --xam.user_name=Ann -- "${home[@]}"
  ann=$(ls -d "$user"/content/* | head -1)
  [ -d "$ann" ] || { fail "ann: no save: $(show "$user")"; exit 1; }
  rm -f "$ann/.player"
  flip "$user/profile/identity" 26
  run nameless "$work/past_save" --app.user_root="$user" -- "${home[@]}"
  [ "$(xuid nameless)" != "$(xuid ann)" ] || fail "nameless: signed in with Ann's $(xuid ann)"
  asked nameless || fail "nameless: Ann's save was loaded"
  grep -F 'not taken' "$work/nameless.log" | grep -qF "$(basename "$ann")" ||
    fail "nameless: no line names Ann's folder"
  [ "$(stat -c %s "$ann"/00000001/*/data.bin 2>/dev/null)" = 4220 ] || fail "Ann's save went: $(show "$ann")"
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
