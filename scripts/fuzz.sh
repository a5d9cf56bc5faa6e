#!/usr/bin/env bash
# Builds the fuzz harnesses as libFuzzer programs (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a while.
#
#   scripts/fuzz.sh                      every target for 45 s
#   scripts/fuzz.sh -t 3600              every target for an hour
#   scripts/fuzz.sh -t 28800 -j 2 wave   one target for eight hours on two workers
#   scripts/fuzz.sh -t 30 -p 2           every target for 30 s, two at a time
#   FUZZ_CORPUS=/data/quillon-corpus scripts/fuzz.sh -t 36000
#
# Targets: instrument wave state sfz manifest midi (the engine's and the tool's readers) and layout
# images (the editor's). All build in build-asan, which compiles everything, JUCE too, with clang
# at -O1 under both sanitizers and the fuzzer's coverage instrumentation, assertions on;
# scripts/test.sh runs the engine's, the processor's and the editor's tests in that same build.
#
# Each target starts from its seeds (written by the project's writer at build time) and grows its
# own corpus in $FUZZ_CORPUS/<target> (default build-asan/corpus, outside git), so later runs
# continue where earlier ones stopped. A fault leaves its input in $FUZZ_CORPUS/<target>/crashes;
# add it (when small) to tests/fuzz/regressions/<target>/ with the fix, so that every build
# replays it (ctest replays them; they are not fuzzed from, as some ask for the largest
# allocations the engine allows and would slow every run down).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds=45
workers=1
at_once=1
while getopts "t:j:p:h" option; do
    case "$option" in
    t) seconds="$OPTARG" ;;
    j) workers="$OPTARG" ;;
    p) at_once="$OPTARG" ;;
    *) sed -n '2,21p' "$0"; exit 1 ;;
    esac
done
shift $((OPTIND - 1))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(instrument wave state sfz manifest midi layout images)
fi

build="$root/build-asan"
corpus="${FUZZ_CORPUS:-$build/corpus}"
programs=()
for target in "${targets[@]}"; do
    programs+=("fuzz_$target")
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O1 \
    -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUILLON_FUZZ=ON -DQUILLON_SANITIZE=address,undefined -DQUILLON_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${programs[@]}" \
    fuzz_engine_seeds_written fuzz_tool_seeds_written fuzz_editor_seeds_written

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
    if [ -d "$build/fuzz/seeds/$1" ]; then
        echo "$build/fuzz/seeds/$1"
    else
        echo "$root/tests/fuzz/regressions/$1"
    fi
}

# Fuzzes one target; its whole log goes to $corpus/<target>.log, its summary to the output.
fuzz_one() {
    local target="$1" program parallel=()
    program="$(find "$build/tests/fuzz" -type f -name "fuzz_$target" | head -n 1)"
    if [ "$workers" -gt 1 ]; then
        parallel=(-workers="$workers" -jobs="$workers")
    fi
    # shellcheck disable=SC2046
    (cd "$corpus" && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 \
        -max_len="$(max_length "$target")" \
        -print_final_stats=1 "${parallel[@]}" \
        -artifact_prefix="$corpus/$target/crashes/" $(dictionary "$target") \
        "$corpus/$target" "$(seeds "$target")" >"$corpus/$target.log" 2>&1) || true
    echo "== fuzz_$target for ${seconds} s"
    grep -E '^(#[0-9]+[[:space:]]+(DONE|INITED)|stat::(number_of_executed|peak_rss)|==[0-9]+==|SUMMARY|artifact)' \
        "$corpus/$target.log" || true
}

# Up to $at_once targets run side by side, each on its own core.
declare -A found_before
for target in "${targets[@]}"; do
    mkdir -p "$corpus/$target/crashes"
    found_before[$target]="$(ls "$corpus/$target/crashes" | wc -l)"
    while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do
        wait -n || true
    done
    fuzz_one "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
    if [ "$(ls "$corpus/$target/crashes" | wc -l)" -gt "${found_before[$target]}" ]; then
        echo "fuzz_$target found faults: $corpus/$target/crashes" >&2
        failed=1
    fi
done
exit "$failed"
