// A host's session does several things at once: it plays while an instrument loads, restores a
// project whose instrument is missing and saves it again, and writes parameters while a restore
// waits. None of it may lose what the user made or leave a note sounding.
#include "CQSPGUI.h"
#include "CQSPParameter.h"
#include "PluginRig.h"
#include "QStateBlob.h"
#include "SoundRig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
QInstrumentSettings settingsOf(const std::vector<std::uint8_t>& blob)
{
    QInstrumentSettings settings{};
    EXPECT_TRUE(
        QStateBlob::readSettings(QStateBlob::split(blob.data(), blob.size()).rest, settings));
    return settings;
}

std::string pathOf(const std::vector<std::uint8_t>& blob)
{
    return QStateBlob::split(blob.data(), blob.size()).path;
}

// blob with another path in front of the same rest.
std::vector<std::uint8_t> naming(const std::string& path, const std::vector<std::uint8_t>& blob)
{
    const auto rest = QStateBlob::split(blob.data(), blob.size()).rest;
    std::vector<std::uint8_t> renamed(path.begin(), path.end());
    renamed.push_back(0);
    renamed.insert(renamed.end(), rest.begin(), rest.end());
    return renamed;
}

CQSPParameter* parameterNamed(CQSP& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName(100) == name)
            return dynamic_cast<CQSPParameter*>(parameter);
    return nullptr;
}

// What the host reads back from a parameter, in the setting's own units.
float shown(CQSPParameter& parameter)
{
    return parameter.get();
}

void hostWrites(CQSPParameter& parameter, float value)
{
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

float peakOf(const juce::AudioBuffer<float>& buffer)
{
    return buffer.getMagnitude(0, 0, buffer.getNumSamples());
}

// A processor with a three-group instrument at -12 dB, and a second instrument beside it.
struct SessionRig
{
    TempDir dir;
    std::string three = writeLibraryInstrument(dir, "three.qse", "Three", 3);
    std::string other = writeLibraryInstrument(dir, "other.qse", "Other", 2);
    CQSP processor;

    SessionRig()
    {
        processor.selectInstrument(-1, juce::String(three), {}, false);
        EXPECT_TRUE(settle(processor));
        auto& instrument = processor.getInstrument();
        instrument.settings.volume = -12.0f;
        instrument.settings.pan = 0.25f;
        instrument.updateSettings();
        instrument.group(1)->record.volume = -6.0f;
    }
};
} // namespace

// The project names an instrument this machine does not have (a drive not mounted): the plug-in
// plays on with what it had, and saving the project again saves the project as it came, until
// the user chooses another instrument. The panel says which instrument could not be loaded, also
// when it is opened after the failure.
TEST(Session, AProjectWhoseInstrumentIsMissingIsSavedAsItCame)
{
    SessionRig session;
    const auto missing = session.dir.file("unmounted/drive/piano.qse");
    auto project = naming(missing, stateOf(session.processor));
    // Settings the live instrument does not have, so that a capture of it would show.
    QInstrumentSettings saved = settingsOf(project);
    saved.volume = -30.0f;
    saved.reverbLevel = 0.75f;
    ASSERT_TRUE(QStateBlob::writeSettings(project, saved));

    restore(session.processor, project);
    ASSERT_TRUE(settle(session.processor));
    EXPECT_FALSE(session.processor.didLastLoadSucceed());
    EXPECT_EQ(session.processor.getLoadedPath(), juce::String(session.three));
    EXPECT_EQ(stateOf(session.processor), project);
    EXPECT_EQ(session.processor.getLoadFailure(), juce::String(missing));
    // A host that sets the program it was told of, as some do after a restore, changes nothing.
    session.processor.setInstrumentList({juce::File(session.three), juce::File(session.other)},
                                        {"Three", "Other"});
    ASSERT_EQ(session.processor.getCurrentProgram(), 0);
    session.processor.setCurrentProgram(0);
    ASSERT_TRUE(settle(session.processor));
    EXPECT_EQ(stateOf(session.processor), project);

    {
        ScopedEditor editor(session.processor, ScopedEditor::Kind::player);
        auto* gui = dynamic_cast<CQSPGUI*>(editor.get());
        ASSERT_NE(gui, nullptr);
        EXPECT_TRUE(gui->getFailureLine().isVisible());
        EXPECT_TRUE(gui->getFailureLine().getText().contains(juce::String(missing)));
        EXPECT_EQ(gui->getFailureLine().getBottom(), gui->getHeight());

        session.processor.selectInstrument(-1, juce::String(session.other));
        ASSERT_TRUE(settle(session.processor));
        EXPECT_FALSE(gui->getFailureLine().isVisible());
    }
    const auto now = stateOf(session.processor);
    EXPECT_EQ(pathOf(now), session.other);
    EXPECT_EQ(settingsOf(now).volume, 0.0f); // the file's own
    EXPECT_TRUE(session.processor.getLoadFailure().isEmpty());
}

// A file that opens but is not an instrument (or one of a version this player does not read)
// leaves the loaded instrument playing, with its state as it was.
TEST(Session, AFileRefusedAtItsHeaderLeavesTheInstrumentAsItWas)
{
    SessionRig session;
    const auto before = stateOf(session.processor);
    qse::Instrument old = soundInstrument();
    old.version = 199;
    const std::string refused[] = {session.dir.write("notes.qse", {'n', 'o', 't', 'e', 's'}),
                                   session.dir.write("old.qse", qse::make(old))};
    for (const auto& path : refused)
    {
        SCOPED_TRACE(path);
        session.processor.selectInstrument(-1, juce::String(path));
        ASSERT_TRUE(settle(session.processor));
        EXPECT_FALSE(session.processor.didLastLoadSucceed());
        EXPECT_EQ(stateOf(session.processor), before);
        EXPECT_EQ(session.processor.getInstrument().groupCount(), 3);
    }
    juce::AudioBuffer<float> buffer(session.processor.getTotalNumOutputChannels(), 256);
    juce::MidiBuffer midi;
    midi.addEvent(noteOn(60), 0);
    session.processor.prepareToPlay(PluginRig::sampleRate, 256);
    session.processor.processBlock(buffer, midi);
    EXPECT_GT(peakOf(buffer), 0.01f);
}

