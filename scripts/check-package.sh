#!/usr/bin/env bash
# Builds the .deb from BUILD, checks what it says and holds (every program
# named, binaries stripped, Russian comments of the desktop entries), installs
# it with dpkg, runs the installed programs (--version, and a headless poll of
# a k57sim meter through the installed plug-in, which says nothing about
# XDG_RUNTIME_DIR), enables its units as an administrator would and removes
# the package again, leaving no link to a unit that is gone. It installs into the
# system, so it runs as root on a throw-away machine (CI) and is not part of
# `make test`:
#   scripts/check-package.sh [BUILD]
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "check-package: needs root (dpkg -i)" >&2; exit 1; }
if dpkg-query -W -f='${Status}' vgk57 2>/dev/null | grep -q "install ok installed"; then
  echo "check-package: vgk57 is installed already; not touching it" >&2
  exit 1
fi

cmake --build "$BUILD" -j "$(nproc)" --target VgNet_K57 VgView_K57 VgWeb_K57 k57sim vgdbf VgDevice_1 VgViewLauncher
rm -f "$BUILD"/vgk57_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
DEB=$(ls -t "$BUILD"/vgk57_*.deb | head -n 1)
echo "check-package: $DEB"
dpkg-deb -f "$DEB" Depends
fail() { echo "check-package: $*" >&2; exit 1; }
for program in VgNet_K57 VgView_K57 VgWeb_K57 vgdbf k57sim; do
  dpkg-deb -f "$DEB" Description | grep -q "$program" || fail "the description does not name $program"
done

WORK=$(mktemp -d)
SIM_PID=
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  dpkg -P vgk57 >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# Installed with its dependencies as a fresh machine gets them.
apt-get install -y -qq --no-install-recommends "$DEB" >/dev/null
/usr/bin/VgNet_K57 --version
/usr/bin/VgView_K57 --version
env -u XDG_RUNTIME_DIR /usr/bin/VgWeb_K57 --version 2> "$WORK/web.err"
! grep -q XDG_RUNTIME_DIR "$WORK/web.err" || fail "the web view speaks of XDG_RUNTIME_DIR"
/usr/bin/vgdbf --version
/usr/bin/k57sim --version
for f in /lib/systemd/system/vgk57-poller.service /lib/systemd/system/vgk57-web.service /usr/share/applications/vgk57-poller.desktop \
         /usr/share/applications/vgk57-viewer.desktop /opt/vgk57/bin/Lib/VgDevice_1.so /opt/vgk57/bin/help; do
  [ -e "$f" ] || { echo "check-package: $f missing" >&2; exit 1; }
done
for f in /opt/vgk57/bin/VgNet_K57 /opt/vgk57/bin/VgView_K57 /opt/vgk57/bin/VgWeb_K57 /opt/vgk57/bin/vgdbf \
         /opt/vgk57/bin/k57sim /opt/vgk57/bin/Lib/*.so; do
  ! readelf -S "$f" | grep -q '\.debug_info' || fail "$f carries debug information"
done
for f in /usr/share/applications/vgk57-poller.desktop /usr/share/applications/vgk57-viewer.desktop; do
  grep -q '^Comment\[ru\]=' "$f" || fail "$f has no Comment[ru]"
done

# A headless poll through the installed plug-in, on a program folder made the
# way the service's is.
/usr/bin/k57sim > "$WORK/sim.out" &
SIM_PID=$!
for _ in $(seq 50); do [ -s "$WORK/sim.out" ] && break; sleep 0.1; done
PTY=$(head -n 1 "$WORK/sim.out")
export VGK57_HOME="$WORK/home"
/usr/bin/vgk57-run VgNet_K57 --version >/dev/null  # makes the folder and its settings
printf '[Ports]\r\nCOM1=%s\r\n[Devises]\r\n1049=K57\r\n' "$PTY" >> "$VGK57_HOME/VgNetk57.ini"
printf '[1049]\r\nDeviseTipe=1\r\nSerial=1049\r\nNetAddress=7\r\nPC Port=COM1\r\nConnectType=1\r\nAuto=0\r\n' \
  > "$VGK57_HOME/VgDevices.ini"
env -u XDG_RUNTIME_DIR /usr/bin/vgk57-run VgNet_K57 --poll 1049 --timeout 300 2> "$WORK/poll.err" ||
  { cat "$WORK/poll.err" >&2; fail "the headless poll failed"; }
! grep -q XDG_RUNTIME_DIR "$WORK/poll.err" || fail "a headless program speaks of XDG_RUNTIME_DIR"
for t in C D M; do
  /usr/bin/vgdbf check "$VGK57_HOME/Baza/1049$t.dbf"
done

# An administrator enables the services; removing the package disables them
# (no link in a .wants folder is left pointing at a unit file that is gone).
systemctl enable vgk57-poller.service vgk57-web.service 2>/dev/null
ls /etc/systemd/system/multi-user.target.wants/vgk57-poller.service >/dev/null || fail "systemctl enable made no link"
dpkg -P vgk57 >/dev/null
left=$(find /etc/systemd/system -name 'vgk57-*' 2>/dev/null)
[ -z "$left" ] || fail "links left after removal: $left"
echo "check-package: installed, polled and removed"
