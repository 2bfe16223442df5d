#!/usr/bin/env bash
# Set-up, build, then start the main program with the given command line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
bin="$(scripts/build-dir.sh linux-amd64-release)"
if [ -x "$bin/launcher/zqr_vexo_launcher_pc" ]; then
  exec "$bin/launcher/zqr_vexo_launcher_pc" "$@"
fi
exec "$bin/host/zqr_vexo" "$@"
