#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$root/scripts/setup.sh"
cd "$root/build"
# A temporary folder of the run's own, removed at the end: the engine's
# private folder inside it (kdb-<uid>) starts empty. In a shared /tmp it
# keeps what killed tests and earlier runs left there, and a test making a
# result table beside ten thousand such files ran more than twice as long.
# Open to every user as /tmp is (sticky): some tests run a process as
# another user, and it makes its own private folder there.
# The folder goes on the memory file system when the machine has one and
# no TMPDIR is set: the tests' data folders flush every commit to the
# disk, and on a busy machine those flushes were most of some tests' time
# (a ticket entry test 32 s on the disk, 4 s in memory). A killed process
# leaves in memory what it leaves on the disk, and the locks are the same.
base=${TMPDIR:-}
if [[ -z "$base" ]]; then
  base=/tmp
  [[ -d /dev/shm && -w /dev/shm ]] && base=/dev/shm
fi
TMPDIR=$(mktemp -d "$base/kalvo-tests.XXXXXX")
chmod 1777 "$TMPDIR"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
# Twice as many tests as cores: most of a test's time is spent waiting (on
# the disk, on child processes, on the loopback servers it starts), and on
# two cores the run takes about a third less time than one test per core.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$((2 * $(nproc)))" "$@"
