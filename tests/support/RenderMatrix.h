#pragma once
#include "SoundRig.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One case of the matrix the render comparisons play: quality, loop mode, channel count, sample
// format, memory or disk playback, poly or legato.
struct RenderCase
{
    std::int32_t quality, loopMode;
    int channels;
    bool sixteenBit, streaming, legato;

    // "low-unlooped-mono-int16-memory-poly" and so on.
    std::string name() const;
};

// Every combination, legato ones too when withLegato.
std::vector<RenderCase> renderMatrix(bool withLegato);

// The settings of QInstrument::setWideMix to render with: off (the vector pass at the processor's
// baseline width) and, on a processor that runs a wider pass, on.
std::vector<bool> mixWidths();

// The case's instrument settings (quality, sample format, streaming, poly or legato) over
// soundInstrument(), and a zone of noise (peak 20000, the case's channel count) of `frames`
// frames in the case's loop mode: looped from loopStart to loopEnd, otherwise ending four frames
// early (interpolation reads ahead inside the sample).
qse::Instrument caseSettings(const RenderCase& c);
qse::Zone noiseZone(SoundRig& rig, const RenderCase& c, int frames, std::uint32_t seed,
                    int loopStart, int loopEnd);

// A MIDI event at a sample of a performance.
struct TimedEvent
{
    int sample, status, data1, data2;
};

// Plays the events (in order of sample) on the rig's loaded instrument, offline, in calls of
// blockSize for frames samples, and returns the stereo output interleaved.
std::vector<float> playPerformance(SoundRig& rig, std::span<const TimedEvent> events, int blockSize,
                                   int frames);
