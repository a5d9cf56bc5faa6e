/*
 * Describes the fields of the settings, group and zone records as tables of name, kind and byte
 * offset, most with the lowest and highest value the field may take. The three accessors hand
 * these tables out as spans. readField takes a record's address and one table entry and loads that
 * field by its offset, and FieldValue::toString turns the result into text. A caller can walk any
 * of the records generically: fetch the table for its type, then read and print each entry.
 */
#include "RecordFields.h"

#include "QInstrument.h"

#include <charconv>
#include <cstring>
#include <sstream>

// Stringizing the field gives the entry its text name, and offsetof gives its position in the
// record, so an entry follows the struct if its layout changes. QSE_FIELD passes no bounds, so
// those members take whatever RecordField gives them when they are omitted.
#define QSE_FIELD(record, field, kind)                                                             \
    RecordField                                                                                    \
    {                                                                                              \
#field, RecordField::Kind::kind, offsetof(record, field)                                   \
    }
// A field that takes the values low ... high.
#define QSE_RANGED(record, field, kind, low, high)                                                 \
    RecordField                                                                                    \
    {                                                                                              \
#field, RecordField::Kind::kind, offsetof(record, field), low, high                        \
    }

namespace
{
// MIDI data bytes (keys, velocities, controllers, programs) and channels.
constexpr double lastMidiValue = 127, lastMidiChannel = 15;
constexpr double lastOutputBus = 15; // the sixteenth stereo output
// Levels in dB, times in ms and the rest of what no real instrument leaves.
constexpr double quietestDb = -144, loudestDb = 24;
// The limits are doubles, so the same constants can bound int32 and float32 fields alike.
constexpr double longestGlideMs = 60000, longestEnvelopeMs = 600000;
constexpr double fastestLfoHz = 100, largestEnvelopeScale = 100;
constexpr double widestTuneSemitones = 48, widestFineTuneCents = 1200;
constexpr double lastChokeGroup = 1000000;

// Each stored copy carries the same range as its active value, which the instrument writer
// normally copies into it. Fields bounded by enumerators take the first and last named value as
// limits, for example quality from qualityLow to qualityHigh. A range of 0 to 1 marks an int32
// used as a flag.
constexpr RecordField settings[] = {
    QSE_RANGED(QInstrumentSettings, streamFrames, int32, QInstrument::minStreamFrames,
               QInstrument::maxStreamFrames),
    QSE_RANGED(QInstrumentSettings, storedStreamFrames, int32, QInstrument::minStreamFrames,
               QInstrument::maxStreamFrames),
    QSE_RANGED(QInstrumentSettings, sixteenBit, int32, 0, 1),
    QSE_RANGED(QInstrumentSettings, storedSixteenBit, int32, 0, 1),
    QSE_RANGED(QInstrumentSettings, diskStreaming, int32, 0, 1),
    QSE_RANGED(QInstrumentSettings, storedDiskStreaming, int32, 0, 1),
    QSE_RANGED(QInstrumentSettings, voiceCount, int32, QInstrument::minVoices,
               QInstrument::maxVoices),
    QSE_RANGED(QInstrumentSettings, storedVoiceCount, int32, QInstrument::minVoices,
               QInstrument::maxVoices),
    QSE_RANGED(QInstrumentSettings, quality, int32, qualityLow, qualityHigh),
    QSE_RANGED(QInstrumentSettings, velocityCurve, int32, velocityNormal, velocityStrong),
    QSE_RANGED(QInstrumentSettings, playMode, int32, playPoly, playLegato),
    QSE_RANGED(QInstrumentSettings, glideTime, float32, 0, longestGlideMs),
    QSE_RANGED(QInstrumentSettings, volume, float32, quietestDb, loudestDb),
    QSE_RANGED(QInstrumentSettings, pan, float32, -1, 1),
    QSE_RANGED(QInstrumentSettings, lfoShape, int32, lfoTriangle, lfoExponent),
    QSE_RANGED(QInstrumentSettings, lfoTarget, int32, lfoTargetNone, lfoTargetPan),
    QSE_RANGED(QInstrumentSettings, lfoDepthSource, int32, depthNone, depthVelocity),
    QSE_RANGED(QInstrumentSettings, lfoRate, float32, 0, fastestLfoHz),
    QSE_RANGED(QInstrumentSettings, lfoDepth, float32, 0, 1),
    QSE_RANGED(QInstrumentSettings, reverbLevel, float32, 0, 1),
    QSE_RANGED(QInstrumentSettings, velocityFloor, int32, quietestDb, 0),
    QSE_RANGED(QInstrumentSettings, velocityTop, int32, quietestDb, loudestDb),
    QSE_RANGED(QInstrumentSettings, filterType, int32, filterNone, filterHighPass),
    QSE_RANGED(QInstrumentSettings, filterCutoff, float32, 0, 1),
    QSE_FIELD(QInstrumentSettings, colour, uint32),
    QSE_RANGED(QInstrumentSettings, clipOutput, int32, 0, 1),
};

// Key, velocity, controller and program fields take the MIDI data range 0 to 127, and the trigger
// channel takes 0 to 15.
constexpr RecordField group[] = {
    QSE_RANGED(QGroupRecord, triggerMode, int32, triggerAlways, triggerManual),
    QSE_RANGED(QGroupRecord, triggerChannel, int32, 0, lastMidiChannel),
    QSE_RANGED(QGroupRecord, triggerKey, int32, 0, lastMidiValue),
    QSE_RANGED(QGroupRecord, triggerController, int32, 0, lastMidiValue),
    QSE_RANGED(QGroupRecord, controllerLow, int32, 0, lastMidiValue),
    QSE_RANGED(QGroupRecord, controllerHigh, int32, 0, lastMidiValue),
    QSE_RANGED(QGroupRecord, triggerProgram, int32, 0, lastMidiValue),
    QSE_RANGED(QGroupRecord, zoneOrder, int32, orderStack, orderTotalRandom),
    QSE_RANGED(QGroupRecord, attackScale, float32, 0, largestEnvelopeScale),
    QSE_RANGED(QGroupRecord, decayScale, float32, 0, largestEnvelopeScale),
    QSE_RANGED(QGroupRecord, sustainScale, float32, 0, largestEnvelopeScale),
    QSE_RANGED(QGroupRecord, releaseScale, float32, 0, largestEnvelopeScale),
    QSE_RANGED(QGroupRecord, lowKey, int32, 0, lastMidiValue),
    QSE_RANGED(QGroupRecord, highKey, int32, 0, lastMidiValue),
    QSE_RANGED(QGroupRecord, highVelocity, int32, 0, lastMidiValue),
    QSE_RANGED(QGroupRecord, lowVelocity, int32, 0, lastMidiValue),
    QSE_RANGED(QGroupRecord, releaseTrigger, int32, 0, 1),
    QSE_RANGED(QGroupRecord, releaseDecayTime, float32, 0, longestEnvelopeMs),
    QSE_RANGED(QGroupRecord, volume, float32, quietestDb, loudestDb),
    QSE_RANGED(QGroupRecord, muted, int32, 0, 1),
    QSE_RANGED(QGroupRecord, outputBus, int32, 0, lastOutputBus),
    QSE_RANGED(QGroupRecord, pan, float32, -1, 1),
    QSE_RANGED(QGroupRecord, active, int32, 0, 1),
    QSE_RANGED(QGroupRecord, tune, float32, -widestTuneSemitones, widestTuneSemitones),
};

// The four sample positions have no bounds, because the default zone stores the largest uint64 in
// end and loopEnd to mean the end of the sample.
constexpr RecordField zone[] = {
    QSE_RANGED(QZoneRecord, rootKey, int32, 0, lastMidiValue),
    QSE_RANGED(QZoneRecord, lowKey, int32, 0, lastMidiValue),
    QSE_RANGED(QZoneRecord, highKey, int32, 0, lastMidiValue),
    QSE_RANGED(QZoneRecord, highVelocity, int32, 0, lastMidiValue),
    QSE_RANGED(QZoneRecord, lowVelocity, int32, 0, lastMidiValue),
    QSE_RANGED(QZoneRecord, loopMode, int32, loopNone, loopForward),
    QSE_FIELD(QZoneRecord, start, uint64),
    QSE_FIELD(QZoneRecord, end, uint64),
    QSE_FIELD(QZoneRecord, loopStart, uint64),
    QSE_FIELD(QZoneRecord, loopEnd, uint64),
    QSE_RANGED(QZoneRecord, volume, float32, quietestDb, loudestDb),
    QSE_RANGED(QZoneRecord, pan, float32, -1, 1),
    QSE_RANGED(QZoneRecord, attack, float32, 0, longestEnvelopeMs),
    QSE_RANGED(QZoneRecord, decay, float32, 0, longestEnvelopeMs),
    QSE_RANGED(QZoneRecord, sustain, float32, quietestDb, 0),
    QSE_RANGED(QZoneRecord, release, float32, 0, longestEnvelopeMs),
    QSE_RANGED(QZoneRecord, fineTune, float32, -widestFineTuneCents, widestFineTuneCents),
    QSE_RANGED(QZoneRecord, fixedPitch, int32, 0, 1),
    QSE_RANGED(QZoneRecord, ignoreVelocity, int32, 0, 1),
    QSE_RANGED(QZoneRecord, chokeGroup, int32, 0, lastChokeGroup),
};
} // namespace

