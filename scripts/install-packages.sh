#!/usr/bin/env bash
# Installs the Debian packages of the given lists that this machine does not have yet:
#   install-packages.sh LIST...
# scripts/packages.txt is what building and running the player needs (scripts/main.sh);
# scripts/packages-tests.txt is what the tests add (scripts/test.sh and CI install both).
# A list has one package a line; blank lines and lines starting with # are left out.
set -euo pipefail
if (($# == 0)); then
    echo "usage: install-packages.sh LIST..." >&2
    exit 1
fi
wanted=()
for list in "$@"; do
    [[ -r "$list" ]] || { echo "install-packages: cannot read $list" >&2; exit 1; }
    mapfile -t -O "${#wanted[@]}" wanted < <(grep -v '^\s*#' "$list" | sed '/^\s*$/d')
done

missing=()
for package in "${wanted[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "Installing: ${missing[*]}" >&2
sudo=()
if ((EUID != 0)); then
    command -v sudo >/dev/null || { echo "install-packages: run as root or install sudo" >&2; exit 1; }
    sudo=(sudo)
fi
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
