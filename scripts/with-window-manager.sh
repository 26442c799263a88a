#!/usr/bin/env bash
# Runs a command on a virtual display of its own (Xvfb) with a window manager
# (openbox), for tests of what only a managed window does: frames, stacking.
# usage: with-window-manager.sh COMMAND [ARG...]
set -euo pipefail
exec xvfb-run -a -s '-screen 0 1280x1024x24' bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  # Windows mapped before the window manager runs would get no frame.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  set +e
  QT_QPA_PLATFORM=xcb "$@"
  rc=$?
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  exit "$rc"' with-window-manager "$@"
