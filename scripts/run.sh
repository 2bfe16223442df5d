#!/usr/bin/env bash
# Set-up, build, then start a program:
#   scripts/run.sh                      the launcher (the game program when there is no launcher)
#   scripts/run.sh --dev                the launcher's development page
#   scripts/run.sh --title.game_root=…  the game program, with the options given
# Any option other than the launcher's own --dev is a game program option, so the game program
# starts with the whole command line.
# ZQR_BUILD_DIR names the build folder to use (default: the release preset's); ZQR_NO_SETUP=1
# leaves out the set-up and build step.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${ZQR_NO_SETUP:-}" = "1" ] || scripts/setup.sh
bin="${ZQR_BUILD_DIR:-$(scripts/build-dir.sh linux-amd64-release)}"
game=0
for a in "$@"; do
  [ "$a" = "--dev" ] || game=1
done
if [ "$game" -eq 0 ] && [ -x "$bin/launcher/zqr_vexo_launcher_pc" ]; then
  exec "$bin/launcher/zqr_vexo_launcher_pc" "$@"
fi
exec "$bin/host/zqr_vexo" "$@"
