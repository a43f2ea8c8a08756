#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the project needs.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libssh-dev libsodium-dev libssl-dev libicu-dev libspdlog-dev libfmt-dev libasio-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libglib2.0-dev libnotify-dev
  openssh-server openssh-client
  xvfb xauth dbus dbus-x11 xdotool openbox imagemagick
  webkit2gtk-driver python3 python3-selenium python3-dbus python3-gi gir1.2-gtk-3.0 x11-utils python3-nacl
  procps psmisc
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js may come from another packaging that already ships npm.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page is built with Vite 7, which needs Node.js 20.19+ or 22.12+.
node_version=$(node --version)
IFS=. read -r node_major node_minor _ <<<"${node_version#v}"
if ! { [ "$node_major" -eq 20 ] && [ "$node_minor" -ge 19 ]; } &&
   ! { [ "$node_major" -eq 22 ] && [ "$node_minor" -ge 12 ]; } &&
   ! [ "$node_major" -ge 23 ]; then
  echo "Node.js $node_version cannot build the page: Vite 7 needs Node.js 20.19+ or 22.12+" >&2
  exit 1
fi
