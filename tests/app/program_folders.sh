#!/usr/bin/env bash
# The program as a shop starts it, on unusual folders:
# - run.sh on a data folder whose name holds brackets and blanks: the
#   starter tables are made once, the second start uses them as they are;
# - the work files live in the user's cache folder, never in the data
#   folder; the folder of a killed run is removed by the next start;
# - a missing data folder and a read-only one end the start with a failure
#   status and one message naming the folder.
# The read-only folder is a read-only bind mount in a mount namespace of its
# own (unshare -m): the tests run as root, and permission bits do not stop
# root from writing. Where namespaces are not allowed that case is skipped
# and said so.
set -euo pipefail
program="$1"
repo="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# The program's environment: every place of the user under $dir.
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$dir/share" XDG_CONFIG_HOME="$dir/config" \
  XDG_CACHE_HOME="$dir/cache" HOME="$dir/home"
unset XDG_RUNTIME_DIR
mkdir -p "$dir/home"

# run.sh from a copy of the tree whose set-up step does nothing (the build
# is there already) and whose program is the one under test.
tree="$dir/tree"
mkdir -p "$tree/scripts" "$tree/build/shop"
cp "$repo/run.sh" "$tree/run.sh"
printf '#!/usr/bin/env bash\n' > "$tree/scripts/setup.sh"
ln -s "$program" "$tree/build/shop/kalvo"

data="$dir/Tienda [centro] 2"
for start in first second; do
  rc=0
  KALVO_DATA="$data" KALVO_MAIN_WINDOW_PICTURE="$dir/$start.png" timeout 90 bash "$tree/run.sh" \
    > "$dir/$start.out" 2> "$dir/$start.err" || rc=$?
  [ "$rc" -eq 0 ] || fail "run.sh ($start start) ended with $rc: $(cat "$dir/$start.out" "$dir/$start.err")"
  [ -s "$dir/$start.png" ] || fail "the main window did not come up on the $start start"
done
grep -q "Made a starter data folder" "$dir/first.out" || fail "the first start made no starter tables"
if grep -q "Made a starter data folder" "$dir/second.out"; then fail "the second start made the tables again"; fi
[ -f "$data/system.dat" ] || fail "no tables in the data folder"
[ ! -e "$data/Temp" ] || fail "a Temp folder was made in the data folder"
if ls -A "$data" | grep -qv -i -E '\.(dat|idx|blb)$|^kdb\.lck$'; then
  fail "files other than tables in the data folder: $(ls -A "$data")"
fi

# A killed run leaves its work folder; the next start removes it.
KALVO_DATA="$data" "$program" > /dev/null 2>&1 &
pid=$!
trap 'kill -KILL "$pid" 2> /dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 100); do
  [ -e "$dir/cache/kalvo/run-$pid/.lock" ] && break
  sleep 0.1
done
[ -e "$dir/cache/kalvo/run-$pid/.lock" ] || fail "the run has no work folder in the user's cache folder"
kill -KILL "$pid"
{ wait "$pid"; } 2> /dev/null || true
[ -d "$dir/cache/kalvo/run-$pid" ] || fail "the killed run's folder is already gone (nothing tested)"
KALVO_DATA="$data" KALVO_MAIN_WINDOW_PICTURE="$dir/third.png" timeout 90 "$program" > /dev/null 2>&1 ||
  fail "the start after a killed run failed"
[ ! -e "$dir/cache/kalvo/run-$pid" ] || fail "the killed run's work folder was left behind"

# A missing data folder.
rc=0
KALVO_DATA="$dir/no such folder" KALVO_MAIN_WINDOW_PICTURE="$dir/missing.png" timeout 90 "$program" \
  > "$dir/missing.out" 2> "$dir/missing.err" || rc=$?
[ "$rc" -ne 0 ] || fail "a start on a missing folder ended with status 0"
grep -qF "La carpeta de datos $dir/no such folder no existe." "$dir/missing.out" ||
  fail "the missing folder is not named: $(cat "$dir/missing.out")"
[ ! -e "$dir/missing.png" ] || fail "a main window came up on a missing folder"

# A read-only data folder.
if unshare -m true 2> /dev/null; then
  rc=0
  unshare -m bash -c 'mount --bind -o ro "$1" "$1" && KALVO_DATA="$1" KALVO_MAIN_WINDOW_PICTURE="$2" timeout 90 "$3"' \
    _ "$data" "$dir/readonly.png" "$program" > "$dir/readonly.out" 2> "$dir/readonly.err" || rc=$?
  [ "$rc" -ne 0 ] || fail "a start on a read-only folder ended with status 0"
  grep -qF "La carpeta de datos $data no se puede escribir (sistema de archivos de solo lectura)" "$dir/readonly.out" ||
    fail "the read-only folder is not named: $(cat "$dir/readonly.out" "$dir/readonly.err")"
  if grep -q "Operador principal" "$dir/readonly.err"; then fail "a first operator was asked for on a read-only folder"; fi
  [ ! -e "$dir/readonly.png" ] || fail "a main window came up on a read-only folder"
else
  echo "read-only folder: skipped, mount namespaces are not allowed here"
fi
echo "ok"
