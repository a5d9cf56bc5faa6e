/*
 * Tests the mapping between editor control bindings and the instrument. It covers 0..1 knob
 * positions written to settings or group records and read back, default positions, skew,
 * controller bindings from 200 up, group masks, combo items and indexes, and label texts. Every
 * case builds a fresh ThreeGroups rig so no write leaks into the next, and group bindings are read
 * back from group B, the current one.
 */
#include "CControlBindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace CControlBindings;

namespace
{
// An instrument of three groups, "A", "B" and "C", with "B" current.
struct ThreeGroups
{
    // After clear(), the three groups added sit at positions 0, 1 and 2, which the masks and
    // group(i) reads below rely on.
    ThreeGroups()
    {
        instrument.clear();
        for (const char* name : {"A", "B", "C"})
            instrument.addGroup(name);
        instrument.setCurrentGroup(1);
    }
    QGroup* group(int i) const { return instrument.group(i); }
    // The targets a group knob gets when no mask names groups: the current group alone.
    std::vector<QGroup*> current() const { return {instrument.getCurrentGroup()}; }

    QInstrument instrument;
};

// One cent as a ratio above 1, about 0.000578; multiplied by an expected pitch ratio it gives a
// one-cent tolerance.
const double cent = std::pow(2.0, 1.0 / 1200.0) - 1.0;

struct KnobCase
{
    const char* what;
    int binding;
    double x;
    // The written value, from the binding's definition; read from the instrument or group B.
    std::function<double(const QInstrument&, const QGroup&)> field;
    double written;
    double reading; // what the knob shows afterwards
};

// From the pairs: volume runs from -30 dB at 0 to +6 dB at 1, pans are 2x - 1, group scales 2x,
// glide and release decay 1000x ms. The LFO rate is 20x + 0.02 and reads back as rate / 20, so 0
// reads 0.001 and 1 reads 1.001. The velocity floor is -60 + 60x cut toward zero: 0.001 gives
// -59.94, kept as -59, which reads back as (60 - 59) / 60 = 1/60.
const KnobCase knobCases[] = {
    {"glide 250 ms", 1, 0.25, [](auto& i, auto&) { return i.settings.glideTime; }, 250.0, 0.25},
    {"glide never negative", 1, -0.1, [](auto& i, auto&) { return i.settings.glideTime; }, 100.0,
     0.1},
    {"volume top +6 dB", 2, 1.0, [](auto& i, auto&) { return i.settings.volume; }, 6.0, 1.0},
    {"volume bottom -30 dB", 2, 0.0, [](auto& i, auto&) { return i.settings.volume; }, -30.0, 0.0},
    {"pan hard left", 3, 0.0, [](auto& i, auto&) { return i.settings.pan; }, -1.0, 0.0},
    {"pan three quarters", 3, 0.75, [](auto& i, auto&) { return i.settings.pan; }, 0.5, 0.75},
    {"lfo rate floor", 4, 0.0, [](auto& i, auto&) { return i.settings.lfoRate; }, 0.02, 0.001},
    {"lfo rate top", 4, 1.0, [](auto& i, auto&) { return i.settings.lfoRate; }, 20.02, 1.001},
    {"lfo depth", 5, 0.3, [](auto& i, auto&) { return i.settings.lfoDepth; }, 0.3, 0.3},
    {"reverb", 6, 0.7, [](auto& i, auto&) { return i.settings.reverbLevel; }, 0.7, 0.7},
    {"velocity floor half", 7, 0.5, [](auto& i, auto&) { return i.settings.velocityFloor; }, -30.0,
     0.5},
    {"velocity floor truncates", 7, 0.001, [](auto& i, auto&) { return i.settings.velocityFloor; },
     -59.0, 1.0 / 60.0},
    {"velocity top", 8, 0.5, [](auto& i, auto&) { return i.settings.velocityTop; }, -15.0, 0.5},
    {"pitch bend up", 9, 1.0, [](auto& i, auto&) { return i.pitchBend; }, 1.0, 1.0},
    {"filter cutoff", 10, 0.4, [](auto& i, auto&) { return i.settings.filterCutoff; }, 0.4, 0.4},
    {"group volume", 100, 0.5, [](auto&, auto& g) { return g.record.volume; }, -12.0, 0.5},
    {"group attack", 101, 0.25, [](auto&, auto& g) { return g.record.attackScale; }, 0.5, 0.25},
    {"group decay", 102, 1.0, [](auto&, auto& g) { return g.record.decayScale; }, 2.0, 1.0},
    {"group sustain", 103, 0.5, [](auto&, auto& g) { return g.record.sustainScale; }, 1.0, 0.5},
    {"group release", 104, 0.1, [](auto&, auto& g) { return g.record.releaseScale; }, 0.2, 0.1},
    {"group release decay", 105, 0.3, [](auto&, auto& g) { return g.record.releaseDecayTime; },
     300.0, 0.3},
    {"group pan", 106, 0.25, [](auto&, auto& g) { return g.record.pan; }, -0.5, 0.25},
    {"group tune", 107, 1.0, [](auto&, auto& g) { return g.record.tune; }, 12.0, 1.0},
};
} // namespace

