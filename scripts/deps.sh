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
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
)
test_pkgs=(
  xvfb xauth openbox xdotool x11-utils imagemagick dbus dbus-x11 at-spi2-core
  webkit2gtk-driver gnome-keyring libsecret-tools
  kamailio kamailio-tls-modules sip-tester baresip-core pulseaudio pulseaudio-utils openssl iproute2
  chromium sqlite3 curl python3 fonts-noto-color-emoji
)

missing=()
for p in "${build_pkgs[@]}" "${test_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

command -v npm >/dev/null || { echo "npm is required (Node.js 20)" >&2; exit 1; }
if [ -f "$here/package-lock.json" ]; then
  if [ ! -d "$here/node_modules" ] || [ "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
