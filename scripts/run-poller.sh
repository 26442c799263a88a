#!/usr/bin/env bash
# Starts the poller on a demonstration program folder outside the source
# tree: a simulated meter line (k57sim, one K57 meter, serial 1049, address
# 7, ten days of archives) on COM1 and that meter in the register, ready for
# "Обновить базы". The simulator runs while the poller runs and is stopped
# when it ends. Without a display the poller gets a virtual one.
#   scripts/run-poller.sh [BUILD]      (VG_DEMO_HOME overrides the folder)
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
BIN="$BUILD/bin"
HOME_DIR=${VG_DEMO_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/vgk57-demo}
mkdir -p "$HOME_DIR/Baza" "$HOME_DIR/Html"

SIM_OUT=$(mktemp)
"$BIN/k57sim" > "$SIM_OUT" &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; rm -f "$SIM_OUT"' EXIT
for _ in $(seq 50); do
  [ -s "$SIM_OUT" ] && break
  sleep 0.1
done
PTY=$(head -n 1 "$SIM_OUT")
[ -n "$PTY" ] || { echo "run-poller: k57sim did not start" >&2; exit 1; }

# Profile files as the programs keep them: Windows-1251, CRLF.
crlf() { sed 's/$/\r/' | iconv -f UTF-8 -t CP1251; }
SETTINGS="$HOME_DIR/VgNetk57.ini"
if [ ! -f "$SETTINGS" ]; then
  crlf > "$SETTINGS" <<INI
[Adjustments Main]
PathLib=$BIN/Lib
PathBaza=$HOME_DIR/Baza
PathHTML=$HOME_DIR/Html
NetMasterAddress=240
[Adjustments RemovedConnection]
ModemString=ATD
[Ports]
COM1=$PTY
[Devises]
1049=Тепловодосчетчик K57
INI
  crlf > "$HOME_DIR/VgDevices.ini" <<INI
[1049]
DeviseTipe=1
Serial=1049
NetAddress=7
PC Port=COM1
ConnectType=1
Windows Class=
Windows Name=
Auto=0
INI
else
  # A new pty each run: point COM1 at it.
  sed -i "s|^COM1=.*\r\$|COM1=$PTY\r|" "$SETTINGS"
fi
echo "run-poller: program folder $HOME_DIR, meter line $PTY (COM1)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a "$BIN/VgNet_K57" --home "$HOME_DIR"
else
  "$BIN/VgNet_K57" --home "$HOME_DIR"
fi
