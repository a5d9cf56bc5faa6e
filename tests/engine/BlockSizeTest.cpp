// The block size never changes the sound: everything the note handling times is stamped with
// the time of the event's own sample, not with the time of the render call.
#include "BusySong.h"
#include "QClock.h"
#include "QInstrument.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
constexpr double rate = 44100.0;

// Renders the song as the command-line renderer does: before each block the clock moves to the
// block's first sample and the block's events are posted at their offsets.
Audio renderSong(const BusySong& song, const std::string& path, int blockSize)
{
    QSampleClock clock(rate);
    QInstrument instrument;
    instrument.setClock(&clock);
    instrument.setSampleRate(static_cast<float>(rate));
    if (!instrument.load(path))
        return {};
    Audio out;
    out.channels.assign(2, std::vector<float>(static_cast<std::size_t>(song.frames)));
    std::size_t next = 0;
    for (std::int64_t start = 0; start < song.frames; start += blockSize)
    {
        const int length = static_cast<int>(std::min<std::int64_t>(blockSize, song.frames - start));
        for (; next < song.events.size() && song.events[next].sample < start + length; ++next)
        {
            const SongEvent& e = song.events[next];
            instrument.postMidiEvent(e.status & 0xF0, e.status & 0x0F, e.data1, e.data2,
                                     static_cast<int>(e.sample - start));
        }
        clock.moveTo(start);
        float* channels[] = {out.channels[0].data() + start, out.channels[1].data() + start};
        instrument.render(channels, 2, length);
    }
    return out;
}

float peakOf(const Audio& audio)
{
    float peak = 0.0f;
    for (const auto& channel : audio.channels)
        for (float s : channel)
            peak = std::max(peak, std::abs(s));
    return peak;
}
} // namespace

TEST(BlockSize, NeverChangesTheSound)
{
    const int blockSizes[] = {7, 64, 512, 4096};
    for (const bool legato : {false, true})
    {
        SCOPED_TRACE(legato ? "legato, with glide" : "poly");
        TempDir folder;
        const BusySong song = busySong(folder, legato);
        const std::string path = folder.write("song.qse", qse::make(song.instrument));

        const Audio reference = renderSong(song, path, 1);
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(song.frames));
        ASSERT_GT(peakOf(reference), 0.1f) << "the song sounds";
        for (const int blockSize : blockSizes)
        {
            SCOPED_TRACE("block size " + std::to_string(blockSize));
            const Audio audio = renderSong(song, path, blockSize);
            ASSERT_EQ(audio.size(), reference.size());
            for (std::size_t c = 0; c < 2; ++c)
                EXPECT_TRUE(samplesNear(audio[c], reference[c], 0.0)) << "channel " << c;
        }
    }
}

// A note's time is its own sample: a key released 100 ms after its note-on, inside one render
// call, has been held 100 ms, and its release trigger plays at the velocity of that time.
TEST(BlockSize, ReleaseTriggerDecaysWithinOneCall)
{
    SoundRig rig;
    qse::Instrument spec = soundInstrument();
    const std::string sample = rig.sample("c.wav", wav16(constantValues(20000, halfScale)));
    // Velocity 50 alone picks the middle zone.
    spec.groups.push_back(
        releaseLayers(fullZone(sample), fullZone(sample), fullZone(sample), 49, 50, 200.0f));
    ASSERT_TRUE(rig.load(spec));
    rig.render(16);

    rig.noteOn(60, 100, 10);
    rig.noteOff(60, 10 + 4410); // 100 ms later: half the decay, velocity 100 becomes 50
    rig.render(8192);
    const auto voices = rig.sounding();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].zone, 1);
}
