/*
 * Checks the blob a processor saves and restores: its byte layout, a byte-for-byte round trip, the
 * host parameters a restore shows, and how cut, hostile and path-only blobs and captures during a
 * held load are handled. expectedBlob rebuilds the layout from the instrument's raw structs, so
 * the processor must write them as they sit in memory. EditedInstrument loads a three-group file
 * and moves its state away from the file's, so that any restore, or any failure to apply one,
 * shows in the values.
 */
#include "PluginRig.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace
{
// The byte sizes of the settings struct and of one group record as appendRaw copies them; the
// first test compares blob lengths against these, so a change to either struct has to change them
// too.
constexpr std::size_t settingsBytes = 592, groupBytes = 580;

// Copies the object's bytes in memory order, padding included, so a blob matches only when the
// processor writes the same raw representation.
template <typename T> void appendRaw(std::vector<std::uint8_t>& out, const T& value)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// Reads an int32 in host byte order; memcpy is used because the offset follows a path of any
// length and need not be aligned, and the caller keeps offset + 4 within the blob.
std::int32_t intAt(const std::vector<std::uint8_t>& blob, std::size_t offset)
{
    std::int32_t value;
    std::memcpy(&value, blob.data() + offset, 4);
    return value;
}

// The blob laid out by hand: path, zero, settings, group count, current group, group records.
std::vector<std::uint8_t> expectedBlob(const std::string& path, const QInstrument& instrument)
{
    std::vector<std::uint8_t> blob(path.begin(), path.end());
    blob.push_back(0);
    appendRaw(blob, instrument.settings);
    appendRaw(blob, static_cast<std::int32_t>(instrument.groupCount()));
    // Stays -1 when no group is the current one; the loop keeps the last index that matches.
    std::int32_t current = -1;
    for (int g = 0; g < instrument.groupCount(); ++g)
        if (instrument.group(g) == instrument.getCurrentGroup())
            current = g;
    appendRaw(blob, current);
    for (int g = 0; g < instrument.groupCount(); ++g)
        appendRaw(blob, instrument.group(g)->record);
    return blob;
}

// A processor with a three-group instrument loaded and its performance state changed away from
// the file's: what a host would save.
struct EditedInstrument
{
    // Declared before path and processor, so the folder exists when path's initializer writes the
    // instrument file into it.
    TempDir dir;
    std::string path = writeLibraryInstrument(dir, "three.qse", "Three", 3);
    CQSP processor;

    EditedInstrument()
    {
        processor.selectInstrument(-1, juce::String(path), {}, false);
        EXPECT_TRUE(settle(processor));
        auto& instrument = processor.getInstrument();
        instrument.settings.volume = -12.0f;
        instrument.settings.pan = 0.25f;
        instrument.settings.filterType = filterLowPass;
        instrument.settings.filterCutoff = 0.5f;
        instrument.updateSettings();
        instrument.group(1)->record.volume = -6.0f;
        // Only group 2 is left active and current, so the saved current-group int is 2 and group 0
        // is inactive, which the restore tests check.
        instrument.deactivateAllGroups();
        instrument.activateGroup(instrument.group(2));
        instrument.setCurrentGroup(2);
    }
};
} // namespace

TEST(ProcessorState, ABlobIsPathSettingsCountsAndGroupRecords)
{
    CQSP fresh;
    // A fresh instance with a default instrument of n groups gives 1 + 592 + 8 + 580 * n bytes.
    const auto before = stateOf(fresh);
    // Never loaded: an empty path, then the default instrument.
    EXPECT_EQ(before.size(),
              1 + settingsBytes + 8 +
                  groupBytes * static_cast<std::size_t>(fresh.getInstrument().groupCount()));
    EXPECT_EQ(before, expectedBlob("", fresh.getInstrument()));

    EditedInstrument edited;
    const auto blob = stateOf(edited.processor);
    EXPECT_EQ(blob, expectedBlob(edited.path, edited.processor.getInstrument()));
    // For a path of L bytes: the group count sits at L + 1 + 592 and holds 3, the current group at
    // L + 1 + 596 and holds 2, and the blob ends at L + 1 + 600 + 1740.
    const std::size_t afterPath = edited.path.size() + 1;
    EXPECT_EQ(intAt(blob, afterPath + settingsBytes), 3);
    EXPECT_EQ(intAt(blob, afterPath + settingsBytes + 4), 2);
    EXPECT_EQ(blob.size(), afterPath + settingsBytes + 8 + 3 * groupBytes);
}

