#include "CNoteButtonMessage.h"
#include "CQSP.h"
#include "CQSPGUI.h"
#include "Fixtures.h"
#include "MessageLoop.h"
#include "QFile.h"
#include "QProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace
{
// A panel with one control of each kind that the refresh passes and the bindings reach.
constexpr const char* bindingsLayout = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<player width="320" height="210" website="https://example.com/player">
<knob x="0" y="0" width="40" height="40" 2="2"/>
<knob x="40" y="0" width="40" height="40" 2="101" 9="4"/>
<knob x="80" y="0" width="40" height="40" 2="1"/>
<knob x="120" y="0" width="40" height="40" 2="274"/>
<knob x="160" y="0" width="40" height="40" 2="9"/>
<combo x="0" y="50" width="80" height="20" 2="102" 9="2"/>
<combo x="80" y="50" width="80" height="20" 2="7"/>
<button x="0" y="80" width="40" height="20" 2="102" 3="1" 9="1"/>
<button x="40" y="80" width="40" height="20" 2="101" 3="1"/>
<button x="80" y="80" width="40" height="20" 2="10" 10="60"/>
<button x="120" y="80" width="40" height="20" 2="10" 3="1" 10="62"/>
<button x="160" y="80" width="40" height="20" 2="10" 10="128"/>
<button x="200" y="80" width="40" height="20" 2="10" 3="1" 10="-5"/>
<button x="240" y="80" width="40" height="20" 2="-1 https://example.com/$(id)"/>
<button x="280" y="80" width="40" height="20" 2="11"/>
<label x="0" y="110" width="100" height="20" 2="1"/>
<label x="100" y="110" width="100" height="20" 2="2"/>
<label x="200" y="110" width="100" height="20" 2="3"/>
<keyboard x="0" y="140" width="320" height="60" 4="36,95"/>
</player>)xml";

qse::Instrument withLayout(qse::Instrument spec)
{
    spec.layout = bindingsLayout;
    return spec;
}

enum Knob
{
    volumeKnob,
    attackOfC,
    glideKnob,
    controllerKnob,
    bendKnob
};
enum Button
{
    activeA,
    muteCurrent,
    momentaryNote60,
    togglingNote62,
    note128,
    noteMinus5,
    textLink,
    websiteLink
};

// A click of clicks clicks on a control, as JUCE hands it to the control's mouse listeners.
juce::MouseEvent clickOn(juce::Component& control, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f,
                            0.0f, 0.0f, 0.0f, &control, &control, now, {}, now, clicks, false);
}

class EditorTest : public ::testing::Test
{
protected:
    EditorTest()
    {
        setEnvironmentVariable(CQSP::settingsFolderVariable, pathToUtf8(settings.path()));
        processor = std::make_unique<CQSP>();
        processor->setRateAndBufferSizeDetails(44100.0, blockSize);
        processor->prepareToPlay(44100.0, blockSize);
    }
    ~EditorTest() override
    {
        editor.reset();
        runPostedMessages();
    }

    // Loads an instrument file through the processor and waits for the whole load to end.
    bool loadInstrument(const qse::Instrument& spec)
    {
        const std::string path = folder.write("i.qse", qse::make(withLayout(spec)));
        processor->scanInstrumentFolder(folder.path().string());
        return pumpUntil([&] { return !processor->isLoaderBusy(); }) && runPostedMessages() &&
               processor->getLoadedPath() == juce::String(path);
    }

    // Groups A, B and C with B current and A active, and the bindings layout built.
    void openBindingsPanel()
    {
        auto& inst = processor->getInstrument();
        inst.clear();
        for (const char* name : {"A", "B", "C"})
            inst.addGroup(name);
        inst.name = "Bindings";
        inst.layout = bindingsLayout;
        inst.setCurrentGroup(1);
        inst.activateGroup(inst.group(0));
        inst.settings.volume = -12.0f;            // halfway: 36 * (0.5 - 1) + 6
        inst.settings.glideTime = 200.0f;         // 0.2 of 1000 ms
        inst.settings.filterType = 2;             // "High Pass"
        inst.group(2)->record.attackScale = 1.5f; // 0.75 of 2
        inst.group(1)->record.outputBus = 3;      // "4"
        inst.group(1)->record.muted = 1;
        editor = std::make_unique<CQSPGUI>(*processor);
        editor->linkLauncher = [this](const juce::String& url)
        {
            launched.add(url);
            return true;
        };
        editor->rebuildPanel();
    }

