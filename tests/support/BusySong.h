#pragma once
#include "InstrumentWriter.h"
#include "TempDir.h"

#include <cstdint>
#include <vector>

// A song that leans on everything the note handling times: release triggers with a decay, steals
// (one of them a double steal, of a voice already waiting), round robin, the sustain pedal, the
// LFO and pitch bend; the legato version adds glide. Events fall inside blocks of every size, so
// a render that depends on its block size shows.
struct SongEvent
{
    std::int64_t sample;
    std::uint8_t status, data1, data2;
};

struct BusySong
{
    qse::Instrument instrument;
    std::vector<SongEvent> events; // in time order
    std::int64_t frames = 0;       // the song and its release tails
};

// An active release-trigger group of three velocity layers: soft up to softTop, middle up to
// middleTop, loud above; the release velocity, which falls over decayMs of holding, picks one.
qse::Group releaseLayers(qse::Zone soft, qse::Zone middle, qse::Zone loud, int softTop,
                         int middleTop, float decayMs);

// Writes the song's samples into folder (beside where the instrument will be written).
BusySong busySong(const TempDir& folder, bool legato);
