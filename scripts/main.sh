#!/usr/bin/env bash
# From a fresh clone to a working player: installs what is missing, builds the tool and the
# plug-in (installing the VST3 and LV2 bundles for this user), writes the demo instrument, shows
# what the engine reads from it, renders its demo song to a WAV file and draws the plug-in's
# editor playing it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-packages.sh"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target quillon quillon-snapshot HarborNelvina_All
# The VST3 and LV2 bundles into ~/.vst3 and ~/.lv2, where hosts look for them.
cmake --build build --target install_plugins

demo="$root/out/demo"
instrument="$(build/tools/quillon demo "$demo")"
build/tools/quillon info "$instrument"
build/tools/quillon render "$instrument" "$demo/demo.mid" -o "$demo/demo.wav" --stats
build/tools/quillon waveform "$demo/demo.wav" -o "$demo/demo.png"
build/tools/snapshot/quillon-snapshot "$instrument" "$demo/editor.png"
# The plug-ins list the instruments of the folder beside their bundles (docs/plugin.md), the
# Standalone those of the folder beside its executable.
standalone="build/plugin/HarborNelvina_artefacts/Release/Standalone"
for bundles in "$HOME/.vst3" "$HOME/.lv2" "$standalone"; do
    build/tools/quillon demo "$bundles/HARBOR Nelvina v2022.05.instruments" >/dev/null
done
echo
echo "Demo instrument: $instrument (also in ~/.vst3 and ~/.lv2/HARBOR Nelvina v2022.05.instruments)"
echo "Demo render:     $demo/demo.wav (picture: $demo/demo.png)"
echo "Player editor:   $demo/editor.png (the plug-in's editor on the demo instrument)"
echo "Plug-ins:        ~/.vst3 and ~/.lv2 (HARBOR Nelvina v2022.05); the Standalone is in"
echo "                 $standalone/ (with the demo beside it)"
