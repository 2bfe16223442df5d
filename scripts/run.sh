#!/usr/bin/env bash
# Set-up, build, then start a program:
#   scripts/run.sh                      the launcher (the game program when there is no launcher)
#   scripts/run.sh --dev                the launcher's development page
#   scripts/run.sh --title.game_root=…  the game program, with the options given
# Any option other than the launcher's own --dev is a game program option, so the game program
# starts with the whole command line.
# When the launcher's settings name no title folder that it accepts, the demo title folder is
# made in the build folder (again only when its generator is newer) and recorded as the
# launcher's game folder first, with one line saying so.
# ZQR_BUILD_DIR names the build folder to use (default: the release preset's); ZQR_NO_SETUP=1
# leaves out the set-up and build step.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${ZQR_NO_SETUP:-}" = "1" ] || scripts/setup.sh
bin="${ZQR_BUILD_DIR:-$(scripts/build-dir.sh linux-amd64-release)}"
game=0 named_root=0
for a in "$@"; do
  [ "$a" = "--dev" ] || game=1
  case "$a" in --title.game_root=*) named_root=1 ;; esac
done
maker="$bin/tools/demo_title/zqr_make_demo_title"
root=""
if [ -x "$maker" ] && ! root="$("$maker" --title-folder)"; then
  demo="$(cd "$bin" && pwd)/demo_title"
  if [ -f "$demo/default.xex" ] && [ ! "$maker" -nt "$demo" ] || "$maker" "$demo" >/dev/null; then
    root="$demo"
    if "$maker" --register "$demo"; then
      echo "run.sh: no title folder was set up; the launcher now uses the demo title folder $demo"
    fi
  fi
fi
if [ "$game" -eq 0 ] && [ -x "$bin/launcher/zqr_vexo_launcher_pc" ]; then
  exec "$bin/launcher/zqr_vexo_launcher_pc" "$@"
fi
if [ $named_root -eq 0 ] && [ -n "$root" ]; then
  exec "$bin/host/zqr_vexo" --title.game_root="$root" "$@"
fi
exec "$bin/host/zqr_vexo" "$@"
