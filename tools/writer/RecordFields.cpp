#include "RecordFields.h"

#include <charconv>
#include <cstring>
#include <sstream>

#define QSE_FIELD(record, field, kind)                                                             \
    RecordField                                                                                    \
    {                                                                                              \
#field, RecordField::Kind::kind, offsetof(record, field)                                   \
    }

namespace
{
constexpr RecordField settings[] = {
    QSE_FIELD(QInstrumentSettings, streamFrames, int32),
    QSE_FIELD(QInstrumentSettings, storedStreamFrames, int32),
    QSE_FIELD(QInstrumentSettings, sixteenBit, int32),
    QSE_FIELD(QInstrumentSettings, storedSixteenBit, int32),
    QSE_FIELD(QInstrumentSettings, diskStreaming, int32),
    QSE_FIELD(QInstrumentSettings, storedDiskStreaming, int32),
    QSE_FIELD(QInstrumentSettings, voiceCount, int32),
    QSE_FIELD(QInstrumentSettings, storedVoiceCount, int32),
    QSE_FIELD(QInstrumentSettings, quality, int32),
    QSE_FIELD(QInstrumentSettings, velocityCurve, int32),
    QSE_FIELD(QInstrumentSettings, playMode, int32),
    QSE_FIELD(QInstrumentSettings, glideTime, float32),
    QSE_FIELD(QInstrumentSettings, volume, float32),
    QSE_FIELD(QInstrumentSettings, pan, float32),
    QSE_FIELD(QInstrumentSettings, lfoShape, int32),
    QSE_FIELD(QInstrumentSettings, lfoTarget, int32),
    QSE_FIELD(QInstrumentSettings, lfoDepthSource, int32),
    QSE_FIELD(QInstrumentSettings, lfoRate, float32),
    QSE_FIELD(QInstrumentSettings, lfoDepth, float32),
    QSE_FIELD(QInstrumentSettings, reverbLevel, float32),
    QSE_FIELD(QInstrumentSettings, velocityFloor, int32),
    QSE_FIELD(QInstrumentSettings, velocityTop, int32),
    QSE_FIELD(QInstrumentSettings, filterType, int32),
    QSE_FIELD(QInstrumentSettings, filterCutoff, float32),
    QSE_FIELD(QInstrumentSettings, colour, uint32),
    QSE_FIELD(QInstrumentSettings, clipOutput, int32),
};

constexpr RecordField group[] = {
    QSE_FIELD(QGroupRecord, triggerMode, int32),
    QSE_FIELD(QGroupRecord, triggerChannel, int32),
    QSE_FIELD(QGroupRecord, triggerKey, int32),
    QSE_FIELD(QGroupRecord, triggerController, int32),
    QSE_FIELD(QGroupRecord, controllerLow, int32),
    QSE_FIELD(QGroupRecord, controllerHigh, int32),
    QSE_FIELD(QGroupRecord, triggerProgram, int32),
    QSE_FIELD(QGroupRecord, zoneOrder, int32),
    QSE_FIELD(QGroupRecord, attackScale, float32),
    QSE_FIELD(QGroupRecord, decayScale, float32),
    QSE_FIELD(QGroupRecord, sustainScale, float32),
    QSE_FIELD(QGroupRecord, releaseScale, float32),
    QSE_FIELD(QGroupRecord, lowKey, int32),
    QSE_FIELD(QGroupRecord, highKey, int32),
    QSE_FIELD(QGroupRecord, highVelocity, int32),
    QSE_FIELD(QGroupRecord, lowVelocity, int32),
    QSE_FIELD(QGroupRecord, releaseTrigger, int32),
    QSE_FIELD(QGroupRecord, releaseDecayTime, float32),
    QSE_FIELD(QGroupRecord, volume, float32),
    QSE_FIELD(QGroupRecord, muted, int32),
    QSE_FIELD(QGroupRecord, outputBus, int32),
    QSE_FIELD(QGroupRecord, pan, float32),
    QSE_FIELD(QGroupRecord, active, int32),
    QSE_FIELD(QGroupRecord, tune, float32),
};

constexpr RecordField zone[] = {
    QSE_FIELD(QZoneRecord, rootKey, int32),        QSE_FIELD(QZoneRecord, lowKey, int32),
    QSE_FIELD(QZoneRecord, highKey, int32),        QSE_FIELD(QZoneRecord, highVelocity, int32),
    QSE_FIELD(QZoneRecord, lowVelocity, int32),    QSE_FIELD(QZoneRecord, loopMode, int32),
    QSE_FIELD(QZoneRecord, start, uint64),         QSE_FIELD(QZoneRecord, end, uint64),
    QSE_FIELD(QZoneRecord, loopStart, uint64),     QSE_FIELD(QZoneRecord, loopEnd, uint64),
    QSE_FIELD(QZoneRecord, volume, float32),       QSE_FIELD(QZoneRecord, pan, float32),
    QSE_FIELD(QZoneRecord, attack, float32),       QSE_FIELD(QZoneRecord, decay, float32),
    QSE_FIELD(QZoneRecord, sustain, float32),      QSE_FIELD(QZoneRecord, release, float32),
    QSE_FIELD(QZoneRecord, fineTune, float32),     QSE_FIELD(QZoneRecord, fixedPitch, int32),
    QSE_FIELD(QZoneRecord, ignoreVelocity, int32), QSE_FIELD(QZoneRecord, chokeGroup, int32),
};
} // namespace

#undef QSE_FIELD

std::span<const RecordField> settingsFields()
{
    return settings;
}

std::span<const RecordField> groupFields()
{
    return group;
}

std::span<const RecordField> zoneFields()
{
    return zone;
}

FieldValue readField(const void* record, const RecordField& field)
{
    const auto* at = static_cast<const std::uint8_t*>(record) + field.offset;
    FieldValue v{field.kind};
    switch (field.kind)
    {
    case RecordField::Kind::int32:
    {
        std::int32_t x;
        std::memcpy(&x, at, sizeof x);
        v.integer = x;
        break;
    }
    case RecordField::Kind::uint32:
    {
        std::uint32_t x;
        std::memcpy(&x, at, sizeof x);
        v.integer = x;
        break;
    }
    case RecordField::Kind::uint64:
        std::memcpy(&v.unsignedInteger, at, sizeof v.unsignedInteger);
        break;
    case RecordField::Kind::float32:
    {
        float x;
        std::memcpy(&x, at, sizeof x);
        v.real = x;
        break;
    }
    }
    return v;
}

std::string FieldValue::toString() const
{
    std::ostringstream out;
    switch (kind)
    {
    case RecordField::Kind::int32:
        out << integer;
        break;
    case RecordField::Kind::uint32:
        out << "0x" << std::hex << integer;
        break;
    case RecordField::Kind::uint64:
        out << unsignedInteger;
        break;
    case RecordField::Kind::float32:
    {
        // The shortest text that reads back as the same float: 0.1, not 0.100000001.
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(real)).ptr;
        out.write(text, end - text);
        break;
    }
    }
    return out.str();
}
