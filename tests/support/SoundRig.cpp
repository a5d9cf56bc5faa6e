/*
 * Supplies the shared manual clock, Audio joining, WAV value generators, a tolerance comparison
 * and SoundRig. SoundRig writes instrument and sample files into its temp folder, loads them into
 * its QInstrument and renders. It posts MIDI and reports which voices sound by matching each
 * active voice's zone against the instrument's groups. The ScopedTestClock member installs the
 * clock before the instrument exists.
 */
#include "SoundRig.h"

#include "QGroup.h"
#include "QVoice.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
// One clock for all rigs; clockUsers, guarded by clockUsersLock, counts the live ScopedTestClocks.
ManualClock sharedClock;
std::mutex clockUsersLock;
int clockUsers = 0;
} // namespace

ScopedTestClock::ScopedTestClock()
{
    std::lock_guard<std::mutex> hold(clockUsersLock);
    // Only the first user resets the time to 1000 and installs the clock; later users share
    // whatever time it has reached.
    if (clockUsers++ == 0)
    {
        sharedClock.set(1000.0);
        setEngineClock(&sharedClock);
    }
}

ScopedTestClock::~ScopedTestClock()
{
    std::lock_guard<std::mutex> hold(clockUsersLock);
    // The last user to go passes nullptr to setEngineClock.
    if (--clockUsers == 0)
        setEngineClock(nullptr);
}

ManualClock& ScopedTestClock::clock() const noexcept
{
    return sharedClock;
}

void Audio::append(const Audio& more)
{
    // An empty Audio takes more's channels whole; otherwise only the channels both share are
    // extended.
    if (channels.empty())
    {
        channels = more.channels;
        return;
    }
    for (std::size_t c = 0; c < channels.size() && c < more.channels.size(); ++c)
        channels[c].insert(channels[c].end(), more.channels[c].begin(), more.channels[c].end());
}

std::vector<std::int32_t> constantValues(int frames, std::int32_t value)
{
    return std::vector<std::int32_t>(static_cast<std::size_t>(frames), value);
}

std::vector<std::int32_t> noiseValues(int frames, std::int32_t peak, std::uint32_t seed)
{
    std::vector<std::int32_t> values;
    values.reserve(static_cast<std::size_t>(frames));
    std::uint32_t state = seed;
    for (int i = 0; i < frames; ++i)
    {
        // A linear congruential step, wrapping modulo 2^32 through unsigned arithmetic, so one
        // seed always gives one sequence.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give a value in [0, 1).
        const double unit = static_cast<double>(state >> 8) / double(1u << 24); // 0 .. 1
        // Scaled to the range -peak up to peak and truncated toward zero: unit 0.75 with peak
        // 20000 gives 10000.
        values.push_back(static_cast<std::int32_t>((unit * 2.0 - 1.0) * peak));
    }
    return values;
}

std::vector<std::uint8_t> wav16(const std::vector<std::int32_t>& values, int channels,
                                int sampleRate)
{
    wav::Spec spec;
    spec.sampleRate = sampleRate;
    spec.channels = channels;
    spec.bitsPerSample = 16;
    spec.samples = values;
    return wav::make(spec);
}

