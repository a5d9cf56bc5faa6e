#pragma once
// What the note-handling tests (Note*Test.cpp) share: a quarter-scale instrument whose every
// sounding note adds exactly 0.25 to the output, the random generator the engine draws from, and
// ways to read which voices play what.
#include "SoundRig.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr float quarter = 0.25f;
constexpr std::int32_t quarterScale = 8192; // reads as 0.25

// One MIDI channel message as a test posts it.
struct Event
{
    int status, channel, data1, data2;
};
inline Event on(int key, int channel = 0, int velocity = 100)
{
    return {0x90, channel, key, velocity};
}
inline Event cc(int number, int value, int channel = 0)
{
    return {0xB0, channel, number, value};
}

// The classic C runtime rand() the engine draws from: state * 214013 + 2531011, bits 16..30.
class ReferenceRandom
{
public:
    explicit ReferenceRandom(std::uint32_t seed) : state(seed) {}
    int next()
    {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t state;
};

// A zone of a long constant sample at a quarter of full scale that plays at its own speed on
// every key, so that each sounding note adds exactly 0.25 to the output.
qse::Zone quarterZone(SoundRig& rig);

// Loads one group of one quarterZone (after edit changes the instrument, when given) and renders
// the load's controller resets away.
bool loadQuarterInstrument(SoundRig& rig,
                           const std::function<void(qse::Instrument&)>& edit = nullptr);

// Loads the quarter instrument in playMode with a pool of voices (a failure fails the test).
void loadPlayMode(SoundRig& rig, std::int32_t playMode, int voices = 8);

// Names of the groups a list of voices plays, sorted and joined.
std::string groupsOf(const SoundRig& rig, const std::vector<Sounding>& voices);
// Names of the instrument's active groups, sorted and joined.
std::string activeGroupNames(const QInstrument& instrument);
// The voices that started (from silence or from another note) between two snapshots.
std::vector<Sounding> startedBetween(const std::vector<Sounding>& before,
                                     const std::vector<Sounding>& after);
// The keys the voices play, sorted.
std::vector<int> keysOf(const std::vector<Sounding>& voices);
// The zone the voice playing key plays, or -1.
int zoneOfKey(const std::vector<Sounding>& voices, int key);
