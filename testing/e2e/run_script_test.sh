#!/usr/bin/env bash
# scripts/run.sh on a fresh home: the first run makes the demo title folder, records it as the
# launcher's game folder (every other setting at its default) and says so in one line; the game
# program then boots it to the title screen and ends on the pad script's exit. A second run
# says nothing and changes nothing; a settings file that names a title folder already is left
# as it is, and the game program starts on that folder. The launcher's validate_game_dir
# command takes the demo folder as valid. Before all that, a run that names its own title
# folder (--title.game_root=<folder> or --title.game_root <folder>) starts on that folder and
# leaves the launcher's settings alone: on the fresh home it makes no settings file and no
# demo folder and says nothing. The set-up step before the start shows a build's own lines, not
# the routine lines ninja prints when there is nothing to build.
#   run_script_test.sh <build folder> [<zqr_launcher_cmd>]
# The programs are reached through a build folder of the test's own (links to this build's
# programs, no launcher), so the demo folder lands in the test's folder.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/tools/demo_title" "$work/build/host" "$work/home"
# The fresh home and XDG folders for everything the test starts; a step that registers into
# another home names it itself.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state" XDG_RUNTIME_DIR="$work"
ln -s "$build/tools/demo_title/zqr_make_demo_title" "$work/build/tools/demo_title/"
ln -s "$build/host/zqr_vexo" "$work/build/host/"
maker="$build/tools/demo_title/zqr_make_demo_title"
printf 'wait "at the title screen"\nexit\n' >"$work/pads"
settings="$work/home/.local/share/com.zqrvexo.launcher/zqr_settings.json"

status=0
fail() { echo "FAILED: $1" >&2; status=1; }
run() {  # the output of one run.sh in the fresh home
  local port
  port=$(game_port_base) || return 1
  (cd "$root" && exec env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work" \
     ZQR_BUILD_DIR="$work/build" ZQR_NO_SETUP=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
     ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
     timeout 120 scripts/run.sh --gpu.device=recording --hid.script="$work/pads" --log.level=info \
       --net.port_base="$port" "$@") 2>&1
}

"$maker" "$work/named" >/dev/null || fail "the named folder"
for form in "--title.game_root=$work/named" "--title.game_root $work/named"; do
  # shellcheck disable=SC2086 # the second form is two words
  out=$(run $form) || fail "$form: exit code $?: $(tail -5 <<<"$out")"
  grep -q '^run.sh:' <<<"$out" && fail "$form: said $(grep '^run.sh:' <<<"$out")"
  [ -e "$settings" ] && fail "$form: the launcher's settings were written: $(cat "$settings")"
  [ -e "$work/build/demo_title" ] && fail "$form: the demo folder was made"
  grep -qF "title launched from $work/named" <<<"$out" || fail "$form: the game program did not start on the named folder"
done

out=$(run) || fail "first run: exit code $?: $(tail -5 <<<"$out")"
line="run.sh: no title folder was set up; the launcher now uses the demo title folder $work/build/demo_title"
[ "$(grep -c '^run.sh:' <<<"$out")" -eq 1 ] && grep -qxF -- "$line" <<<"$out" || fail "first run: no line '$line' (once)"
grep -qF "title launched from $work/build/demo_title" <<<"$out" || fail "first run: the game program did not start on the demo folder"
grep -qF "at the title screen" <<<"$out" || fail "first run: the title screen was not reached"
[ -f "$work/build/demo_title/default.xex" ] || fail "no demo folder"
# Every other setting stays at its default: the stored record is the defaults' with the folder.
defaults="$work/defaults"
mkdir -p "$defaults/.local/share/com.zqrvexo.launcher"
HOME="$defaults" XDG_DATA_HOME="$defaults/.local/share" "$maker" --register "$work/build/demo_title" ||
  fail "register into the defaults"
cmp -s "$settings" "$defaults/.local/share/com.zqrvexo.launcher/zqr_settings.json" || fail "settings beyond the game folder changed: $(cat "$settings")"

# The launcher's own command takes the folder as valid.
if [ -n "${2:-}" ]; then
  answer=$(HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" "$2" validate_game_dir "{\"path\": \"$work/build/demo_title\"}")
  grep -qF '"valid":true' <<<"$answer" || fail "validate_game_dir: $answer"
fi

before=$(cat "$settings")
stamp=$(stat -c %Y.%i "$work/build/demo_title")
out=$(run) || fail "second run: exit code $?"
grep -q '^run.sh:' <<<"$out" && fail "second run said: $(grep '^run.sh:' <<<"$out")"
[ "$(cat "$settings")" = "$before" ] || fail "second run changed the settings"
[ "$(stat -c %Y.%i "$work/build/demo_title")" = "$stamp" ] || fail "second run made the folder again"
grep -qF "title launched from $work/build/demo_title" <<<"$out" || fail "second run: not started on the recorded folder"

# A settings file that names another valid folder is left alone.
"$maker" "$work/other" >/dev/null || fail "second folder"
HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" "$maker" --register "$work/other" ||
  fail "register the other folder"
before=$(cat "$settings")
out=$(run) || fail "third run: exit code $?"
grep -q '^run.sh:' <<<"$out" && fail "third run said: $(grep '^run.sh:' <<<"$out")"
[ "$(cat "$settings")" = "$before" ] || fail "third run changed the settings"
grep -qF "title launched from $work/other" <<<"$out" || fail "third run: not started on the recorded folder"
# The set-up step: a build with nothing to do shows none of ninja's routine lines (the glob check
# and the version record, which run every time); a build's own lines show. run.sh runs in a copy
# of the scripts whose set-up prints what a build printed.
mkdir -p "$work/tree/scripts"
cp "$root/scripts/run.sh" "$root/scripts/build-dir.sh" "$work/tree/scripts/"
cat >"$work/tree/scripts/setup.sh" <<'FAKE'
#!/usr/bin/env bash
cat "$FAKE_SETUP_OUTPUT"
FAKE
chmod +x "$work/tree/scripts/setup.sh"
routine=('[0/2] Re-checking globbed directories...'
         "[1/7] cd $work/b/host && /usr/bin/cmake -DSOURCE_DIR=$work -DVERSION=0.1.0 -DOUT=$work/b/host/build_info.cpp -P $work/cmake/ZqrBuildInfo.cmake")
printf '%s\n' "${routine[@]}" >"$work/nothing_to_do"
printf '%s\n' "${routine[@]}" '[2/7] Building CXX object host/CMakeFiles/host_core.dir/entry.cpp.o' >"$work/a_build"
for build_output in nothing_to_do a_build; do
  out=$(cd "$work/tree" && exec env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work" \
        ZQR_BUILD_DIR="$work/build" FAKE_SETUP_OUTPUT="$work/$build_output" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        timeout 120 scripts/run.sh --title.game_root="$work/named" --gpu.device=recording --hid.script="$work/pads" 2>&1) ||
    fail "$build_output: exit code $?: $(tail -5 <<<"$out")"
  for line in "${routine[@]}"; do grep -qxF -- "$line" <<<"$out" && fail "$build_output: run.sh showed '$line'"; done
  if [ "$build_output" = a_build ]; then
    grep -qxF '[2/7] Building CXX object host/CMakeFiles/host_core.dir/entry.cpp.o' <<<"$out" || fail "a build's own line is not shown"
  fi
  grep -qF "title launched from $work/named" <<<"$out" || fail "$build_output: the game program did not start"
done
exit $status
