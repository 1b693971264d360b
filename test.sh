#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$root/scripts/setup.sh"
cd "$root/build"
# Twice as many tests as cores: most of a test's time is spent waiting (on
# the disk, on child processes, on the loopback servers it starts), and on
# two cores the run takes about a third less time than one test per core.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$((2 * $(nproc)))" "$@"
