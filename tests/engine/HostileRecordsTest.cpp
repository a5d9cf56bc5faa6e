// Records come from strangers' files and from old projects' saved states. Whatever a field holds,
// the instrument loads and plays without undefined behaviour and its output stays finite: floats
// that are not finite take the value a new record holds, and integer fields at their extremes are
// clamped or computed in a wider type. Every field of the three records is tried (the field tables
// of the writer name them all), in files and in states, streaming and from memory.
#include "QStateBlob.h"
#include "QZone.h"
#include "RecordFields.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
enum class Record
{
    settings,
    group,
    zone
};

struct FieldCase
{
    Record record;
    RecordField field;
};

std::vector<FieldCase> fieldsOfKind(bool floats)
{
    std::vector<FieldCase> cases;
    const auto add = [&](Record r, std::span<const RecordField> fields)
    {
        for (const auto& f : fields)
            if ((f.kind == RecordField::Kind::float32) == floats)
                cases.push_back({r, f});
    };
    add(Record::settings, settingsFields());
    add(Record::group, groupFields());
    add(Record::zone, zoneFields());
    return cases;
}

void* recordOf(Record r, qse::Instrument& spec)
{
    switch (r)
    {
    case Record::settings:
        return &spec.settings;
    case Record::group:
        return &spec.groups[0].record;
    case Record::zone:
        return &spec.groups[0].zones[0].record;
    }
    return nullptr;
}

void poke(void* record, const RecordField& field, const void* value, std::size_t bytes)
{
    std::memcpy(static_cast<std::uint8_t*>(record) + field.offset, value, bytes);
}

float floatAt(const void* record, const RecordField& field)
{
    float v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(record) + field.offset, sizeof v);
    return v;
}

// What a new record of the kind holds in that field.
float defaultFloat(Record r, const RecordField& field)
{
    const QInstrumentSettings s = defaultSettings();
    const QGroupRecord g = defaultGroupRecord();
    const QZoneRecord z = newZoneRecord();
    switch (r)
    {
    case Record::settings:
        return floatAt(&s, field);
    case Record::group:
        return floatAt(&g, field);
    case Record::zone:
        return floatAt(&z, field);
    }
    return 0.0f;
}

const float nonFinite[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};

// A performance that reaches every path a field feeds: notes across keys and velocities,
// glide, LFO depth, bend, the pedal, expression, filter, reverb, a release.
testing::AssertionResult playsFinite(SoundRig& rig)
{
    rig.instrument.setOfflineStreaming(true);
    rig.controller(1, 127);
    rig.controller(91, 64);
    rig.controller(74, 90);
    rig.noteOn(0, 1);
    rig.noteOn(60, 64);
    rig.noteOn(127, 127);
    Audio out = rig.renderInBlocks(1024, 256);
    rig.controller(64, 127);
    rig.instrument.postMidiEvent(0xE0, 0, 0, 0, 0);
    rig.noteOff(60);
    rig.noteOn(72, 100);
    out.append(rig.renderInBlocks(1024, 256));
    rig.controller(64, 0);
    rig.instrument.postMidiEvent(0xE0, 0, 127, 127, 0);
    rig.noteOff(0);
    rig.noteOff(127);
    out.append(rig.renderInBlocks(2048, 256));
    for (std::size_t c = 0; c < out.channels.size(); ++c)
        for (std::size_t i = 0; i < out.size(); ++i)
            if (!std::isfinite(out[c][i]))
                return testing::AssertionFailure()
                       << "channel " << c << " sample " << i << " is " << out[c][i];
    return testing::AssertionSuccess();
}

// A looping zone over a short sample, with the performance settings that make every field count.
qse::Instrument hostileBase(SoundRig& rig, bool streaming)
{
    const std::string path = rig.sample("a.wav", wav16(noiseValues(3000, 12000, 7)));
    qse::Instrument spec = soundInstrument();
    spec.settings.diskStreaming = streaming ? 1 : 0;
    spec.settings.playMode = playMono;
    spec.settings.glideTime = 20.0f;
    spec.settings.filterType = filterLowPass;
    qse::Zone zone = fullZone(path);
    zone.record.loopMode = loopForward;
    zone.record.loopStart = 1000;
    zone.record.loopEnd = 1500;
    spec.groups.push_back(groupOf("G", {zone}));
    return spec;
}

// Applies the loaded instrument's own state with 4 bytes of one field's record replaced.
void applyStateWith(SoundRig& rig, const FieldCase& c, const void* value)
{
    auto blob = QStateBlob::capture(rig.instrument, "x");
    const std::size_t recordAt = c.record == Record::settings ? 2 : 2 + 592 + 8;
    std::memcpy(blob.data() + recordAt + c.field.offset, value, 4);
    QStateBlob::apply(rig.instrument, QStateBlob::split(blob.data(), blob.size()).rest);
}