// A host plays through a load: thousands of events while the loader reads the file (here held by
// a missing sample's question until the test answers). None of them plays after the load, the
// note that sounded before it is released, and a note played after it sounds.
TEST(Session, MidiPlayedDuringALoadDoesNotPlayAfterIt)
{
    PluginRig rig;
    rig.processor.prepareToPlay(PluginRig::sampleRate, 64);
    ASSERT_TRUE(rig.loadConstantInstrument());
    juce::MidiBuffer first;
    first.addEvent(noteOn(60), 0);
    ASSERT_GT(peakOf(rig.process(64, first)), 0.1f);

    // Not below the held instrument's folder, where the load would find it without asking.
    rig.folder.write("found/s.wav", wav16(constantValues(60000, halfScale)));
    const auto held = writeMissingSampleInstrument(rig.folder, "held/held.qse");
    HeldQuestions questions;
    ASSERT_TRUE(questions.holdLoad(rig.processor, held));
    int events = 0;
    for (int block = 0; block < 500; ++block)
    {
        juce::MidiBuffer midi;
        for (int k = 0; k < 10; ++k)
        {
            const int key = 40 + (block + k) % 50;
            midi.addEvent(noteOn(key), k * 3);
            midi.addEvent(noteOff(key), k * 3 + 20);
            events += 2;
        }
        if (block == 250)
            midi.addEvent(noteOff(60), 63);
        if (block == 499)
            midi.addEvent(noteOn(72), 10); // struck last, never released
        EXPECT_EQ(peakOf(rig.process(64, midi)), 0.0f);
    }
    ASSERT_GT(events, 9000);
    questions.answers[0](juce::File(juce::String(rig.folder.file("found"))));
    ASSERT_TRUE(settle(rig.processor));
    ASSERT_TRUE(rig.processor.didLastLoadSucceed());

    for (int block = 0; block < 50; ++block)
        ASSERT_EQ(peakOf(rig.process(64)), 0.0f) << "block " << block << " after the load";
    EXPECT_EQ(rig.processor.getInstrument().droppedEventCount(), 0u);

    juce::MidiBuffer again;
    again.addEvent(noteOn(62), 0);
    EXPECT_GT(peakOf(rig.process(64, again)), 0.1f);
    juce::MidiBuffer release;
    release.addEvent(noteOff(62), 0);
    rig.process(64, release);
    float tail = 1.0f;
    for (int block = 0; block < 200; ++block) // 0.3 s: past the 100 ms release
        tail = peakOf(rig.process(64));
    EXPECT_EQ(tail, 0.0f);
}

// The host restores a project, then writes a parameter (automation, or the user) before the
// restore is applied: the later write wins, and the value the host reads, the one the engine
// plays and the one a save keeps are the same. A value that waited for a block from before the
// restore does not come back after it.
TEST(Session, AParameterWrittenAfterARestoreWinsOverIt)
{
    SessionRig session;
    auto project = stateOf(session.processor); // -12 dB, pan 0.25
    auto* gainParameter = parameterNamed(session.processor, "Gain");
    auto* panParameter = parameterNamed(session.processor, "Pan");
    ASSERT_TRUE(gainParameter != nullptr && panParameter != nullptr);
    auto& gain = *gainParameter;
    auto& pan = *panParameter;

    // The loader is held by another instrument's missing sample, so the restore waits in the
    // queue, and the instrument is suspended: host values wait for a block.
    const auto held = writeMissingSampleInstrument(session.dir, "held.qse");
    HeldQuestions questions;
    ASSERT_TRUE(questions.holdLoad(session.processor, held));
    hostWrites(gain, 2.0f); // before the restore: the restore wins
    restore(session.processor, project);
    EXPECT_NEAR(shown(gain), -12.0f, 1e-4f);
    hostWrites(pan, -0.5f); // after it: the host wins
    EXPECT_NEAR(shown(pan), -0.5f, 1e-6f);
    {
        const auto saving = settingsOf(stateOf(session.processor));
        EXPECT_EQ(saving.volume, -12.0f);
        EXPECT_EQ(saving.pan, -0.5f);
    }

    questions.answers[0](juce::File());
    ASSERT_TRUE(settle(session.processor));
    ASSERT_TRUE(session.processor.didLastLoadSucceed());
    juce::MidiBuffer none;
    juce::AudioBuffer<float> buffer(session.processor.getTotalNumOutputChannels(), 64);
    session.processor.processBlock(buffer, none); // waiting values, if any, apply here

    const auto& settings = session.processor.getInstrument().settings;
    const auto saved = settingsOf(stateOf(session.processor));
    EXPECT_EQ(settings.volume, -12.0f);
    EXPECT_NEAR(shown(gain), -12.0f, 1e-4f);
    EXPECT_EQ(saved.volume, -12.0f);
    EXPECT_EQ(settings.pan, -0.5f);
    EXPECT_NEAR(shown(pan), -0.5f, 1e-6f);
    EXPECT_EQ(saved.pan, -0.5f);
    EXPECT_EQ(pathOf(stateOf(session.processor)), session.three);
}
