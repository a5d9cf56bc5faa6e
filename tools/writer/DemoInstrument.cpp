/*
 * Synthesises every sample of the demo instrument in code, writes each one as a mono 16-bit WAV
 * under folder/Samples, and builds a qse::Instrument whose four groups point at those files by a
 * relative path. The tone generators (pluck, bell, thump, pad) return raw sample values, which
 * addZone or writeWav pass to the WAV writer. addZone also appends a zone to a group, and the
 * caller then edits that last zone's record. The panel comes from makeDemoPanel, which needs the
 * pad group's index, so the pad group must be the last one pushed. A failed write at any step ends
 * the build with an empty string.
 */
#include "DemoInstrument.h"

#include "DemoPanel.h"
#include "InstrumentWriter.h"
#include "QFile.h"
#include "WavWriter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

namespace
{
// The rate of every sample written here, and the clock the generators count time in.
constexpr int sampleRate = 44100;
constexpr double twoPi = 2.0 * std::numbers::pi;
// The lowest key the bells play; the keys and the release thump stop one below it, at 83, so the
// two ranges never overlap.
constexpr int bellsLowKey = 84;

// Equal-tempered pitch with key 69 at 440 Hz: key 57 gives 220 Hz and key 81 gives 880 Hz.
double keyToHz(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// Clamps to -1..1 before scaling, so an overshooting mix saturates instead of wrapping: 1.0 gives
// 32767, -1.0 gives -32767 and 0.5 gives 16384.
std::int32_t toInt16(double v)
{
    return static_cast<std::int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

// A plucked tone: a few decaying harmonics, brighter when played harder.
std::vector<std::int32_t> pluck(int key, double seconds, double brightness)
{
    // Truncates, so 1.6 seconds gives 70560 frames.
    const int frames = static_cast<int>(seconds * sampleRate);
    const double hz = keyToHz(key);
    std::vector<std::int32_t> values(static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f)
    {
        const double t = static_cast<double>(f) / sampleRate;
        double v = 0.0;
        // Harmonic h weighs brightness^(h-1)/h and decays faster the higher it is, at 2.7 per
        // second for the first; with brightness 0.7 the second harmonic weighs 0.35, and with 0.35
        // it weighs 0.175, which makes the hard layer brighter.
        for (int h = 1; h <= 6; ++h)
            v += std::pow(brightness, h - 1) / h * std::exp(-t * (1.5 + h * 1.2)) *
                 std::sin(twoPi * hz * h * t);
        // A linear 4 ms fade-in, about 176 frames, so the sample does not open with a click.
        const double attack = std::min(1.0, t / 0.004);
        values[static_cast<std::size_t>(f)] = toInt16(v * attack * 0.45);
    }
    return values;
}

// A struck bell: inharmonic partials that die away at their own rates. `strike` varies the
// partials a little, so that round-robin strikes do not sound alike.
std::vector<std::int32_t> bell(int key, double seconds, int strike)
{
    const int frames = static_cast<int>(seconds * sampleRate);
    const double hz = keyToHz(key);
    const double ratios[] = {1.0, 2.76, 5.40, 8.93};
    // Strikes 0, 1 and 2 scale the upper partials by 0.996, 1.0 and 1.004 while the fundamental
    // keeps its pitch; the levels of the second and fourth partials also rise with the strike
    // (0.5, 0.65, 0.8 and 0.15, 0.2, 0.25).
    const double detune = 1.0 + 0.004 * (strike - 1);
    const double level[] = {1.0, 0.5 + 0.15 * strike, 0.3, 0.15 + 0.05 * strike};
    std::vector<std::int32_t> values(static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f)
    {
        const double t = static_cast<double>(f) / sampleRate;
        double v = 0.0;
        // Partial p decays at 2 + 3p per second, so the fundamental outlasts the higher,
        // inharmonic partials.
        for (int p = 0; p < 4; ++p)
            v += level[p] * std::exp(-t * (2.0 + 3.0 * p)) *
                 std::sin(twoPi * hz * ratios[p] * (p == 0 ? 1.0 : detune) * t);
        values[static_cast<std::size_t>(f)] = toInt16(v * std::min(1.0, t / 0.001) * 0.3);
    }
    return values;
}

// The felt of a damper landing: a low thump with a little filtered noise, a quarter second.
std::vector<std::int32_t> thump()
{
    const int frames = sampleRate / 4;
    std::vector<std::int32_t> values(static_cast<std::size_t>(frames));
    // A fixed seed, so the noise, and with it the written file, is the same on every run.
    std::uint32_t noise = 12345;
    double low = 0.0;
    for (int f = 0; f < frames; ++f)
    {
        const double t = static_cast<double>(f) / sampleRate;
        // A linear congruential step; its top 24 bits then map to white noise in -1..1.
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / (1 << 24) * 2.0 - 1.0;
        // A one-pole low-pass with coefficient 0.05 that keeps only the low rumble of the noise.
        low += 0.05 * (white - low);
        const double v = (0.6 * std::sin(twoPi * 70.0 * t) + 1.5 * low) * std::exp(-t * 22.0);
        values[static_cast<std::size_t>(f)] = toInt16(v * std::min(1.0, t / 0.002) * 0.5);
    }
    return values;
}

// A steady pad of whole cycles, so that it loops without a click.
std::vector<std::int32_t> pad(int key, int cycles, int& loopFrames)
{
    const double hz = keyToHz(key);
    // The loop length is rounded to whole frames, and the frequency is then bent to fit it: key 57
    // with 40 cycles gives 8018.18, rounded to 8018 frames, and exactHz of about 220.005 Hz.
    loopFrames = static_cast<int>(std::lround(cycles * sampleRate / hz));
    const double exactHz = cycles * static_cast<double>(sampleRate) / loopFrames;
    std::vector<std::int32_t> values(static_cast<std::size_t>(loopFrames));
    for (int f = 0; f < loopFrames; ++f)
    {
        // The phase reaches exactly 40 whole turns at frame loopFrames, so the last frame runs
        // into frame 0 with no step.
        const double phase = twoPi * exactHz * f / sampleRate;
        const double v =
            0.6 * std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase);
        values[static_cast<std::size_t>(f)] = toInt16(v * 0.3);
    }
    return values;
}

// Moves the samples into the spec; false means the atomic write did not happen.
bool writeWav(const std::filesystem::path& path, std::vector<std::int32_t> samples,
              std::optional<wav::SamplerInfo> sampler)
{
    wav::Spec spec;
    spec.sampleRate = sampleRate;
    spec.channels = 1;
    spec.bitsPerSample = 16;
    spec.samples = std::move(samples);
    spec.sampler = std::move(sampler);
    return writeFileAtomically(pathToUtf8(path), wav::make(spec));
}

// Writes the sample and gives a zone that plays it from `root`.
bool addZone(qse::Group& group, const std::filesystem::path& root, const std::string& file,
             std::vector<std::int32_t> samples, int rootKey, int lowKey, int highKey)
{
    // The WAV's own sampler chunk carries the same root note the zone gets.
    wav::SamplerInfo info;
    info.unityNote = static_cast<std::uint32_t>(rootKey);
    if (!writeWav(root / "Samples" / file, std::move(samples), info))
        return false;
    qse::Zone zone;
    // The instrument stores the sample path relative to its own folder with a backslash, while the
    // file itself is written through std::filesystem.
    zone.samplePath = "Samples\\" + file;
    zone.record.rootKey = rootKey;
    zone.record.lowKey = lowKey;
    zone.record.highKey = highKey;
    group.zones.push_back(zone);
    return true;
}
} // namespace

std::string writeDemoInstrument(const std::string& folder)
{
    const std::filesystem::path root = pathFromUtf8(folder);
    std::error_code error;
    // Made before any sample is written, since every WAV goes into it; the error code makes a
    // failure return empty instead of throwing.
    std::filesystem::create_directories(root / "Samples", error);
    if (error)
        return {};

    qse::Instrument instrument;
    instrument.name = "Demo Keys";
    instrument.vendor = "Orvell Media"; // the plug-in's maker
    instrument.comment = "Synthesised by quillon; free to use.";
    instrument.settings.colour = 0xff2d6a8fu;
    instrument.settings.voiceCount = 64;
    instrument.settings.reverbLevel = 0.15f;

    // Keys: two velocity layers on each of three roots.
    qse::Group keys;
    keys.name = "Keys";
    keys.record.active = 1;
    const int roots[] = {48, 60, 72};
    // Adjacent key ranges 0-53, 54-65 and 66-83 around roots 48, 60 and 72, so each key falls in
    // one zone per layer.
    const int lows[] = {0, 54, 66}, highs[] = {53, 65, bellsLowKey - 1};
    for (int r = 0; r < 3; ++r)
        for (int layer = 0; layer < 2; ++layer)
        {
            const std::string file =
                "key" + std::to_string(roots[r]) + (layer == 0 ? "_soft" : "_hard") + ".wav";
            if (!addZone(keys, root, file, pluck(roots[r], 1.6, layer == 0 ? 0.35 : 0.7), roots[r],
                         lows[r], highs[r]))
                return {};
            // The zone addZone has just pushed; the velocity split gives 0-80 to the soft sample
            // and 81-127 to the hard one.
            auto& zone = keys.zones.back().record;
            zone.lowVelocity = layer == 0 ? 0 : 81;
            zone.highVelocity = layer == 0 ? 80 : 127;
            zone.release = 300.0f;
        }
    instrument.groups.push_back(keys);

    // Bells: three strikes taken in turn above the keys.
    qse::Group bells;
    bells.name = "Bells";
    bells.record.active = 1;
    // Round-robin order takes the three strikes in turn; all of them share root 86 and keys
    // 84-127.
    bells.record.zoneOrder = orderRoundRobin;
    bells.record.lowKey = bellsLowKey;
    for (int strike = 0; strike < 3; ++strike)
    {
        if (!addZone(bells, root, "bell_" + std::to_string(strike + 1) + ".wav",
                     bell(86, 1.2, strike), 86, bellsLowKey, 127))
            return {};
        bells.zones.back().record.release = 600.0f;
    }
    instrument.groups.push_back(bells);

    // Key release: sounds when a key is let go, softer the longer it was held.
    qse::Group release;
    release.name = "Key release";
    release.record.active = 1;
    // Sounds the thump when a key is let go, over the same range as the keys, up to 83.
    release.record.releaseTrigger = 1;
    release.record.releaseDecayTime = 2000.0f;
    release.record.volume = -12.0f;
    release.record.highKey = bellsLowKey - 1;
    if (!addZone(release, root, "release_thump.wav", thump(), 60, 0, bellsLowKey - 1))
        return {};
    // Fixed pitch, so every key plays the same thump instead of transposing it from root 60.
    release.zones.back().record.fixedPitch = 1;
    release.zones.back().record.release = 50.0f;
    instrument.groups.push_back(release);

    // Pad: a looped layer the panel's Pad button switches on (manual, so MIDI leaves it alone).
    qse::Group pads;
    pads.name = "Pad";
    pads.record.volume = -9.0f;
    // Manual trigger, and active is left unset, so only the panel's Pad button sounds this group.
    pads.record.triggerMode = triggerManual;
    int loopFrames = 0;
    auto samples = pad(57, 40, loopFrames);
    wav::SamplerInfo info;
    info.unityNote = 57;
    // The loop covers the whole sample, from 0 to loopFrames, both in the WAV's sampler chunk and
    // in the zone.
    info.loops.push_back({0, static_cast<std::uint32_t>(loopFrames)});
    if (!writeWav(root / "Samples" / "pad57.wav", std::move(samples), info))
        return {};
    qse::Zone padZone;
    padZone.samplePath = "Samples\\pad57.wav";
    padZone.record.rootKey = 57;
    padZone.record.loopMode = loopForward;
    padZone.record.loopStart = 0;
    padZone.record.loopEnd = static_cast<std::uint64_t>(loopFrames);
    padZone.record.attack = 250.0f;
    padZone.record.release = 800.0f;
    pads.zones.push_back(padZone);
    instrument.groups.push_back(pads);

    // The pad group was pushed last, so its index is the group count minus one, 3 here.
    DemoPanel panel = makeDemoPanel(static_cast<int>(instrument.groups.size()) - 1);
    instrument.backgroundImage = std::move(panel.background);
    instrument.layout = std::move(panel.layout);

    const auto path = root / "Demo Keys.qse";
    // Returns the path only when the .qse file was written.
    return writeFileAtomically(pathToUtf8(path), qse::make(instrument)) ? pathToUtf8(path)
                                                                        : std::string();
}
