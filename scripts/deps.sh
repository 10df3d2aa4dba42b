#!/usr/bin/env bash
# Installs every Debian package and npm module the build and the test tiers need. Idempotent:
# packages already present are skipped, so a second run costs a few seconds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

build_pkgs=(
  build-essential cmake pkg-config ninja-build
  liblinphone-dev libbellesip-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libasio-dev
  libspdlog-dev libfmt-dev libbrotli-dev libssl-dev libsodium-dev libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libpulse-dev
)
# Run time: the page ships its own fonts, but WebKitGTK draws a character followed by the emoji
# selector U+FE0F (the settings and hold icons) only from a font of the system.
run_pkgs=(fonts-noto-color-emoji)
test_pkgs=(
  xvfb xauth openbox xdotool x11-utils imagemagick dbus dbus-x11 at-spi2-core
  webkit2gtk-driver gnome-keyring libsecret-tools
  kamailio kamailio-tls-modules sip-tester baresip-core pulseaudio pulseaudio-utils openssl iproute2 nftables
  chromium sqlite3 curl python3 minisign valgrind
)

# The Windows builds (scripts/build_windows.sh): the mingw-w64 cross compilers of the POSIX thread
# model, GoogleTest's sources to build for the target, and 64-bit Wine to run the tests on.
windows_pkgs=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest wine64
)

bash "$here/scripts/install_debs.sh" "${build_pkgs[@]}" "${run_pkgs[@]}" "${test_pkgs[@]}" "${windows_pkgs[@]}"

# Node.js and npm from Debian when the machine has none (Debian 12: Node.js 18 and npm 9, which
# read the lockfile); one that is already there is used as it is.
if ! command -v npm >/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends nodejs npm
fi
if [ -f "$here/package-lock.json" ]; then
  if [ ! -d "$here/node_modules" ] || [ "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
