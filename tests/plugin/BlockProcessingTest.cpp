/*
 * Drives the plugin processor block by block through a test rig and checks what reaches the engine
 * and the output buffer. Each test builds its own PluginRig, loads an instrument where sound is
 * needed, and hands the processor MIDI buffers of messages at sample positions. Outputs are read
 * back per channel through channelPeak and the rig's helpers. The tests cover which messages are
 * posted, timing across block sizes, routing of groups to the 32 output channels, the peak meters,
 * offline rendering, suspend and reset, and the editor keyboard while blocks run on another
 * thread.
 */
#include "BusySong.h"
#include "PluginRig.h"
#include "QVoice.h"
#include "RecordingEditor.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
// A block of MIDI as the host hands it over: messages at sample positions.
juce::MidiBuffer midiOf(std::initializer_list<std::pair<juce::MidiMessage, int>> events)
{
    // Each position is an offset within the block this buffer is handed over with.
    juce::MidiBuffer midi;
    for (const auto& [message, position] : events)
        midi.addEvent(message, position);
    return midi;
}

// Builds a message straight from raw bytes, for the cases that need an exact byte count.
juce::MidiMessage bytesMessage(std::initializer_list<juce::uint8> bytes)
{
    const std::vector<juce::uint8> data(bytes);
    return juce::MidiMessage(data.data(), static_cast<int>(data.size()));
}

// The largest absolute sample value of one channel over the whole block; 0 means the channel is
// silent.
float channelPeak(const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getMagnitude(channel, 0, buffer.getNumSamples());
}
} // namespace

TEST(BlockProcessing, PostsShortMessagesAndDropsLongOnes)
{
    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        int posted;
    };
    // Four payload bytes. createSysExMessage wraps them in 0xF0 and 0xF7, six bytes in all.
    const juce::uint8 sysex[] = {0x7E, 0x01, 0x02, 0x03};
    const Case cases[] = {
        {"note-on", noteOn(60), 1},
        {"note-on velocity 0", noteOn(60, 0), 1},
        {"program change (2 bytes)", juce::MidiMessage::programChange(1, 5), 1},
        {"channel pressure", juce::MidiMessage::channelPressureChange(3, 40), 1},
        {"key pressure", juce::MidiMessage::aftertouchChange(1, 60, 40), 1},
        {"clock (1 byte)", bytesMessage({0xF8}), 1},
        {"song position (3 bytes)", bytesMessage({0xF2, 0x10, 0x20}), 1},
        {"system exclusive (6 bytes)", juce::MidiMessage::createSysExMessage(sysex, 4), 0},
        {"shortest system exclusive (3 bytes)", bytesMessage({0xF0, 0x7E, 0xF7}), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh rig for each case keeps the counters apart. Over one 64-sample block, the
        // engine's posted-event count must rise by 1 for messages of up to three bytes and by 0
        // for system exclusive. The three-byte system exclusive is also dropped while the
        // three-byte song position is posted, so length alone does not decide.
        PluginRig rig;
        const auto before = rig.processor.getInstrument().postedEventCount();
        auto midi = midiOf({{c.message, 17}});
        rig.process(64, midi);
        EXPECT_EQ(rig.processor.getInstrument().postedEventCount() - before,
                  static_cast<std::uint64_t>(c.posted));
        // Whether the message was posted or dropped, the buffer must come back empty.
        EXPECT_TRUE(midi.isEmpty());
    }
}

TEST(BlockProcessing, EmptiesTheMidiBufferAndWritesEveryChannel)
{
    PluginRig rig;
    auto midi = midiOf({{noteOn(60), 0}, {noteOff(60), 10}});
    const auto out = rig.process(128, midi);
    EXPECT_TRUE(midi.isEmpty());
    // The default instrument has no zones: silence on all 32 channels, the garbage overwritten.
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ(channelPeak(out, c), 0.0f) << "channel " << c;
}

TEST(BlockProcessing, ANoteSoundsFromItsOwnSample)
{
    PluginRig rig;
    // The note-on at sample 37 must first sound at 37 on both channels of Output 1 and nowhere
    // else.
    ASSERT_TRUE(rig.loadConstantInstrument());
    auto midi = midiOf({{noteOn(60, 127), 37}});
    const auto out = rig.process(512, midi);
    EXPECT_EQ(firstSound(out, 0), 37);
    EXPECT_EQ(firstSound(out, 1), 37);
    EXPECT_GT(channelPeak(out, 0), 0.01f);
    for (int c = 2; c < 32; ++c)
        EXPECT_EQ(channelPeak(out, c), 0.0f) << "channel " << c;
    EXPECT_TRUE(allNormalOrZero(out));
}

