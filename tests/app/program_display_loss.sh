#!/usr/bin/env bash
# The program on an X server that goes away under it: the program ends by
# itself, with status 1 and a word on its error output, without a crash,
# and starts again on the data folder it left.
# Skipped (77) where there is no X server to start.
set -euo pipefail
program="$1"
command -v Xvfb > /dev/null || { echo "no Xvfb: skipped"; exit 77; }
dir=$(mktemp -d)
# A home of its own: nothing the program or its libraries keep under the
# home (caches, settings) reaches the user's.
mkdir -p "$dir/home"
export HOME="$dir/home" XDG_CACHE_HOME="$dir/home/.cache" XDG_STATE_HOME="$dir/home/.local/state"
xpid=""
kpid=""
cleanup() {
  [[ -n "$kpid" ]] && kill "$kpid" 2> /dev/null || true
  [[ -n "$xpid" ]] && kill "$xpid" 2> /dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
"$program" --make-data-folder "$dir/data" > /dev/null
mkdir "$dir/cwd"
# The server picks a free display itself and names it.
exec 3> "$dir/display"
Xvfb -displayfd 3 -nolisten tcp > "$dir/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 100); do [[ -s "$dir/display" ]] && break; sleep 0.1; done
[[ -s "$dir/display" ]] || { echo "Xvfb did not start"; cat "$dir/xvfb.log"; exit 1; }
display=":$(head -n 1 "$dir/display")"
cd "$dir/cwd"
KALVO_DATA="$dir/data" DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$dir/share" \
  XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir" timeout 60 "$program" > "$dir/out" 2> "$dir/err" &
kpid=$!
# Up and holding its data folder: the first questions of a new shop wait
# on the screen.
for _ in $(seq 200); do [[ -e "$dir/data/kdb.lck" ]] && break; sleep 0.1; done
sleep 2
kill "$xpid"
wait "$xpid" 2> /dev/null || true
xpid=""
status=0
wait "$kpid" || status=$?
kpid=""
if [[ $status -ne 1 ]]; then
  echo "the program ended with status $status when its display went away (1 expected; 124: it never ended)"
  cat "$dir/err"
  exit 1
fi
if ! grep -q "The display went away" "$dir/err"; then
  echo "the program did not say why it ended"
  cat "$dir/err"
  exit 1
fi
# The folder it left opens again: the program starts on it and its main
# window comes up.
KALVO_DATA="$dir/data" QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$dir/share" XDG_CONFIG_HOME="$dir/config" \
  XDG_RUNTIME_DIR="$dir" KALVO_MAIN_WINDOW_PICTURE="$dir/main_window.png" timeout 60 "$program" > /dev/null 2>&1 || true
if [[ ! -s "$dir/main_window.png" ]]; then
  echo "the program does not start again on the data folder it left"
  exit 1
fi
