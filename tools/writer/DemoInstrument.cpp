#include "DemoInstrument.h"

#include "InstrumentWriter.h"
#include "WavWriter.h"

#include <cmath>
#include <filesystem>
#include <numbers>

namespace
{
constexpr int sampleRate = 44100;

double keyToHz(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// A plucked tone: a few decaying harmonics, brighter when played harder.
std::vector<std::int32_t> pluck(int key, double seconds, double brightness)
{
    const int frames = static_cast<int>(seconds * sampleRate);
    const double hz = keyToHz(key);
    std::vector<std::int32_t> values(static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f)
    {
        const double t = static_cast<double>(f) / sampleRate;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::pow(brightness, h - 1) / h * std::exp(-t * (1.5 + h * 1.2)) *
                 std::sin(2.0 * std::numbers::pi * hz * h * t);
        const double attack = std::min(1.0, t / 0.004);
        values[static_cast<std::size_t>(f)] =
            static_cast<std::int32_t>(std::lround(v * attack * 0.45 * 32767.0));
    }
    return values;
}

// A steady pad of whole cycles, so that it loops without a click.
std::vector<std::int32_t> pad(int key, int cycles, int& loopFrames)
{
    const double hz = keyToHz(key);
    loopFrames = static_cast<int>(std::lround(cycles * sampleRate / hz));
    const double exactHz = cycles * static_cast<double>(sampleRate) / loopFrames;
    std::vector<std::int32_t> values(static_cast<std::size_t>(loopFrames));
    for (int f = 0; f < loopFrames; ++f)
    {
        const double phase = 2.0 * std::numbers::pi * exactHz * f / sampleRate;
        const double v =
            0.6 * std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase);
        values[static_cast<std::size_t>(f)] =
            static_cast<std::int32_t>(std::lround(v * 0.3 * 32767.0));
    }
    return values;
}

bool writeWav(const std::filesystem::path& path, std::vector<std::int32_t> samples,
              std::optional<wav::SamplerInfo> sampler)
{
    wav::Spec spec;
    spec.sampleRate = sampleRate;
    spec.channels = 1;
    spec.bitsPerSample = 16;
    spec.samples = std::move(samples);
    spec.sampler = std::move(sampler);
    return writeFileAtomically(path.string(), wav::make(spec));
}
} // namespace

std::string writeDemoInstrument(const std::string& folder)
{
    const std::filesystem::path root(folder);
    std::error_code error;
    std::filesystem::create_directories(root / "Samples", error);
    if (error)
        return {};

    qse::Instrument instrument;
    instrument.name = "Demo Keys";
    instrument.vendor = "Brellick";
    instrument.comment = "Synthesised by quillon; free to use.";
    instrument.settings.colour = 0xff2d6a8fu;
    instrument.settings.voiceCount = 64;

    qse::Group keys;
    keys.name = "Keys";
    keys.record.active = 1;
    const int roots[] = {48, 60, 72};
    for (int r = 0; r < 3; ++r)
        for (int layer = 0; layer < 2; ++layer)
        {
            const std::string file =
                "key" + std::to_string(roots[r]) + (layer == 0 ? "_soft" : "_hard") + ".wav";
            wav::SamplerInfo info;
            info.unityNote = static_cast<std::uint32_t>(roots[r]);
            if (!writeWav(root / "Samples" / file, pluck(roots[r], 2.0, layer == 0 ? 0.35 : 0.7),
                          info))
                return {};
            qse::Zone zone;
            zone.samplePath = "Samples\\" + file;
            zone.record.rootKey = roots[r];
            zone.record.lowKey = r == 0 ? 0 : roots[r] - 5;
            zone.record.highKey = r == 2 ? 127 : roots[r] + 6;
            zone.record.lowVelocity = layer == 0 ? 0 : 81;
            zone.record.highVelocity = layer == 0 ? 80 : 127;
            zone.record.release = 300.0f;
            keys.zones.push_back(zone);
        }
    instrument.groups.push_back(keys);

    qse::Group pads;
    pads.name = "Pad";
    pads.record.volume = -9.0f;
    pads.record.attackScale = 1.0f;
    int loopFrames = 0;
    auto samples = pad(57, 40, loopFrames);
    wav::SamplerInfo info;
    info.unityNote = 57;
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

    const auto path = root / "Demo Keys.qse";
    return writeFileAtomically(path.string(), qse::make(instrument)) ? path.string()
                                                                     : std::string();
}
