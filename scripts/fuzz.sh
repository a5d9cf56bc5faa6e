#!/usr/bin/env bash
# Builds the fuzz harnesses as libFuzzer programs (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a while.
#
#   scripts/fuzz.sh                      every target for 45 s
#   scripts/fuzz.sh -t 3600              every target for an hour
#   scripts/fuzz.sh -t 28800 -j 2 wave   one target for eight hours on two workers
#   FUZZ_CORPUS=/data/quillon-corpus scripts/fuzz.sh -t 36000
#
# Targets: instrument wave state sfz manifest midi (JUCE-free: build-fuzz, no JUCE) and layout
# images (the editor's: build-asan-plugin, which compiles JUCE with clang under both sanitizers;
# scripts/test.sh runs the processor's and the editor's tests from that same build).
#
# Each target starts from its seeds (written by the project's writer at build time) and grows its
# own corpus in $FUZZ_CORPUS/<target> (default build-fuzz/corpus, outside git), so later runs
# continue where earlier ones stopped. A fault leaves its input in $FUZZ_CORPUS/<target>/crashes;
# add it (when small) to tests/fuzz/regressions/<target>/ with the fix, so that every build
# replays it (ctest replays them; they are not fuzzed from, as some ask for the largest
# allocations the engine allows and would slow every run down).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds=45
workers=1
while getopts "t:j:h" option; do
    case "$option" in
    t) seconds="$OPTARG" ;;
    j) workers="$OPTARG" ;;
    *) sed -n '2,19p' "$0"; exit 1 ;;
    esac
done
shift $((OPTIND - 1))
targets=("$@")
engine_targets=(instrument wave state sfz manifest midi)
editor_targets=(layout images)
if [ ${#targets[@]} -eq 0 ]; then
    targets=("${engine_targets[@]}" "${editor_targets[@]}")
fi

is_editor_target() {
    case "$1" in
    layout | images) return 0 ;;
    *) return 1 ;;
    esac
}

engine_build="$root/build-fuzz"
editor_build="$root/build-asan-plugin"
corpus="${FUZZ_CORPUS:-$engine_build/corpus}"
wanted_engine=()
wanted_editor=()
for target in "${targets[@]}"; do
    if is_editor_target "$target"; then
        wanted_editor+=("fuzz_$target")
    else
        wanted_engine+=("fuzz_$target")
    fi
done

if [ ${#wanted_engine[@]} -gt 0 ]; then
    cmake -S . -B "$engine_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUILLON_ENGINE_ONLY=ON -DCMAKE_CXX_COMPILER=clang++ \
        -DQUILLON_FUZZ=ON -DQUILLON_SANITIZE=address,undefined -DQUILLON_BENCHMARKS=OFF >/dev/null
    cmake --build "$engine_build" -j "$(nproc)" --target "${wanted_engine[@]}" \
        fuzz_engine_seeds_written fuzz_tool_seeds_written
fi
if [ ${#wanted_editor[@]} -gt 0 ]; then
    cmake -S . -B "$editor_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DQUILLON_FUZZ=ON -DQUILLON_SANITIZE=address,undefined -DQUILLON_BENCHMARKS=OFF >/dev/null
    cmake --build "$editor_build" -j "$(nproc)" --target "${wanted_editor[@]}" \
        fuzz_editor_seeds_written
fi

build_of() {
    if is_editor_target "$1"; then
        echo "$editor_build"
    else
        echo "$engine_build"
    fi
}

dictionary() {
    case "$1" in
    sfz) echo "-dict=$root/tests/fuzz/tools/sfz.dict" ;;
    manifest) echo "-dict=$root/tests/fuzz/tools/json.dict" ;;
    layout) echo "-dict=$root/tests/fuzz/editor/layout.dict" ;;
    images) echo "-dict=$root/tests/fuzz/editor/images.dict" ;;
    esac
}

# Inputs longer than any sound one of the kind only slow a target down.
max_length() {
    case "$1" in
    layout) echo 8192 ;;
    images) echo 16384 ;;
    *) echo 65536 ;;
    esac
}

# A target's seeds: those the project's writer made at build time, or, for a target without a
# seed writer, its small regression inputs.
seeds() {
    local build
    build="$(build_of "$1")"
    if [ -d "$build/fuzz/seeds/$1" ]; then
        echo "$build/fuzz/seeds/$1"
    else
        echo "$root/tests/fuzz/regressions/$1"
    fi
}

failed=0
for target in "${targets[@]}"; do
    mkdir -p "$corpus/$target/crashes"
    found_before="$(ls "$corpus/$target/crashes" | wc -l)"
    echo "== fuzz_$target for ${seconds} s"
    program="$(find "$(build_of "$target")/tests/fuzz" -type f -name "fuzz_$target" | head -n 1)"
    parallel=()
    if [ "$workers" -gt 1 ]; then
        parallel=(-workers="$workers" -jobs="$workers")
    fi
    # shellcheck disable=SC2046
    if ! (cd "$corpus" && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 \
        -max_len="$(max_length "$target")" \
        -print_final_stats=1 "${parallel[@]}" \
        -artifact_prefix="$corpus/$target/crashes/" $(dictionary "$target") \
        "$corpus/$target" "$(seeds "$target")" 2>&1 |
        tee "$corpus/$target.log" |
        grep -E '^(#[0-9]+[[:space:]]+(DONE|INITED)|stat::(number_of_executed|peak_rss)|==[0-9]+==|SUMMARY|artifact)'); then
        :
    fi
    if [ "$(ls "$corpus/$target/crashes" | wc -l)" -gt "$found_before" ]; then
        echo "fuzz_$target found faults: $corpus/$target/crashes" >&2
        failed=1
    fi
done
exit "$failed"
