# Shared pieces of the whole-program tests, sourced by their scripts.

# The pad script from the boot to the hub: the notice after the boot is confirmed, then the
# title's wait takes START from user 0; once the sign-in check and the player's save have
# passed, the hub opens on its first row.
pads_to_hub() {
  cat <<'SCRIPT'
wait "at the title screen"
idle 60
press a
idle 30
press start
idle 600
SCRIPT
}

# On to local versus play: one row down from the hub's first, its play-start panel waits until
# a second controller joins side 1 with START, and the panel's confirm starts the game.
pads_to_local_versus() {
  pads_to_hub
  cat <<'SCRIPT'
press dpad_down
idle 30
press a
idle 60
user 1
press start
user 0
idle 30
press a
wait "play mode 1 begins"
SCRIPT
}

# The game's port base for one run: the first of COUNT (3 when absent: the game port and the
# two after it) consecutive ports that are free right now, by the network tests' own search
# (zqr_free_ports, which ZQR_FREE_PORTS names; the build sets it for every test here), so that
# no run meets another program on the default ports. Prints why and fails without the helper.
game_port_base() {  # [count]
  local helper=${ZQR_FREE_PORTS:-}
  [ -x "$helper" ] || { echo "no free-port search: ZQR_FREE_PORTS names '$helper'" >&2; return 1; }
  "$helper" "${1:-3}"
}

# Waits until the process ends by itself, at most SECONDS; one that overstays is killed by its
# id and reported. Sets exit_code to the process's exit code (137 when killed) and returns 1 on
# overstay. Called in the shell that started the process (a subshell cannot wait for it).
wait_bounded() {  # pid, seconds
  local pid=$1 deadline=$((SECONDS + $2)) overstayed=0
  while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "process $pid did not end by itself within $2 s; killed" >&2
    kill -9 "$pid"
    overstayed=1
  fi
  wait "$pid"
  exit_code=$?
  return $overstayed
}

# Runs "$program" on the demo folder "$work/title" under the pad script "$work/pads" on the Vulkan
# device of Mesa's software driver, offscreen, with a home of its own in "$work" and its log in
# "$work/log", for at most SECONDS. Sets status to 1 when it overstays or ends with an exit code
# other than 0; pid holds its id while it runs (for the caller's trap). Called in the test's shell.
run_pads_on_lavapipe() {  # seconds
  local icd=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json port
  port=$(game_port_base) || { status=1; return; }
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    VK_ICD_FILENAMES=$icd VK_DRIVER_FILES=$icd \
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work" \
    "$program" --title.game_root="$work/title" --log.level=info --net.port_base="$port" \
    --hid.script="$work/pads" --hid.script_wait_frames=3600 >"$work/log" 2>&1 &
  pid=$!
  wait_bounded $pid "$1" || status=1
  pid=
  [ $exit_code -eq 0 ] || { echo "exit code $exit_code, expected 0" >&2; status=1; }
}