TEST(ProcessorState, RestoresIntoAFreshInstanceByteForByte)
{
    EditedInstrument edited;
    const auto blob = stateOf(edited.processor);

    CQSP fresh;
    restore(fresh, blob);
    ASSERT_TRUE(settle(fresh));
    EXPECT_EQ(fresh.getLoadedPath(), juce::String(edited.path));
    // Capturing the restored instance must give the same bytes again, so every settings field and
    // group record survives the round trip.
    EXPECT_EQ(stateOf(fresh), blob);
    const auto& instrument = fresh.getInstrument();
    EXPECT_EQ(instrument.settings.volume, -12.0f);
    EXPECT_FALSE(instrument.isActive(instrument.group(0)));
    EXPECT_TRUE(instrument.isActive(instrument.group(2)));
    EXPECT_EQ(instrument.getCurrentGroupIndex(), 2);
}

// A restored project brings its values back into the host's parameters as well (hosts and
// validators compare them), as soon as the host hands the state over and again once it is
// applied, without writing the parameters' limited values back: an LFO rate the panel set above
// the parameter's 20 Hz stays as restored.
TEST(ProcessorState, ARestoreShowsItsSettingsInTheHostParameters)
{
    EditedInstrument edited;
    // Just above the LFO parameter's 20 Hz top, so the parameter shows 20 while the setting must
    // keep 20.02.
    edited.processor.getInstrument().settings.lfoRate = 20.02f;
    // The setting is in milliseconds and the parameter in seconds, hence 0.03125 below.
    edited.processor.getInstrument().settings.glideTime = 31.25f; // ms; 1/32 of 1 s
    const auto blob = stateOf(edited.processor);

    // Maps each ranged parameter's name to its value in its own units, converted from the
    // normalised value through the parameter's range.
    const auto expectShown = [](CQSP& target)
    {
        std::map<juce::String, float> shown;
        for (auto* parameter : target.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                shown[parameter->getName(100)] = ranged->convertFrom0to1(parameter->getValue());
        EXPECT_NEAR(shown["Gain"], -12.0f, 1.0e-4f);
        EXPECT_NEAR(shown["Pan"], 0.25f, 1.0e-6f);
        EXPECT_NEAR(shown["Filter Cutoff Frequency"], 0.5f, 1.0e-6f);
        EXPECT_NEAR(shown["Glide Time"], 0.03125f, 1.0e-6f);
        EXPECT_NEAR(shown["LFO Rate"], 20.0f, 1.0e-4f);
    };
    for (const bool sameInstance : {true, false})
    {
        SCOPED_TRACE(sameInstance ? "into itself" : "into a fresh instance");
        CQSP fresh;
        CQSP& target = sameInstance ? edited.processor : fresh;
        // Every parameter is first moved to 0.75, so a parameter the restore leaves alone shows up
        // as a mismatch.
        for (auto* parameter : target.getParameters())
            parameter->setValueNotifyingHost(0.75f);
        ASSERT_TRUE(settle(target));
        restore(target, blob);
        {
            SCOPED_TRACE("as the restore returns");
            // Checked before settle, while the restore has not yet been applied to the instrument.
            expectShown(target);
        }
        ASSERT_TRUE(settle(target));

        const auto& settings = target.getInstrument().settings;
        EXPECT_EQ(settings.volume, -12.0f);
        EXPECT_EQ(settings.lfoRate, 20.02f); // not limited to the parameter's range
        EXPECT_EQ(settings.glideTime, 31.25f);
        SCOPED_TRACE("once applied");
        expectShown(target);
    }
}

TEST(ProcessorState, APathAloneLoadsTheFileAsItIs)
{
    EditedInstrument edited;
    // Only the path and its zero: no settings or groups follow, so the file's own volume and group
    // activation must come back.
    std::vector<std::uint8_t> pathOnly(edited.path.begin(), edited.path.end());
    pathOnly.push_back(0);
    CQSP fresh;
    restore(fresh, pathOnly);
    ASSERT_TRUE(settle(fresh));
    EXPECT_EQ(fresh.getLoadedPath(), juce::String(edited.path));
    EXPECT_EQ(fresh.getInstrument().settings.volume, soundInstrument().settings.volume);
    EXPECT_TRUE(fresh.getInstrument().isActive(fresh.getInstrument().group(0)));
}

TEST(ProcessorState, AFileWithOtherGroupsTakesOnlyTheSettings)
{
    EditedInstrument edited;
    const auto blob = stateOf(edited.processor);
    // Rewrites the same path with four groups, so the blob's count of 3 no longer matches and its
    // group records are skipped while its settings still apply.
    writeLibraryInstrument(edited.dir, "three.qse", "Now Four", 4); // the file changed since

    CQSP fresh;
    restore(fresh, blob);
    ASSERT_TRUE(settle(fresh));
    const auto& instrument = fresh.getInstrument();
    EXPECT_EQ(instrument.settings.volume, -12.0f);
    EXPECT_EQ(instrument.settings.filterType, filterLowPass);
    ASSERT_EQ(instrument.groupCount(), 4);
    EXPECT_EQ(instrument.group(1)->record.volume, defaultGroupRecord().volume);
    EXPECT_TRUE(instrument.isActive(instrument.group(0)));
}

TEST(ProcessorState, TheFileKeepsItsPoolSizesColourAndClipping)
{
    EditedInstrument edited;
    auto blob = stateOf(edited.processor);
    auto settings = edited.processor.getInstrument().settings;
    // Values that differ from the file's; copied over the settings part of the blob, they must
    // lose to the file for these fields while the volume still comes from the blob.
    settings.voiceCount = settings.storedVoiceCount = 999;
    settings.diskStreaming = 1;
    settings.streamFrames = 4096;
    settings.sixteenBit = 1;
    settings.colour = 0xFF123456u;
    settings.clipOutput = 1;
    std::memcpy(blob.data() + edited.path.size() + 1, &settings, settingsBytes);

    CQSP fresh;
    restore(fresh, blob);
    ASSERT_TRUE(settle(fresh));
    const auto& restored = fresh.getInstrument().settings;
    const auto file = soundInstrument().settings;
    EXPECT_EQ(restored.voiceCount, file.voiceCount);
    EXPECT_EQ(restored.diskStreaming, file.diskStreaming);
    EXPECT_EQ(restored.streamFrames, file.streamFrames);
    EXPECT_EQ(restored.sixteenBit, file.sixteenBit);
    EXPECT_EQ(restored.colour, file.colour);
    EXPECT_EQ(restored.clipOutput, file.clipOutput);
    EXPECT_EQ(restored.volume, -12.0f);
}

// Every cut of a real blob after its path is restored over the same instrument (only the apply
// job runs): whole parts apply, partial ones are ignored, nothing reads past the end.
TEST(ProcessorState, CutBlobsApplyOnlyTheirWholeParts)
{
    EditedInstrument edited;
    const auto blob = stateOf(edited.processor);
    const std::size_t afterPath = edited.path.size() + 1;
    // Where the group records start: after the path, the settings and the two int32 counts.
    const std::size_t groupsStart = afterPath + settingsBytes + 8;

    for (std::size_t size = afterPath; size <= blob.size(); size += 7)
    {
        SCOPED_TRACE(size);
        auto& instrument = edited.processor.getInstrument();
        // Moved away from the blob's values before each restore, so each cut shows whether that
        // part was applied.
        instrument.settings.volume = 3.0f;
        instrument.group(1)->record.volume = 1.0f;
        // A copy of exactly size bytes, so a read past it shows under the sanitizers.
        const std::vector<std::uint8_t> cut(blob.begin(), blob.begin() + static_cast<long>(size));
        restore(edited.processor, cut);
        ASSERT_TRUE(settle(edited.processor));
        // The settings apply only when all 592 bytes are present, the group records only when all
        // three whole records are.
        EXPECT_EQ(instrument.settings.volume, size >= afterPath + settingsBytes ? -12.0f : 3.0f);
        EXPECT_EQ(instrument.group(1)->record.volume,
                  size >= groupsStart + 3 * groupBytes ? -6.0f : 1.0f);
    }
}

TEST(ProcessorState, HostileBlobsAreRefusedQuietly)
{
    EditedInstrument edited;
    const auto blob = stateOf(edited.processor);
    // Offset of the group count; the current-group index follows 4 bytes later.
    const std::size_t counts = edited.path.size() + 1 + settingsBytes;
    const auto withInts = [&](std::int32_t groups, std::int32_t current)
    {
        auto b = blob;
        std::memcpy(b.data() + counts, &groups, 4);
        std::memcpy(b.data() + counts + 4, &current, 4);
        return b;
    };
    const auto pathBlob = [](const std::string& path)
    {
        std::vector<std::uint8_t> b(path.begin(), path.end());
        b.push_back(0);
        return b;
    };
    // The FIFO case needs a real named pipe at this path.
    ASSERT_FALSE(edited.dir.fifo("pipe.qse").empty());

    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool loads; // names another file, whose load fails
    };
    const Case cases[] = {
        {"no bytes", {}, false},
        {"only a zero", {0}, false},
        {"no zero byte at all", std::vector<std::uint8_t>(5000, 0xFF), true},
        {"a huge group count", withInts(0x7FFFFFFF, 0), false},
        {"a negative group count", withInts(-3, 0), false},
        {"a current group past the list", withInts(3, 1000), false},
        {"a FIFO", pathBlob(edited.dir.file("pipe.qse")), true},
        {"a device", pathBlob("/dev/zero"), true},
        {"a folder", pathBlob(edited.dir.file("")), true},
        {"a relative path", pathBlob("three.qse"), true},
        {"broken UTF-8", pathBlob("/\xC3\x28\xFF.qse"), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // An empty case is passed as a null pointer with size 0.
        edited.processor.setStateInformation(c.bytes.empty() ? nullptr : c.bytes.data(),
                                             static_cast<int>(c.bytes.size()));
        ASSERT_TRUE(settle(edited.processor));
        // In every case the loaded path stays the edited instrument's, whether the blob was
        // refused or its load failed.
        EXPECT_EQ(edited.processor.getLoadedPath(), juce::String(edited.path));
        if (c.loads)
        {
            EXPECT_FALSE(edited.processor.didLastLoadSucceed());
            // Back to the saved instrument for the next case.
            restore(edited.processor, blob);
            ASSERT_TRUE(settle(edited.processor));
        }
        auto& instrument = edited.processor.getInstrument();
        // Whatever the blob held, the instrument keeps its three groups and a current index from
        // -1 to 2.
        EXPECT_EQ(instrument.groupCount(), 3);
        EXPECT_GE(instrument.getCurrentGroupIndex(), -1);
        EXPECT_LT(instrument.getCurrentGroupIndex(), 3);
    }
    // A negative size must leave no job queued on the loader.
    edited.processor.setStateInformation(blob.data(), -5);
    EXPECT_FALSE(edited.processor.isLoaderBusy());
}

// A host saving while a load runs gets the state from before the load; while a restore runs,
// the state being restored.
TEST(ProcessorState, ACaptureDuringALoadIsConsistent)
{
    EditedInstrument edited;
    const auto before = stateOf(edited.processor);
    const auto held = writeMissingSampleInstrument(edited.dir, "held.qse");
    HeldQuestions questions;
    edited.processor.storeSetting(CQSP::missingFolderKey, "");

    ASSERT_TRUE(questions.holdLoad(edited.processor, held));
    // While the held load waits on its question, a capture still gives the state from before it.
    EXPECT_EQ(stateOf(edited.processor), before);
    // Answering with an empty File lets the held load finish, after which the held file is the
    // loaded one.
    questions.answers[0](juce::File());
    ASSERT_TRUE(settle(edited.processor));
    EXPECT_EQ(edited.processor.getLoadedPath(), juce::String(held));

    // The restore of the first instrument, held the same way by a missing sample: the blob
    // names the held file again, so request another path in between.
    edited.processor.selectInstrument(-1, juce::String(edited.path), {}, false);
    ASSERT_TRUE(settle(edited.processor));
    auto restoring = before;
    // Removes only the path's bytes and keeps its zero terminator, so the held path followed by
    // the original settings, counts and records forms a whole blob.
    restoring.erase(restoring.begin(), restoring.begin() + static_cast<long>(edited.path.size()));
    restoring.insert(restoring.begin(), held.begin(), held.end());
    restore(edited.processor, restoring);
    // Waits until the restore's load has asked its own question, so the capture below runs while
    // that restore is held.
    ASSERT_TRUE(pumpUntil([&] { return questions.answers.size() == 2; }));
    // During a held restore a capture gives the blob being restored, not the state that is still
    // live.
    EXPECT_EQ(stateOf(edited.processor), restoring);
    questions.answers[1](juce::File());
    ASSERT_TRUE(settle(edited.processor));
}
