#!/usr/bin/env bash
# Fetches Debian source packages (the cross-builds compile the target's libraries from them) into
# FOLDER, unpacked, each the newest version the archive has (the release's own where an update's
# source cannot be fetched). Adds deb-src entries for the archive the binary packages come from
# the first time (as root, or through sudo).
# Usage: scripts/debian-sources.sh FOLDER PACKAGE...
set -euo pipefail
if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
    sed -n '2,6s/^# \{0,1\}//p' "$0"
    exit 0
fi
if (($# < 2)); then
    echo "usage: $0 FOLDER PACKAGE..." >&2
    exit 1
fi
folder="$1"
shift
mkdir -p "$folder"

# A deb-src entry for each of the archive's deb entries, added once.
sources=/etc/apt/sources.list.d/quillon-deb-src.sources
if [[ ! -f "$sources" ]] && ! grep -rqs '^\s*\(deb-src\|Types:.*deb-src\)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    sudo=()
    ((EUID == 0)) || sudo=(sudo)
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${sudo[@]}" tee "$sources" >/dev/null
    else
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | "${sudo[@]}" tee "${sources%.sources}.list" >/dev/null
    fi
    "${sudo[@]}" apt-get update
fi
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
for package in "$@"; do
    (cd "$folder" && { apt-get source --quiet "$package" >/dev/null 2>&1 ||
        apt-get source --quiet "$package/$codename" >/dev/null; })
done
