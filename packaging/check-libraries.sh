#!/bin/sh
# check-libraries.sh BINARY LIBRARY...: BINARY names exactly these shared libraries (NEEDED), in any
# order, besides the dynamic loader (ld-linux-*), which every dynamic program has loaded anyway.
set -eu
binary=$1
shift
got=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v '^ld-linux' | sort | tr '\n' ' ')
want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
if [ "$got" != "$want" ]; then
  echo "$binary needs: $got"
  echo "expected:      $want"
  exit 1
fi
