#!/usr/bin/env bash
# Installs whatever Debian package is missing, then configures and builds.
# Safe to run again: it installs nothing that is already there.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done < "$root/scripts/packages.txt"

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The compiler cache keys on paths relative to the checkout and not on the
# build folder, so a fresh clone elsewhere (CI's) reuses what this machine
# already compiled for the same sources.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# Preprocessor mode, never direct mode: a direct-mode entry names the
# headers and unity parts it read by their paths in the checkout that made
# it, so a clone elsewhere would be handed objects compiled from that other
# checkout's sources. The preprocessed text is the same only when the code is.
export CCACHE_NODIRECT=1

build="$root/build"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  # Line tables only (-g1): crash reports keep their source lines, while the
  # statically linked test programs stay a fraction of their full-debug size
  # on disk and link faster.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
fi
cmake --build "$build" --parallel "$(nproc)"