TEST(KnobBindings, WriteAndReadTheirSettings)
{
    for (const auto& c : knobCases)
    {
        SCOPED_TRACE(c.what);
        ThreeGroups rig;
        applyControlValue(rig.instrument, rig.current(), c.binding, c.x);
        EXPECT_NEAR(c.field(rig.instrument, *rig.group(1)), c.written, 1.0e-5);
        EXPECT_NEAR(controlValueFor(rig.instrument, c.binding, rig.group(1)), c.reading, 1.0e-6);
    }
}

TEST(KnobBindings, PitchBendMovesThePitchByTheBendRange)
{
    ThreeGroups rig;
    rig.instrument.bendRange = 2;
    // Pitch bend needs no group targets; with a range of 2, full bend is 2^(2/12), about 1.1225,
    // and 0.5 is the centre, ratio 1.0.
    applyControlValue(rig.instrument, {}, 9, 1.0); // full bend: +2 semitones
    const double up = std::pow(2.0, 2.0 / 12.0);
    EXPECT_NEAR(rig.instrument.targetPitchRatio, up, up * cent);
    applyControlValue(rig.instrument, {}, 9, 0.5);
    EXPECT_NEAR(rig.instrument.targetPitchRatio, 1.0, cent);
}

TEST(KnobBindings, DoubleClickReturnsToTheNeutralPosition)
{
    // The neutral setting each default stands for: 0 dB, centre, no bend, full cutoff ...
    struct Case
    {
        int binding;
        std::function<double(const QInstrument&, const QGroup&)> field;
        double neutral;
    };
    const Case cases[] = {
        {2, [](auto& i, auto&) { return i.settings.volume; }, 0.0},
        {3, [](auto& i, auto&) { return i.settings.pan; }, 0.0},
        {8, [](auto& i, auto&) { return i.settings.velocityTop; }, 0.0},
        {9, [](auto& i, auto&) { return i.pitchBend; }, 0.0},
        {10, [](auto& i, auto&) { return i.settings.filterCutoff; }, 1.0},
        {100, [](auto&, auto& g) { return g.record.volume; }, 0.0},
        {101, [](auto&, auto& g) { return g.record.attackScale; }, 1.0},
        {106, [](auto&, auto& g) { return g.record.pan; }, 0.0},
        {107, [](auto&, auto& g) { return g.record.tune; }, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.binding);
        ThreeGroups rig;
        // The default position goes through the same write path as a knob move, so the check is on
        // the setting it lands on.
        const auto value = defaultValueFor(c.binding);
        ASSERT_TRUE(value.has_value());
        applyControlValue(rig.instrument, rig.current(), c.binding, *value);
        EXPECT_NEAR(c.field(rig.instrument, *rig.group(1)), c.neutral, 1.0e-5);
    }
    // Glide, LFO rate and release decay are checked by position: 0.5 is 500 ms of glide, 0 is the
    // LFO's 0.02 Hz floor.
    EXPECT_EQ(defaultValueFor(1), 0.5);
    EXPECT_EQ(defaultValueFor(4), 0.0);
    EXPECT_EQ(defaultValueFor(105), 0.0);
    for (int none : {0, 11, 99, 108, 200, 274})
        EXPECT_FALSE(defaultValueFor(none).has_value()) << none;
}

