#!/usr/bin/env bash
# The layer check on a small tree: every include that runs up or sideways is named with its file and
# line, the allowed ones are not, and the check fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$here/src

output=$("$here/../../scripts/check-layers.sh" "$root")
status=$?
expected="$root/actions/Program.h:4: actions may not include app/StartUp.h
$root/console/Screen.cpp:2: console may not include settings/Settings.h
$root/dialogs/Menu.h:3: dialogs may not include actions/Program.h
$root/platform/alsa/Sink.cpp:2: platform/alsa may not include platform/terminal/Device.h
$root/settings/Settings.h:2: settings may not include dialogs/Menu.h"

if [ "$status" -ne 1 ]; then
  echo "expected exit status 1, got $status"
  exit 1
fi
if [ "$output" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$output"
  exit 1
fi
