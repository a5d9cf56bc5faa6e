#!/usr/bin/env bash
# Cross-builds the libraries the engine-only build links that the ARM64 cross compiler's tree does
# not have (zlib, for the file writer's PNG images) from Debian's own source package
# (scripts/debian-sources.sh), static, into PREFIX (lib/ and include/). Built once: a PREFIX that
# is complete is left as it is.
# Usage: scripts/arm64-libraries.sh PREFIX
set -euo pipefail
# shellcheck source=scripts/library-prefix.sh
source "$(dirname "$0")/library-prefix.sh"

host=aarch64-linux-gnu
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

library_prefix_done
