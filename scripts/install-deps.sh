#!/usr/bin/env bash
# Installs everything the build, the programs and the tests need, from Debian.
# Idempotent: does nothing when every package is already there.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build make pkg-config dpkg-dev
  qt6-base-dev qt6-serialport-dev qt6-charts-dev qt6-base-dev-tools
  libqt6printsupport6 libqt6opengl6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation
  python3 python3-dbfread libdbd-xbase-perl poppler-utils
  xvfb xauth x11-utils openbox imagemagick
  qt6-translations-l10n
  mosquitto mosquitto-clients libmosquitto-dev
  qt6-httpserver-dev qt6-websockets-dev libssl-dev libjs-chart.js chromium openssl
  postgresql postgresql-client libpq-dev
  clang libclang-rt-14-dev  # the fuzz targets (make fuzz)
  hunspell hunspell-ru  # scripts/check-spelling.sh
  prometheus faketime  # the monitoring test: a real server scraping /metrics, polls on a moved clock
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
