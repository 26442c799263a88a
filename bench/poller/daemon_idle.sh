#!/usr/bin/env bash
# CPU the poller uses in daemon mode while nothing is due: ten registered
# meters polled daily at an hour twelve hours away, measured from the
# process's own user and system time over SECONDS (default 600).
#   bench/poller/daemon_idle.sh [BUILD] [SECONDS]
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
SECONDS_SPAN=${2:-600}
BUDGET_PERCENT=0.1
HOME_DIR=$(mktemp -d)
DAEMON=
cleanup() {
  [ -n "$DAEMON" ] && kill "$DAEMON" 2>/dev/null && wait "$DAEMON" 2>/dev/null
  rm -rf "$HOME_DIR"
}
trap cleanup EXIT

crlf() { sed 's/$/\r/' | iconv -f UTF-8 -t CP1251; }
DAY_HOUR=$(( ($(date +%-H) + 12) % 24 ))
{
  printf '[Adjustments Main]\nPathLib=%s\nPathBaza=%s\nPathHTML=%s\nNetMasterAddress=240\n[Devises]\n' \
    "$BUILD/bin/Lib" "$HOME_DIR/Baza" "$HOME_DIR/Html"
  for i in $(seq 0 9); do printf '%s=Тепловодосчетчик K57\n' $((3000 + i)); done
} | crlf > "$HOME_DIR/VgNetk57.ini"
for i in $(seq 0 9); do
  printf '[%s]\nDeviseTipe=1\nSerial=%s\nNetAddress=%s\nPC Port=COM1\nConnectType=1\nAuto=1\nStepHour=0\nStepDay=1\nDayHour=%s\n' \
    $((3000 + i)) $((3000 + i)) $((1 + i)) "$DAY_HOUR"
done | crlf > "$HOME_DIR/VgDevices.ini"
mkdir -p "$HOME_DIR/Baza" "$HOME_DIR/Html"

"$BUILD/bin/VgNet_K57" --home "$HOME_DIR" --daemon 2> "$HOME_DIR/daemon.log" &
DAEMON=$!
for _ in $(seq 100); do grep -q 'приборов 10' "$HOME_DIR/daemon.log" && break; sleep 0.1; done
grep -q 'приборов 10' "$HOME_DIR/daemon.log" || { cat "$HOME_DIR/daemon.log" >&2; exit 1; }

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$DAEMON/stat"; }
START=$(cpu_ticks)
sleep "$SECONDS_SPAN"
END=$(cpu_ticks)
HZ=$(getconf CLK_TCK)
awk -v t=$((END - START)) -v hz="$HZ" -v s="$SECONDS_SPAN" -v b="$BUDGET_PERCENT" 'BEGIN {
  p = 100 * t / hz / s
  printf "daemon idle, 10 meters, %d s: %.4f %% of a core (%d ticks of 1/%d s); ratio to the %.1f %% aim: %.3f\n", s, p, t, hz, b, p / b
}'
{ grep -c 'опрос начат' "$HOME_DIR/daemon.log" || true; } | awk '{ printf "polls started meanwhile: %d (0 expected)\n", $1 }'