// The same performance cut into host blocks of any size gives the same output, each event at
// its own sample: the note-on lands exactly where the host placed it.
TEST(BlockProcessing, BlockSizesFrom1To8192StaySampleAccurate)
{
    // Each run plays 12000 samples with a note-on at 777 and a note-off at 5000. Each event goes
    // into the block that covers it, at its offset within that block. With 256-sample blocks the
    // note-on goes into the block that starts at 768, at offset 9.
    constexpr int total = 12000, onAt = 777, offAt = 5000;
    const auto perform = [&](int blockSize)
    {
        PluginRig rig;
        EXPECT_TRUE(rig.loadConstantInstrument());
        juce::AudioBuffer<float> joined(2, total);
        for (int start = 0; start < total; start += blockSize)
        {
            // The last block is cut to what is left: with 8192 the two blocks are 8192 and 3808
            // samples.
            const int n = std::min(blockSize, total - start);
            juce::MidiBuffer midi;
            if (onAt >= start && onAt < start + n)
                midi.addEvent(noteOn(60, 127), onAt - start);
            if (offAt >= start && offAt < start + n)
                midi.addEvent(noteOff(60), offAt - start);
            const auto out = rig.process(n, midi);
            EXPECT_TRUE(allNormalOrZero(out));
            for (int c = 0; c < 2; ++c)
                joined.copyFrom(c, start, out, c, 0, n);
        }
        return joined;
    };

    // The run with 8192-sample blocks is the reference. Every other block size must match it
    // within 1e-6 on every sample of both channels.
    const auto reference = perform(8192);
    ASSERT_EQ(firstSound(reference, 0), onAt);
    for (const int blockSize : {1, 2, 3, 31, 64, 100, 256, 257, 1000, 4096, 8192})
    {
        SCOPED_TRACE(blockSize);
        const auto out = perform(blockSize);
        EXPECT_EQ(firstSound(out, 0), onAt);
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < total; ++i)
                worst = std::max(worst, std::abs(out.getSample(c, i) - reference.getSample(c, i)));
        EXPECT_LE(worst, 1.0e-6f);
    }
}

TEST(BlockProcessing, EachGroupSoundsOnItsOwnBus)
{
    PluginRig rig;
    // The argument is the group's output bus index, with two channels per bus, so bus 3 is buffer
    // channels 6 and 7.
    ASSERT_TRUE(rig.loadConstantInstrument(3)); // Output 4
    auto midi = midiOf({{noteOn(60, 127), 0}});
    const auto out = rig.process(256, midi);
    for (int c = 0; c < 32; ++c)
    {
        SCOPED_TRACE(c);
        if (c == 6 || c == 7)
            EXPECT_GT(channelPeak(out, c), 0.01f);
        else
            EXPECT_EQ(channelPeak(out, c), 0.0f);
    }
}

// A host that disables a bus drops its channels from the buffer; the group of that bus falls
// back to Output 1 instead of sounding on the bus that follows.
TEST(BlockProcessing, AGroupOnADisabledBusSoundsOnOutput1)
{
    PluginRig rig;
    auto layout = rig.processor.getBusesLayout();
    // Disabling bus index 2 removes its two channels, so the buffer shrinks from 32 to 30 channels
    // and the group loaded on bus 2 has no channels of its own.
    layout.outputBuses.getReference(2) = juce::AudioChannelSet::disabled(); // Output 3
    ASSERT_TRUE(rig.processor.setBusesLayout(layout));
    ASSERT_EQ(rig.processor.getTotalNumOutputChannels(), 30);
    ASSERT_TRUE(rig.loadConstantInstrument(2));
    auto midi = midiOf({{noteOn(60, 127), 0}});
    const auto out = rig.process(256, midi);
    EXPECT_GT(channelPeak(out, 0), 0.01f);
    EXPECT_GT(channelPeak(out, 1), 0.01f);
    for (int c = 2; c < 30; ++c)
        EXPECT_EQ(channelPeak(out, c), 0.0f) << "buffer channel " << c;
}

