#!/bin/sh
# Lints a manual page with one checker and fails when it reports anything at all.
# Usage: lint-man.sh man|mandoc PAGE
set -eu
checker=$1
page=$2
case $checker in
man) report=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || true ;;
mandoc) report=$(mandoc -T lint "$page" 2>&1) || true ;;
*)
	echo "lint-man.sh: unknown checker $checker" >&2
	exit 2
	;;
esac
if [ -n "$report" ]; then
	printf '%s\n' "$report" >&2
	exit 1
fi
