#!/usr/bin/env bash
# Installs the Debian packages that building and testing telvex need, where they are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libncurses-dev ncurses-term libasound2-dev
  googletest libgtest-dev libgmock-dev libvterm-dev
  clang libclang-rt-14-dev
  lrzsz shellcheck
  dpkg-dev lintian mandoc man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm run zmodem.js in the transfer tests; a node from elsewhere that brings npm will do.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
