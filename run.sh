#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the program on a default data
# folder that it creates.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$root/scripts/setup.sh"
data="${KALVO_DATA:-$root/data}"
mkdir -p "$data"
program="$root/build/app/kalvo"
if [[ ! -x "$program" ]]; then
  echo "Everything that exists so far is built and its tests can be run with ./test.sh."
  echo "The program itself (its main window) is not built yet, so there is nothing to start."
  exit 0
fi
cd "$data"
exec "$program" "$@"
