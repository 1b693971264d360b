#!/usr/bin/env bash
# The program makes a starter data folder, refuses to make one over tables,
# and starts on it, saying that it ends without a main window.
set -euo pipefail
program="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$program" --make-data-folder "$dir/data" > /dev/null
if "$program" --make-data-folder "$dir/data" > /dev/null 2>&1; then
  echo "a starter folder was made over existing tables"
  exit 1
fi
mkdir "$dir/cwd"
cd "$dir/cwd"
out=$(KALVO_DATA="$dir/data" QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$dir/share" XDG_CONFIG_HOME="$dir/config" \
      "$program" 2> /dev/null)
if ! grep -q "Start-up is done on the data folder $dir/data\." <<< "$out"; then
  echo "unexpected output: $out"
  exit 1
fi