    juce::Slider& knob(int i) { return *editor->getPlayerPanel().getKnobs()[i]; }
    juce::Button& button(int i) { return *editor->getPlayerPanel().getButtons()[i]; }
    juce::ComboBox& combo(int i) { return *editor->getPlayerPanel().getComboBoxes()[i]; }
    juce::Label& label(int i) { return *editor->getPlayerPanel().getLabels()[i]; }
    int pendingEvents() const { return processor->getInstrument().pendingEventCount(); }

    static constexpr int blockSize = 256;
    TempDir settings, folder;
    std::unique_ptr<CQSP> processor;
    std::unique_ptr<CQSPGUI> editor;
    juce::StringArray launched;
};
} // namespace

// ---------------------------------------------------------------------------- visible states

TEST_F(EditorTest, WithoutInstrumentsOffersToChooseAFolder)
{
    ASSERT_TRUE(processor->getInstrumentFiles().isEmpty());
    editor = std::make_unique<CQSPGUI>(*processor);
    auto* panel = editor->getNoInstrumentsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(editor->getPlayerPanel().isVisible());
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 600, 250));
    bool hasChooser = false, hasText = false;
    for (auto* child : panel->getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*>(child))
            hasChooser = b->getButtonText() == "Choose folder..." &&
                         b->getBounds() == juce::Rectangle<int>(225, 110, 150, 30);
        if (auto* l = dynamic_cast<juce::Label*>(child))
            hasText = l->getText() == "Cannot find any instruments.";
    }
    EXPECT_TRUE(hasChooser);
    EXPECT_TRUE(hasText);
}

TEST_F(EditorTest, PlaysTheLoadedInstrumentsLayout)
{
    ASSERT_TRUE(loadInstrument(oneGroupInstrument({})));
    editor = std::make_unique<CQSPGUI>(*processor);
    EXPECT_EQ(editor->getNoInstrumentsPanel(), nullptr);
    EXPECT_TRUE(editor->getPlayerPanel().isVisible());
    EXPECT_EQ(editor->getWidth(), 320);
    EXPECT_EQ(editor->getHeight(), 210);
    EXPECT_EQ(editor->getPlayerPanel().getKnobs().size(), 5);
    EXPECT_FALSE(editor->getLoadingOverlay().isVisible());
    EXPECT_EQ(label(0).getText(), "Fixture");
}

// A layout that cannot be built leaves neither an empty nor a one-pixel editor: the built-in
// panel plays the instrument, and the line along its foot says why.
TEST_F(EditorTest, ARefusedLayoutGivesTheBuiltInPanelAndSaysWhy)
{
    auto& inst = processor->getInstrument();
    inst.name = "Refused";
    inst.layout = "<!DOCTYPE player><player width=\"320\" height=\"210\"/>";
    editor = std::make_unique<CQSPGUI>(*processor);
    editor->rebuildPanel();
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 593, 242));
    EXPECT_EQ(editor->getPlayerPanel().getAllControls().size(), 12);
    EXPECT_EQ(label(0).getText(), "Refused");
    const auto& line = editor->getFailureLine();
    EXPECT_TRUE(line.isVisible());
    EXPECT_EQ(line.getText(), CQSPGUI::refusedLayoutText +
                                  juce::String("The layout declares a document type or entities, "
                                               "which players do not read."));
    EXPECT_EQ(line.getBounds(), juce::Rectangle<int>(0, 222, 593, 20));

    inst.layout = bindingsLayout;
    editor->rebuildPanel();
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 320, 210));
    EXPECT_FALSE(line.isVisible());
}

