#!/usr/bin/env bash
# Builds everything and runs every test: the Release build, then the engine tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the render comparisons without the vector mix,
# every fuzz target for 40 s, the processor's and the editor's tests under both as well, the
# threaded ones (the engine's, the processor's and the editor's) under ThreadSanitizer, the
# engine's tests cross-built for ARM64 under qemu, and the Windows build's tests under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-packages.sh" "$root/scripts/packages.txt" "$root/scripts/packages-tests.txt"

jobs="$(nproc)"

# Every C++ file as .clang-format lays it out (`git clang-format` before committing fixes it).
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_ENGINE_ONLY=ON \
    -DQUILLON_SANITIZE=address,undefined
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The engine with the one-sample-at-a-time mix alone (what compilers without GCC's or Clang's
# vector types build): the render hash table and the steady path's comparison hold there too.
cmake -S . -B build-scalar -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_ENGINE_ONLY=ON \
    -DQUILLON_SCALAR_MIX=ON
cmake --build build-scalar -j "$jobs" --target engine_tests
ctest --test-dir build-scalar --output-on-failure -j "$jobs" -R '^(GoldenRenders|SteadyPath)\.'

# The engine cross-built for 64-bit ARM, where the vector pass takes its portable branches: all
# of its tests (the render hash table among them), the MIDI reader's and the engine's fuzz
# replays, run under qemu-user. 3 to 4 minutes from nothing on two busy cores, 1 with ccache.
"$root/scripts/arm64.sh"

# Every fuzz target for a short while (libFuzzer with ASan and UBSan; scripts/fuzz.sh runs them
# for hours). The regression inputs already ran in each build's ctest. The editor's two targets
# build in build-asan-plugin, which compiles JUCE with clang under both sanitizers.
"$root/scripts/fuzz.sh" -t 40

# The processor's and the editor's tests under AddressSanitizer and UndefinedBehaviorSanitizer
# (with leak detection): hostile layouts and states, editors opening and closing, loads. They
# build in the editor fuzzers' build (configured by scripts/fuzz.sh), so JUCE compiles once for
# both.
cmake --build build-asan-plugin -j "$jobs" --target plugin_tests editor_tests
for program in plugin_tests editor_tests; do
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "build-asan-plugin/tests/$program" --gtest_brief=1
done

# The tests that run threads against each other (the ctest label <label>-threads, given where
# the test programs are declared in tests/CMakeLists.txt), under the thread sanitizer. Only the
# programs built here have their tests listed.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_ENGINE_ONLY=ON \
    -DQUILLON_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target engine_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads

# The processor's and the editor's threaded tests (loads, editors opening and closing while blocks
# play, the audio thread's editor guard) under the thread sanitizer: this build compiles JUCE as
# well, so only the two test programs.
cmake -S . -B build-tsan-plugin -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=thread \
    -DQUILLON_BENCHMARKS=OFF
cmake --build build-tsan-plugin -j "$jobs" --target plugin_tests editor_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan-plugin --output-on-failure -j "$jobs" \
    -L threads

# The Windows build: the engine, the tool, the plug-in and their tests cross-built with MinGW-w64
# and run under Wine (the host test loads the built VST3), and quillon.exe's renders compared byte
# for byte with those of build/tools/quillon.
"$root/scripts/windows.sh" build
