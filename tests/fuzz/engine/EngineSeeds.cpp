// Writes the engine harnesses' seed inputs with the project's own writer: instruments (WAV
// references and embedded samples, streaming and in memory, loops, several groups), WAV files of
// every depth with their optional chunks, and saved states. With --reproducers it writes instead
// the small files that once found faults (the regression inputs kept in the repository).
//
// fuzz_engine_seeds [--reproducers] FOLDER   writes FOLDER/instrument, FOLDER/wave, FOLDER/state
#include "InstrumentWriter.h"
#include "QFile.h"
#include "QInstrument.h"
#include "QStateBlob.h"
#include "WavWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
// Set once by main before any put, and every seed path is built under it.
fs::path root;

// Creates the subject folder on each call, using the throwing overload, so a folder that cannot be
// made ends the program with an exception. A failed write is only reported on stderr, and main
// still returns 0.
void put(const std::string& subject, const std::string& name, const std::vector<std::uint8_t>& b)
{
    const fs::path folder = root / subject;
    fs::create_directories(folder);
    const std::string path = pathToUtf8(folder / name);
    if (!writeFileAtomically(path, b))
        std::fprintf(stderr, "fuzz seeds: cannot write '%s'\n", path.c_str());
}

std::vector<std::int16_t> ints(int frames, int channels)
{
    std::vector<std::int16_t> v;
    for (const auto x : wav::sine(frames, channels, 16, 220.0, 44100.0))
        v.push_back(static_cast<std::int16_t>(x));
    return v;
}

std::vector<float> floats(int frames, int channels)
{
    std::vector<float> v;
    for (const auto x : wav::sine(frames, channels, 16, 330.0, 44100.0))
        v.push_back(static_cast<float>(x) / 32768.0f);
    return v;
}

qse::Zone zoneOf(const std::string& path, int low, int high)
{
    qse::Zone z;
    z.samplePath = path;
    z.record.lowKey = low;
    z.record.highKey = high;
    return z;
}

// An instrument of embedded samples: one sample of `frames` frames read by `zones` zones.
qse::Instrument embedded(bool streaming, bool sixteenBit, int frames, int zones)
{
    // The engine settings come first; 256-frame streams and 8 voices apply to every embedded seed
    // unless changed later.
    qse::Instrument spec;
    spec.embedded = true;
    spec.settings.diskStreaming = streaming ? 1 : 0;
    spec.settings.sixteenBit = sixteenBit ? 1 : 0;
    spec.settings.streamFrames = 256;
    spec.settings.voiceCount = 8;
    qse::Group group;
    for (int z = 0; z < zones; ++z)
    {
        // Key ranges overlap by 20: zone 0 covers 0 to 40, zone 1 covers 20 to 60, and so on. All
        // zones name the same path.
        qse::Zone zone = zoneOf("s.wav", z * 20, z * 20 + 40);
        // Only zone 0 carries the stereo sample data; the other zones have none of their own.
        if (z == 0)
            zone.sample = sixteenBit ? qse::EmbeddedSample::fromInt16(ints(frames, 2), 2)
                                     : qse::EmbeddedSample::fromFloat(floats(frames, 2), 2);
        // Loop modes cycle 0, 1, 2, 0. For 600 frames the loop runs from frame 150 to 300, and
        // each zone starts z frames in.
        zone.record.loopMode = z % 3;
        zone.record.loopStart = static_cast<std::uint64_t>(frames / 4);
        zone.record.loopEnd = static_cast<std::uint64_t>(frames / 2);
        zone.record.start = static_cast<std::uint64_t>(z);
        group.zones.push_back(zone);
    }
    spec.groups.push_back(group);
    return spec;
}

