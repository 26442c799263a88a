#!/usr/bin/env bash
# The package's machine-side files without installing them:
# - the systemd unit keeps the serial devices and the dialout group, and
#   `systemd-analyze security` rates it 2.0 or better (where systemd-analyze
#   exists);
# - vgk57-run makes a program folder for its owner only, with a settings file
#   of mode 600 whose paths are absolute even when VGK57_HOME is relative.
#   scripts/check-packaging.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
UNIT=$ROOT/packaging/vgk57-poller.service
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "check-packaging: $*" >&2; exit 1; }

for line in SupplementaryGroups=dialout DevicePolicy=closed "DeviceAllow=char-ttyS rw" "DeviceAllow=char-ttyUSB rw" \
            "DeviceAllow=char-ttyACM rw" UMask=0077 StateDirectoryMode=0700; do
  grep -qx "$line" "$UNIT" || fail "unit: $line missing"
done
if command -v systemd-analyze >/dev/null; then
  exposure=$(systemd-analyze security --offline=yes "$UNIT" 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  [ -n "$exposure" ] || fail "systemd-analyze gave no rating"
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "unit exposure $exposure, expected 2.0 or better"
  echo "check-packaging: unit exposure $exposure"
fi

# The launcher beside a stand-in program that shows what it was given.
mkdir -p "$WORK/opt/Lib" "$WORK/cwd"
cp "$ROOT/packaging/vgk57-run" "$WORK/opt/"
printf '#!/bin/sh\necho "$@"\n' > "$WORK/opt/VgNet_K57"
chmod +x "$WORK/opt/vgk57-run" "$WORK/opt/VgNet_K57"
args=$(cd "$WORK/cwd" && umask 022 && VGK57_HOME=state "$WORK/opt/vgk57-run" VgNet_K57 --daemon)
home=$WORK/cwd/state
[ "$args" = "--home $home --daemon" ] || fail "launcher passed: $args"
[ "$(stat -c %a "$home")" = 700 ] || fail "program folder mode $(stat -c %a "$home")"
[ "$(stat -c %a "$home/VgNetk57.ini")" = 600 ] || fail "settings mode $(stat -c %a "$home/VgNetk57.ini")"
for key in "PathBaza=$home/Baza" "PathHTML=$home/Html" "PathLib=$WORK/opt/Lib"; do
  grep -q "^$key"$'\r'"\$" "$home/VgNetk57.ini" || fail "settings: $key missing: $(cat "$home/VgNetk57.ini")"
done
echo "check-packaging: unit and launcher"
