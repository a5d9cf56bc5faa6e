#pragma once
#include "InstrumentWriter.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// What `build` and `import-sfz` share: reading what a WAV sample says about itself, storing its
// path as the player expects, embedding sample data and writing the finished instrument.
namespace authoring
{
// The facts about a WAV sample that fill in what a zone leaves out.
struct SampleFacts
{
    std::uint64_t frames = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::optional<int> rootKey;                                  // from its "smpl" chunk
    std::optional<std::pair<std::uint64_t, std::uint64_t>> loop; // start, end as stored there
};

// Opens path with the engine's own WAV reader, so a sample the player would refuse is refused
// here too. Empty when it cannot be read; why is in `error`.
std::optional<SampleFacts> probeSample(const std::string& path, std::string& error);

// How the player stores a sample path: relative to the instrument's folder with '\' separators
// ("..\" only at the start, as the player counts them), or absolute when no relative path exists.
std::string storedSamplePath(const std::string& sampleAbsolute, const std::string& outputAbsolute);

// Fills the record fields a zone did not give from its sample, as the player itself does for a
// zone whose record it cannot read: the whole sample, the sample's loop (played forward) and root
// key. `given(name)` says whether the author set that field.
template <typename Given>
void fillFromSample(QZoneRecord& record, const SampleFacts& facts, Given given)
{
    const std::uint64_t last = facts.frames == 0 ? 0 : facts.frames - 1;
    if (!given("end"))
        record.end = last;
    if (facts.loop)
    {
        if (!given("loopMode"))
            record.loopMode = loopForward;
        if (!given("loopStart"))
            record.loopStart = facts.loop->first;
        if (!given("loopEnd"))
            record.loopEnd = facts.loop->second;
    }
    else
    {
        if (!given("loopStart"))
            record.loopStart = 0;
        if (!given("loopEnd"))
            record.loopEnd = record.end;
    }
    // A loop taken from the sample keeps inside the zone's end, as the player would keep it.
    if (!given("loopEnd") && record.loopEnd > record.end)
        record.loopEnd = record.end;
    if (!given("loopStart") && record.loopStart >= record.loopEnd)
        record.loopStart = record.loopEnd == 0 ? 0 : record.loopEnd - 1;
    if (!given("rootKey") && facts.rootKey)
        record.rootKey = *facts.rootKey;
}

// Reads every distinct sample of the instrument (stored path -> file on disk) and attaches its
// data to the first zone that names it, in the format the instrument's sixteenBit setting asks
// for. False with `error` naming the file when one cannot be read.
bool embedSamples(qse::Instrument& instrument, const std::map<std::string, std::string>& files,
                  bool showProgress, std::string& error);

// Writes the instrument through a temp file and a rename; returns a cli exit code (done, or
// outputNotWritten after printing why).
int writeInstrument(const qse::Instrument& instrument, const std::string& shownPath);
} // namespace authoring
