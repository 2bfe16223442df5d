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
