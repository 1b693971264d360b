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
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/kalvo-tests.XXXXXX")
chmod 1777 "$TMPDIR"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
# Twice as many tests as cores: most of a test's time is spent waiting (on
# the disk, on child processes, on the loopback servers it starts), and on
# two cores the run takes about a third less time than one test per core.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$((2 * $(nproc)))" "$@"
