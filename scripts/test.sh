#!/usr/bin/env bash
# Builds everything and runs every test: the Release build, the render comparisons without the
# vector mix, the engine's readers and renders cross-built for ARM64 under qemu, every fuzz
# target for 30 s, the engine's, the processor's and the editor's tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, their threaded ones under ThreadSanitizer,
# and the Windows build's tests under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-packages.sh" "$root/scripts/packages.txt" "$root/scripts/packages-tests.txt"

jobs="$(nproc)"
# Tests wait on files, threads and page faults as much as they compute: twice as many as there
# are cores keep the cores busy.
tests_at_once=$((jobs * 2))
# Each stage prints when it starts, so that a log shows where the time goes.
stage() { printf '== %s (at %d:%02d)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

stage "layout"
# Every C++ file as .clang-format lays it out (`git clang-format` before committing fixes it).
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

stage "Release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$tests_at_once"

stage "scalar mix"
# The engine with the one-sample-at-a-time mix alone (what compilers without GCC's or Clang's
# vector types build): the render hash table and the steady path's comparison hold there too.
cmake -S . -B build-scalar -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_ENGINE_ONLY=ON \
    -DQUILLON_SCALAR_MIX=ON -DQUILLON_ENGINE_TEST_FILES="GoldenRenderTest.cpp;SteadyPathTest.cpp"
cmake --build build-scalar -j "$jobs" --target engine_tests
ctest --test-dir build-scalar --output-on-failure -j "$jobs" -R '^(GoldenRenders|SteadyPath)\.'

stage "ARM64"
# The engine cross-built for 64-bit ARM, where the vector pass takes its portable branches and
# plain char has no sign: the render hash table, the steady path and the engine's file readers
# (their tests, the MIDI reader's and the engine's fuzz replays), run under qemu-user.
# scripts/arm64.sh alone runs every engine test there.
"$root/scripts/arm64.sh" --engine-tests "GoldenRenderTest.cpp;SteadyPathTest.cpp;\
InstrumentFileTest.cpp;WaveFileTest.cpp;EmbeddedSoundFileTest.cpp;StateBlobTest.cpp"

stage "fuzzing"
# Every fuzz target for a short while (libFuzzer with ASan and UBSan; scripts/fuzz.sh runs them
# for hours). It configures build-asan: everything, JUCE too, compiled with clang under both
# sanitizers, where the regression inputs replay once more below.
"$root/scripts/fuzz.sh" -t 30 -p "$jobs"

stage "AddressSanitizer"
# The engine's, the MIDI reader's, the processor's and the editor's tests under AddressSanitizer
# and UndefinedBehaviorSanitizer (with leak detection), in the fuzzers' build: hostile files,
# layouts and states, editors opening and closing, loads, and every fuzz target over its
# regression inputs and seeds. Only the tests of the programs built here carry a label (ctest -L).
cmake --build build-asan -j "$jobs" --target engine_tests midi_tests plugin_tests editor_tests
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$tests_at_once" -L . -E '^DebianPackage\.'

stage "ThreadSanitizer"
# The tests that run threads against each other (the ctest label <label>-threads, given where
# the test programs are declared in tests/CMakeLists.txt) of the engine, the processor and the
# editor (loads, editors opening and closing while blocks play, the audio thread's editor guard)
# under the thread sanitizer. This build compiles JUCE as well, so only the three test programs.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O1 \
    -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DQUILLON_SANITIZE=thread -DQUILLON_BENCHMARKS=OFF
cmake --build build-tsan -j "$jobs" --target engine_tests plugin_tests editor_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads

stage "Windows"
# The Windows build: the engine, the tool, the plug-in and their tests cross-built with MinGW-w64
# and run under Wine (the host test loads the built VST3), and quillon.exe's renders compared byte
# for byte with those of build/tools/quillon.
"$root/scripts/windows.sh" build
stage "done"
