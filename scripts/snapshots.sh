#!/usr/bin/env bash
# Draws the pictures of the editor in docs/images (shown in docs/editor.md and the README):
#   editor-default.png  an instrument with no layout of its own: the default panel and the
#                       built-in images
#   editor-demo.png     the demo instrument and its own panel
#   editor-demo-200.png the same panel at 200 % (as a host scaling it by 2 shows it)
#   instrument-menu.png the menu the instrument's name opens, its Zoom sub-menu open
# Usage: scripts/snapshots.sh [QUILLON QUILLON_SNAPSHOT [OUTPUT_FOLDER]]
# With no arguments it builds both programs in build/ first (`ninja snapshots` passes its own).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if (($# == 0)); then
    cmake --build "$root/build" --target quillon quillon-snapshot
    set -- "$root/build/tools/quillon" "$root/build/tools/snapshot/quillon-snapshot"
fi
if (($# < 2 || $# > 3)); then
    echo "usage: $0 [QUILLON QUILLON_SNAPSHOT [OUTPUT_FOLDER]]" >&2
    exit 1
fi
quillon="$1"
snapshot="$2"
out="${3:-$root/docs/images}"
mkdir -p "$out"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

demo="$("$quillon" demo "$work/demo")"

# The demo's keys on their own, under the layout an instrument without one of its own carries.
sample="$(cd "$work/demo" && find Samples -name '*.wav' | sort | head -n 1)"
cat >"$work/demo/default.json" <<JSON
{
  "name": "Felt Piano",
  "vendor": "Orvell Media",
  "layout": "$root/resources/DefaultLayout.xml",
  "groups": [{"name": "Felt", "zones": [{"sample": "$sample"}]}]
}
JSON
"$quillon" build "$work/demo/default.json" -o "$work/demo/Felt Piano.qse" >/dev/null

"$snapshot" "$work/demo/Felt Piano.qse" "$out/editor-default.png"
"$snapshot" "$demo" "$out/editor-demo.png"
"$snapshot" --scale 2 "$demo" "$out/editor-demo-200.png"
"$snapshot" --menu "$demo" "$out/instrument-menu.png"
echo "Pictures: $out/editor-default.png, $out/editor-demo.png, $out/editor-demo-200.png," \
    "$out/instrument-menu.png"
