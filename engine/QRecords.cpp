/*
 * Builds the default instrument settings, group record and new-zone record, and sanitises records
 * read from outside against those defaults. Each sanitizeRecord builds a fresh default record.
 * Field by field, it gives a non-finite float the default's value and clamps a finite one to its
 * range. Integer velocity decibels are clamped directly. Fields no default sets start at zero,
 * since each record is value-initialised.
 */
#include "QRecords.h"

#include <algorithm>
#include <cmath>

QInstrumentSettings defaultSettings() noexcept
{
    // Value-initialisation zeroes every field, reserved bytes included; only the lines below set
    // anything else.
    QInstrumentSettings s{};
    // Active and stored copies start equal, so copying the stored values over the active ones
    // changes nothing on a fresh record.
    s.streamFrames = s.storedStreamFrames = 44100;
    s.sixteenBit = s.storedSixteenBit = 1;
    s.diskStreaming = s.storedDiskStreaming = 1;
    s.voiceCount = s.storedVoiceCount = 32;
    s.quality = qualityHigh;
    s.lfoTarget = lfoTargetPitch;
    s.lfoDepthSource = depthModWheel;
    s.lfoRate = 3.0f;
    s.velocityFloor = -48;
    s.clipOutput = 1;
    return s;
}

QGroupRecord defaultGroupRecord() noexcept
{
    QGroupRecord g{};
    g.triggerController = 1;
    g.attackScale = g.decayScale = g.sustainScale = g.releaseScale = 1.0f;
    g.highKey = 127;
    g.highVelocity = 127;
    return g;
}

QZoneRecord newZoneRecord() noexcept
{
    QZoneRecord z{};
    z.release = 100.0f;
    return z;
}

namespace
{
constexpr float maxGainDb = 60.0f;
constexpr std::int32_t minVelocityDb = -200, maxVelocityDb = 60;
constexpr float maxPan = 100.0f, maxLfoDepth = 100.0f, maxReverbLevel = 100.0f;

// A value that is not finite takes its default; a finite one is kept within [low, high].
void finite(float& value, float otherwise, float low = -HUGE_VALF, float high = HUGE_VALF) noexcept
{
    // Example: a volume of 75 dB with high 60 becomes 60. A NaN pan becomes the default's pan,
    // which is 0 because defaultSettings never sets it.
    value = std::isfinite(value) ? std::clamp(value, low, high) : otherwise;
}
} // namespace

void sanitizeRecord(QInstrumentSettings& s) noexcept
{
    const QInstrumentSettings d = defaultSettings();
    finite(s.glideTime, d.glideTime);
    finite(s.volume, d.volume, -HUGE_VALF, maxGainDb);
    finite(s.pan, d.pan, -maxPan, maxPan);
    finite(s.lfoRate, d.lfoRate);
    finite(s.lfoDepth, d.lfoDepth, -maxLfoDepth, maxLfoDepth);
    finite(s.reverbLevel, d.reverbLevel, -HUGE_VALF, maxReverbLevel);
    finite(s.filterCutoff, d.filterCutoff, 0.0f, 1.0f);
    // The voices add floor and top: kept where their sum and its gain stay finite.
    s.velocityFloor = std::clamp(s.velocityFloor, minVelocityDb, maxVelocityDb);
    s.velocityTop = std::clamp(s.velocityTop, minVelocityDb, maxVelocityDb);
}

void sanitizeRecord(QGroupRecord& g) noexcept
{
    const QGroupRecord d = defaultGroupRecord();
    finite(g.attackScale, d.attackScale);
    finite(g.decayScale, d.decayScale);
    finite(g.sustainScale, d.sustainScale);
    finite(g.releaseScale, d.releaseScale);
    finite(g.releaseDecayTime, d.releaseDecayTime);
    finite(g.volume, d.volume, -HUGE_VALF, maxGainDb);
    finite(g.pan, d.pan, -maxPan, maxPan);
    finite(g.tune, d.tune);
}

void sanitizeRecord(QZoneRecord& z) noexcept
{
    // The default release is 100 ms, so a non-finite release read from outside becomes 100.
    const QZoneRecord d = newZoneRecord();
    finite(z.volume, d.volume, -HUGE_VALF, maxGainDb);
    finite(z.pan, d.pan, -maxPan, maxPan);
    finite(z.attack, d.attack);
    finite(z.decay, d.decay);
    finite(z.sustain, d.sustain);
    finite(z.release, d.release);
    finite(z.fineTune, d.fineTune);
}
