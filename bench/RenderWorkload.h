// The render benchmarks' workload: one stereo 16-bit 44.1 kHz sample of 12 s, played by four
// groups a quarter semitone apart, so that N held notes sound at N distinct pitches (every rate
// interpolated); and the same sample and pitches through juce::Synthesiser with
// juce::SamplerVoice (linear interpolation, float data, no streaming) as the baseline.
#pragma once
#include "InstrumentWriter.h"
#include "PageCache.h"
#include "WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace workload
{
constexpr int blockFrames = 512;
constexpr double sampleRate = 44100.0;
constexpr int detunes = 4; // four groups (or sounds) a quarter semitone apart
constexpr int rootKey = 60;
constexpr int sampleSeconds = 12;

inline std::vector<std::uint8_t> sampleWav()
{
    wav::Spec spec;
    spec.channels = 2;
    spec.samples = wav::sine(sampleSeconds * 44100, 2, 16, 110.0, sampleRate, 0.2);
    return wav::make(spec);
}

// keys used for n voices: n / detunes keys around the root, each played by every detuned group
inline int firstKey(int voices)
{
    return rootKey - voices / detunes / 2;
}

inline int keyCount(int voices)
{
    return voices / detunes;
}

// What an instrument of the workload sets beside its quality and streaming.
struct Setup
{
    int quality = 0;
    bool streaming = false;
    int voices = 16;      // the voice pool
    int streamFrames = 0; // 0: the instrument's default
    bool looping = false; // the zones loop the whole sample (a whole number of periods)
    // Each key has a sample of its own (copies of the one sample), as a multi-sampled instrument
    // does, rather than every key sharing one: the voices then read as many samples from memory
    // as they would from the disk, rather than one the processor's cache holds.
    bool samplePerKey = false;
};

// The sample and the instruments that play it, in a temporary folder removed at the end.
struct Files
{
    std::filesystem::path folder;
    std::vector<std::uint8_t> wavBytes = sampleWav();
    Files()
    {
        folder = pagecache::benchFolder() /
                 ("quillon-render-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        writeFileAtomically(samplePath(), wavBytes);
    }
    ~Files() { std::filesystem::remove_all(folder); }
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    std::string samplePath() const { return (folder / "s.wav").string(); }
    std::string keySampleName(int key) const { return "k" + std::to_string(key) + ".wav"; }

    // The copies of the sample for keys [first, first + count), written the first time asked.
    void writeKeySamples(int first, int count)
    {
        for (int k = first; k < first + count; ++k)
            if (!std::filesystem::exists(folder / keySampleName(k)))
                writeFileAtomically((folder / keySampleName(k)).string(), wavBytes);
    }

    std::string instrument(int quality, bool streaming, int voices)
    {
        return instrument(Setup{quality, streaming, voices});
    }

    std::string instrument(const Setup& setup)
    {
        qse::Instrument spec;
        spec.settings.quality = setup.quality;
        spec.settings.diskStreaming = setup.streaming ? 1 : 0;
        spec.settings.voiceCount = setup.voices;
        if (setup.streamFrames > 0)
            spec.settings.streamFrames = setup.streamFrames;
        // One zone over every key, or one a key (all transposed from the same root key).
        const int first = setup.samplePerKey ? firstKey(setup.voices) : 0;
        const int keys = setup.samplePerKey ? keyCount(setup.voices) : 1;
        if (setup.samplePerKey)
            writeKeySamples(first, keys);
        for (int d = 0; d < detunes; ++d)
        {
            qse::Group group;
            group.name = "G" + std::to_string(d);
            group.record.active = 1;
            group.record.tune = 0.25f * static_cast<float>(d);
            for (int k = first; k < first + keys; ++k)
            {
                qse::Zone zone;
                zone.samplePath = setup.samplePerKey ? keySampleName(k) : "s.wav";
                if (setup.samplePerKey)
                    zone.record.lowKey = zone.record.highKey = k;
                zone.record.rootKey = rootKey;
                zone.record.release = 1.0f;
                if (setup.looping)
                    zone.record.loopMode = loopForward;
                group.zones.push_back(zone);
            }
            spec.groups.push_back(group);
        }
        const auto path =
            folder / ("q" + std::to_string(setup.quality) + (setup.streaming ? "s" : "m") +
                      std::to_string(setup.voices) + "-" + std::to_string(setup.streamFrames) +
                      (setup.looping ? "l" : "") + (setup.samplePerKey ? "k" : "") + ".qse");
        writeFileAtomically(path.string(), qse::make(spec));
        return path.string();
    }
};

// The baseline synthesiser: `voices` SamplerVoices and one SamplerSound per detuned group, a
// quarter semitone apart through the source rate, as the groups' tune does.
inline void setUpJuceSampler(juce::Synthesiser& synth, const Files& files, int voices)
{
    juce::WavAudioFormat format;
    synth.setCurrentPlaybackSampleRate(sampleRate);
    for (int v = 0; v < voices; ++v)
        synth.addVoice(new juce::SamplerVoice());
    juce::BigInteger notes;
    notes.setRange(0, 128, true);
    for (int d = 0; d < detunes; ++d)
    {
        auto* stream =
            new juce::MemoryInputStream(files.wavBytes.data(), files.wavBytes.size(), false);
        std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(stream, true));
        reader->sampleRate = sampleRate * std::pow(2.0, 0.25 * d / 12.0);
        synth.addSound(new juce::SamplerSound("s" + juce::String(d), *reader, notes, rootKey, 0.0,
                                              0.001, sampleSeconds));
    }
}

// Note-ons (velocity 100) or note-offs for the keys of `voices` voices, at the block's start.
inline juce::MidiBuffer juceNotes(int voices, bool on)
{
    juce::MidiBuffer notes;
    for (int k = 0; k < keyCount(voices); ++k)
        notes.addEvent(
            on ? juce::MidiMessage::noteOn(1, firstKey(voices) + k, static_cast<juce::uint8>(100))
               : juce::MidiMessage::noteOff(1, firstKey(voices) + k),
            0);
    return notes;
}
} // namespace workload