std::string caseName(const FieldCase& c)
{
    static const char* records[] = {"settings", "group", "zone"};
    return std::string(records[static_cast<int>(c.record)]) + "." + c.field.name;
}
} // namespace

TEST(HostileRecords, NonFiniteFloatsInAFileTakeTheirDefaults)
{
    for (const bool streaming : {false, true})
        for (const auto& c : fieldsOfKind(true))
            for (const float value : nonFinite)
            {
                SCOPED_TRACE(caseName(c) + " = " + std::to_string(value) +
                             (streaming ? ", streaming" : ", in memory"));
                SoundRig rig;
                qse::Instrument spec = hostileBase(rig, streaming);
                poke(recordOf(c.record, spec), c.field, &value, sizeof value);
                ASSERT_TRUE(rig.load(spec));
                ASSERT_EQ(rig.instrument.group(0)->zoneCount(), 1);
                const void* loaded =
                    c.record == Record::settings ? &rig.instrument.settings
                    : c.record == Record::group
                        ? static_cast<const void*>(&rig.instrument.group(0)->record)
                        : &rig.instrument.group(0)->zone(0)->record;
                EXPECT_EQ(floatAt(loaded, c.field), defaultFloat(c.record, c.field));
                EXPECT_TRUE(playsFinite(rig));
            }
}

TEST(HostileRecords, NonFiniteFloatsInASavedStateTakeTheirDefaults)
{
    for (const bool streaming : {false, true})
        for (const auto& c : fieldsOfKind(true))
        {
            if (c.record == Record::zone)
                continue; // a state holds no zone records
            for (const float value : nonFinite)
            {
                SCOPED_TRACE(caseName(c) + " = " + std::to_string(value));
                SoundRig rig;
                ASSERT_TRUE(rig.load(hostileBase(rig, streaming)));
                applyStateWith(rig, c, &value);
                const void* applied = c.record == Record::settings
                                          ? static_cast<const void*>(&rig.instrument.settings)
                                          : &rig.instrument.group(0)->record;
                const float now = floatAt(applied, c.field);
                // Fields a state does not restore keep the file's value, which is finite too.
                EXPECT_TRUE(std::isfinite(now));
                if (c.field.offset >= 32 && c.field.offset < 100 && c.record == Record::settings)
                    EXPECT_EQ(now, defaultFloat(c.record, c.field));
                if (c.record == Record::group)
                    EXPECT_EQ(now, defaultFloat(c.record, c.field));
                EXPECT_TRUE(playsFinite(rig));
            }
        }
}

TEST(HostileRecords, IntegerFieldsAtTheirExtremesPlayWithoutOverflow)
{
    for (const bool streaming : {false, true})
        for (const auto& c : fieldsOfKind(false))
        {
            const bool wide = c.field.kind == RecordField::Kind::uint64;
            const std::uint64_t extremes64[] = {0, std::numeric_limits<std::uint64_t>::max()};
            const std::int32_t extremes32[] = {std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()};
            for (int e = 0; e < 2; ++e)
            {
                SCOPED_TRACE(caseName(c) + " extreme " + std::to_string(e) +
                             (streaming ? ", streaming" : ", in memory"));
                SoundRig rig;
                qse::Instrument spec = hostileBase(rig, streaming);
                spec.keepStoredCopies = true;
                void* record = recordOf(c.record, spec);
                if (wide)
                    poke(record, c.field, &extremes64[e], 8);
                else
                    poke(record, c.field, &extremes32[e], 4);
                ASSERT_TRUE(rig.load(spec));
                EXPECT_TRUE(playsFinite(rig));
            }
        }
}

TEST(HostileRecords, IntegerFieldsOfASavedStateAtTheirExtremesPlay)
{
    for (const auto& c : fieldsOfKind(false))
    {
        if (c.record == Record::zone || c.field.kind != RecordField::Kind::int32)
            continue;
        for (const std::int32_t value :
             {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()})
        {
            SCOPED_TRACE(caseName(c) + " = " + std::to_string(value));
            SoundRig rig;
            ASSERT_TRUE(rig.load(hostileBase(rig, true)));
            applyStateWith(rig, c, &value);
            EXPECT_TRUE(playsFinite(rig));
        }
    }
}

TEST(HostileRecords, AVoiceWhosePositionRunsAwayStops)
{
    // Finite values whose product is not: a tune far beyond any key times a silent one.
    for (const bool streaming : {false, true})
    {
        SCOPED_TRACE(streaming ? "streaming" : "in memory");
        SoundRig rig;
        qse::Instrument spec = hostileBase(rig, streaming);
        spec.groups[0].record.tune = 1.0e30f;
        spec.settings.lfoDepth = 100.0f;
        ASSERT_TRUE(rig.load(spec));
        EXPECT_TRUE(playsFinite(rig));
        rig.render(64);
        EXPECT_TRUE(rig.sounding().empty());
    }
}
