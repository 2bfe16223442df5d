#!/usr/bin/env bash
# The game program on the demo title folder, headless (the recording graphics device, no
# display) and driven by a pad script:
#   demo_title_test.sh <zqr_vexo> <zqr_make_demo_title> <case> <zqr_damage_demo_title> <zqr_cut_display>
# "boot": two generator runs write the same folder; it boots to the title screen, where the script's exit ends the program with
# code 0; the fonts, the message file and the groups load without an error line.
# "missing_region", "oversized_region", "changed_region": a copy of the folder without one
# region file, with one a byte larger than its region, or with one byte of the program changed,
# no longer fits its zqr_title.json: the start ends with one line naming the file and exit code 1,
# and the board never starts. "no_values": a folder without zqr_title.json ends the same way,
# its reason in that one line alone,
# and so does "no_video_modes", whose zqr_title.json lacks the video-mode table.
# "unreadable_values", "unreadable_region": zqr_title.json or a region file of mode 000 (the
# run drops the privilege that reads it anyway when the test runs as root): the start ends
# with a line that gives the system's reason, not that the file is missing, and exit code 1.
# "unreadable_bank_def": the bank definitions of mode 000: the file layer's line says why it
# cannot open the file, and the run ends with the disc read error and exit code 1.
# "values_fifo", "region_device": zqr_title.json a FIFO with no writer, a region file a link to
# /dev/zero: refused at once as not a regular file, with exit code 1, before a byte is read.
# "values_socket", "region_socket": zqr_title.json or a region file a socket (which cannot be
# opened at all): the line says that it is a socket, with exit code 1.
# "script_folder", "script_fifo": --hid.script names a folder, or a FIFO with no writer: the
# start ends at once with a line that says why the script cannot be read and exit code 1.
# "oversized_video_mode", "oversized_video_width", "oversized_video_height":
# --ui.video_mode_width and --ui.video_mode_height ask for a picture larger than the drawing
# device makes (both sides, or only the width or only the height): the start ends with a line
# that says so and exit code 1, rather than a run that shows no picture.
# "stray_arguments": "--", "-x" and a bare word on the command line are each named in a warning
# that they have no effect; the run goes on to the title screen and ends with exit code 0.
# "unwritable_content": the player folder's content folder cannot be written (mode 555, as for
# the other unreadable cases): the first start's "Create a save file?" is answered yes, the save
# cannot be made, and the box says that the game could not be saved, not that a save could not
# be read; the run goes on and ends with exit code 0.
# "truncated_messages": a message file cut in the middle of its texts gives the message loader's
# one error line; the title goes on with its fallback texts to the title screen and exits with 0.
# "truncated_bank": bank 0 cut to 100 bytes: the log names that file alone, with the reason (no
# line blames an intact group, bank or text), and the failed read ends the run with the disc
# read error and exit code 1.
# "damaged_bank_def", "damaged_resource_def": the bank or resource definitions cut to 12 bytes,
# so that their tables run past the file: the log names the file with the reason, and the run
# ends as for a file that cannot be read, with the disc read error and exit code 1.
# "bank_def_without_boot_bank": the bank definitions parse but list no bank 7, which the boot
# loads (the intro's): the log names the file and the bank, and the run ends at once as for a
# damaged file, with the disc read error and exit code 1, not waiting at the title screen after
# START.
# "bank_fifo": bank 0 a FIFO with no writer: the file layer's line says that it is a FIFO, not
# that there is no such file, the open does not wait for a writer, and the run ends with the
# disc read error and exit code 1.
# "oversized_bank": bank 0 a sparse file of 3 GiB: refused at once by a line that names the file
# and its size, not after the heaps were asked for it for seconds; the disc read error and exit
# code 1 follow.
# "unusable_display": DISPLAY names a display with no server behind it and the Vulkan device is
# asked for, with no XDG_RUNTIME_DIR: the start ends with one error line naming the display and
# exit code 1 instead of running unseen, and no other video system is tried.
# "no_runtime_dir": a headless run as a player may start it, with no display, no video driver
# named and no XDG_RUNTIME_DIR: it boots to the title screen offscreen without asking any video
# system for a display (which would complain of the missing XDG_RUNTIME_DIR), and, its pad
# following a script, names no keyboard mapping.
# "display_lost_at_start": DISPLAY names a display whose connections break right after they are
# made (an X server of the test's own behind zqr_cut_display), as when the server ends just
# after the start: the start ends with the display-loss exit code 3 and a line saying so, not
# with Xlib's own fatal error; zqr_cut_display, ended by SIGTERM, removes its socket. Skipped
# (77) without Xvfb.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
program=$1 maker=$2 case=$3 damage=${4:-} cut=${5:-}
work=$(mktemp -d)
pid= helpers=()
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; for h in "${helpers[@]}"; do kill "$h" 2>/dev/null; done; chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"' EXIT
"$maker" "$work/title" >/dev/null || { echo "the generator failed"; exit 1; }