TEST_F(EditorTest, ShowsTheLoadingOverlayOnlyAfterASecondAndDropsItWhenTheLoadEnds)
{
    // A sample that is nowhere: the load waits for the user's answer as long as the test likes.
    std::function<void(const juce::File&)> answer;
    processor->setFolderAsker([&](const juce::String&, const juce::File&, auto reply)
                              { answer = std::move(reply); });
    ASSERT_TRUE(loadInstrument(oneGroupInstrument({})));
    editor = std::make_unique<CQSPGUI>(*processor);
    editor->setVisible(true);

    qse::Instrument slow = withLayout(oneGroupInstrument({"nowhere.wav"}));
    slow.settings.colour = 0xff203040;
    const std::string path = folder.write("slow.qse", qse::make(slow));
    processor->selectInstrument(-1, juce::String(path), {}, false);
    ASSERT_TRUE(pumpUntil([&] { return answer != nullptr; }));
    ASSERT_TRUE(processor->isLoadInProgress());

    // Armed for a second, not shown yet: a load that ends within it never shows the overlay.
    EXPECT_TRUE(editor->isTimerRunning(CQSPGUI::overlayTimer));
    EXPECT_EQ(editor->getTimerInterval(CQSPGUI::overlayTimer), 1000);
    EXPECT_FALSE(editor->getLoadingOverlay().isVisible());
    EXPECT_EQ(editor->getLoadingOverlay().getBackgroundColour(), juce::Colour(0xff203040));

    editor->timerCallback(CQSPGUI::overlayTimer); // the second has passed
    auto& overlay = editor->getLoadingOverlay();
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.getParentComponent(), editor.get());
    EXPECT_EQ(overlay.getBounds(), editor->getLocalBounds());
    EXPECT_FALSE(editor->isTimerRunning(CQSPGUI::overlayTimer));

    // A press plays nothing while the groups are being rebuilt, not even on the keyboard.
    auto& note = *editor->getPlayerPanel().getButtons()[momentaryNote60];
    note.setState(juce::Button::buttonDown);
    EXPECT_FALSE(editor->getPlayerPanel().keyboardState.isNoteOn(1, 60));
    note.setState(juce::Button::buttonNormal);

    answer({}); // the sample is given up and the load goes on
    ASSERT_TRUE(pumpUntil([&] { return !processor->isLoaderBusy(); }));
    ASSERT_TRUE(runPostedMessages());
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(processor->getLoadedPath(), juce::String(path));
}

TEST_F(EditorTest, AnEditorOpenedDuringALoadLosesItsOverlayWhenTheLoadEnds)
{
    std::function<void(const juce::File&)> answer;
    processor->setFolderAsker([&](const juce::String&, const juce::File&, auto reply)
                              { answer = std::move(reply); });
    const std::string path =
        folder.write("slow.qse", qse::make(withLayout(oneGroupInstrument({"x.wav"}))));
    processor->selectInstrument(-1, juce::String(path), {}, false);
    ASSERT_TRUE(pumpUntil([&] { return answer != nullptr; }));

    editor = std::make_unique<CQSPGUI>(*processor);
    EXPECT_TRUE(editor->getLoadingOverlay().isVisible()); // at once: the load already runs

    answer({});
    ASSERT_TRUE(pumpUntil([&] { return !processor->isLoaderBusy(); }));
    ASSERT_TRUE(runPostedMessages());
    EXPECT_FALSE(editor->getLoadingOverlay().isVisible());
    EXPECT_TRUE(editor->getPlayerPanel().isVisible());
}

// ---------------------------------------------------------------------------- refresh passes

TEST_F(EditorTest, RefreshShowsTheInstrumentOnEveryControl)
{
    openBindingsPanel();
    EXPECT_NEAR(knob(volumeKnob).getValue(), 0.5, 1.0e-6);
    EXPECT_NEAR(knob(attackOfC).getValue(), 0.75, 1.0e-6);
    EXPECT_NEAR(knob(glideKnob).getValue(), 0.2, 1.0e-6);
    EXPECT_DOUBLE_EQ(knob(glideKnob).getSkewFactor(), 0.2);
    EXPECT_DOUBLE_EQ(knob(volumeKnob).getSkewFactor(), 1.0);
    EXPECT_EQ(knob(controllerKnob).getValue(), 0.0);
    EXPECT_TRUE(knob(volumeKnob).isDoubleClickReturnEnabled());
    EXPECT_NEAR(knob(volumeKnob).getDoubleClickReturnValue(), 5.0 / 6.0, 1.0e-9);
    EXPECT_FALSE(knob(controllerKnob).isDoubleClickReturnEnabled());

    EXPECT_EQ(combo(0).getText(), "4"); // group B's bus 3 is the fourth item
    EXPECT_EQ(combo(1).getText(), "High Pass");

    EXPECT_TRUE(button(activeA).getToggleState());
    EXPECT_TRUE(button(muteCurrent).getToggleState());

    EXPECT_EQ(label(0).getText(), "Bindings");
    EXPECT_EQ(label(1).getText(), "B");
    EXPECT_EQ(label(2).getText(), "A ");
}

