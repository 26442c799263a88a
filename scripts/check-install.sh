#!/usr/bin/env bash
# `cmake --install` of BUILD into a fresh prefix, the prefix then moved
# elsewhere: the program folder has its files, every program and library
# resolves its libraries from the folder itself (RPATH $ORIGIN, $ORIGIN/Lib),
# and the moved folder polls a k57sim meter headless through its own plug-in.
#   scripts/check-install.sh BUILD
set -euo pipefail
BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d)
SIM_PID=
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$WORK/first" >/dev/null
mv "$WORK/first" "$WORK/moved"
P="$WORK/moved/bin"
for f in VgNet_K57 VgView_K57 k57sim vgdbf vgk57-run Lib/VgDevice_1.so Lib/VgView_K57.so Lib/libVgLink.so \
         help/Vgnet.html help/VgView.html; do
  [ -e "$P/$f" ] || fail "$f missing"
done
[ -d "$P/Baza" ] && [ -d "$P/Html" ] || fail "first-start folders missing"
# The machine's files belong to the package only.
[ "$(ls "$WORK/moved")" = bin ] || fail "files outside the program folder: $(ls "$WORK/moved")"
for f in VgNet_K57 VgView_K57 k57sim vgdbf Lib/VgDevice_1.so Lib/VgView_K57.so; do
  if ldd "$P/$f" | grep -q 'not found'; then
    ldd "$P/$f" >&2
    fail "$f: libraries not found"
  fi
  ldd "$P/$f" | grep -q "$BUILD" && fail "$f: resolves libraries from the build folder"
done
for f in VgNet_K57 VgView_K57 k57sim vgdbf; do
  "$P/$f" --version | grep -q "^$f [0-9]" || fail "$f --version"
  "$P/$f" --help >/dev/null 2>&1 || fail "$f --help"
done

"$P/k57sim" > "$WORK/sim.out" &
SIM_PID=$!
for _ in $(seq 50); do [ -s "$WORK/sim.out" ] && break; sleep 0.1; done
PTY=$(head -n 1 "$WORK/sim.out")
[ -n "$PTY" ] || fail "k57sim did not start"
# The program folder itself: first start writes its settings, PathLib its own Lib/.
"$P/VgNet_K57" --poll 1049 2>/dev/null && fail "an unregistered meter was polled"
printf '[Ports]\r\nCOM1=%s\r\n[Devises]\r\n1049=K57\r\n' "$PTY" >> "$P/VgNetk57.ini"
printf '[1049]\r\nDeviseTipe=1\r\nSerial=1049\r\nNetAddress=7\r\nPC Port=COM1\r\nConnectType=1\r\nAuto=0\r\n' \
  > "$P/VgDevices.ini"
"$P/VgNet_K57" --poll 1049 --timeout 300 2> "$WORK/poll.log" || { cat "$WORK/poll.log" >&2; fail "poll"; }
for t in C D M; do
  "$P/vgdbf" check "$P/Baza/1049$t.dbf" >/dev/null || fail "table $t"
done
echo "check-install: installed, moved, polled"