void instrumentSeeds()
{
    // WAV references: the harness writes a.wav (16-bit mono, looped) and b.wav (24-bit stereo)
    // beside its input.
    qse::Instrument wavs;
    wavs.settings.streamFrames = 128;
    wavs.settings.voiceCount = 6;
    qse::Group keys;
    keys.name = "Keys";
    // The third zone names a file the harness does not write, so the instrument holds a reference
    // that cannot be found.
    keys.zones = {zoneOf("a.wav", 0, 63), zoneOf("b.wav", 64, 127), zoneOf("missing.wav", 0, 127)};
    qse::Group release;
    release.name = "Release";
    release.record.releaseTrigger = 1;
    release.record.releaseDecayTime = 500.0f;
    release.zones = {zoneOf("a.wav", 0, 127)};
    qse::Group robin;
    robin.name = "Robin";
    robin.record.zoneOrder = orderRoundRobin;
    robin.record.triggerMode = triggerController;
    robin.record.controllerHigh = 127;
    robin.zones = {zoneOf("a.wav", 0, 127), zoneOf("b.wav", 0, 127)};
    wavs.groups = {keys, release, robin};
    put("instrument", "wav-streaming.qse", qse::make(wavs));
    // The second seed reuses the same groups, changing only streaming, play mode, glide and the
    // LFO target.
    wavs.settings.diskStreaming = 0;
    wavs.settings.playMode = playMono;
    wavs.settings.glideTime = 30.0f;
    wavs.settings.lfoTarget = lfoTargetPan;
    put("instrument", "wav-memory-mono.qse", qse::make(wavs));

    put("instrument", "embedded-16.qse", qse::make(embedded(true, true, 600, 4)));
    put("instrument", "embedded-float.qse", qse::make(embedded(true, false, 600, 4)));
    put("instrument", "embedded-memory.qse", qse::make(embedded(false, true, 300, 3)));

    qse::Instrument dressed = embedded(false, false, 100, 1);
    dressed.name = "Dressed";
    dressed.comment = "a comment";
    dressed.layout = "<Player><Knob id=\"2\"/></Player>";
    dressed.strings = {"one", "two"};
    // Only four bytes that begin a PNG signature, not a whole picture.
    dressed.backgroundImage = {0x89, 'P', 'N', 'G'};
    dressed.settings.filterType = filterHighPass;
    dressed.settings.reverbLevel = 0.5f;
    put("instrument", "dressed.qse", qse::make(dressed));
}

void waveSeeds()
{
    // Eight files, from four depths times two channel counts, named like 24-bit-2.wav.
    for (const int bits : {8, 16, 24, 32})
        for (const int channels : {1, 2})
        {
            wav::Spec spec;
            spec.bitsPerSample = bits;
            spec.channels = channels;
            spec.samples = wav::sine(300, channels, bits, 440.0, 44100.0);
            // Only the mono files carry sampler data, two cue points and an inst chunk.
            if (channels == 1)
            {
                spec.sampler = wav::SamplerInfo{62, {{50, 250}, {10, 20}}};
                spec.cuePoints = 2;
                spec.instChunk = true;
            }
            put("wave", std::to_string(bits) + "-bit-" + std::to_string(channels) + ".wav",
                wav::make(spec));
        }
    wav::Spec odd;
    odd.samples = wav::ramp(40, 1, 16);
    // An 18-byte fmt chunk, followed by a LIST chunk with three bytes of data, an odd length.
    odd.fmtChunkSize = 18;
    odd.chunksBeforeData.push_back({{'L', 'I', 'S', 'T'}, {1, 2, 3}, std::nullopt});
    put("wave", "odd-chunks.wav", wav::make(odd));
    odd.chunksBeforeData.back().padded = false; // as some older writers left it
    // The unpadded file also gains sampler info, so a reader meets it after the misaligned chunk.
    odd.sampler = wav::SamplerInfo{60, {{4, 30}}};
    put("wave", "odd-chunks-unpadded.wav", wav::make(odd));
}

void stateSeeds()
{
    QInstrument instrument;
    instrument.clear();
    instrument.addGroup("G0");
    instrument.addGroup("G1").record.tune = 2.0f;
    instrument.settings.lfoDepth = 0.5f;
    instrument.settings.lfoTarget = lfoTargetExpression;
    // The second group is made current before the capture. The two captures also pass different
    // instrument paths.
    instrument.setCurrentGroup(1);
    put("state", "two-groups.state", QStateBlob::capture(instrument, "/libs/fixture.qse"));
    instrument.clear();
    instrument.addGroup("only");
    instrument.settings.playMode = playLegato;
    instrument.settings.glideTime = 50.0f;
    put("state", "one-group.state", QStateBlob::capture(instrument, "x.qse"));
}

