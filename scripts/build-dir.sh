#!/usr/bin/env bash
# Prints the build folder of a configure preset.
case "${1:-linux-amd64-release}" in
  linux-amd64-release) echo out/build/linux-amd64/Release ;;
  linux-amd64-debug) echo out/build/linux-amd64/Debug ;;
  linux-amd64-sanitize) echo out/build/linux-amd64/Sanitize ;;
  linux-amd64-tsan) echo out/build/linux-amd64/Tsan ;;
  linux-amd64-fuzz) echo out/build/linux-amd64/Fuzz ;;
  *) echo "build-dir.sh: unknown preset $1" >&2; exit 2 ;;
esac
