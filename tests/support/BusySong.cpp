#include "BusySong.h"

#include "SoundRig.h"

#include <string>

namespace
{
constexpr std::uint8_t noteOn = 0x90, noteOff = 0x80, controller = 0xB0, pitchBend = 0xE0;

// A zone of noise, different for every seed, so that which zone sounds, and when, shows.
qse::Zone noiseZone(const TempDir& folder, std::uint32_t seed)
{
    const std::string name = "noise" + std::to_string(seed) + ".wav";
    folder.write(name, wav16(noiseValues(20000, 8000, seed)));
    return fullZone(name);
}
} // namespace

qse::Group releaseLayers(qse::Zone soft, qse::Zone middle, qse::Zone loud, int softTop,
                         int middleTop, float decayMs)
{
    soft.record.highVelocity = softTop;
    middle.record.lowVelocity = softTop + 1;
    middle.record.highVelocity = middleTop;
    loud.record.lowVelocity = middleTop + 1;
    qse::Group release = groupOf("Release", {soft, middle, loud});
    release.record.releaseTrigger = 1;
    release.record.releaseDecayTime = decayMs;
    release.record.active = 1;
    return release;
}

BusySong busySong(const TempDir& folder, bool legato)
{
    BusySong song;
    qse::Instrument& spec = song.instrument;
    spec = soundInstrument();
    spec.settings.voiceCount = 3; // three held notes fill the pool
    spec.settings.lfoTarget = lfoTargetPitch;
    spec.settings.lfoShape = lfoSin;
    spec.settings.lfoRate = 5.0f;
    spec.settings.lfoDepth = 0.3f;
    spec.settings.lfoDepthSource = depthNone;
    if (legato)
    {
        spec.settings.playMode = playLegato;
        spec.settings.glideTime = 40.0f;
    }

    qse::Group robin = groupOf("Robin", {noiseZone(folder, 1), noiseZone(folder, 2)});
    robin.record.zoneOrder = orderRoundRobin;
    robin.record.active = 1;
    spec.groups.push_back(robin);

    spec.groups.push_back(releaseLayers(noiseZone(folder, 3), noiseZone(folder, 4),
                                        noiseZone(folder, 5), 40, 80, 250.0f));

    song.events = {
        {100, noteOn, 60, 100},
        {100, noteOn, 64, 90}, // two notes on one sample: a tie on the start time
        {1500, noteOn, 67, 110},
        {3000, noteOn, 72, 120}, // the pool is full: the oldest is stolen
        {3001, noteOn, 74, 100},
        {3002, noteOn, 76, 100}, // every voice is waiting: a double steal
        {3003, noteOn, 77, 100},
        {5000, noteOff, 60, 0}, // release triggers, their velocity decayed
        {5001, noteOff, 72, 0},
        {6000, controller, 64, 127},
        {6500, noteOff, 74, 0}, // held by the pedal
        {7000, noteOn, 65, 70},
        {7777, pitchBend, 0, 80},
        {9000, controller, 64, 0},
        {9100, noteOff, 76, 0},
        {9100, noteOff, 65, 0},
        {11025, noteOn, 62, 127},
        {11025, noteOff, 62, 0}, // a note of no length: it starts and releases at once
        {13000, noteOff, 77, 0},
        {13000, noteOff, 64, 0},
        {14000, noteOff, 67, 0},
        {14500, pitchBend, 0, 64},
    };
    song.frames = 30000;
    return song;
}
