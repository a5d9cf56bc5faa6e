#!/usr/bin/env bash
# Cross-builds the libraries the engine-only build links that the ARM64 cross compiler's tree does
# not have (zlib, for the file writer's PNG images) from Debian's own source package
# (scripts/debian-sources.sh), static, into PREFIX (lib/ and include/). Built once: a PREFIX that
# is complete is left as it is.
# Usage: scripts/arm64-libraries.sh PREFIX
set -euo pipefail
if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
    sed -n '2,6s/^# \{0,1\}//p' "$0"
    exit 0
fi
if (($# != 1)); then
    echo "usage: $0 PREFIX" >&2
    exit 1
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
prefix="$(cd "$1" && pwd)"
stamp="$prefix/.complete"
if [[ -f "$stamp" ]]; then
    exit 0
fi

host=aarch64-linux-gnu
work="$prefix.src"
rm -rf "$prefix" "$work"
mkdir -p "$prefix/lib" "$prefix/include" "$work"
"$root/scripts/debian-sources.sh" "$work" zlib

# zlib: the library's own files compiled here (its build would configure for far more).
zlib="$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'zlib-*' | head -n 1)"
objects=()
for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do
    "$host-gcc" -O2 -D_LARGEFILE64_SOURCE=1 -c "$zlib/$file.c" -o "$work/$file.o"
    objects+=("$work/$file.o")
done
"$host-gcc-ar" rcs "$prefix/lib/libz.a" "${objects[@]}"
cp "$zlib/zlib.h" "$zlib/zconf.h" "$prefix/include/"

rm -rf "$work"
touch "$stamp"
echo "arm64-libraries: $prefix"
