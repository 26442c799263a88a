#!/usr/bin/env bash
# Starts the poller on a demonstration program folder outside the source
# tree, with two simulated meter lines (k57sim):
#   COM1  a direct line: meter 1049 at address 7, firmware 1.75, ten days of archives
#   COM2  a line behind a simulated telephone modem (number 5550142): meter
#         2207 at address 3, firmware 1.70 (the older memory layout)
# Both meters are registered with their hourly archives read ("Читать
# часовой архив" in "Настройка"); each is polled once without windows, then the
# poller's window opens. The simulators run while the poller runs and are
# stopped when it ends. Without a display the poller gets a virtual one.
#   scripts/run-poller.sh [BUILD]      (VG_DEMO_HOME overrides the folder)
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
BIN="$BUILD/bin"
HOME_DIR=${VG_DEMO_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/vgk57-demo}
mkdir -p "$HOME_DIR/Baza" "$HOME_DIR/Html"
WORK=$(mktemp -d)
SIM_PIDS=()
stop_simulators() {
  for pid in "${SIM_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${SIM_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap stop_simulators EXIT

# Starts k57sim on a scenario (empty: the default line); its pty goes to LINE.
# Not run in a subshell: the simulator's pid must reach SIM_PIDS.
start_line() {
  local name=$1 scenario=$2
  local args=()
  if [ -n "$scenario" ]; then
    printf '%s\n' "$scenario" > "$WORK/$name.json"
    args=(--scenario "$WORK/$name.json")
  fi
  "$BIN/k57sim" "${args[@]}" > "$WORK/$name.out" &
  SIM_PIDS+=($!)
  for _ in $(seq 50); do
    [ -s "$WORK/$name.out" ] && break
    sleep 0.1
  done
  LINE=$(head -n 1 "$WORK/$name.out")
  [ -n "$LINE" ] || { echo "run-poller: k57sim did not start ($name line)" >&2; exit 1; }
}
start_line direct ""
DIRECT=$LINE
start_line modem '{
  "modem": {"numbers": ["5550142"], "connectDelayMs": 1500, "connectSpeed": 4800},
  "meters": [{"address": 3, "serial": "2207", "version": "1.70", "type": 26, "password": 40617395,
              "hourly": {"count": 240}, "daily": {"count": 10},
              "events": [{"code": 2, "ago": 7200}]}]}'
MODEM=$LINE

# Profile files as the programs keep them: Windows-1251, CRLF.
crlf() { sed 's/$/\r/' | iconv -f UTF-8 -t CP1251; }
SETTINGS="$HOME_DIR/VgNetk57.ini"
REGISTER="$HOME_DIR/VgDevices.ini"
if ! grep -q '^\[2207\]' "$REGISTER" 2>/dev/null; then
  crlf > "$SETTINGS" <<INI
[Adjustments Main]
PathLib=$BIN/Lib
PathBaza=$HOME_DIR/Baza
PathHTML=$HOME_DIR/Html
NetMasterAddress=240
[Adjustments RemovedConnection]
ModemString=ATD
[Ports]
COM1=$DIRECT
COM2=$MODEM
[Devises]
1049=Тепловодосчетчик K57
2207=Тепловодосчетчик K57
INI
  crlf > "$REGISTER" <<INI
[1049]
DeviseTipe=1
Serial=1049
NetAddress=7
PC Port=COM1
ConnectType=1
Windows Class=
Windows Name=
Auto=0
HourLog=1
[2207]
DeviseTipe=1
Serial=2207
NetAddress=3
PC Port=COM2
ConnectType=2
TelephoneNumbe=5550142
Windows Class=
Windows Name=
Auto=0
HourLog=1
INI
else
  # New ptys each run: point COM1 and COM2 at them.
  sed -i -e "s|^COM1=.*\r\$|COM1=$DIRECT\r|" -e "s|^COM2=.*\r\$|COM2=$MODEM\r|" "$SETTINGS"
  # A folder an earlier demo made without the hourly archives reads them now.
  grep -q '^HourLog=' "$REGISTER" || sed -i "s|^Auto=0\r\$|Auto=0\r\nHourLog=1\r|" "$REGISTER"
fi
echo "run-poller: program folder $HOME_DIR"
echo "run-poller: COM1 $DIRECT (meter 1049), COM2 $MODEM (modem 5550142, meter 2207)"

# One poll of each meter before the window opens; a failed one is reported
# and the window still opens (the meter can be polled from it).
for serial in 1049 2207; do
  echo "run-poller: polling meter $serial"
  "$BIN/VgNet_K57" --home "$HOME_DIR" --poll "$serial" --timeout 600 ||
    echo "run-poller: meter $serial not read (exit $?; codes in VgNet_K57 --help)"
done
echo "run-poller: archives in $HOME_DIR/Baza; viewer: $BIN/VgView_K57 --home $HOME_DIR --serial 1049"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a "$BIN/VgNet_K57" --home "$HOME_DIR"
else
  "$BIN/VgNet_K57" --home "$HOME_DIR"
fi