TEST(KnobBindings, OnlyGlideAndCutoffAreSkewed)
{
    // The same 0.2 skew the host parameters with ids 1 and 10 get; every other binding,
    // controllers included, is linear.
    for (int binding : {1, 10})
        EXPECT_EQ(skewFor(binding), 0.2);
    for (int binding : {0, 2, 9, 100, 274})
        EXPECT_EQ(skewFor(binding), 1.0);
}

TEST(KnobBindings, NonFiniteValuesChangeNothing)
{
    for (double x :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()})
    {
        ThreeGroups rig;
        const auto before = rig.instrument.settings;
        // A volume knob, a group knob and a controller knob: a NaN or infinite position must write
        // no setting or record and queue no MIDI event.
        applyControlValue(rig.instrument, rig.current(), 2, x);
        applyControlValue(rig.instrument, rig.current(), 100, x);
        applyControlValue(rig.instrument, rig.current(), 274, x);
        EXPECT_EQ(rig.instrument.settings.volume, before.volume);
        EXPECT_EQ(rig.group(1)->record.volume, defaultGroupRecord().volume);
        EXPECT_EQ(rig.instrument.pendingEventCount(), 0);

        // A non-finite value already stored reads back as position 0.0 instead of passing NaN or
        // infinity on to the knob.
        rig.instrument.settings.volume = static_cast<float>(x); // as a hostile file may hold
        EXPECT_EQ(controlValueFor(rig.instrument, 2, nullptr), 0.0);
    }
}

TEST(KnobBindings, GroupKnobsWithoutATargetChangeAndReadNothing)
{
    QInstrument instrument; // no current group
    instrument.clear();
    instrument.addGroup("A");
    // An empty mask falls back to the current group; with none, the target list is empty, so the
    // group knob writes nothing and a group reading without a group gives 0.0.
    instrument.setCurrentGroup(-1);
    const auto targets = groupsForMask(instrument, parseMask(""));
    EXPECT_TRUE(targets.empty());
    applyControlValue(instrument, targets, 101, 1.0);
    EXPECT_EQ(instrument.group(0)->record.attackScale, defaultGroupRecord().attackScale);
    EXPECT_EQ(controlValueFor(instrument, 101, nullptr), 0.0);
}

TEST(ControllerKnobs, SendTheirControllerAndReadZero)
{
    ThreeGroups rig;
    // Binding 274 is controller 74; the event waits in the queue until processEvents, and full
    // travel 1.0 becomes value 127.
    applyControlValue(rig.instrument, {}, 274, 1.0);
    ASSERT_EQ(rig.instrument.pendingEventCount(), 1);
    rig.instrument.processEvents(0, true);
    EXPECT_EQ(rig.instrument.controllers[74], 127);
    EXPECT_EQ(controlValueFor(rig.instrument, 274, nullptr), 0.0);
}

