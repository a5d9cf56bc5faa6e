#!/bin/sh
# Runs a Windows program under Wine for ctest: 64-bit loader, no debug chatter, and a prefix of
# its own (created on first use) unless WINEPREFIX names one.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/quillon-wine-$(id -u)}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Wine reads the arguments in the locale's encoding: UTF-8, so names outside ASCII arrive whole.
export LC_ALL=C.UTF-8
if [ -x /usr/lib/wine/wine64 ]; then
    exec /usr/lib/wine/wine64 "$@"
fi
exec wine64 "$@"
