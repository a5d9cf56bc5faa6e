#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The three fixed-size records of the instrument file and the plug-in state. They are read and
// written whole, byte for byte, little-endian, so their layouts are binary formats: every field
// sits at its natural alignment and no padding exists (checked below).
static_assert(std::endian::native == std::endian::little,
              "the records are stored little-endian and read whole");

enum QQuality : std::int32_t
{
    qualityLow = 0,
    qualityMid = 1,
    qualityHigh = 2
};
enum QVelocityCurve : std::int32_t
{
    velocityNormal = 0,
    velocityWeak = 1,
    velocityStrong = 2
};
enum QPlayMode : std::int32_t
{
    playPoly = 0,
    playMono = 1,
    playLegato = 2
};
enum QLFOShape : std::int32_t
{
    lfoTriangle = 0,
    lfoSin = 1,
    lfoSaw = 2,
    lfoSquare = 3,
    lfoExponent = 4
};
enum QLFOTarget : std::int32_t
{
    lfoTargetNone = 0,
    lfoTargetPitch = 1,
    lfoTargetExpression = 2,
    lfoTargetPan = 3
};
enum QLFODepthSource : std::int32_t
{
    depthNone = 0,
    depthModWheel = 1,
    depthAfterTouch = 2,
    depthVelocity = 3
};
enum QFilterType : std::int32_t
{
    filterNone = 0,
    filterLowPass = 1,
    filterHighPass = 2
};
enum QTriggerMode : std::int32_t
{
    triggerAlways = 0,
    triggerChannel = 1,
    triggerNote = 2,
    triggerController = 3,
    triggerProgram = 4,
    triggerManual = 5
};
enum QZoneOrder : std::int32_t
{
    orderStack = 0,
    orderRoundRobin = 1,
    orderRandomRobin = 2,
    orderTotalRandom = 3
};
enum QLoopMode : std::int32_t
{
    loopNone = 0,
    loopOneShot = 1,
    loopForward = 2
};

// 592 bytes. Four settings come in pairs: the engine works from the first (active) copy, files
// store both, and loading copies each stored value over its active copy.
struct QInstrumentSettings
{
    std::int32_t streamFrames;
    std::int32_t storedStreamFrames;
    std::int32_t sixteenBit;
    std::int32_t storedSixteenBit;
    std::int32_t diskStreaming;
    std::int32_t storedDiskStreaming;
    std::int32_t voiceCount;
    std::int32_t storedVoiceCount;
    std::int32_t quality;
    std::int32_t velocityCurve;
    std::int32_t playMode;
    float glideTime; // ms; only when playMode is not Poly
    float volume;    // dB
    float pan;       // -1 left .. 1 right
    std::int32_t lfoShape;
    std::int32_t lfoTarget;
    std::int32_t lfoDepthSource;
    float lfoRate;  // Hz
    float lfoDepth; // 0..1
    float reverbLevel;
    std::int32_t velocityFloor; // dB
    std::int32_t velocityTop;   // dB
    std::int32_t reserved88;
    std::int32_t filterType;
    float filterCutoff;   // 0..1, mapped to 20..20000 Hz
    std::uint32_t colour; // 0xAARRGGBB
    std::int32_t clipOutput;
    std::uint8_t reserved[484];
};

// 580 bytes.
struct QGroupRecord
{
    std::int32_t triggerMode;
    std::int32_t triggerChannel;
    std::int32_t triggerKey;
    std::int32_t triggerController;
    std::int32_t controllerLow;
    std::int32_t controllerHigh;
    std::int32_t triggerProgram;
    std::int32_t zoneOrder;
    float attackScale;
    float decayScale;
    float sustainScale;
    float releaseScale;
    std::int32_t lowKey;
    std::int32_t highKey;
    std::int32_t highVelocity; // high before low, as stored
    std::int32_t lowVelocity;
    std::int32_t releaseTrigger;
    float releaseDecayTime; // ms
    float volume;           // dB; -30 or less silences the group
    std::int32_t muted;
    std::int32_t outputBus;
    float pan;
    std::int32_t active;
    float tune; // semitones
    std::uint8_t reserved[484];
};

// 608 bytes.
struct QZoneRecord
{
    std::int32_t rootKey;
    std::int32_t lowKey;
    std::int32_t highKey;
    std::int32_t highVelocity; // high before low, as stored
    std::int32_t lowVelocity;
    std::int32_t loopMode;
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t loopStart;
    std::uint64_t loopEnd; // exclusive
    float volume;          // dB
    float pan;
    float attack;   // ms
    float decay;    // ms
    float sustain;  // dB
    float release;  // ms
    float fineTune; // cents
    std::int32_t fixedPitch;
    std::int32_t ignoreVelocity;
    std::int32_t chokeGroup;
    std::uint8_t reserved[512];
};