testing::AssertionResult samplesNear(const std::vector<float>& actual,
                                     const std::vector<float>& expected, double tolerance)
{
    // A size mismatch is reported before any values are compared.
    if (actual.size() != expected.size())
        return testing::AssertionFailure()
               << actual.size() << " samples where " << expected.size() << " were expected";
    std::size_t off = 0, first = 0;
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (!(std::abs(double(actual[i]) - double(expected[i])) <= tolerance))
        {
            // Only the first index off is kept; later ones just add to the count.
            if (off++ == 0)
                first = i;
        }
    if (off == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << off << " of " << actual.size() << " samples off by more than " << tolerance
           << "; the first is sample " << first << ": " << actual[first] << " where "
           << expected[first] << " was expected";
}

qse::Instrument soundInstrument()
{
    qse::Instrument spec;
    spec.name = "Sound";
    spec.settings.voiceCount = 8;
    spec.settings.diskStreaming = 0;
    spec.settings.streamFrames = 256;
    return spec;
}

qse::Zone fullZone(const std::string& path)
{
    qse::Zone zone;
    zone.samplePath = path;
    return zone;
}

qse::Group groupOf(const std::string& name, const std::vector<qse::Zone>& zones)
{
    qse::Group group;
    group.name = name;
    group.zones = zones;
    return group;
}

SoundRig::SoundRig() = default;

SoundRig::~SoundRig() = default;

bool SoundRig::load(const qse::Instrument& spec)
{
    // The sample rate is set before every load.
    instrument.setSampleRate(44100.0f);
    return instrument.load(write(spec));
}

std::string SoundRig::write(const qse::Instrument& spec)
{
    // The loads counter makes each written file new (inst0.qse, inst1.qse, ...), so a later write
    // never overwrites an earlier one.
    return folder.write("inst" + std::to_string(loads++) + ".qse", qse::make(spec));
}

bool SoundRig::loadOneZone(const std::vector<std::uint8_t>& wavBytes, const Edit& edit)
{
    qse::Instrument spec = soundInstrument();
    qse::Group group = groupOf("Main", {});
    qse::Zone zone = fullZone(sample("zone.wav", wavBytes));
    // edit runs before the zone is copied into the group, so its changes to zone take effect.
    if (edit)
        edit(spec, group, zone);
    group.zones.push_back(zone);
    spec.groups.push_back(group);
    return load(spec);
}

std::string SoundRig::sample(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    folder.write(name, bytes);
    return name;
}

Audio SoundRig::render(int samples, int channels)
{
    Audio out;
    // Buffers start at zero, and the instrument gets one pointer per channel.
    out.channels.assign(static_cast<std::size_t>(channels),
                        std::vector<float>(static_cast<std::size_t>(samples), 0.0f));
    std::vector<float*> pointers;
    for (auto& c : out.channels)
        pointers.push_back(c.data());
    instrument.render(pointers.data(), channels, samples);
    // Counts the samples of every render call, including those inside renderInBlocks.
    rendered += samples;
    return out;
}

Audio SoundRig::renderInBlocks(int samples, int blockSize, int channels)
{
    Audio out;
    for (int done = 0; done < samples; done += blockSize)
        out.append(render(std::min(blockSize, samples - done), channels));
    return out;
}

void SoundRig::noteOn(int key, int velocity, int offset, int channel)
{
    instrument.postMidiEvent(0x90, channel, key, velocity, offset);
}

void SoundRig::noteOff(int key, int offset, int channel)
{
    instrument.postMidiEvent(0x80, channel, key, 0, offset);
}

void SoundRig::controller(int number, int value, int offset, int channel)
{
    instrument.postMidiEvent(0xB0, channel, number, value, offset);
}

std::vector<Sounding> SoundRig::sounding() const
{
    std::vector<Sounding> result;
    for (int v = 0; v < instrument.voiceCount(); ++v)
    {
        const QVoice* voice = instrument.voice(v);
        // Null or inactive voices are skipped.
        if (voice == nullptr || !voice->isActive())
            continue;
        Sounding s;
        s.voice = v;
        s.key = voice->note();
        s.released = voice->isReleased();
        s.held = voice->isHeld();
        // Zones are matched by pointer across all groups; the last match wins, and group and zone
        // stay -1 when nothing matches.
        for (int g = 0; g < instrument.groupCount(); ++g)
            for (int z = 0; z < instrument.group(g)->zoneCount(); ++z)
                if (instrument.group(g)->zone(z) == voice->zone())
                {
                    s.group = g;
                    s.zone = z;
                }
        result.push_back(s);
    }
    return result;
}

std::vector<Sounding> SoundRig::unreleased() const
{
    std::vector<Sounding> result;
    // Filters the result of sounding() rather than scanning the voices again.
    for (const auto& s : sounding())
        if (!s.released)
            result.push_back(s);
    return result;
}