expect=() forbid=() once=() want_code=0 limit=60 display= device=recording unprivileged=0 script="$work/pads" options=() bare=0
# Lines that show that the title, and so the board, started.
never_started=('title launched' 'board.' 'boot sequence')
case "$case" in
  boot)
    # A second run of the generator, in a process of its own, writes the same bytes.
    "$maker" "$work/again" >/dev/null && diff -r "$work/title" "$work/again" >&2 || { echo "the two runs differ"; exit 1; }
    expect=('boot sequence: every load done, at the title screen'
            'group "group0.farc" loaded: 3 records, 9 images')
    forbid=('every text is missing' 'font file' 'could not be read' 'cannot open' 'reached no frame end') ;;
  missing_region)
    rm "$work/title/Board/Data3.bin"
    expect=('zqr_vexo: the title cannot start: zqr_title.json: the region file "board/data3.bin" is missing')
    forbid=("${never_started[@]}")
    want_code=1 ;;
  oversized_region)
    # Region 2 is 1 MiB: one byte more than that.
    head -c $((0x100000 + 1)) /dev/zero >"$work/title/Board/Data2.bin"
    expect=('zqr_vexo: the title cannot start: zqr_title.json: the region file "board/data2.bin" is larger than its region (1048576 bytes)')
    forbid=("${never_started[@]}")
    want_code=1 ;;
  changed_region)
    # One byte of the program image, inside its boot structures.
    printf '\x5a' | dd of="$work/title/Board/Program.bin" bs=1 seek=16 conv=notrunc status=none
    expect=('zqr_vexo: the title cannot start: zqr_title.json: the region file "board/program.bin" does not match its digest')
    forbid=("${never_started[@]}")
    want_code=1 ;;
  no_runtime_dir)
    bare=1 device=vulkan
    expect=('boot sequence: every load done, at the title screen' 'the device renders offscreen')
    forbid=('XDG_RUNTIME_DIR' 'Configured PC keyboard') ;;
  no_values)
    rm "$work/title/zqr_title.json"
    expect=('zqr_vexo: the title cannot start: this title folder has no zqr_title.json: ')
    forbid=("${never_started[@]}")
    once=('zqr_title.json')
    want_code=1 ;;
  unreadable_values)
    chmod 000 "$work/title/zqr_title.json"
    expect=('zqr_vexo: the title cannot start: zqr_title.json cannot be read: Permission denied')
    forbid=("${never_started[@]}" 'has no zqr_title.json')
    unprivileged=1 want_code=1 ;;
  unreadable_region)
    chmod 000 "$work/title/Board/Data3.bin"
    expect=('zqr_vexo: the title cannot start: zqr_title.json: the region file "board/data3.bin" cannot be read: Permission denied')
    forbid=("${never_started[@]}" 'is missing')
    unprivileged=1 want_code=1 ;;
  unreadable_bank_def)
    chmod 000 "$work/title/Data/Bank.def"
    expect=('[error] fs: cannot open "game:\data/bank.def": access is denied' 'disc read error')
    unprivileged=1 want_code=1 ;;
  script_folder)
    mkdir "$work/folder"
    script="$work/folder"
    expect=("zqr_vexo: input: the pad script $work/folder cannot be read: is a folder, not a file")
    forbid=("${never_started[@]}")
    want_code=1 ;;
  script_fifo)
    mkfifo "$work/fifo"
    script="$work/fifo"
    expect=("zqr_vexo: input: the pad script $work/fifo cannot be read: is a FIFO, not a regular file")
    forbid=("${never_started[@]}")
    want_code=1 ;;
  oversized_video_mode | oversized_video_width | oversized_video_height)
    # Either side past the largest surface is enough, the other one within it.
    case "$case" in
      oversized_video_mode) size=(16384 16384) ;;
      oversized_video_width) size=(16384 720) ;;
      oversized_video_height) size=(1280 16384) ;;
    esac
    options=(--ui.video_mode_width="${size[0]}" --ui.video_mode_height="${size[1]}")
    expect=("zqr_vexo: display: --ui.video_mode_width and --ui.video_mode_height ask for a ${size[0]}x${size[1]} picture; the drawing device makes at most 8192x8192")
    forbid=("${never_started[@]}")
    want_code=1 ;;
  stray_arguments)
    options=(-- -x stray)
    expect=('boot sequence: every load done, at the title screen')
    once=("[warning] core: the argument \"--\" is not an option (--key=value) and has no effect"
          "[warning] core: the argument \"-x\" is not an option (--key=value) and has no effect"
          "[warning] core: the argument \"stray\" is not an option (--key=value) and has no effect") ;;
  unwritable_content)
    mkdir -p "$work/data/com.zqrvexo.launcher/user/content"
    chmod 555 "$work/data/com.zqrvexo.launcher/user/content"
    printf 'wait "at the title screen"\nidle 60\npress a\nidle 30\npress start\nwait "could not be"\nidle 30\nexit\n' >"$work/hub_pads"
    script="$work/hub_pads"
    expect=('cannot be made: Permission denied' '"Create a save file?" [Yes] [No]'
            'message box for user 0: "Player 1" "The game could not be saved." [OK]')
    forbid=('The save file could not be read.')
    unprivileged=1 ;;
  values_fifo)
    rm "$work/title/zqr_title.json" && mkfifo "$work/title/zqr_title.json"
    expect=('zqr_vexo: the title cannot start: zqr_title.json cannot be read: is a FIFO, not a regular file')
    forbid=("${never_started[@]}")
    want_code=1 ;;
  region_device)
    ln -sf /dev/zero "$work/title/Board/Data5.bin"
    expect=('zqr_vexo: the title cannot start: zqr_title.json: the region file "board/data5.bin" cannot be read: is a device, not a regular file')
    forbid=("${never_started[@]}")
    want_code=1 ;;
  values_socket | region_socket)
    place="$work/title/zqr_title.json" what='zqr_title.json cannot be read'
    [ "$case" = values_socket ] || place="$work/title/Board/Data4.bin" what='zqr_title.json: the region file "board/data4.bin" cannot be read'
    rm "$place" && python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$place" ||
      { echo "no socket could be made"; exit 1; }
    expect=("zqr_vexo: the title cannot start: $what: is a socket, not a regular file")
    forbid=("${never_started[@]}" 'No such device')
    want_code=1 ;;
  no_video_modes)
    "$damage" "$work/title" no_video_modes || { echo "the folder could not be damaged"; exit 1; }
    expect=('zqr_vexo: the title cannot start: zqr_title.json: the file: "video_modes" is missing')
    forbid=("${never_started[@]}")
    want_code=1 ;;
  truncated_messages)
    "$damage" "$work/title" truncated_messages || { echo "the folder could not be damaged"; exit 1; }
    expect=('boot sequence: every load done, at the title screen'
            'message file "data/text00.farc" member "message_en.bin" '
            'pad script: line 3: exit')
    once=('every text is missing')
    forbid=('could not be read' 'cannot open' 'reached no frame end') ;;
  truncated_bank)
    truncate -s 100 "$work/title/Data/Bank/Bank0"
    expect=('bank "bank0": "data/bank/bank0" could not be read' 'disc read error')
    forbid=('bank "bank2"' 'could not be read; the group' 'every text is missing' 'font file' 'sound data')
    once=('could not be read')
    want_code=1 ;;
  damaged_bank_def)
    truncate -s 12 "$work/title/Data/Bank.def"
    expect=('the bank definitions "data/bank.def" are rejected: ' 'disc read error')
    forbid=('still waiting in state')
    want_code=1 ;;
  bank_def_without_boot_bank)
    "$damage" "$work/title" no_bank7 || { echo "the folder could not be damaged"; exit 1; }
    # On past the title screen's START, where the boot waited for the intro for good.
    printf 'wait "at the title screen"\nidle 60\npress a\nidle 30\npress start\nidle 100000\n' >"$work/start_pads"
    script="$work/start_pads" limit=15
    expect=('the bank definitions "data/bank.def" are rejected: bank 7 is not listed' 'disc read error')
    forbid=('still waiting in state' 'list 4 banks')
    want_code=1 ;;
  damaged_resource_def)
    truncate -s 12 "$work/title/Data/Resource.DEF"
    expect=('the resource definitions "data/resource.def" are rejected: ' 'disc read error')
    forbid=('still waiting in state')
    want_code=1 ;;
  bank_fifo)
    rm "$work/title/Data/Bank/Bank0" && mkfifo "$work/title/Data/Bank/Bank0"
    expect=('[error] fs: cannot open "game:\data/bank/bank0": is a FIFO, not a regular file' 'disc read error')
    forbid=('there is no such file' 'still waiting in state')
    want_code=1 ;;
  oversized_bank)
    truncate -s 3G "$work/title/Data/Bank/Bank0"
    expect=('[error] fs: "data/bank/bank0" is too large to read (3221225472 bytes): the heap it is read into holds '
            'disc read error')
    forbid=('no memory for')
    want_code=1 ;;
  unusable_display)
    # A display number no server listens on (its socket is checked for).
    for n in $(seq 90 199); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
    display=":$n" device=vulkan
    expect=("zqr_vexo: display: the display \":$n\" named by DISPLAY could not be opened")
    forbid=('at the title screen' 'XDG_RUNTIME_DIR' 'Vulkan support' 'offscreen')
    want_code=1 ;;
  display_lost_at_start)
    command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 77; }
    free_display() { local n; for n in $(seq "$1" 199); do [ -e "/tmp/.X11-unix/X$n" ] || { echo "$n"; return; }; done; }
    server=$(free_display 120)
    Xvfb ":$server" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
    helpers+=($!)
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$server" ] && break; sleep 0.05; done
    n=$(free_display $((server + 1)))
    "$cut" ":$server" ":$n" 0 >"$work/cut.out" &
    helpers+=($!)
    for _ in $(seq 1 100); do grep -q ready "$work/cut.out" && break; sleep 0.05; done
    grep -q ready "$work/cut.out" || { echo "the cutting display did not start"; exit 1; }
    display=":$n" device=vulkan
    expect=("zqr_vexo: display: the display \":$n\" named by DISPLAY: the connection was lost while the window was being opened")
    forbid=('at the title screen' 'XIO:' 'X connection to' 'title launched')
    want_code=3 ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac
