#!/usr/bin/env bash
# Builds and runs every test: the suite (the layer check over the includes among it) in a normal build,
# again under AddressSanitizer and UBSan, then the settings-file fuzzer for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
status=0

echo "== normal build =="
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 120 || status=1

echo "== AddressSanitizer + UBSan build =="
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTELVEX_SANITIZE=ON -DTELVEX_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 180 || status=1

if [ -x scripts/fuzz-settings.sh ]; then
  echo "== settings fuzzer =="
  scripts/fuzz-settings.sh build-fuzz || status=1
fi

if [ $status -eq 0 ]; then echo "All test stages passed."; else echo "Some test stage FAILED."; fi
exit $status
