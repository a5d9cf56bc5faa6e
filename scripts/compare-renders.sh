#!/usr/bin/env bash
# Renders the demo song through a table of instruments with two builds of quillon (a Linux one
# and a Windows one under Wine, say) and compares every WAV file byte for byte: the demo
# instrument (16-bit and float output), and instruments on two of its samples with every quality,
# streaming on and off, samples as WAV files and embedded, 16-bit and float samples in memory;
# then the demo again through file names outside ASCII, and an SFZ import through them. The
# other tool also builds one row of the table, which must give the same instrument files. Exits 1
# at any difference.
# Usage: scripts/compare-renders.sh QUILLON OTHER_QUILLON [WORK_FOLDER]
#   OTHER_QUILLON may be a command with arguments in one word list, e.g. "cmake/wine-run.sh x.exe".
set -euo pipefail
if (($# < 2 || $# > 3)); then
    echo "usage: $0 QUILLON OTHER_QUILLON [WORK_FOLDER]" >&2
    exit 1
fi
read -r -a reference <<<"$1"
read -r -a other <<<"$2"
work="${3:-$(mktemp -d)}"
mkdir -p "$work"

demo="$("${reference[@]}" demo "$work/demo")"
song="$work/demo/demo.mid"

# Two of the demo's samples (one looped) as the zones of every table instrument.
samples=()
while IFS= read -r sample; do samples+=("$sample"); done < <(cd "$work/demo" && find Samples -name '*.wav' | sort)
(("${#samples[@]}" >= 2)) || { echo "compare-renders: the demo has too few samples" >&2; exit 1; }

failures=0
instruments=("$demo")
for quality in 0 1 2; do
    for streaming in 0 1; do
        name="q${quality}-s${streaming}"
        cat >"$work/demo/$name.json" <<JSON
{
  "name": "$name",
  "settings": {"quality": $quality, "diskStreaming": $streaming, "streamFrames": 4096,
               "voiceCount": 16},
  "groups": [
    {"zones": [
      {"sample": "${samples[0]}", "lowKey": 0, "highKey": 62},
      {"sample": "${samples[${#samples[@]} - 1]}", "lowKey": 63, "highKey": 127, "fineTune": 13}
    ]}
  ]
}
JSON
        for storage in wav embed; do
            for bits in sixteen-bit float; do
                out="$work/demo/$name-$storage-$bits.qse"
                flags=("--$bits")
                [[ "$storage" == embed ]] && flags+=(--embed)
                "${reference[@]}" build "$work/demo/$name.json" -o "$out" "${flags[@]}" >/dev/null
                instruments+=("$out")
                # The other tool writes the same instrument file (one row of the table).
                if [[ "$name" == q2-s1 ]]; then
                    "${other[@]}" build "$work/demo/$name.json" -o "$out.other" "${flags[@]}" >/dev/null
                    if ! cmp -s "$out" "$out.other"; then
                        echo "compare-renders: $(basename "$out") is built differently" >&2
                        failures=$((failures + 1))
                    fi
                fi
            done
        done
    done
done

count=0
for instrument in "${instruments[@]}"; do
    # Both output formats for the demo; float output (the engine's own numbers) for the table.
    formats=(f32)
    [[ "$instrument" == "$demo" ]] && formats+=(s16)
    for format in "${formats[@]}"; do
        base="$(basename "$instrument" .qse)-$format"
        "${reference[@]}" render "$instrument" "$song" -o "$work/$base.reference.wav" --format "$format"
        "${other[@]}" render "$instrument" "$song" -o "$work/$base.other.wav" --format "$format"
        count=$((count + 1))
        if ! cmp -s "$work/$base.reference.wav" "$work/$base.other.wav"; then
            echo "compare-renders: $base differs" >&2
            failures=$((failures + 1))
        fi
    done
done
# Names outside ASCII, in the folder, the instrument, the song and the output.
unicode="$work/Klänge ♪ 鋼琴"
mkdir -p "$unicode"
cp -R "$work/demo/Samples" "$unicode/"
cp "$demo" "$unicode/Flügel.qse"
cp "$song" "$unicode/Lied é.mid"
for tool in reference other; do
    declare -n program="$tool"
    "${program[@]}" render "$unicode/Flügel.qse" "$unicode/Lied é.mid" -o "$unicode/Ausgabe ü $tool.wav"
done
count=$((count + 1))
if ! cmp -s "$unicode/Ausgabe ü reference.wav" "$unicode/Ausgabe ü other.wav" ||
    ! cmp -s "$unicode/Ausgabe ü reference.wav" "$work/$(basename "$demo" .qse)-f32.reference.wav"; then
    echo "compare-renders: the render through names outside ASCII differs" >&2
    failures=$((failures + 1))
fi

# An SFZ import through names outside ASCII (the file, an include, the output): both tools write
# the same instrument file.
printf '#include "Teil ü.sfz"\n' >"$unicode/Klavier ö.sfz"
printf '<region> sample=%s\n' "${samples[0]//\//\\}" >"$unicode/Teil ü.sfz"
for tool in reference other; do
    declare -n program="$tool"
    "${program[@]}" import-sfz "$unicode/Klavier ö.sfz" -o "$unicode/Import $tool.qse" >/dev/null
done
count=$((count + 1))
if ! cmp -s "$unicode/Import reference.qse" "$unicode/Import other.qse"; then
    echo "compare-renders: the SFZ import through names outside ASCII differs" >&2
    failures=$((failures + 1))
fi

if ((failures > 0)); then
    echo "compare-renders: $failures of $count renders differ (kept in $work)" >&2
    exit 1
fi
echo "compare-renders: $count renders identical"