TEST_F(EditorTest, RefreshMakesTheFirstGroupCurrentWhenNoneIs)
{
    openBindingsPanel();
    auto& inst = processor->getInstrument();
    inst.setCurrentGroup(-1);
    editor->refreshControls();
    EXPECT_EQ(inst.getCurrentGroup(), inst.group(0));
    EXPECT_EQ(label(1).getText(), "A");
}

TEST_F(EditorTest, ControlsWriteThroughTheirBindings)
{
    openBindingsPanel();
    auto& inst = processor->getInstrument();

    knob(volumeKnob).setValue(1.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(inst.settings.volume, 6.0f);
    knob(attackOfC).setValue(0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(inst.group(2)->record.attackScale, 0.5f);
    EXPECT_FLOAT_EQ(inst.group(1)->record.attackScale, defaultGroupRecord().attackScale);

    combo(0).setSelectedItemIndex(15, juce::sendNotificationSync); // "16"
    EXPECT_EQ(inst.group(1)->record.outputBus, 15);

    button(activeA).setToggleState(false, juce::dontSendNotification);
    editor->buttonClicked(&button(activeA));
    EXPECT_FALSE(inst.isActive(inst.group(0)));

    knob(controllerKnob).setValue(1.0, juce::sendNotificationSync);
    EXPECT_EQ(pendingEvents(), 1);
    editor->refreshControls();
    EXPECT_EQ(knob(controllerKnob).getValue(), 0.0); // a controller has no state to show
}

TEST_F(EditorTest, GroupStepsStopAtTheEndsOfTheList)
{
    openBindingsPanel();
    auto& inst = processor->getInstrument();
    editor->selectGroup(2);
    EXPECT_EQ(inst.getCurrentGroupIndex(), 2);
    EXPECT_EQ(inst.getActiveGroups(), std::vector<QGroup*>{inst.group(2)});
    for (int outside : {3, -1})
    {
        editor->selectGroup(outside);
        EXPECT_EQ(inst.getCurrentGroupIndex(), 2);
    }
}

// ------------------------------------------------------------------------------ note buttons

TEST_F(EditorTest, AMomentaryNoteButtonSendsEachNoteOnce)
{
    openBindingsPanel();
    auto& b = button(momentaryNote60);
    auto& keys = editor->getPlayerPanel().keyboardState;

    b.setState(juce::Button::buttonDown);
    EXPECT_EQ(pendingEvents(), 1); // the keyboard it lights does not send it again
    EXPECT_TRUE(keys.isNoteOn(1, 60));
    ASSERT_TRUE(runPostedMessages()); // its own mirror message shows it held, sends nothing
    EXPECT_EQ(pendingEvents(), 1);
    EXPECT_EQ(b.getState(), juce::Button::buttonDown);

    b.setState(juce::Button::buttonNormal);
    EXPECT_EQ(pendingEvents(), 2);
    EXPECT_FALSE(keys.isNoteOn(1, 60));
    ASSERT_TRUE(runPostedMessages());
    EXPECT_EQ(pendingEvents(), 2);

    processor->getInstrument().processEvents(0, true);
    EXPECT_EQ(pendingEvents(), 0);
}

TEST_F(EditorTest, ATogglingNoteButtonPlaysOnAndOffByClicks)
{
    openBindingsPanel();
    auto& b = button(togglingNote62);
    b.setToggleState(true, juce::dontSendNotification);
    editor->buttonClicked(&b);
    EXPECT_EQ(pendingEvents(), 1);
    b.setToggleState(false, juce::dontSendNotification);
    editor->buttonClicked(&b);
    EXPECT_EQ(pendingEvents(), 2);
}

TEST_F(EditorTest, NotesOutsideOneTo127SendNothing)
{
    openBindingsPanel();
    button(momentaryNote60).getProperties().set(CPlayerGUI::noteProperty, 0);
    for (int i : {momentaryNote60, note128})
    {
        button(i).setState(juce::Button::buttonDown);
        button(i).setState(juce::Button::buttonNormal);
    }
    button(noteMinus5).setToggleState(true, juce::dontSendNotification);
    editor->buttonClicked(&button(noteMinus5));
    EXPECT_EQ(pendingEvents(), 0);
}

TEST_F(EditorTest, MirroredMidiMovesNoteButtonsAndKnobsWithoutSending)
{
    openBindingsPanel();
    editor->handleMessage(CNoteButtonMessage(juce::MidiMessage::noteOn(1, 60, juce::uint8{90})));
    EXPECT_EQ(button(momentaryNote60).getState(), juce::Button::buttonDown);
    editor->handleMessage(CNoteButtonMessage(juce::MidiMessage::noteOff(1, 60)));
    EXPECT_EQ(button(momentaryNote60).getState(), juce::Button::buttonNormal);

    editor->handleMessage(CNoteButtonMessage(juce::MidiMessage::controllerEvent(1, 74, 127)));
    EXPECT_EQ(knob(controllerKnob).getValue(), 1.0);
    editor->handleMessage(CNoteButtonMessage(juce::MidiMessage::pitchWheel(1, 16383)));
    EXPECT_EQ(knob(bendKnob).getValue(), 1.0);
    EXPECT_EQ(pendingEvents(), 0);
}

TEST_F(EditorTest, LinksOpenOnlyWhenSafe)
{
    openBindingsPanel();
    editor->buttonClicked(&button(textLink)); // "$(id)" would run a command in a shell
    EXPECT_TRUE(launched.isEmpty());
    editor->buttonClicked(&button(websiteLink));
    EXPECT_EQ(launched, juce::StringArray{"https://example.com/player"});
}

// Layouts name their links as people write them; a text binding is opened as written.
TEST_F(EditorTest, LinksWithoutTheirSchemeOpenWithIt)
{
    struct Case
    {
        const char* website;
        const char* opened; // empty: nothing
    };
    const Case cases[] = {
        {"www.vendor.com", "https://www.vendor.com"},
        {"sales@vendor.com", "mailto:sales@vendor.com"},
        {"vendor", ""},
    };
    openBindingsPanel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.website);
        processor->getInstrument().layout = std::string("<player website=\"") + c.website +
                                            "\"><button 2=\"11\"/>"
                                            "<button 2=\"-1 https://example.com/\"/></player>";
        editor->rebuildPanel();
        launched.clear();
        editor->buttonClicked(&button(0));
        EXPECT_EQ(launched.joinIntoString(" "), c.opened);
        // A text binding reads as a negative number: it is never a web or mail address.
        launched.clear();
        editor->buttonClicked(&button(1));
        EXPECT_TRUE(launched.isEmpty());
    }
}

