#!/usr/bin/env bash
# Builds the .deb from BUILD, installs it with dpkg, runs the installed
# programs (--version, and a headless poll of a k57sim meter through the
# installed plug-in), and removes the package again. It installs into the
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
/usr/bin/VgWeb_K57 --version
/usr/bin/vgdbf --version
/usr/bin/k57sim --version
for f in /lib/systemd/system/vgk57-poller.service /lib/systemd/system/vgk57-web.service /usr/share/applications/vgk57-poller.desktop \
         /usr/share/applications/vgk57-viewer.desktop /opt/vgk57/bin/Lib/VgDevice_1.so /opt/vgk57/bin/help; do
  [ -e "$f" ] || { echo "check-package: $f missing" >&2; exit 1; }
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
/usr/bin/vgk57-run VgNet_K57 --poll 1049 --timeout 300
for t in C D M; do
  /usr/bin/vgdbf check "$VGK57_HOME/Baza/1049$t.dbf"
done
echo "check-package: installed, polled and removed"
