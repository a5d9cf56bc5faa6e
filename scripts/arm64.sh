#!/usr/bin/env bash
# The ARM64 build: the engine alone (QUILLON_ENGINE_ONLY), cross-compiled for 64-bit ARM Linux with
# Debian's aarch64 GCC (cmake/toolchains/aarch64-linux-gnu.cmake) in build-arm64/, its tests run
# under qemu-user through ctest. The engine's vector pass takes its portable branches there, so
# what ran shows that it builds and plays on that processor bit for bit as on x86-64 (the render
# hash table of GoldenRenders is the one the x86-64 builds check).
# What runs: engine_tests whole (in shards), midi_tests, and the replays of the engine's fuzz
# targets over their regression and seed inputs (the tool's readers are not built here).
# Usage: scripts/arm64.sh [--engine-tests FILES] [-h|--help]
#   --engine-tests "A.cpp;B.cpp"  build engine_tests from these files of tests/engine alone
set -euo pipefail
usage() { sed -n '2,11s/^# \{0,1\}//p' "$0"; }
engine_test_files=""
while (($# > 0)); do
    case "$1" in
    -h | --help)
        usage
        exit 0
        ;;
    --engine-tests)
        engine_test_files="${2:?--engine-tests needs a list of files}"
        shift 2
        ;;
    *)
        echo "arm64: unknown argument '$1'" >&2
        usage >&2
        exit 2
        ;;
    esac
done

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-packages.sh" "$root/scripts/packages.txt" "$root/scripts/packages-tests.txt"

jobs="$(nproc)"
build="build-arm64"

# zlib for the target (the writer's PNG images), cross-built once from Debian's source package.
scripts/arm64-libraries.sh "$build/libraries"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
    -DQUILLON_TARGET_LIBRARIES="$root/$build/libraries" -DQUILLON_ENGINE_ONLY=ON \
    -DQUILLON_BENCHMARKS=OFF -DQUILLON_ENGINE_TEST_FILES="$engine_test_files"
cmake --build "$build" -j "$jobs" --target engine_tests midi_tests fuzz_instrument fuzz_wave \
    fuzz_state fuzz_engine_seeds_written

# Every test of those programs: the engine's in two shards, each a whole run of the program
# (about half a minute each under qemu on one core).
tests='^(engine_tests(_[0-9]+)?|midi_tests|fuzz_(instrument|wave|state)_(regressions|seeds))$'
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "$tests" || status=$?

# What ran, program by program, from the tests' output that ctest keeps: GoogleTest's count of
# tests or the replay's count of inputs, and how many tests were skipped (their names and reasons
# are in a run of the program without --gtest_brief).
echo "arm64: ran under $(qemu-aarch64 --version | head -n 1):"
awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; ran = ""; skipped = "" }
    /^\[==========\] [0-9]+ tests? from .* ran\./ { ran = $2 " tests" }
    /^replay: [0-9]+ inputs ran/ { ran = $2 " inputs replayed" }
    /^\[  SKIPPED \] [0-9]+ tests?\./ { skipped = ", " $4 " skipped" }
    /^Test (Passed|Failed|Not Run)/ {
        status = $0 == "Test Passed." ? "passed" : "FAILED"
        printf "  %-28s %-7s %s%s\n", name, status, ran, skipped
    }
' "$build/Testing/Temporary/LastTest.log"
if ((status != 0)); then
    echo "arm64: some tests failed (above)" >&2
    exit "$status"
fi
echo "arm64: every test passed"