#undef QSE_FIELD
#undef QSE_RANGED

// The spans view namespace-scope arrays with static storage, so they stay valid for the whole run
// of the program.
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
    // field.offset counts bytes from the record's start, so the record must be of the type whose
    // table the field came from.
    const auto* at = static_cast<const std::uint8_t*>(record) + field.offset;
    FieldValue v{field.kind};
    switch (field.kind)
    {
    case RecordField::Kind::int32:
    {
        std::int32_t x;
        // memcpy reads the field without assuming its offset is aligned for the type and without
        // treating the record as another type.
        std::memcpy(&x, at, sizeof x);
        v.integer = x;
        break;
    }
    case RecordField::Kind::uint32:
    {
        // Unsigned 32-bit fields go into the same integer member as int32 ones, and toString tells
        // the two apart by kind.
        std::uint32_t x;
        std::memcpy(&x, at, sizeof x);
        v.integer = x;
        break;
    }
    case RecordField::Kind::uint64:
        // uint64 has a member of its own, so positions up to the largest uint64 are copied
        // unchanged.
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
    // The stream is local, so the std::hex set for a uint32 value never carries into another call.
    std::ostringstream out;
    switch (kind)
    {
    case RecordField::Kind::int32:
        out << integer;
        break;
    case RecordField::Kind::uint32:
        // Prints uint32 fields in hex with a 0x prefix: 16711680 prints as 0xff0000.
        out << "0x" << std::hex << integer;
        break;
    case RecordField::Kind::uint64:
        out << unsignedInteger;
        break;
    case RecordField::Kind::float32:
    {
        // The shortest text that reads back as the same float: 0.1, not 0.100000001.
        char text[32];
        // Narrowing real back to float makes to_chars choose the shortest digits for the stored
        // single rather than for a wider value. 32 bytes hold the shortest form of any float.
        const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(real)).ptr;
        out.write(text, end - text);
        break;
    }
    }
    return out.str();
}
