/*
 * Checks the byte layout that QStateBlob::capture writes and how split and apply read it back. A
 * blob holds the instrument path with its zero byte, then the raw settings struct, then two 32-bit
 * ints for the group count and current group index, then each group's raw record in order. split
 * separates the path from the rest. apply copies the settings from the rest, then copies the group
 * records only when the stored count matches the instrument's groups, and returns whether it did.
 * Paths are cut to at most 4095 bytes at a whole UTF-8 character, and a short or damaged blob
 * restores only what it fully holds.
 */
#include "QInstrument.h"
#include "QStateBlob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Byte sizes of the settings struct and of one group record inside a blob; the memcmp checks below
// compare this many bytes against the live structs.
constexpr std::size_t settingsBytes = 592, groupBytes = 580;

// Copies four bytes out, so an unaligned offset is fine; the value is read in the host's byte
// order.
std::int32_t intAt(const std::vector<std::uint8_t>& blob, std::size_t offset)
{
    std::int32_t v;
    std::memcpy(&v, blob.data() + offset, 4);
    return v;
}

// An instrument with n groups whose records differ, group 1 current.
void makeGroups(QInstrument& instrument, int n)
{
    instrument.clear();
    for (int g = 0; g < n; ++g)
    {
        QGroup& group = instrument.addGroup("G" + std::to_string(g));
        group.record.tune = static_cast<float>(g);
        group.record.outputBus = g;
    }
    // With fewer than two groups the current index falls back to 0.
    instrument.setCurrentGroup(n > 1 ? 1 : 0);
}
} // namespace

TEST(StateBlob, LaysOutPathSettingsCountsAndGroupRecords)
{
    QInstrument instrument;
    makeGroups(instrument, 3);
    instrument.settings.volume = -7.5f;
    const auto blob = QStateBlob::capture(instrument, "/libs/piano.qse");
    // Path length plus its zero byte, 15 + 1 = 16, so the blob is 16 + 592 + 8 + 3 × 580 = 2356
    // bytes.
    const std::size_t l = std::strlen("/libs/piano.qse") + 1;
    ASSERT_EQ(blob.size(), l + settingsBytes + 8 + 3 * groupBytes);
    EXPECT_EQ(std::memcmp(blob.data(), "/libs/piano.qse", l), 0) << "the path and its zero byte";
    EXPECT_EQ(std::memcmp(blob.data() + l, &instrument.settings, settingsBytes), 0);
    // The two ints follow the settings: the group count at l + 592, and the current index (1, set
    // by makeGroups) at l + 596.
    EXPECT_EQ(intAt(blob, l + settingsBytes), 3);
    EXPECT_EQ(intAt(blob, l + settingsBytes + 4), 1);
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(std::memcmp(blob.data() + l + settingsBytes + 8 + groupBytes * g,
                              &instrument.group(g)->record, groupBytes),
                  0);

    // Never loaded: an empty path, and the default instrument's one group.
    QInstrument fresh;
    const auto empty = QStateBlob::capture(fresh, "");
    // An empty path still costs its zero byte: 1 + 592 + 8 + 580 = 1181.
    EXPECT_EQ(empty.size(), 1 + settingsBytes + 8 + groupBytes);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(QStateBlob::split(empty.data(), empty.size()).path, "");

    // No current group is stored as -1.
    instrument.setCurrentGroup(7);
    // Index 7 names no group of three; with path "x" (l = 2) the stored index sits at 2 + 592 + 4
    // = 598.
    EXPECT_EQ(intAt(QStateBlob::capture(instrument, "x"), 2 + settingsBytes + 4), -1);
}

TEST(StateBlob, CutsALongPathAtAWholeCharacter)
{
    struct Case
    {
        const char* what;
        std::string path;
        std::size_t expectedBytes;
    };
    const std::string e = "\xc3\xa9"; // é, two bytes
    // The path keeps at most 4095 bytes. 4094 'a' plus é is 4096 bytes, and a cut at 4095 would
    // leave half of é, so it falls back to 4094; 4093 'a' plus é is exactly 4095 and fits.
    const Case cases[] = {
        {"fits", std::string(4095, 'a'), 4095},
        {"one byte over", std::string(4096, 'a'), 4095},
        {"a two-byte character across the limit", std::string(4094, 'a') + e, 4094},
        {"a two-byte character just inside", std::string(4093, 'a') + e, 4095},
    };
    QInstrument instrument;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto blob = QStateBlob::capture(instrument, c.path);
        const auto parts = QStateBlob::split(blob.data(), blob.size());
        EXPECT_EQ(parts.path.size(), c.expectedBytes);
        EXPECT_EQ(parts.path, c.path.substr(0, c.expectedBytes));
        // Whatever the path, the rest has the same size: a fresh instrument's settings, two ints
        // and its one group.
        EXPECT_EQ(parts.rest.size(), settingsBytes + 8 + groupBytes);
    }
}