// The reproducers of faults found by fuzzing, each a few bytes to a few KB.
void reproducers()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::int32_t low = std::numeric_limits<std::int32_t>::min();
    const std::int32_t high = std::numeric_limits<std::int32_t>::max();
    // The baseline for each reproducer: a 200-frame 16-bit sample in one zone covering keys 0 to
    // 127, with 2 voices and 64-frame streams. Each file below starts again from it, so only the
    // one field changed differs.
    const auto small = [](bool streaming)
    {
        qse::Instrument spec = embedded(streaming, true, 200, 1);
        spec.settings.streamFrames = 64;
        spec.settings.voiceCount = 2;
        spec.groups[0].zones[0].record.lowKey = 0;
        spec.groups[0].zones[0].record.highKey = 127;
        return spec;
    };
    qse::Instrument s = small(true);
    s.groups[0].zones[0].record.fineTune = nan;
    put("instrument", "streaming-fine-tune-nan.qse", qse::make(s));
    s = small(true);
    s.groups[0].record.tune = inf;
    put("instrument", "streaming-group-tune-inf.qse", qse::make(s));
    s = small(false);
    s.settings.lfoDepth = -inf;
    put("instrument", "lfo-depth-inf.qse", qse::make(s));
    s = small(false);
    s.groups[0].zones[0].record.rootKey = low;
    put("instrument", "root-key-lowest.qse", qse::make(s));
    s = small(true);
    s.settings.velocityTop = high;
    s.settings.velocityFloor = high;
    put("instrument", "velocity-sum-overflows.qse", qse::make(s));
    s = small(true);
    s.groups[0].record.triggerMode = triggerChannel;
    s.groups[0].record.triggerChannel = high;
    put("instrument", "trigger-channel-highest.qse", qse::make(s));
    s = small(true);
    s.groups[0].zones[0].record.loopMode = 3;
    put("instrument", "loop-mode-3.qse", qse::make(s));

    // No groups at all, only settings: 4096 voices and streams of 1<<20, that is 1048576 frames.
    qse::Instrument pool;
    pool.settings.voiceCount = 4096;
    pool.settings.streamFrames = 1 << 20;
    pool.settings.sixteenBit = 0;
    put("instrument", "settings-only-huge-pool.qse", qse::make(pool));

    // A two-frame sample whose loop spans frames 0 to 1, read with 1048576-frame streams.
    qse::Instrument loop = embedded(true, true, 2, 1);
    loop.settings.streamFrames = 1 << 20;
    loop.groups[0].zones[0].record.loopMode = loopForward;
    loop.groups[0].zones[0].record.loopStart = 0;
    loop.groups[0].zones[0].record.loopEnd = 1;
    put("instrument", "one-frame-loop-long-streams.qse", qse::make(loop));

    // A hundred zones, of which only the first holds the 1000-frame sample, again with
    // 1048576-frame streams.
    qse::Instrument shared = embedded(true, true, 1000, 100);
    shared.settings.streamFrames = 1 << 20;
    put("instrument", "hundred-zones-one-block.qse", qse::make(shared));

    QInstrument instrument;
    instrument.clear();
    instrument.addGroup("G0");
    instrument.addGroup("G1");
    instrument.settings.lfoDepth = nan;
    instrument.settings.lfoTarget = lfoTargetPitch;
    put("state", "lfo-depth-nan.state", QStateBlob::capture(instrument, "x"));
    // Settings go back to defaults so the NaN depth of the previous file does not carry over.
    // Groups G0 and G1 remain, and group(0) and group(1) reach them.
    instrument.settings = defaultSettings();
    instrument.settings.velocityTop = low;
    instrument.settings.velocityFloor = low;
    instrument.group(1)->record.tune = -inf;
    instrument.group(0)->record.volume = inf;
    put("state", "extremes.state", QStateBlob::capture(instrument, "x"));
}
} // namespace

int main(int argc, char** argv)
{
    // The flag is accepted only as the first of exactly two arguments; anywhere else it leads to
    // the usage message.
    const bool reproduce = argc == 3 && std::strcmp(argv[1], "--reproducers") == 0;
    if (argc != 2 && !reproduce)
    {
        std::fprintf(stderr, "usage: %s [--reproducers] FOLDER\n", argv[0]);
        return 1;
    }
    // In both forms the folder is the last argument.
    root = argv[argc - 1];
    if (reproduce)
    {
        // With the flag, only the reproducers are written, not the regular seeds.
        reproducers();
        return 0;
    }
    instrumentSeeds();
    waveSeeds();
    stateSeeds();
    return 0;
}
