#!/usr/bin/env bash
# Runs a command on a virtual display of its own (Xvfb) with a window manager
# (openbox), for tests of what only a managed window does: frames, stacking.
# usage: with-window-manager.sh COMMAND [ARG...]
set -euo pipefail

work=$(mktemp -d)
xvfb=
wm=
finish() {
  [ -z "$wm" ] || { kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; }
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
  rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "with-window-manager: $1" >&2
  cat "$work/log" >&2 2>/dev/null || true
  exit 1
}

# The server reads every cookie in its file; a client looks one up by display.
cookie=$(mcookie)
export XAUTHORITY="$work/auth"
xauth -q add :0 . "$cookie"

# Xvfb takes a free display itself and names it once it accepts clients: a
# number guessed from lock files is taken twice when tests start side by side.
# Without -noreset the server resets when its last client leaves, and a client
# connecting just then (the window manager behind a quick probe) is turned away.
Xvfb -displayfd 3 -noreset -nolisten tcp -auth "$XAUTHORITY" -screen 0 1280x1024x24 \
  3>"$work/display" 2>"$work/log" &
xvfb=$!
# Waits are for the thing itself; the bounds (a minute) are for a loaded machine.
for _ in $(seq 600); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start"
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb named no display within a minute"
export DISPLAY=":$(head -n 1 "$work/display")"
xauth -q add "$DISPLAY" . "$cookie"

# Windows mapped before the window manager runs would get no frame.
openbox --sm-disable >>"$work/log" 2>&1 &
wm=$!
for _ in $(seq 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  kill -0 "$wm" 2>/dev/null || fail "openbox ended at its start"
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
  fail "openbox did not take the display within a minute"

set +e
QT_QPA_PLATFORM=xcb "$@"
rc=$?
set -e
kill -0 "$wm" 2>/dev/null || { echo "with-window-manager: openbox ended during the run" >&2; rc=1; }
exit "$rc"
