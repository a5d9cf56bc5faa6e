/*
 * Gives the test delegate its recording behaviour and builds simple WAV and instrument fixtures.
 */
#include "Fixtures.h"

#include <cstring>

bool RecordingDelegate::loadProgress(float p, const char*, const char*)
{
    progress.push_back(p);
    // Stops the load once progress has more than cancelAfter entries: with cancelAfter 2, the
    // third call returns false; -1 never cancels.
    return cancelAfter < 0 || static_cast<int>(progress.size()) <= cancelAfter;
}

void RecordingDelegate::locateMissingSample(const char* path, char* answer)
{
    asked.emplace_back(path);
    // With no answers left, answer is left untouched.
    if (answers.empty())
        return;
    const std::string reply = answers.front();
    answers.erase(answers.begin());
    // Copies at most answerBytes - 1 characters of the next answer, which is used once and
    // removed.
    std::strncpy(answer, reply.c_str(), QSEDelegate::answerBytes - 1);
}

std::vector<std::uint8_t> rampWav(int frames, int channels)
{
    wav::Spec spec;
    spec.channels = channels;
    spec.bitsPerSample = 16;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            spec.samples.push_back(f);
    return wav::make(spec);
}

qse::Instrument oneGroupInstrument(const std::vector<std::string>& samplePaths)
{
    qse::Instrument instrument;
    instrument.name = "Fixture";
    qse::Group group;
    group.name = "Main";
    for (const auto& path : samplePaths)
    {
        qse::Zone zone;
        zone.samplePath = path;
        group.zones.push_back(zone);
    }
    instrument.groups.push_back(group);
    return instrument;
}
