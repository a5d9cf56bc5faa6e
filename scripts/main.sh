#!/usr/bin/env bash
# From a fresh clone to a working player: installs what is missing, builds the tool and the
# plug-in (installing the VST3 and LV2 bundles, the Standalone and quillon for this user), writes
# the demo instrument, shows what the engine reads from it, renders its demo song to a WAV file,
# draws the plug-in's editor playing it and puts the demo into the plug-in's instrument folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-packages.sh" "$root/scripts/packages.txt"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target quillon quillon-snapshot HarborNelvina_All
# The VST3 and LV2 bundles into ~/.vst3 and ~/.lv2, where hosts look for them; the Standalone
# (harbor-nelvina, with a desktop entry) and quillon into ~/.local.
cmake --build build --target install_plugins

demo="$root/out/demo"
instrument="$(build/tools/quillon demo "$demo")"
build/tools/quillon info "$instrument"
build/tools/quillon render "$instrument" "$demo/demo.mid" -o "$demo/demo.wav" --stats
build/tools/quillon waveform "$demo/demo.wav" -o "$demo/demo.png"
build/tools/snapshot/quillon-snapshot "$instrument" "$demo/editor.png"

# Every format lists the instruments of one folder in the user's data folder (docs/plugin.md).
# Earlier builds put the demo beside the bundles, where hosts take every folder for a bundle:
# such a folder moves to the data folder when that has none yet.
data="${XDG_DATA_HOME:-$HOME/.local/share}"
[[ "$data" == /* ]] || data="$HOME/.local/share"
instruments="$data/HARBOR Nelvina v2022.05.instruments"
for earlier in "$HOME/.lv2/HARBOR Nelvina v2022.05.instruments" \
    "$HOME/.vst3/HARBOR Nelvina v2022.05.instruments"; do
    if [[ -d "$earlier" ]]; then
        if [[ -e "$instruments" ]]; then
            echo "note: $earlier is left over from an earlier install; the plug-in now uses" \
                "$instruments" >&2
        else
            mkdir -p "$data"
            mv "$earlier" "$instruments"
        fi
    fi
done
build/tools/quillon demo "$instruments" >/dev/null

echo
echo "Demo instrument: $instrument (the plug-ins' copy: $instruments)"
echo "Demo render:     $demo/demo.wav (picture: $demo/demo.png)"
echo "Player editor:   $demo/editor.png (the plug-in's editor on the demo instrument)"
echo "Plug-ins:        ~/.vst3 and ~/.lv2 (HARBOR Nelvina v2022.05)"
echo "Standalone:      ~/.local/bin/harbor-nelvina (also in the desktop's application menu)"
echo "Tool:            ~/.local/bin/quillon"
if [[ ":$PATH:" != *":$HOME/.local/bin:"* ]]; then
    echo "note: ~/.local/bin is not on PATH; add it to run harbor-nelvina and quillon by name" >&2
fi