# A start the values check ends says why in one line.
for line in "${expect[@]}"; do
  [[ $line == *"the title cannot start"* ]] && once+=('the title cannot start')
done

cat >"$work/pads" <<'SCRIPT'
wait "at the title screen"
idle 30
exit
SCRIPT

# Under the sanitizers leaks are left to the unit tests, as in the other program tests. The
# player's identity and the session registry go to folders of the test's own.
# A file of mode 000 is unreadable only to a process without the privilege to read it anyway.
wrap=()
if [ $unprivileged -eq 1 ] && [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || { echo "running as root without setpriv: skipped"; exit 77; }
  wrap=(setpriv --bounding-set=-dac_override,-dac_read_search)
fi
port=$(game_port_base) || exit 1
video=(SDL_VIDEODRIVER=dummy) runtime=(XDG_RUNTIME_DIR="$work")
[ -z "$display" ] || video=(DISPLAY="$display") runtime=()
[ $bare -eq 0 ] || video=() runtime=()
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "${video[@]}" SDL_AUDIODRIVER=dummy \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" "${runtime[@]}" \
  "${wrap[@]}" "$program" --title.game_root="$work/title" --log.level=info --gpu.device="$device" --net.port_base="$port" \
  --hid.script="$script" --hid.script_wait_frames=1200 "${options[@]}" >"$work/log" 2>&1 &
pid=$!

status=0
for _ in $(seq 1 $((limit * 10))); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 $pid 2>/dev/null; then
  echo "the program did not end by itself within $limit s" >&2
  kill -9 $pid
  status=1
fi
wait $pid
code=$?
pid=
if [ $code -ne $want_code ]; then
  echo "exit code $code, expected $want_code" >&2
  status=1
fi
for line in "${expect[@]}"; do
  grep -qF -- "$line" "$work/log" || { echo "missing log line: $line" >&2; status=1; }
done
for line in "${once[@]}"; do
  n=$(grep -cF -- "$line" "$work/log")
  [ "$n" -eq 1 ] || { echo "log line \"$line\" $n times, expected once" >&2; status=1; }
done
for line in "${forbid[@]}"; do
  if grep -F -- "$line" "$work/log" >&2; then echo "unexpected log line: $line" >&2; status=1; fi
done
if [ "$case" = display_lost_at_start ]; then
  # The cutting display, ended by SIGTERM as the trap ends it, takes its socket with it.
  kill "${helpers[1]}" && wait "${helpers[1]}"
  if [ -e "/tmp/.X11-unix/X$n" ]; then
    echo "zqr_cut_display left /tmp/.X11-unix/X$n behind" >&2
    rm -f "/tmp/.X11-unix/X$n"
    status=1
  fi
fi
if grep -qiE "AddressSanitizer|runtime error|Segmentation|terminate called" "$work/log"; then
  echo "the program crashed" >&2
  status=1
fi
if [ $status -ne 0 ]; then
  echo "--- log:" >&2
  head -c 20000 "$work/log" >&2
fi
exit $status
