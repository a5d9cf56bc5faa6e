#!/usr/bin/env bash
# From a fresh clone to a working player: installs what is missing, builds, writes the demo
# instrument and shows what the engine reads from it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-packages.sh"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target quillon

demo="$root/out/demo"
instrument="$(build/tools/quillon demo "$demo")"
build/tools/quillon info "$instrument"
echo
echo "Demo instrument: $instrument"
