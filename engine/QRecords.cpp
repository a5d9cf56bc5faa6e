#include "QRecords.h"

QInstrumentSettings defaultSettings() noexcept
{
    QInstrumentSettings s{};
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