// The defaults a new instrument and a new group start from.
QInstrumentSettings defaultSettings() noexcept;
QGroupRecord defaultGroupRecord() noexcept;
// The envelope, gain and tuning a zone takes when it first opens its sample (positions, keys and
// loop come from the sample).
QZoneRecord newZoneRecord() noexcept;

// Records from outside (an instrument file, a saved state) pass through here and nowhere else:
// a float that is not finite takes the value a new record holds, and values whose arithmetic
// could overflow or make a gain infinite are brought into a range no real instrument leaves
// (gains at most +60 dB, velocity decibels -200 .. +60, pans and LFO depth within +-100,
// filter cutoff 0 .. 1, reverb level at most 100). Sane values pass unchanged.
void sanitizeRecord(QInstrumentSettings& settings) noexcept;
void sanitizeRecord(QGroupRecord& group) noexcept;
void sanitizeRecord(QZoneRecord& zone) noexcept;

// The one way records are read from bytes: a whole record, sanitised.
template <typename Record> Record recordFromBytes(const void* bytes) noexcept
{
    Record record;
    std::memcpy(&record, bytes, sizeof record);
    sanitizeRecord(record);
    return record;
}

// Whether a zone plays its loop: the voices, the stream fill and the head all ask this.
inline bool zoneLoops(const QZoneRecord& r) noexcept
{
    return r.loopMode == loopForward;
}

#define QSE_CHECK_OFFSET(record, field, offset)                                                    \
    static_assert(offsetof(record, field) == (offset), #record "::" #field " is stored "           \
                                                               "at " #offset)

static_assert(sizeof(QInstrumentSettings) == 592);
QSE_CHECK_OFFSET(QInstrumentSettings, storedStreamFrames, 4);
QSE_CHECK_OFFSET(QInstrumentSettings, storedVoiceCount, 28);
QSE_CHECK_OFFSET(QInstrumentSettings, quality, 32);
QSE_CHECK_OFFSET(QInstrumentSettings, glideTime, 44);
QSE_CHECK_OFFSET(QInstrumentSettings, lfoShape, 56);
QSE_CHECK_OFFSET(QInstrumentSettings, lfoRate, 68);
QSE_CHECK_OFFSET(QInstrumentSettings, velocityFloor, 80);
QSE_CHECK_OFFSET(QInstrumentSettings, filterType, 92);
QSE_CHECK_OFFSET(QInstrumentSettings, colour, 100);
QSE_CHECK_OFFSET(QInstrumentSettings, clipOutput, 104);
QSE_CHECK_OFFSET(QInstrumentSettings, reserved, 108);

static_assert(sizeof(QGroupRecord) == 580);
QSE_CHECK_OFFSET(QGroupRecord, zoneOrder, 28);
QSE_CHECK_OFFSET(QGroupRecord, attackScale, 32);
QSE_CHECK_OFFSET(QGroupRecord, lowKey, 48);
QSE_CHECK_OFFSET(QGroupRecord, highVelocity, 56);
QSE_CHECK_OFFSET(QGroupRecord, releaseTrigger, 64);
QSE_CHECK_OFFSET(QGroupRecord, volume, 72);
QSE_CHECK_OFFSET(QGroupRecord, outputBus, 80);
QSE_CHECK_OFFSET(QGroupRecord, active, 88);
QSE_CHECK_OFFSET(QGroupRecord, tune, 92);
QSE_CHECK_OFFSET(QGroupRecord, reserved, 96);

static_assert(sizeof(QZoneRecord) == 608);
QSE_CHECK_OFFSET(QZoneRecord, highVelocity, 12);
QSE_CHECK_OFFSET(QZoneRecord, loopMode, 20);
QSE_CHECK_OFFSET(QZoneRecord, start, 24);
QSE_CHECK_OFFSET(QZoneRecord, end, 32);
QSE_CHECK_OFFSET(QZoneRecord, loopStart, 40);
QSE_CHECK_OFFSET(QZoneRecord, loopEnd, 48);
QSE_CHECK_OFFSET(QZoneRecord, volume, 56);
QSE_CHECK_OFFSET(QZoneRecord, attack, 64);
QSE_CHECK_OFFSET(QZoneRecord, fineTune, 80);
QSE_CHECK_OFFSET(QZoneRecord, fixedPitch, 84);
QSE_CHECK_OFFSET(QZoneRecord, chokeGroup, 92);
QSE_CHECK_OFFSET(QZoneRecord, reserved, 96);

#undef QSE_CHECK_OFFSET
