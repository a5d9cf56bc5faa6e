#!/usr/bin/env bash
# From a fresh clone to a working player: installs what is missing, builds, writes the demo
# instrument, shows what the engine reads from it and renders its demo song to a WAV file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-packages.sh"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target quillon

demo="$root/out/demo"
instrument="$(build/tools/quillon demo "$demo")"
build/tools/quillon info "$instrument"
build/tools/quillon render "$instrument" "$demo/demo.mid" -o "$demo/demo.wav" --stats
echo
echo "Demo instrument: $instrument"
echo "Demo render:     $demo/demo.wav"
