#!/usr/bin/env bash
# Installs what is missing, builds telvex with its transfer adapter (telvaro, TELVTUNE, ttykeep.so)
# and starts it in the directory it was run from, ready to transfer. Its settings are its own: a
# TELVEX.DAT under the build directory, found through XDG_CONFIG_HOME, which is set for this start
# alone; they name the build's adapter and receive into the current directory. Nothing of the
# user's own settings is read or written (the adapter's settings live there too).
# TELVEX_BUILD_DIR names another build directory (default: build/ in the repository).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TELVEX_BUILD_DIR:-$repo/build}

"$repo/scripts/install-deps.sh"
# Configured once; a later build configures again itself when a CMakeLists.txt changed.
[ -f "$build/CMakeCache.txt" ] || cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target telvex telvex_adapter_files ttykeep telvex_example_settings |
  { grep -v '^\[ *[0-9]*%\] Built target ' || true; }

config=$build/run
mkdir -p "$config/telvex"
# Written by the code Save Setup uses: the default colours, ./ and the build's adapter directory.
"$build/packaging/telvex_example_settings" "$config/telvex" "$build/libexec/telvex/"
chmod 0644 "$config/telvex/TELVEX.DAT"

shopt -s nocaseglob nullglob
own=(TELVEX.DA[T])
if [ ${#own[@]} -gt 0 ]; then
  echo "scripts/run.sh: telvex reads the settings of ${own[0]} in $PWD"
else
  echo "scripts/run.sh: Download File receives into the current directory, $PWD/"
fi
XDG_CONFIG_HOME=$config exec "$build/telvex" "$@"