TEST_F(EditorTest, TheInstrumentMenuWaitsUntilNoSecondClickCanCome)
{
    openBindingsPanel();
    auto& name = label(0);
    editor->mouseDown(clickOn(name, 2)); // the second click of a double-click
    EXPECT_FALSE(editor->isTimerRunning(CQSPGUI::instrumentMenuTimer));
    editor->mouseDown(clickOn(name, 1));
    EXPECT_TRUE(editor->isTimerRunning(CQSPGUI::instrumentMenuTimer));
    EXPECT_EQ(editor->getTimerInterval(CQSPGUI::instrumentMenuTimer),
              juce::MouseEvent::getDoubleClickTimeout());
    editor->mouseDown(clickOn(*editor, 1)); // the editor's own background has no binding
}

// --------------------------------------------------------------------------- open and close

TEST_F(EditorTest, OpensAndClosesWhileBlocksMirrorMidi)
{
    qse::Instrument spec = oneGroupInstrument({});
    ASSERT_TRUE(loadInstrument(spec));

    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(processor->getTotalNumOutputChannels(), blockSize);
            for (int block = 0; !stop.load(); ++block)
            {
                juce::MidiBuffer midi;
                const int key = 36 + block % 48;
                midi.addEvent(juce::MidiMessage::noteOn(1, key, juce::uint8{100}), 0);
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, block % 128), 10);
                midi.addEvent(juce::MidiMessage::pitchWheel(1, (block * 97) % 16384), 20);
                midi.addEvent(juce::MidiMessage::noteOff(1, key), blockSize / 2);
                const juce::ScopedLock l(processor->getCallbackLock());
                processor->processBlock(buffer, midi);
            }
        });
    for (int round = 0; round < 20; ++round)
    {
        editor = std::make_unique<CQSPGUI>(*processor);
        editor->setVisible(true);
        for (int i = 0; i < 5; ++i)
        {
            editor->timerCallback(CQSPGUI::meterTimer);
            runPostedMessages();
        }
        editor.reset();
    }
    stop.store(true);
    audio.join();
    runPostedMessages(); // messages posted to editors that are gone arrive nowhere
}

