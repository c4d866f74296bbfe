#!/usr/bin/env bash
# Builds the settings-file fuzzer through CMake (clang, libFuzzer, AddressSanitizer, UBSan): the field
# reader and the value rules on arbitrary bytes, and the save and load round trip on the in-memory file
# system. Runs it for a bounded time on a copy of the seed corpus. Exits non-zero when the fuzzer finds a
# crash.
# Usage: scripts/fuzz-settings.sh [build-dir]    (default build-fuzz; FUZZ_SECONDS, default 20)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-20}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTELVEX_FUZZ=ON -DTELVEX_TESTS=OFF -DTELVEX_BENCH=OFF >/dev/null
cmake --build "$build" --target settings_fuzz -j"${FUZZ_JOBS:-$(nproc)}"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp tests/fuzz/corpus/* "$corpus"/

echo "Fuzzing the settings reader and the save round trip for ${seconds}s"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  "$build/settings_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -error_exitcode=1 -artifact_prefix="$build/" -print_final_stats=1 "$corpus"
