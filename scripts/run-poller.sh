#!/usr/bin/env bash
# Starts the poller from the build's program folder. Without a display it
# starts a virtual one, so the command works on a headless machine too.
set -euo pipefail
BUILD=${1:-build}
BIN="$BUILD/bin/VgNet_K57"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$BIN"
fi
exec "$BIN"