// Every bound control tells what it does when the pointer rests on it.
TEST_F(EditorTest, ControlsSayWhatTheyDo)
{
    openBindingsPanel();
    EXPECT_EQ(knob(volumeKnob).getTooltip(), "Volume");
    EXPECT_EQ(knob(attackOfC).getTooltip(), "Attack");
    EXPECT_EQ(knob(controllerKnob).getTooltip(), "MIDI controller 74");
    EXPECT_EQ(combo(0).getTooltip(), "Group output");
    EXPECT_EQ(button(momentaryNote60).getTooltip(), "Note C3");
    EXPECT_EQ(button(note128).getTooltip(), ""); // plays nothing
    EXPECT_EQ(button(websiteLink).getTooltip(), "Website");
}

// The names of an instrument written on Windows read as Windows-1252, as its layout does.
TEST_F(EditorTest, NamesWrittenOnWindowsShowAsWritten)
{
    openBindingsPanel();
    auto& inst = processor->getInstrument();
    inst.name = "Caf\xe9";
    inst.group(0)->name = "\x80uro";
    inst.group(1)->name = "Gr\xfcn";
    editor->refreshControls();
    EXPECT_EQ(label(0).getText(), juce::String::fromUTF8("Caf\xc3\xa9"));
    EXPECT_EQ(label(1).getText(), juce::String::fromUTF8("Gr\xc3\xbcn"));
    EXPECT_EQ(label(2).getText(), juce::String::fromUTF8("\xe2\x82\xacuro "));
}

// The about box names the vendor of the instrument that plays, not of the last file the folder
// scan read.
TEST_F(EditorTest, TheAboutBoxNamesTheLoadedInstrumentsVendor)
{
    editor = std::make_unique<CQSPGUI>(*processor);
    EXPECT_EQ(editor->aboutText(),
              "Vendor: No instrument loaded\nEngine Version: 2.84\nPlayer Version: 2.84");
    editor.reset();

    auto other = oneGroupInstrument({});
    other.vendor = "Zed Works";
    folder.write("z.qse", qse::make(other)); // scanned after i.qse, which loads
    auto loaded = oneGroupInstrument({});
    loaded.vendor = "Caf\xe9 Sound"; // written on Windows
    ASSERT_TRUE(loadInstrument(loaded));
    ASSERT_EQ(processor->getVendorText(), "Zed Works");
    editor = std::make_unique<CQSPGUI>(*processor);
    EXPECT_EQ(editor->aboutText(),
              juce::String::fromUTF8(
                  "Vendor: Caf\xc3\xa9 Sound\nEngine Version: 2.84\nPlayer Version: 2.84"));
}

// ------------------------------------------------------------------------------------ zoom

