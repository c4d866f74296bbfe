#!/usr/bin/env bash
# Makes the README's pictures again: builds telvex and the screenshot tool, runs telvex on a
# pseudo-terminal and writes what libvterm shows as doc/main-menu.svg, doc/colour-picker.svg and
# doc/telvaro-path.svg.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELVEX_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)" --target telvex telvex_screenshots
mkdir -p doc
build/telvex_screenshots doc
