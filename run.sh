#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the program on its data folder:
# $KALVO_DATA when set, else ./data. An empty or missing folder first gets
# the starter tables (every table of the program, empty, with the one-row
# settings tables holding their defaults); a folder that holds tables is
# used as it is.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$root/scripts/setup.sh"
data="${KALVO_DATA:-$root/data}"
mkdir -p "$data"
data=$(cd "$data" && pwd)
program="$root/build/shop/kalvo"
# Whether the folder holds a table file. The folder's name is quoted, so
# "[", "]", "*" or "?" in it are plain letters, never part of the pattern.
holds_tables() {
  local f
  for f in "$1"/*; do
    case "${f##*/}" in *.[dD][aA][tT]) [[ -f "$f" ]] && return 0 ;; esac
  done
  return 1
}
if ! holds_tables "$data"; then
  "$program" --make-data-folder "$data"
fi
export KALVO_DATA="$data"
cd "$data"
exec "$program" "$@"