TEST(BlockProcessing, PeakLevelsHoldTheLoudestSampleUntilRead)
{
    PluginRig rig;
    ASSERT_TRUE(rig.loadConstantInstrument(1)); // Output 2: channels 2 and 3
    auto midi = midiOf({{noteOn(60, 127), 100}});
    const auto loud = rig.process(512, midi);

    // Expected levels from the output itself: a channel's largest magnitude, and the largest
    // of the even (left) and of the odd (right) channels.
    float left = 0.0f, right = 0.0f;
    for (int c = 0; c < 32; ++c)
    {
        const float level = channelPeak(loud, c);
        // The comparison is exact: each meter must equal the magnitude of that channel in the
        // block just written.
        EXPECT_EQ(rig.processor.getPeakLevel(c), level) << "channel " << c;
        (c % 2 == 0 ? left : right) = std::max(c % 2 == 0 ? left : right, level);
    }
    EXPECT_GT(left, 0.01f);
    EXPECT_EQ(rig.processor.getPeakLevel(CQSP::leftPeak), left);
    EXPECT_EQ(rig.processor.getPeakLevel(CQSP::rightPeak), right);

    // A quieter block does not lower them; a read clears them.
    auto off = midiOf({{noteOff(60), 0}, {juce::MidiMessage::allSoundOff(1), 0}});
    rig.process(4096, off);
    EXPECT_EQ(rig.processor.getPeakLevel(2), channelPeak(loud, 2));
    EXPECT_EQ(rig.processor.takePeakLevel(2), channelPeak(loud, 2));
    EXPECT_EQ(rig.processor.getPeakLevel(2), 0.0f);
    // Indexes past the 34 levels read as 0 and write nothing.
    EXPECT_EQ(rig.processor.getPeakLevel(CQSP::numPeakLevels), 0.0f);
    EXPECT_EQ(rig.processor.takePeakLevel(-1), 0.0f);
}

TEST(BlockProcessing, OfflineRenderingFeedsTheEngineButNotTheMeters)
{
    PluginRig rig;
    ASSERT_TRUE(rig.loadConstantInstrument());
    // In non-real-time mode the note still starts at sample 5 and the engine switches to offline
    // streaming, while all 34 meters stay at 0.
    rig.processor.setNonRealtime(true);
    auto midi = midiOf({{noteOn(60, 127), 5}});
    const auto out = rig.process(256, midi);
    EXPECT_EQ(firstSound(out, 0), 5);
    EXPECT_TRUE(rig.processor.getInstrument().isOfflineStreaming());
    for (int i = 0; i < CQSP::numPeakLevels; ++i)
        EXPECT_EQ(rig.processor.getPeakLevel(i), 0.0f) << i;

    // The check that offline streaming is off comes after a 16-sample block with no MIDI has been
    // processed.
    rig.processor.setNonRealtime(false);
    rig.process(16);
    EXPECT_FALSE(rig.processor.getInstrument().isOfflineStreaming());
}

TEST(BlockProcessing, ResetReleasesSoundingNotes)
{
    PluginRig rig;
    ASSERT_TRUE(rig.loadConstantInstrument());
    auto midi = midiOf({{noteOn(60, 127), 0}});
    rig.process(64, midi);
    auto& instrument = rig.processor.getInstrument();
    // Counts voices that are active and not yet released.
    const auto countHeld = [&]
    {
        int held = 0;
        for (int v = 0; v < instrument.voiceCount(); ++v)
            if (instrument.voice(v)->isActive() && !instrument.voice(v)->isReleased())
                ++held;
        return held;
    };
    ASSERT_EQ(countHeld(), 1);
    // While a load has the instrument suspended, reset leaves the voices alone.
    rig.processor.suspendInstrument();
    rig.processor.reset();
    EXPECT_EQ(countHeld(), 1);
    rig.processor.resumeInstrument();
    // Once resumed, reset releases the held note, so no voice is left both active and unreleased.
    rig.processor.reset();
    EXPECT_EQ(countHeld(), 0);
}

TEST(BlockProcessing, ASuspendedInstrumentRendersSilence)
{
    PluginRig rig;
    ASSERT_TRUE(rig.loadConstantInstrument());
    auto midi = midiOf({{noteOn(60, 127), 0}});
    rig.process(64, midi);
    rig.processor.suspendInstrument();
    // The note from the first block is still held, yet every channel is silent while suspended.
    // After resume it sounds again with no new note-on.
    const auto out = rig.process(256);
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ(channelPeak(out, c), 0.0f);
    rig.processor.resumeInstrument();
    EXPECT_GT(channelPeak(rig.process(256), 0), 0.01f);
}

// Notes, controllers and pitch bend reach a visible editor's keyboard as well as the engine.
TEST(BlockProcessing, MirrorsNotesToAVisibleEditorOnly)
{
    PluginRig rig;
    ScopedEditor editor(rig.processor);
    auto* recorder = editor.recording();
    ASSERT_NE(recorder, nullptr);
    auto& keyboard = recorder->keyboardState();

    auto hidden = midiOf({{noteOn(61), 0}});
    recorder->setVisible(false);
    rig.process(32, hidden);
    EXPECT_FALSE(keyboard.isNoteOn(1, 61));

    recorder->setVisible(true);
    auto shown = midiOf({{noteOn(62), 3}});
    rig.process(32, shown);
    EXPECT_TRUE(keyboard.isNoteOn(1, 62));

    // When processing offline, notes do not reach even a visible editor's keyboard.
    rig.processor.setNonRealtime(true);
    auto offline = midiOf({{noteOn(63), 0}});
    rig.process(32, offline);
    EXPECT_FALSE(keyboard.isNoteOn(1, 63));
    rig.processor.setNonRealtime(false);

    // Gone: blocks go on without it.
    editor.close();
    auto after = midiOf({{noteOn(64), 0}});
    rig.process(32, after);
    EXPECT_TRUE(after.isEmpty());
}

