#!/usr/bin/env bash
# Runs every benchmark of the build and prints their ratios.
set -euo pipefail
BUILD=${1:-build}
for b in "$BUILD"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
echo "== daemon_idle (IDLE_SECONDS=${IDLE_SECONDS:-120}; the full measure is 600)"
bash "$(dirname "$0")/poller/daemon_idle.sh" "$BUILD" "${IDLE_SECONDS:-120}"
