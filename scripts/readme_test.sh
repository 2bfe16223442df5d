#!/usr/bin/env bash
# Runs the command lines the README gives, as written, against this build:
#   readme_test.sh <build folder> <boot title folder maker>
# scripts/run.sh runs for real (the set-up step left out, the build folder given): with game
# options the game program starts without a display on a synthetic title folder and ends on
# SIGTERM; without options the launcher's window opens under an X server of the test's own.
# The README's example paths and LAN addresses stand for the test's own folder and loopback.
# scripts/run.sh --dev runs where a development build of the launcher exists (the debug
# preset's folder, or ZQR_DEV_BUILD_DIR): its development server must answer and the launcher
# must run until SIGTERM ends both; without one it is reported as not run.
# scripts/test.sh runs in its dry-run mode (it would run this test again). The preset
# commands are checked against the presets CMake lists (running them builds the preset's own
# folder).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)" maker=$2
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
# A home and XDG folders of the test's own: the developer's settings, data, caches and session
# files neither change its result nor receive anything from it.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$maker" "$work/title" || exit 1
export ZQR_BUILD_DIR="$build" ZQR_NO_SETUP=1

# Command lines: indented lines of code blocks, and inline code, that start with one of the
# scripts, with cmake or ctest, or with `bash -c` (a line that writes a file a later line uses,
# such as a pad script; run first, in the source folder); comments after a '#' are dropped.
mapfile -t commands < <(
  { grep -E '^    (scripts/|cmake |ctest |bash -c )' "$root/README.md" | sed -E 's/^    //; s/ +#.*$//'
    grep -oE '`(scripts/[^`]*|cmake [^`]*|ctest [^`]*)`' "$root/README.md" | tr -d '`'; } | sort -u)
[ ${#commands[@]} -gt 0 ] || { echo "no command lines found in README.md"; exit 1; }

status=0
fail() { echo "FAILED: $1"; status=1; }

# The README's example files in /tmp stand for files in the test's own folder.
for cmd in "${commands[@]}"; do
  case "$cmd" in
    "bash -c "*)
      echo "== $cmd"
      (cd "$root" && eval "${cmd//\/tmp\//$work/}") >"$work/out" 2>&1 || fail "$cmd: $(cat "$work/out")" ;;
  esac
done

presets() { (cd "$root" && "$@" 2>/dev/null) | sed -nE 's/^ *"([^"]+)".*/\1/p'; }

# Waits up to $2 tenths of a second for the text $3 in the file $1 while the process $4 runs.
wait_for() {
  for _ in $(seq 1 "$2"); do
    grep -qF -- "$3" "$1" && return 0
    kill -0 "$4" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

for cmd in "${commands[@]}"; do
  echo "== $cmd"
  read -r -a words <<<"$cmd"
  case "${words[0]}" in
    scripts/test.sh)
      (cd "$root" && ZQR_DRY_RUN=1 "${words[@]}") >"$work/out" 2>&1 || fail "$cmd: $(cat "$work/out")" ;;
    scripts/run.sh)
      args=("${words[@]:1}")
      for i in "${!args[@]}"; do
        a="${args[$i]//\/tmp\//$work/}"
        a="${a//\/path\/to\/unpacked\/title/$work/title}"
        a="${a//\/mnt\/shared/$work/shared}"
        a="${a//192.168.1.1[0-9]/127.0.0.1}"
        args[$i]=$a
      done
      log="$work/run.log"
      if [ "${args[*]}" = "--dev" ]; then
        devbin="${ZQR_DEV_BUILD_DIR:-$root/$(cd "$root" && scripts/build-dir.sh linux-amd64-debug)}"
        if [ ! -x "$devbin/launcher/zqr_vexo_launcher_pc" ]; then
          echo "not run: no development build of the launcher in $devbin"
          continue
        fi
        (cd "$root" && exec env GSETTINGS_BACKEND=memory ZQR_DEV_BUILD_DIR="$devbin" \
          xvfb-run -a scripts/run.sh --dev) >"$log" 2>&1 &
        pid=$!; pids+=("$pid")
        wait_for "$log" 600 "starting the launcher with --dev" "$pid" || fail "$cmd: the development server did not answer: $(tail -5 "$log")"
        sleep 5
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "$cmd: ended early with $?: $(tail -5 "$log")"; continue; }
        pkill -TERM -P "$pid" 2>/dev/null; kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
        if grep -q "unknown option" "$log"; then fail "$cmd: $(grep "unknown option" "$log")"; fi
        continue
      fi
      if [ ${#args[@]} -gt 0 ]; then
        # Under the sanitizers the Vulkan driver keeps its allocations to the end: leaks are left
        # to the unit tests, as in the other program tests.
        (cd "$root" && exec env -u DISPLAY -u WAYLAND_DISPLAY \
          ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" scripts/run.sh "${args[@]}") >"$log" 2>&1 &
        pid=$!; pids+=("$pid")
        wait_for "$log" 600 "title launched from" "$pid" || fail "$cmd: the title did not start: $(tail -5 "$log")"
      else
        (cd "$root" && exec env GSETTINGS_BACKEND=memory xvfb-run -a scripts/run.sh) >"$log" 2>&1 &
        pid=$!; pids+=("$pid")
        sleep 5
      fi
      if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"; fail "$cmd: ended early with $?: $(tail -5 "$log")"
        continue
      fi
      if [ ${#args[@]} -gt 0 ]; then
        kill -TERM "$pid"
        wait "$pid"; code=$?
        [ "$code" -eq 0 ] || fail "$cmd: exit code $code after SIGTERM: $(tail -5 "$log")"
      else
        pkill -TERM -P "$pid" 2>/dev/null; kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
      fi
      if grep -q "unknown option" "$log"; then fail "$cmd: $(grep "unknown option" "$log")"; fi ;;
    cmake|ctest)
      name="${words[-1]}"
      case "$cmd" in
        "cmake --preset "*) list=(cmake --list-presets=configure) ;;
        "cmake --build --preset "*) list=(cmake --build --list-presets) ;;
        "ctest --preset "*) list=(ctest --list-presets) ;;
        *) fail "$cmd: not a preset command this test knows"; continue ;;
      esac
      presets "${list[@]}" | grep -qxF "$name" || fail "$cmd: no such preset" ;;
    bash) ;;  # run above
    *) fail "$cmd: not a command this test knows" ;;
  esac
done
exit $status
