#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Zarn needs.
# usage: install-deps.sh [fuzz]
# Safe to run again: it installs only what is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ ninja-build pkg-config make
  qt6-base-dev qt6-multimedia-dev libsodium-dev libxkbcommon-dev
  # import and export (iCalendar) and backup archives
  libical-dev libarchive-dev
  # sync: the desktop's secret service for the server password, and the
  # certificate authorities that HTTPS servers are checked against
  libsecret-1-dev ca-certificates
  # run: fonts that stand in for Arial, Arial Narrow and MS Sans Serif, and
  # the fallbacks that draw what users type in other scripts (Greek,
  # Cyrillic, Hebrew, Arabic; Chinese, Japanese, Korean; emoji)
  fonts-liberation fonts-dejavu-core fonts-droid-fallback fonts-noto-color-emoji
  # real-window tests, screenshots and the contact sheet
  xvfb xauth xdotool x11-utils imagemagick trayer
  # installation tests: the desktop entry's and the metadata's validators;
  # `make package` (dpkg-shlibdeps finds the package's dependencies)
  desktop-file-utils appstream dpkg-dev
  # the screen-reader test: a session bus, the accessibility bus, AT-SPI
  # from Python
  dbus-daemon at-spi2-core python3-pyatspi
  # tests only: independent readers of the vCard and iCalendar exports
  python3-vobject python3-icalendar
  # tests only: a CardDAV/CalDAV server on the loopback address, and the
  # self-signed certificate of its HTTPS test
  radicale openssl
  # tests only: a keyring daemon on a private session bus, where the sync
  # password test keeps its password
  gnome-keyring
)

# `install-deps.sh fuzz`: also clang with its libFuzzer and sanitizer
# runtimes, for `make fuzz`.
if [ "${1:-}" = fuzz ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root:  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
