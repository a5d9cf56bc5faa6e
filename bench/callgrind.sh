#!/usr/bin/env bash
# Instructions per voice-frame of the render workload (bench/RenderCount.cpp: 32 held notes at 32
# pitches, 16-bit stereo 44.1 kHz, 512-frame blocks, 2 s) for each quality, from memory and
# streaming, beside juce::Synthesiser with juce::SamplerVoice, counted by callgrind. A host pays
# for the rendering thread and, with streaming, for the engine's worker that refills the streams:
# the streaming column counts both (the worker's share beside it). Callgrind counts instructions
# in the process only: the kernel's side of the worker's file reads is not in these figures
# (render_bench's process CPU time has it). Needs valgrind.
#
#   bench/callgrind.sh [BUILD_DIR] [--profile] [--baseline]
#
# BUILD_DIR (default: build) holds bench/render_count, built with
# `cmake --build BUILD_DIR --target render_count`. --profile also prints, for each run, the
# functions that take the most instructions (callgrind_annotate; build with -g for source lines).
# --baseline counts the vector pass at the processor's baseline width (SSE2 on x86-64) where
# the widest one it runs (AVX2) would be taken.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
profile=0
baseline=()
for arg in "$@"; do
    case "$arg" in
    --profile) profile=1 ;;
    --baseline) baseline=(baseline) ;;
    *) build="$arg" ;;
    esac
done
program="$build/bench/render_count"
if ! command -v valgrind >/dev/null; then
    echo "callgrind.sh: valgrind is not installed (apt-get install valgrind)" >&2
    exit 1
fi
if [ ! -x "$program" ]; then
    echo "callgrind.sh: no $program (cmake --build $build --target render_count)" >&2
    exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Prints instructions per voice-frame of one run of render_count with the given arguments: the
# rendering thread's, then the worker's. Collection is per thread: render_count switches it on
# around its render calls; --toggle-collect switches it on in the worker for each pass over the
# instrument's streams (serviceStreams), and nothing else the worker does is counted.
count() {
    local name="$1"
    shift
    local frames
    frames="$(valgrind --tool=callgrind --collect-atstart=no --separate-threads=yes \
        --toggle-collect='QInstrument::serviceStreams*' \
        --callgrind-out-file="$work/$name.%p" "$program" "$@" 2>"$work/$name.log" |
        tee "$work/$name.out" | awk '/^voice-frames/ { print $2 }')"
    if [ -z "$frames" ]; then
        echo "callgrind.sh: render_count $* failed:" >&2
        grep -v '^==' "$work/$name.log" >&2 || true
        exit 2
    fi
    grep -v '^==' "$work/$name.log" >&2 || true
    # Thread 1 is the one that renders; every other thread's file holds what the worker's
    # passes took (nothing for the threads that never entered one).
    local out rendering=0 others=0 file total
    out="$(ls "$work/$name".*-01)"
    for file in "$work/$name".*-[0-9][0-9]; do
        total="$(awk '/^(summary|totals):/ { print $2; exit }' "$file")"
        if [ "$file" = "$out" ]; then
            rendering="$total"
        else
            others=$((others + ${total:-0}))
        fi
    done
    awk -v r="$rendering" -v w="$others" -v f="$frames" 'BEGIN { printf "%.1f %.1f", r / f, w / f }'
    if [ "$profile" = 1 ]; then
        callgrind_annotate --inclusive=no "$work/$name".*-[0-9][0-9] | sed -n '1,40p' \
            >"$work/$name.profile"
    fi
}

printf '%-8s %12s %12s %12s\n' quality memory streaming '(worker)'
for quality in 0 1 2; do
    names=(Low Mid High)
    counted="$(count "q$quality-m" quillon "$quality" 0 "${baseline[@]}")"
    memory="${counted% *}"
    counted="$(count "q$quality-s" quillon "$quality" 1 "${baseline[@]}")"
    rendering="${counted% *}"
    worker="${counted#* }"
    streaming="$(awk -v r="$rendering" -v w="$worker" 'BEGIN { printf "%.1f", r + w }')"
    printf '%-8s %12s %12s %12s\n' "${names[$quality]}" "$memory" "$streaming" "($worker)"
done
counted="$(count juce juce)"
printf '%-8s %12s   (juce::SamplerVoice: linear, float data, no streaming)\n' JUCE "${counted% *}"
echo "(instructions per voice-frame: the rendering thread, and the worker's refills with" \
    "streaming; vector pass: $(awk '/^mix / { print $2 ", " $3 " lanes" }' "$work/q0-m.out"))"
if [ "$profile" = 1 ]; then
    for f in "$work"/*.profile; do
        echo
        echo "== $(basename "$f" .profile)"
        cat "$f"
    done
fi
