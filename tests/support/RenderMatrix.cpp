/*
 * Enumerates the render-comparison cases and turns each one into instrument settings and a noise
 * zone. It plays a timed event list through a SoundRig block by block and collects the output.
 */
#include "RenderMatrix.h"

#include <sstream>

std::string RenderCase::name() const
{
    static const char* const qualities[] = {"low", "mid", "high"};
    static const char* const loops[] = {"unlooped", "one-shot", "looped"};
    std::ostringstream text;
    // quality and loopMode are used directly as indices into these name arrays.
    text << qualities[quality] << '-' << loops[loopMode] << '-'
         << (channels == 1 ? "mono" : "stereo") << '-' << (sixteenBit ? "int16" : "float") << '-'
         << (streaming ? "disk" : "memory") << '-' << (legato ? "legato" : "poly");
    return text.str();
}

std::vector<bool> mixWidths()
{
    // When the widest kernel set is the baseline object itself, no wider pass exists and only
    // false is tried.
    if (&QMix::widestKernels() == &QMix::baselineKernels())
        return {false};
    return {false, true};
}

std::vector<RenderCase> renderMatrix(bool withLegato)
{
    std::vector<RenderCase> cases;
    // 3 × 3 × 2 × 2 × 2 × 2 gives 144 cases, or 72 without legato.
    for (const std::int32_t quality : {qualityLow, qualityMid, qualityHigh})
        for (const std::int32_t loop : {loopNone, loopOneShot, loopForward})
            for (const int channels : {1, 2})
                for (const bool sixteenBit : {true, false})
                    for (const bool streaming : {false, true})
                        for (const bool legato : {false, true})
                            if (withLegato || !legato)
                                cases.push_back(
                                    {quality, loop, channels, sixteenBit, streaming, legato});
    return cases;
}

qse::Instrument caseSettings(const RenderCase& c)
{
    qse::Instrument spec = soundInstrument();
    spec.settings.quality = c.quality;
    spec.settings.sixteenBit = c.sixteenBit ? 1 : 0;
    spec.settings.diskStreaming = c.streaming ? 1 : 0;
    spec.settings.playMode = c.legato ? playLegato : playPoly;
    return spec;
}

qse::Zone noiseZone(SoundRig& rig, const RenderCase& c, int frames, std::uint32_t seed,
                    int loopStart, int loopEnd)
{
    qse::Zone zone = fullZone(
        rig.sample("noise.wav", wav16(noiseValues(frames * c.channels, 20000, seed), c.channels)));
    zone.record.loopMode = c.loopMode;
    if (c.loopMode == loopForward)
    {
        zone.record.loopStart = loopStart;
        zone.record.loopEnd = loopEnd;
    }
    else
    {
        zone.record.end = frames - 4;
    }
    return zone;
}

std::vector<float> playPerformance(SoundRig& rig, std::span<const TimedEvent> events, int blockSize,
                                   int frames)
{
    // Offline streaming is switched on before any block is rendered.
    rig.instrument.setOfflineStreaming(true);
    std::vector<float> interleaved;
    std::size_t next = 0;
    for (int start = 0; start < frames; start += blockSize)
    {
        // Each event goes to the block that contains it, with its offset taken from the block's
        // start: with blockSize 64, sample 100 goes to the block at 64 with offset 36.
        for (; next < events.size() && events[next].sample < start + blockSize; ++next)
        {
            const auto& e = events[next];
            rig.instrument.postMidiEvent(e.status, 0, e.data1, e.data2, e.sample - start);
        }
        // Every block is a full blockSize, so frames 100 with blockSize 64 returns 128 frames.
        const Audio block = rig.render(blockSize);
        for (std::size_t i = 0; i < block.size(); ++i)
            for (std::size_t ch = 0; ch < block.channels.size(); ++ch)
                interleaved.push_back(block[ch][i]);
    }
    return interleaved;
}