namespace
{
// The editor as the window that holds it shows it: through the editor's transform.
juce::Image shownInWindow(CQSPGUI& editor)
{
    juce::Component window;
    window.setSize(editor.getBoundsInParent().getRight(), editor.getBoundsInParent().getBottom());
    window.addAndMakeVisible(editor);
    auto picture = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
    window.removeChildComponent(&editor);
    return picture;
}

// The mean difference (0 to 255, over every channel of every pixel) between small and large
// halved by averaging each 2 x 2 block of its pixels.
double meanDifferenceFromHalved(const juce::Image& small, const juce::Image& large)
{
    const juce::Image::BitmapData a(small, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b(large, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    for (int y = 0; y < small.getHeight(); ++y)
        for (int x = 0; x < small.getWidth(); ++x)
        {
            const auto p = a.getPixelColour(x, y);
            float r = 0.0f, g = 0.0f, bl = 0.0f;
            for (const auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
            {
                const auto q = b.getPixelColour(2 * x + dx, 2 * y + dy);
                r += q.getFloatRed() / 4.0f;
                g += q.getFloatGreen() / 4.0f;
                bl += q.getFloatBlue() / 4.0f;
            }
            sum += std::abs(p.getFloatRed() - r) + std::abs(p.getFloatGreen() - g) +
                   std::abs(p.getFloatBlue() - bl);
        }
    return 255.0 * sum / (3.0 * small.getWidth() * small.getHeight());
}
} // namespace

TEST_F(EditorTest, AZoomedPanelIsTheWholePanelScaled)
{
    // No layout of its own: the built-in panel with its background, knob and meter images.
    const std::string path = folder.write("z.qse", qse::make(oneGroupInstrument({})));
    processor->scanInstrumentFolder(folder.path().string());
    ASSERT_TRUE(pumpUntil([&] { return !processor->isLoaderBusy(); }) && runPostedMessages());
    ASSERT_EQ(processor->getLoadedPath(), juce::String(path));
    editor = std::make_unique<CQSPGUI>(*processor);
    editor->setVisible(true);
    const auto size = editor->getLocalBounds();
    ASSERT_EQ(editor->getZoom(), 100);
    const auto plain = shownInWindow(*editor);
    ASSERT_EQ(plain.getBounds(), size);

    editor->getBrowser().instrumentMenuChosen(CInstrumentBrowser::firstZoomId + 3); // 200 %
    EXPECT_EQ(editor->getZoom(), 200);
    EXPECT_EQ(editor->getLocalBounds(), size); // the editor's own size stays
    EXPECT_EQ(editor->getBoundsInParent(),
              size.withSize(size.getWidth() * 2, size.getHeight() * 2));
    const auto zoomed = shownInWindow(*editor);
    ASSERT_EQ(zoomed.getWidth(), 2 * size.getWidth());
    ASSERT_EQ(zoomed.getHeight(), 2 * size.getHeight());
    // The same picture: halved, it differs from the plain one only where edges and text are
    // drawn anew at the larger size. A panel cut to its top-left quarter would be far off.
    constexpr double tolerance = 4.0; // measured: under 1 for the panel, 50 for its quarter
    EXPECT_LT(meanDifferenceFromHalved(plain, zoomed), tolerance);
    const auto quarter = zoomed.getClippedImage(size).rescaled(
        size.getWidth() * 2, size.getHeight() * 2, juce::Graphics::highResamplingQuality);
    EXPECT_GT(meanDifferenceFromHalved(plain, quarter), tolerance);
}

TEST_F(EditorTest, TheZoomIsRememberedAndMultipliesTheHostsScale)
{
    editor = std::make_unique<CQSPGUI>(*processor);
    const auto size = editor->getLocalBounds(); // the no-instruments panel
    auto shownWidth = [&] { return editor->getBoundsInParent().getWidth(); };
    editor->setZoom(150);
    EXPECT_EQ(shownWidth(), size.getWidth() * 3 / 2);
    editor->setScaleFactor(2.0f); // a host's content scale
    EXPECT_EQ(shownWidth(), size.getWidth() * 3);
    editor->setZoom(100);
    EXPECT_EQ(shownWidth(), size.getWidth() * 2);
    editor->setZoom(175); // not offered: nothing changes
    EXPECT_EQ(editor->getZoom(), 100);
    editor->setScaleFactor(0.0f); // nonsense from a host counts as no scale
    EXPECT_EQ(shownWidth(), size.getWidth());

    // Per user: a new editor (of any instance) opens at the last zoom chosen; a setting that
    // is not one of the zooms offered opens at 100 %.
    editor->setZoom(200);
    EXPECT_EQ(processor->getSetting(CQSPGUI::zoomKey), "200");
    editor = std::make_unique<CQSPGUI>(*processor);
    EXPECT_EQ(editor->getZoom(), 200);
    EXPECT_EQ(shownWidth(), size.getWidth() * 2);
    for (const char* stored : {"300", "abc", "", "-200"})
    {
        processor->storeSetting(CQSPGUI::zoomKey, stored);
        editor = std::make_unique<CQSPGUI>(*processor);
        EXPECT_EQ(editor->getZoom(), 100) << stored;
        EXPECT_EQ(shownWidth(), size.getWidth()) << stored;
    }
}