TEST(StateBlob, RestoresPerformanceSettingsButNotWhatTheFileOwns)
{
    QInstrument saved;
    makeGroups(saved, 2);
    saved.settings.volume = -12.0f;
    saved.settings.quality = qualityLow;
    saved.settings.filterType = filterHighPass;
    saved.settings.filterCutoff = 0.25f;
    saved.settings.voiceCount = 7;
    saved.settings.diskStreaming = 0;
    saved.settings.colour = 0xff00ff00u;
    saved.settings.clipOutput = 0;
    const auto blob = QStateBlob::capture(saved, "p");
    const auto parts = QStateBlob::split(blob.data(), blob.size());

    QInstrument restored;
    makeGroups(restored, 2);
    restored.settings.colour = 0xff123456u;
    ASSERT_TRUE(QStateBlob::apply(restored, parts.rest));
    EXPECT_FLOAT_EQ(restored.settings.volume, -12.0f);
    EXPECT_EQ(restored.settings.quality, qualityLow);
    EXPECT_EQ(restored.settings.filterType, filterHighPass);
    EXPECT_FLOAT_EQ(restored.settings.filterCutoff, 0.25f);
    // The gain is computed again from the restored volume in decibels: 10^(-12/20) ≈ 0.251.
    EXPECT_FLOAT_EQ(restored.targetGain, float(std::pow(10.0, -12.0 / 20.0)))
        << "settings derived again";
    // These four fields keep the target's own values (32, 1, its colour, 1), not the saved 7, 0,
    // 0xff00ff00 and 0.
    EXPECT_EQ(restored.settings.voiceCount, 32) << "the pool belongs to the file";
    EXPECT_EQ(restored.settings.diskStreaming, 1);
    EXPECT_EQ(restored.settings.colour, 0xff123456u);
    EXPECT_EQ(restored.settings.clipOutput, 1);
}

TEST(StateBlob, RestoresGroupsOnlyWhenTheirCountMatches)
{
    QInstrument saved;
    makeGroups(saved, 3);
    saved.deactivateAllGroups();
    saved.activateGroup(saved.group(2));
    saved.group(0)->record.volume = -3.0f;
    saved.settings.pan = 0.5f;
    const auto blob = QStateBlob::capture(saved, "p");
    const auto parts = QStateBlob::split(blob.data(), blob.size());

    QInstrument same;
    makeGroups(same, 3);
    same.activateGroup(same.group(0));
    same.setCurrentGroup(0);
    ASSERT_TRUE(QStateBlob::apply(same, parts.rest));
    ASSERT_EQ(same.getActiveGroups().size(), 1u) << "active as saved, whatever triggers say";
    EXPECT_EQ(same.getActiveGroups()[0], same.group(2));
    EXPECT_EQ(same.group(0)->record.active, 0);
    EXPECT_FLOAT_EQ(same.group(0)->record.volume, -3.0f);
    // The saved current index, 1 from makeGroups, replaces the 0 set above.
    EXPECT_EQ(same.getCurrentGroupIndex(), 1);

    QInstrument grown; // the instrument file now has four groups
    makeGroups(grown, 4);
    grown.activateGroup(grown.group(3));
    // Three saved records against four groups: apply returns false and leaves every record as it
    // was, active flags included.
    EXPECT_FALSE(QStateBlob::apply(grown, parts.rest));
    EXPECT_FLOAT_EQ(grown.settings.pan, 0.5f) << "the settings still apply";
    EXPECT_FLOAT_EQ(grown.group(0)->record.volume, 0.0f);
    ASSERT_EQ(grown.getActiveGroups().size(), 1u);
    EXPECT_EQ(grown.getActiveGroups()[0], grown.group(3));
}

TEST(StateBlob, ShortAndHostileBlobsApplyOnlyWhatTheyHold)
{
    QInstrument saved;
    makeGroups(saved, 2);
    saved.settings.volume = -20.0f;
    saved.group(1)->record.tune = 5.0f;
    const auto blob = QStateBlob::capture(saved, "p");
    const auto whole = QStateBlob::split(blob.data(), blob.size());

    // One instrument, brought back to a fresh one's settings and groups for every length.
    QInstrument target;
    for (std::size_t length = 0; length <= whole.rest.size(); ++length)
    {
        SCOPED_TRACE(length);
        // One target serves every length, so its settings and groups are reset on each pass.
        target.settings = defaultSettings();
        makeGroups(target, 2);
        const std::vector<std::uint8_t> cut(whole.rest.begin(),
                                            whole.rest.begin() + static_cast<long>(length));
        const bool groups = QStateBlob::apply(target, cut);
        // Group records apply only for the full rest, where the count and every record are
        // present.
        EXPECT_EQ(groups, length == whole.rest.size());
        // Volume is restored once the whole settings struct is there; below 592 bytes the default
        // 0 stays.
        EXPECT_FLOAT_EQ(target.settings.volume, length >= settingsBytes ? -20.0f : 0.0f);
        // Without the groups, group 1 keeps the tune of 1 that makeGroups gave it.
        EXPECT_FLOAT_EQ(target.group(1)->record.tune, groups ? 5.0f : 1.0f);
    }

    // A count that would reach far past the blob, and a negative one.
    for (const std::int32_t count : {0x7fffffff, -1})
    {
        auto hostile = whole.rest;
        // The count sits right after the settings in the rest; 0x7fffffff records of 580 bytes
        // would run far past the blob.
        std::memcpy(hostile.data() + settingsBytes, &count, 4);
        QInstrument target;
        makeGroups(target, 2);
        EXPECT_FALSE(QStateBlob::apply(target, hostile));
    }

    // A blob with no zero byte is all path.
    const char noZero[] = {'a', 'b', 'c'};
    const auto parts = QStateBlob::split(noZero, sizeof noZero);
    EXPECT_EQ(parts.path, "abc");
    EXPECT_TRUE(parts.rest.empty());
    // Null data gives an empty path even with a nonzero size.
    EXPECT_TRUE(QStateBlob::split(nullptr, 10).path.empty());
}