TEST(ControllerKnobs, NumbersPastTheMidiRangeSendNothing)
{
    struct Case
    {
        int binding, controller; // -1: sends nothing
    };
    // The expected numbers follow (binding - 200) modulo 256, with -1 where that is 128 or more or
    // the binding is below 200: 400 gives 200, too high, and 456 wraps to 0.
    const Case cases[] = {{200, 0},  {327, 127},
                          {328, -1}, {400, -1},
                          {455, -1}, {456, 0},
                          {199, -1}, {std::numeric_limits<int>::max(), 55}}; // (2^31 - 201) mod 256
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.binding);
        EXPECT_EQ(controllerFor(c.binding), c.controller);
        ThreeGroups rig;
        applyControlValue(rig.instrument, {}, c.binding, 0.5);
        EXPECT_EQ(rig.instrument.pendingEventCount(),
                  c.controller >= 0 && c.binding >= 200 ? 1 : 0);
    }
}

TEST(GroupMasks, NameGroupsByBitOrFallBackToTheCurrentGroup)
{
    struct Case
    {
        const char* mask;
        std::vector<int> groups; // positions in the group list
    };
    // Bit n names the group at position n: 5 is bits 0 and 2, and 9 is bits 0 and 3, where bit 3
    // names no group. A mask naming no existing group, such as 0, empty or 1024 (bit 10), falls
    // back to B.
    const Case cases[] = {
        {"5", {0, 2}}, {"7", {0, 1, 2}}, {"4", {2}},   {"0", {1}},     {"", {1}},
        {"1024", {1}}, {"9", {0}},       {" 2 ", {1}}, {"-5", {0, 2}}, // read as JUCE's decimal
                                                                       // parse reads it: the sign
                                                                       // is skipped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mask);
        ThreeGroups rig;
        std::vector<QGroup*> expected;
        for (int i : c.groups)
            expected.push_back(rig.group(i));
        EXPECT_EQ(groupsForMask(rig.instrument, parseMask(c.mask)), expected);
    }
}

TEST(GroupMasks, AnAbsurdlyLongMaskCountsAsNone)
{
    // One digit past maxMaskDigits, or a hundred thousand sevens, parses as zero, which
    // groupsForMask treats like no mask at all.
    const juce::String longest = juce::String::repeatedString("1", maxMaskDigits);
    EXPECT_FALSE(parseMask(longest).isZero());
    EXPECT_TRUE(parseMask(longest + "1").isZero());
    EXPECT_TRUE(parseMask(juce::String::repeatedString("7", 100000)).isZero());
}

TEST(GroupMasks, AGroupKnobWritesEveryNamedGroup)
{
    ThreeGroups rig;
    // Mask 5 names A and C: full travel doubles their release scale to 2.0, while B, though
    // current, is untouched because a mask replaces the current group.
    applyControlValue(rig.instrument, groupsForMask(rig.instrument, parseMask("5")), 104, 1.0);
    EXPECT_EQ(rig.group(0)->record.releaseScale, 2.0f);
    EXPECT_EQ(rig.group(1)->record.releaseScale, defaultGroupRecord().releaseScale);
    EXPECT_EQ(rig.group(2)->record.releaseScale, 2.0f);
}

TEST(ComboBindings, ListTheirItems)
{
    struct Case
    {
        int binding, count;
        const char *first, *last;
    };
    const Case cases[] = {
        {1, 3, "Low", "High"},
        {2, 3, "Normal", "Strong"},
        {3, 3, "Poly", "Legato"},
        {4, 5, "Triangle", "Exponent"},
        {5, 4, "None", "Pan"},
        {6, 4, "None", "Velocity"},
        {7, 3, "None", "High Pass"},
        {100, 6, "Always", "Manual"},
        {101, 4, "Stack", "Total Random"},
        {102, 16, "1", "16"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.binding);
        const auto items = comboItems(c.binding);
        ASSERT_EQ(items.size(), c.count);
        EXPECT_EQ(items[0], c.first);
        EXPECT_EQ(items[c.count - 1], c.last);
    }
    // Bindings without a combo box list no items.
    EXPECT_TRUE(comboItems(0).isEmpty());
    EXPECT_TRUE(comboItems(8).isEmpty());
    EXPECT_TRUE(comboItems(103).isEmpty());
}

