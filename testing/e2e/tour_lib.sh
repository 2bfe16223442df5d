# The tours' shared pieces, sourced by tour_test.sh and tour_online_test.sh after e2e_lib.sh.
# A tour writes pad scripts with `shot` at each screen it checks; after the run `check_shots`
# checks each screen from the texts the front end drew and the picture the player saw
# (zqr_check_screen_texts with --picture).
#   pads    the pad script `pad`, `press` and `shot` append to (a tour of two programs switches
#           it between their scripts)
#   shots   the folder the texts and pictures go to
#   checks  "name|title|text|..." per screen (or "name|--none" for the running game, where the
#           front end draws no text)

checks=()
pad() { printf '%s\n' "$@" >>"$pads"; }
press() { for b in "$@"; do pad "press $b" "idle 8"; done; }
# shot NAME TITLE [TEXT...]: after idle_frames frames the front end's texts and the picture are
# written, and checked after the run.
idle_frames=30
shot() {
  local name=$1
  shift
  pad "idle $idle_frames" "capture $shots/$name.png" "texts $shots/$name.txt"
  local IFS='|'
  checks+=("$name|$*")
}

# Runs a command (the game program) in the environment of a tour: the Vulkan device of Mesa's
# software driver, offscreen, SDL's dummy drivers, the side's home in "$work/SIDE". With
# tour_options: the layouts' own 1280 x 720 without multisampling (half the work of the window's
# picture), signed in to the online service.
tour_exec() {  # side, command...
  local side=$1 icd=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    VK_ICD_FILENAMES=$icd VK_DRIVER_FILES=$icd \
    HOME="$work/$side/home" XDG_CONFIG_HOME="$work/$side/config" XDG_CACHE_HOME="$work/$side/cache" \
    XDG_DATA_HOME="$work/$side/data" XDG_STATE_HOME="$work/$side/state" XDG_RUNTIME_DIR="$work" "$@"
}
# The base of COUNT consecutive free ports for the tour's programs: the whole-program tests' own
# search (e2e_lib.sh).
free_port_base() {  # count
  game_port_base "$1"
}

tour_options=(--log.level=info --ui.video_mode_width=1280 --ui.video_mode_height=720 --gpu.vulkan.force_1x_msaa=true
  --xam.live=true --hid.script_wait_frames=3600)

# Checks every screen of `checks`; sets status to 1 on any fault.
check_shots() {  # checker
  local entry fields
  for entry in "${checks[@]}"; do
    IFS='|' read -r -a fields <<<"$entry"
    if [ "${fields[1]}" = "--none" ]; then
      # Back in the game: the front end draws no text over the board.
      [ -f "$shots/${fields[0]}.txt" ] && [ ! -s "$shots/${fields[0]}.txt" ] ||
        { echo "${fields[0]}: texts over the running game: $(cat "$shots/${fields[0]}.txt" 2>/dev/null)" >&2; status=1; }
      continue
    fi
    "$1" "$shots/${fields[0]}.txt" --picture "$shots/${fields[0]}.png" "${fields[@]:1}" || status=1
  done
}
