# shellcheck shell=bash disable=SC2034  # root, prefix and work are for the script that sources this
# Sourced by the scripts that cross-build a target's libraries into a PREFIX once
# (windows-image-libraries.sh, arm64-libraries.sh), with their arguments: answers --help with the
# script's leading comment, takes PREFIX from the one argument, and sets root (the checkout),
# prefix and work (a scratch folder for the sources). A PREFIX that is complete ends the script
# at once; otherwise PREFIX (lib/ and include/) and work start empty, and library_prefix_done
# marks PREFIX complete at the end.
if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
    sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
fi
if (($# != 1)); then
    echo "usage: $0 PREFIX" >&2
    exit 1
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
prefix="$(cd "$1" && pwd)"
if [[ -f "$prefix/.complete" ]]; then
    exit 0
fi
work="$prefix.src"
rm -rf "$prefix" "$work"
mkdir -p "$prefix/lib" "$prefix/include" "$work"

library_prefix_done() {
    rm -rf "$work"
    touch "$prefix/.complete"
    echo "$(basename "$0" .sh): $prefix"
}