TEST(ComboBindings, WriteAndShowTheChosenIndex)
{
    struct Case
    {
        int binding, index;
        std::function<int(const QInstrument&, const QGroup&)> field;
    };
    const Case cases[] = {
        {1, 2, [](auto& i, auto&) { return i.settings.quality; }},
        {2, 1, [](auto& i, auto&) { return i.settings.velocityCurve; }},
        {3, 2, [](auto& i, auto&) { return i.settings.playMode; }},
        {4, 4, [](auto& i, auto&) { return i.settings.lfoShape; }},
        {5, 3, [](auto& i, auto&) { return i.settings.lfoTarget; }},
        {6, 1, [](auto& i, auto&) { return i.settings.lfoDepthSource; }},
        {7, 2, [](auto& i, auto&) { return i.settings.filterType; }},
        {100, 5, [](auto&, auto& g) { return g.record.triggerMode; }},
        {101, 3, [](auto&, auto& g) { return g.record.zoneOrder; }},
        {102, 15, [](auto&, auto& g) { return g.record.outputBus; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.binding);
        ThreeGroups rig;
        // The index is stored as given, so the field and comboIndexFor both read the same index
        // back.
        applyComboIndex(rig.instrument, rig.current(), c.binding, c.index);
        EXPECT_EQ(c.field(rig.instrument, *rig.group(1)), c.index);
        EXPECT_EQ(comboIndexFor(rig.instrument, c.binding, rig.group(1)), c.index);
    }
}

TEST(ComboBindings, IndexesOutsideTheItemsWriteNothing)
{
    ThreeGroups rig;
    rig.instrument.settings.quality = 1;
    // Binding 1 has three items, so -1, 3 and 100 lie outside 0..2 and leave quality at 1; 16 is
    // one past the last output bus index, 15.
    for (int index : {-1, 3, 100})
        applyComboIndex(rig.instrument, rig.current(), 1, index);
    EXPECT_EQ(rig.instrument.settings.quality, 1);
    applyComboIndex(rig.instrument, rig.current(), 102, 16);
    EXPECT_EQ(rig.group(1)->record.outputBus, defaultGroupRecord().outputBus);
}

TEST(ComboBindings, GroupBoxesWithoutAGroupAndOtherBoxesAreLeftAlone)
{
    ThreeGroups rig;
    // No index for a group box without a group, nor for bindings 8 and 0, which have no combo at
    // all.
    EXPECT_FALSE(comboIndexFor(rig.instrument, 100, nullptr).has_value());
    EXPECT_FALSE(comboIndexFor(rig.instrument, 8, rig.group(0)).has_value());
    EXPECT_FALSE(comboIndexFor(rig.instrument, 0, nullptr).has_value());
}

TEST(LabelTexts, NameTheInstrumentAndItsGroups)
{
    QInstrument instrument;
    instrument.clear();
    instrument.name = "Grand \xc3\xa9tude"; // UTF-8
    QGroup& b = instrument.addGroup("B");
    QGroup& a = instrument.addGroup("A");
    EXPECT_EQ(instrumentNameText(instrument), juce::String::fromUTF8("Grand \xc3\xa9tude"));

    // With no current group, currentGroupText first makes the list's first group, B, current.
    instrument.setCurrentGroup(-1);
    EXPECT_EQ(currentGroupText(instrument), juce::String("B")); // the first group becomes current
    EXPECT_EQ(instrument.getCurrentGroup(), &b);

    EXPECT_EQ(activeGroupsText(instrument), "");
    // A is activated before B, yet B is listed first, being first in the list.
    instrument.activateGroup(&a);
    instrument.activateGroup(&b);
    EXPECT_EQ(activeGroupsText(instrument), "B A "); // group-list order, each with a space

    QInstrument empty;
    empty.clear();
    // A group-less instrument gives no text at all rather than an empty one.
    EXPECT_FALSE(currentGroupText(empty).has_value());
}
