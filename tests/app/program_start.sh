#!/usr/bin/env bash
# The program makes a starter data folder, refuses to make one over tables,
# and starts on it: its main window comes up (pictured, then closed).
set -euo pipefail
program="$1"
dir=$(mktemp -d)
# A home of its own: nothing the program or its libraries keep under the
# home (caches, settings) reaches the user's.
mkdir -p "$dir/home"
export HOME="$dir/home" XDG_CACHE_HOME="$dir/home/.cache" XDG_STATE_HOME="$dir/home/.local/state"
trap 'rm -rf "$dir"' EXIT
"$program" --make-data-folder "$dir/data" > /dev/null
if "$program" --make-data-folder "$dir/data" > /dev/null 2>&1; then
  echo "a starter folder was made over existing tables"
  exit 1
fi
mkdir "$dir/cwd"
cd "$dir/cwd"
KALVO_DATA="$dir/data" QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$dir/share" XDG_CONFIG_HOME="$dir/config" \
  KALVO_MAIN_WINDOW_PICTURE="$dir/main_window.png" timeout 60 "$program" > /dev/null 2>&1
if [ ! -s "$dir/main_window.png" ]; then
  echo "the main window did not come up"
  exit 1
fi