// Editors opened and closed on this thread while another thread plays blocks with notes: the
// audio thread must never reach an editor that has begun to go.
TEST(BlockProcessing, EditorsComeAndGoWhileBlocksPlay)
{
    PluginRig rig;
    ASSERT_TRUE(rig.loadConstantInstrument());
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // Each block has a note-on for key 40 + i % 40 at offset i % 64 and a note-off seven keys
    // further on at offset 0, so the notes keep changing while editors come and go.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(rig.processor.getTotalNumOutputChannels(), 64);
            juce::MidiBuffer midi;
            for (int i = 0; !stop.load(); ++i)
            {
                midi.clear();
                midi.addEvent(noteOn(40 + i % 40), i % 64);
                midi.addEvent(noteOff(40 + (i + 7) % 40), 0);
                rig.processor.processBlock(buffer, midi);
                blocks.fetch_add(1);
            }
        });
    for (int round = 0; round < 200; ++round)
    {
        // Each round opens an editor, shows it, asks for a refresh and delivers pending updates.
        // The editor is destroyed at the end of the round while the audio thread keeps processing.
        ScopedEditor editor(rig.processor);
        editor.get()->setVisible(true);
        rig.processor.requestEditorRefresh();
        rig.processor.deliverPendingEditorUpdates();
    }
    // Wait for a few blocks past the last editor, so both ends overlapped.
    const int seen = blocks.load();
    while (blocks.load() < seen + 3)
        std::this_thread::yield();
    stop.store(true);
    audio.join();
    // The audio thread checks nothing itself: the test passes if it runs and joins while editors
    // are created and destroyed.
    EXPECT_GT(blocks.load(), 3);
}

// The processor's engine clock counts the samples it has processed: the host's block size, and
// a bounce faster than real time, never change how notes are timed.
TEST(BlockProcessing, TheHostBlockSizeNeverChangesTheSound)
{
    struct Case
    {
        const char* what;
        int blockSize;
        bool offline;
    };
    const Case cases[] = {{"64-sample blocks", 64, false},
                          {"1000-sample blocks", 1000, false},
                          {"a bounce in 4096-sample blocks", 4096, true}};
    // Both songs, poly and legato with glide, are played through all three cases. The first case,
    // 64-sample blocks in real time, is the reference, and the others must match it with a
    // tolerance of 0.
    for (const bool legato : {false, true})
    {
        SCOPED_TRACE(legato ? "legato, with glide" : "poly");
        std::vector<std::vector<float>> reference;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            PluginRig rig;
            const BusySong song = busySong(rig.folder, legato);
            const std::string path = rig.folder.write("song.qse", qse::make(song.instrument));
            // The song's instrument is written to the rig's folder and loaded between suspend and
            // resume.
            rig.processor.suspendInstrument();
            ASSERT_TRUE(rig.processor.getInstrument().load(path));
            rig.processor.resumeInstrument();
            rig.processor.setNonRealtime(c.offline);

            std::vector<std::vector<float>> out(2);
            std::size_t next = 0;
            for (std::int64_t start = 0; start < song.frames; start += c.blockSize)
            {
                // The last block is cut to the frames the song has left.
                const int length =
                    static_cast<int>(std::min<std::int64_t>(c.blockSize, song.frames - start));
                juce::MidiBuffer midi;
                // Events are taken while their sample falls before the end of the block and placed
                // at their offset within it. With 1000-sample blocks, an event at 2345 goes into
                // the block that starts at 2000, at offset 345. The index next only moves forward,
                // so the song's events must be sorted by sample.
                for (; next < song.events.size() && song.events[next].sample < start + length;
                     ++next)
                {
                    const SongEvent& e = song.events[next];
                    midi.addEvent(juce::MidiMessage(e.status, e.data1, e.data2),
                                  static_cast<int>(e.sample - start));
                }
                const auto block = rig.process(length, midi);
                // Only the first two channels are kept, appended block after block into one run
                // per channel.
                for (int ch = 0; ch < 2; ++ch)
                    out[static_cast<std::size_t>(ch)].insert(
                        out[static_cast<std::size_t>(ch)].end(), block.getReadPointer(ch),
                        block.getReadPointer(ch) + length);
            }
            if (reference.empty())
            {
                reference = out;
                continue;
            }
            for (std::size_t ch = 0; ch < 2; ++ch)
                EXPECT_TRUE(samplesNear(out[ch], reference[ch], 0.0)) << "channel " << ch;
        }
    }
}
