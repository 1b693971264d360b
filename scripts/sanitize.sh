#!/usr/bin/env bash
# Builds the whole suite, the Qt forms included, with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own (build-asan-full)
# and runs every test there.  Any report fails the test that caused it.
#
#   scripts/sanitize.sh [ctest arguments...]
#
# KALVO_JOBS sets how many compilers and tests run at once (default: every
# processor).  Run scripts/setup.sh once first: it installs the packages.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-asan-full"
jobs=${KALVO_JOBS:-$(nproc)}

# As in scripts/setup.sh: the compiler cache keys on paths relative to the
# checkout, so a clone in another folder reuses what was compiled before.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

# The flags of CI's engine-only sanitizer build (.ci/run), so the engine's
# objects come from the compiler cache.
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-Og -g1" -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
fi
# Every test in a process of its own here: the leak check of this
# runtime's version can crash reading a long-lived process's thread-local
# storage once the program has loaded and unloaded many libraries (the
# print, mail and device libraries of the Qt forms), as a whole suite of
# the end-of-day forms does. CI's engine build keeps a process per suite.
cmake -S "$root" -B "$build" -DKDB_TESTS_PER_SUITE=OFF >/dev/null
cmake --build "$build" --parallel "$jobs"
cd "$build"

# Leaks of system libraries that are not ours are named in lsan.supp.
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
  ctest --output-on-failure --parallel "$jobs" "$@"
