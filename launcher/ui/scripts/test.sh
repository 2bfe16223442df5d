#!/usr/bin/env bash
# Front-end tests: Vitest unit tests, a build, the page tests in the machine's
# Chromium, and the real launcher window under Xvfb when the launcher is built.
# Ends with the line "N passed, N failed" and a non-zero status on failure.
set -uo pipefail
cd "$(dirname "$0")/.."

export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT
status=0

missing() { echo "$1" >>"$results/missing"; status=1; }

if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund || { echo "npm ci failed"; echo "0 passed, 1 failed"; exit 1; }
fi

npx vitest run --reporter=default --reporter=json --outputFile.json="$results/unit.json" || status=1
[ -f "$results/unit.json" ] || missing "the unit tests"

if npx vite build --logLevel warn; then
  npx vitest run --config vitest.page.config.js --reporter=default --reporter=json \
    --outputFile.json="$results/page.json" || status=1
  [ -f "$results/page.json" ] || missing "the page tests"
else
  missing "the build (page tests not run)"
fi

node scripts/window_check.mjs "$results/window.json" || status=1
[ -f "$results/window.json" ] || missing "the launcher window check"

node scripts/summary.mjs "$results" || status=1
exit $status
