#pragma once
#include "InstrumentWriter.h"
#include "QSEDelegate.h"
#include "TempDir.h"
#include "WavWriter.h"

#include <string>
#include <vector>

// A delegate that records what the engine tells it and answers missing samples from a list.
class RecordingDelegate : public QSEDelegate
{
public:
    std::vector<float> progress;
    std::vector<std::string> asked;   // resolved paths of missing samples
    std::vector<std::string> answers; // given in turn; empty once used up
    int cancelAfter = -1;             // progress calls before the load is cancelled
    int activeGroupChanges = 0;
    int settingsChanges = 0;

    bool loadProgress(float p, const char*, const char*) override;
    void activeGroupsChanged() override { ++activeGroupChanges; }
    void locateMissingSample(const char* path, char* answer) override;
    void settingsChanged() override { ++settingsChanges; }
};

// A 16-bit WAV whose frames count 0, 1, 2, ... (both channels alike when stereo).
std::vector<std::uint8_t> rampWav(int frames, int channels = 1);

// An instrument of one group with one zone per stored path, every zone covering every key.
qse::Instrument oneGroupInstrument(const std::vector<std::string>& samplePaths);
