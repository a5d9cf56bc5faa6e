#!/usr/bin/env bash
# The Windows build, cross-compiled here with MinGW-w64 and tested under Wine: installs what is
# missing, cross-builds the image libraries once (scripts/windows-image-libraries.sh), builds the
# engine, the quillon tool, the plug-in (the VST3 bundle and the Standalone) and their test
# programs (the processor's and editor's among them) for 64-bit Windows (build-windows/, one compiled JUCE for all of them), runs the tests
# under Wine through ctest (the host test loads the built VST3), checks that quillon.exe renders
# exactly what the Linux build renders (scripts/compare-renders.sh), and packs
# out/windows/quillon-windows-x64.zip (the VST3 bundle, the Standalone, quillon.exe, the demo
# instrument, README-Windows.txt).
# Usage: scripts/windows.sh [LINUX_BUILD_FOLDER]
#   The Linux quillon to compare with is LINUX_BUILD_FOLDER/tools/quillon (default build/); when
#   there is none, one is built in build-linux-tools/ (the tool alone, on JUCE's audio modules).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-packages.sh" "$root/scripts/packages.txt" "$root/scripts/packages-tests.txt"

jobs="$(nproc)"
linux="${1:-build}"
if [[ ! -x "$linux/tools/quillon" ]]; then
    linux=build-linux-tools
    cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_TOOLS_ONLY=ON \
        -DQUILLON_TESTS=OFF -DQUILLON_BENCHMARKS=OFF
    cmake --build "$linux" -j "$jobs" --target quillon
fi
windows=build-windows

# The image libraries JUCE and the editor need, cross-built once from Debian's source packages.
scripts/windows-image-libraries.sh "$windows/image-libraries"

cmake -S . -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake \
    -DQUILLON_TARGET_LIBRARIES="$root/$windows/image-libraries" \
    -DQUILLON_TOOLS_ONLY=OFF -DQUILLON_BENCHMARKS=OFF -DQUILLON_CROSS_PLUGIN_TESTS=ON
cmake --build "$windows" -j "$jobs"

# A Wine prefix of this build's own, made once (the first start takes a while).
export WINEPREFIX="$root/$windows/wine"
export WINEDEBUG=-all
# One Wine server for all the programs: started anew for each, it costs seconds a program.
wineserver=/usr/lib/wine/wineserver
[[ -x "$wineserver" ]] || wineserver=wineserver
mkdir -p "$WINEPREFIX"
"$wineserver" -p 60
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# The prefix's own services start with the first program; started here, they do not hold on to
# a test's output (ctest would wait for them to close it).
cmake/wine-run.sh wineboot </dev/null >/dev/null 2>&1
# Under a virtual display: the host test opens the plug-in's editor, which Wine draws through X.
xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir "$windows" --output-on-failure -j "$jobs"

renders="$windows/renders"
rm -rf "$renders"
scripts/compare-renders.sh "$linux/tools/quillon" "cmake/wine-run.sh $windows/tools/quillon.exe" \
    "$renders"

# The zip: the plug-in (the VST3 bundle and the Standalone), the tool, the demo instrument it
# writes, and a short README.
package="out/windows/quillon-windows-x64"
artefacts="$windows/plugin/HarborNelvina_artefacts/Release"
rm -rf "$package" "$package.zip"
mkdir -p "$package"
cp -R "$artefacts/VST3/"*.vst3 "$package/"
cp "$artefacts/Standalone/"*.exe "$package/"
cp "$windows/tools/quillon.exe" "$package/"
"$linux/tools/quillon" demo "$package/Demo" >/dev/null
cp scripts/README-Windows.txt "$package/"
(cd "$(dirname "$package")" && cmake -E tar cf "$(basename "$package").zip" --format=zip \
    "$(basename "$package")")
echo "windows: $package.zip"
