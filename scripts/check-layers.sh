#!/usr/bin/env bash
# Checks that every #include in the source tree keeps to the layers: a file may include headers of
# its own folder and of the folders below it, never of a folder above it or beside it. Prints each
# include that breaks this as "file:line: folder may not include header" and exits 1.
# Usage: scripts/check-layers.sh [source-dir]    (default src; the table is source-dir/layers.txt)
set -euo pipefail
if [ $# -eq 0 ]; then
  cd "$(dirname "$0")/.."
  set -- src
fi
root=${1%/}

# The layers and the layers each may include besides itself, from the table beside the sources. A
# platform subfolder is a layer of its own.
declare -A allowed=()
while IFS= read -r entry; do
  entry=${entry%%#*}
  [[ $entry == *:* ]] || continue
  layer=${entry%%:*}
  read -ra uses <<<"${entry#*:}"
  allowed[${layer//[[:space:]]/}]="${uses[*]}"
done <"$root/layers.txt"

# The layer of a path below the root: its folder, or platform/<subfolder>.
layerOf() {
  case $1 in
    platform/*/*) local rest=${1#platform/}; echo "platform/${rest%%/*}" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

status=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"\<]([^\"\>]+)[\"\>] ]] || continue
  header=${BASH_REMATCH[1]}
  from=$(layerOf "${file#"$root"/}")
  to=$(layerOf "$header")
  # main.cpp stands above every layer; headers outside the layer folders (system, generated) are free.
  [ -n "$from" ] || continue
  if [ -z "$to" ] || [ -z "${allowed[$to]+set}" ]; then continue; fi
  [ "$to" = "$from" ] && continue
  if [ -z "${allowed[$from]+set}" ]; then
    echo "$file:$line: $from is no known layer"
    status=1
    continue
  fi
  case " ${allowed[$from]} " in
    *" $to "*) ;;
    *) echo "$file:$line: $from may not include $header"; status=1 ;;
  esac
done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include' "$root" | sort -t: -k1,1 -k2,2n)

exit $status
