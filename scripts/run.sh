#!/usr/bin/env bash
# Set-up, build, then start a program:
#   scripts/run.sh                      the launcher (the game program when there is no launcher)
#   scripts/run.sh --dev                the launcher on its page's development server
#   scripts/run.sh --title.game_root=…  the game program, with the options given
# Any option other than the launcher's own --dev is a game program option, so the game program
# starts with the whole command line.
# When the launcher's settings name no title folder that it accepts, the demo title folder is
# made in the build folder (again only when its generator is newer) and recorded as the
# launcher's game folder first, with one line saying so; a command line that names a title
# folder (--title.game_root) leaves the launcher's settings and the demo folder alone.
# --dev builds, besides the release build, the launcher of the debug preset (a development
# build: only that one loads the page from the development server), starts the front end's
# development server (Vite on 127.0.0.1:1420, which reloads the page as its sources change),
# then that launcher with --dev; the server stops when the launcher ends. The launcher finds
# the release build's game program.
# ZQR_BUILD_DIR names the build folder to use (default: the release preset's), ZQR_DEV_BUILD_DIR
# the development launcher's (default: the debug preset's); ZQR_NO_SETUP=1 leaves out the
# set-up and build steps.
set -euo pipefail
cd "$(dirname "$0")/.."
# The set-up and build, without the two lines ninja prints on every run with nothing to build
# (the check of the globbed folders and the build's version record, which runs every time);
# every other line of a build shows as it comes.
setup() {
  scripts/setup.sh "$@" |
    { grep --line-buffered -vE '^\[[0-9]+/[0-9]+\] (Re-checking globbed directories\.\.\.|cd .* -P .*/cmake/ZqrBuildInfo\.cmake)$' || true; }
}
[ "${ZQR_NO_SETUP:-}" = "1" ] || setup
bin="${ZQR_BUILD_DIR:-$(scripts/build-dir.sh linux-amd64-release)}"
game=0 named_root=0 dev=0
for a in "$@"; do
  if [ "$a" = "--dev" ]; then dev=1; else game=1; fi
  case "$a" in --title.game_root | --title.game_root=*) named_root=1 ;; esac
done
if [ "$dev" -eq 1 ] && [ "$game" -eq 1 ]; then
  echo "run.sh: --dev starts the launcher and takes no game program options" >&2
  exit 2
fi
maker="$bin/tools/demo_title/zqr_make_demo_title"
root=""
if [ $named_root -eq 0 ] && [ -x "$maker" ] && ! root="$("$maker" --title-folder)"; then
  demo="$(cd "$bin" && pwd)/demo_title"
  if [ -f "$demo/default.xex" ] && [ ! "$maker" -nt "$demo" ] || "$maker" "$demo" >/dev/null; then
    root="$demo"
    if "$maker" --register "$demo"; then
      echo "run.sh: no title folder was set up; the launcher now uses the demo title folder $demo"
    fi
  fi
fi
if [ "$dev" -eq 1 ]; then
  devbin="${ZQR_DEV_BUILD_DIR:-$(scripts/build-dir.sh linux-amd64-debug)}"
  [ "${ZQR_NO_SETUP:-}" = "1" ] || setup --preset linux-amd64-debug --target zqr_vexo_launcher_pc
  launcher="$devbin/launcher/zqr_vexo_launcher_pc"
  [ -x "$launcher" ] || { echo "run.sh: no development launcher at $launcher" >&2; exit 1; }
  # The server in a process group of its own, ended with the launcher.
  set -m
  (cd launcher/ui && exec npx vite --logLevel warn) &
  server=$!
  set +m
  trap 'kill -TERM -- -$server 2>/dev/null || true' EXIT
  for _ in $(seq 1 300); do
    (exec 3<>/dev/tcp/127.0.0.1/1420) 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { echo "run.sh: the development server did not start" >&2; exit 1; }
    sleep 0.1
  done
  (exec 3<>/dev/tcp/127.0.0.1/1420) 2>/dev/null || { echo "run.sh: the development server does not answer on 127.0.0.1:1420" >&2; exit 1; }
  echo "run.sh: the development server answers on http://127.0.0.1:1420/; starting the launcher with --dev"
  # In the background, so that a signal to this script reaches the trap at once and ends both.
  "$launcher" --dev &
  ui=$!
  trap 'kill -TERM "$ui" 2>/dev/null; exit 143' TERM INT
  code=0
  wait "$ui" || code=$?
  exit $code
fi
if [ "$game" -eq 0 ] && [ -x "$bin/launcher/zqr_vexo_launcher_pc" ]; then
  exec "$bin/launcher/zqr_vexo_launcher_pc" "$@"
fi
if [ $named_root -eq 0 ] && [ -n "$root" ]; then
  exec "$bin/host/zqr_vexo" --title.game_root="$root" "$@"
fi
exec "$bin/host/zqr_vexo" "$@"
