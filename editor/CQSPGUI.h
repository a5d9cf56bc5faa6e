#pragma once
#include "CInstrumentBrowser.h"
#include "CLoadingComponent.h"
#include "CPlayerGUI.h"
#include "CPlayerGUIClient.h"
#include "CQSPEditorClient.h"
#include "CQSPEditorDelegate.h"
#include "CSafeLink.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class QInstrument;

// The plug-in's editor: the player panel built from the loaded instrument's layout, and the
// listener of all its controls, which it carries out through the control bindings. It forwards
// the on-screen keyboard to the instrument, mirrors the host's MIDI on note buttons and knobs,
// drives the meters, shows a loading overlay while a load runs for more than a second, and
// offers a folder chooser when no instrument was found.
//
// Message thread, except for what CQSPEditorClient names for the audio thread. It reaches the
// processor only through CQSPEditorDelegate: every read of the groups and settings goes through
// its read, every change through its edit (which holds the callback lock for the change alone
// and tells the host); while a load runs, the controls, menus and group commands do nothing (the
// loader is rebuilding the groups).
class CQSPGUI : public juce::AudioProcessorEditor,
                public CPlayerGUIClient,
                public CQSPEditorClient,
                public juce::MessageListener,
                public juce::MultiTimer
{
public:
    static constexpr int defaultWidthPx = 600, defaultHeightPx = 250;
    static constexpr juce::uint32 backgroundArgb = 0xffd3d3d3;

    enum TimerId
    {
        meterTimer = 1,         // meters and the updates the audio thread left for the editor
        overlayTimer = 2,       // shows the loading overlay if the load still runs
        instrumentMenuTimer = 3 // a single click on the instrument label, once no second came
    };
    static constexpr int meterIntervalMs = 50;
    static constexpr int tooltipDelayMs = 700;
    static constexpr int noSignalDb = -100;
    static constexpr int failureLineHeightPx = 20;
    // What the failure line says, followed by the reason, when a layout was refused.
    static constexpr const char* refusedLayoutText = "Built-in panel shown: ";
    static constexpr const char* zoomKey = "editor zoom"; // setting: the panel's zoom in percent

    explicit CQSPGUI(CQSPEditorDelegate& delegate);
    ~CQSPGUI() override;

    // --- the panel and its state
    void refreshControls();
    void updateMeters();
    void selectGroup(int index);
    void showGroupMenu();
    void showAboutBox();
    // The about box's message: the loaded instrument's vendor, the engine and player versions.
    juce::String aboutText();

    CPlayerGUI& getPlayerPanel() noexcept { return *playerPanel; }
    CLoadingComponent& getLoadingOverlay() noexcept { return *loadingOverlay; }
    // The "Cannot find any instruments." panel; null when instruments were found.
    juce::Component* getNoInstrumentsPanel() noexcept { return noInstrumentsPanel.get(); }
    // The line along the panel's foot that names the instrument the last load could not load,
    // shown until a load succeeds (also in an editor opened after the failure); otherwise, when
    // the loaded instrument's layout was refused and the built-in panel shows instead, why.
    const juce::Label& getFailureLine() const noexcept { return failureLine; }
    CInstrumentBrowser& getBrowser() noexcept { return browser; }
    // The panel's zoom (one of CInstrumentBrowser::zoomPercents), remembered for the user in the
    // settings file. The editor is drawn at the host's scale times the zoom: both are one
    // transform of the whole editor, so its size in the window grows and its own size does not.
    void setZoom(int percent);
    int getZoom() const noexcept { return zoomPercent; }
    // The host's scale (a VST3 host's content scale, an LV2 host's scale factor).
    void setScaleFactor(float newScale) override;
    // How a button's text binding and the website are opened (tests replace it).
    CSafeLink::Launcher linkLauncher = CSafeLink::launchWithSystem;

    // --- juce::Component
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    // --- the controls (CPlayerGUIClient)
    void handleNoteOn(juce::MidiKeyboardState*, int channel, int key, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState*, int channel, int key, float velocity) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider*) override {}
    void sliderDragEnded(juce::Slider*) override {}
    void buttonClicked(juce::Button* button) override;
    void buttonStateChanged(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void faderValueChanged(RFader* fader, bool viaClick) override;

    // --- juce::MessageListener: mirrored MIDI (CNoteButtonMessage)
    void handleMessage(const juce::Message& message) override;

    // --- juce::MultiTimer
    void timerCallback(int timerId) override;

    // --- CQSPEditorClient
    bool wantsMidiMirror() const noexcept override { return showing.load(); }
    juce::MidiKeyboardState& keyboardState() noexcept override
    {
        return playerPanel->keyboardState;
    }
    void postNoteButtonMessage(const juce::MidiMessage& message) override;
    void refreshFromInstrument() override;
    void setLoadingColour(juce::Colour colour) override;
    void showLoadingOverlay(int delayMs) override;
    void hideLoadingOverlay() override;
    void setLoadingProgress(double progress) override;
    void rebuildPanel() override;

private:
    QInstrument& instrument() noexcept;
    // True while a load runs: the instrument's groups are being rebuilt.
    bool busyLoading() const noexcept;
    void buildNoInstrumentsPanel();
    // Message thread, after a build: each control's tooltip says what its binding does.
    void describeControls();
    void applyFromControl(const juce::Component& control, double x);
    void playNoteButton(juce::Button& button, bool down);
    void sendNote(int key, bool on);
    void stepInstrument(int step);
    void stepGroup(int step);
    void setGroupToggles(const juce::Component& button, int binding, bool on);
    void openLink(const juce::String& url);
    // Shows or hides the failure line as the processor's last load and the panel's layout tell.
    void showFailures();
    void applyScale();

    CQSPEditorDelegate& delegate;
    std::unique_ptr<CPlayerGUI> playerPanel;
    std::unique_ptr<CLoadingComponent> loadingOverlay;
    std::unique_ptr<juce::Component> noInstrumentsPanel;
    CInstrumentBrowser browser;
    juce::Component::SafePointer<juce::AlertWindow> aboutBox;
    // Shows the controls' tooltips while the pointer rests on one.
    juce::TooltipWindow tooltips{this, tooltipDelayMs};
    juce::Label failureLine;
    float hostScale = 1.0f;
    int zoomPercent = CInstrumentBrowser::zoomPercents[0];

    std::atomic<bool> showing{false}; // read by the audio thread: mirror MIDI only while shown
    // Set while the editor itself feeds the keyboard state (a note button), so that the
    // keyboard listener does not send that note a second time.
    bool feedingKeyboard = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CQSPGUI)
};
