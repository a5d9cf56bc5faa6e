/*
 * The plugin editor sits between the player panel's controls and the processor, which it reaches
 * only through CQSPEditorDelegate, and it answers the processor's CQSPEditorClient calls. A
 * control change goes through delegate.edit under the callback lock. refreshControls reads every
 * control value in one edit and then shows them without the lock. Three timers drive it: the meter
 * timer polls peak levels and pending processor updates, the overlay timer delays the loading
 * overlay, and the instrument-menu timer waits out a possible double-click. Notes mirrored on the
 * audio thread come back as posted CNoteButtonMessages, which set note buttons and knobs on the
 * message thread. The editor is attached last in the constructor and detached first in the
 * destructor.
 */
#include "CQSPGUI.h"

#include "CControlBindings.h"
#include "CFileText.h"
#include "CNoteButtonMessage.h"
#include "QInstrument.h"

#include <array>
#include <cmath>
#include <optional>
#include <vector>

using namespace CControlBindings;

namespace
{
// handleMessage sets this name briefly while it changes a button's state, so buttonStateChanged
// can tell that change apart from a click and does not play the note again.
constexpr const char* reflectingName = "reflecting"; // a note button changed by mirrored MIDI
// The engine gets the raw value; the keyboard state gets 100 / 127, about 0.787.
constexpr int noteButtonVelocity = 100;
constexpr int noteButtonChannel = 1; // on the on-screen keyboard; channel 0 to the engine
// showLoadingOverlay never arms overlayTimer with less than this, so a delay of 0 or a negative
// one still becomes a 1 ms timer.
constexpr int overlayDelayFloorMs = 1;
// aboutText prints this with two decimals.
constexpr double engineVersion = 2.84;
constexpr const char* playerVersion = "2.84";
// NoInstrumentsPanel sizes its centred button with these values.
constexpr int noInstrumentsButtonWidthPx = 150, noInstrumentsButtonHeightPx = 30;
// The label is this much shorter than the panel, so its centred text sits half of it above the
// button. For a height of 400, the label spans 0 to 340 with its text centred at 170, and the
// button is centred at 200.
constexpr int noInstrumentsLabelInsetPx = 60;
constexpr juce::uint32 failureLineArgb = 0xd0802020; // a dark red the panel shows through

// Only 1 to 127 pass: 0 is how a layout without a note reads, and anything above 127 is no data
// byte. sendNote, playNoteButton and describeControls rely on this.
bool isPlayableNote(int key)
{
    return key > 0 && key < 128;
}

// What the editor offers while the instrument folders hold no instrument.
class NoInstrumentsPanel : public juce::Component
{
public:
    // The panel fills the given area, and its button hands the click to chooseFolder, which is
    // moved in.
    NoInstrumentsPanel(int width, int height, std::function<void()> chooseFolder)
    {
        setBounds(0, 0, width, height);
        label.setJustificationType(juce::Justification::centred);
        label.setBounds(0, 0, width, height - noInstrumentsLabelInsetPx);
        addAndMakeVisible(label);
        button.onClick = std::move(chooseFolder);
        addAndMakeVisible(button);
        button.setSize(noInstrumentsButtonWidthPx, noInstrumentsButtonHeightPx);
        // The button is centred after setSize because the centring works from the button's current
        // size.
        button.setCentrePosition(getLocalBounds().getCentre());
    }

private:
    juce::Label label{{}, "Cannot find any instruments."};
    juce::TextButton button{"Choose folder..."};
};
} // namespace

// The browser is built with the delegate and this editor, and the constructor follows the order of
// steps that the existing comments lay down.
CQSPGUI::CQSPGUI(CQSPEditorDelegate& owner)
    : juce::AudioProcessorEditor(owner.getAudioProcessor()), delegate(owner), browser(owner, *this)
{
    // Posting a message hands it a weak reference to this listener, which JUCE makes on first
    // use without a lock. Made here, before the audio thread can post, it is only ever read.
    const juce::WeakReference<juce::MessageListener> self(
        static_cast<juce::MessageListener*>(this));

    // The default size comes first because buildNoInstrumentsPanel takes its area from getWidth
    // and getHeight.
    setSize(defaultWidthPx, defaultHeightPx);
    // The panel gets the instrument and this editor, which it registers as the listener of each
    // control it builds.
    playerPanel = std::make_unique<CPlayerGUI>(&delegate.getInstrument(), this);
    addAndMakeVisible(*playerPanel);
    playerPanel->setTopLeftPosition(0, 0);

    // An empty instrument list covers the editor with the folder chooser and hides the player
    // panel until rebuildPanel shows it again.
    if (delegate.getInstrumentFiles().isEmpty())
        buildNoInstrumentsPanel();

    // The overlay always exists, because setLoadingColour, setLoadingProgress and the timers use
    // it without a null check. Only while a load already runs is it added and shown at once.
    loadingOverlay = std::make_unique<CLoadingComponent>();
    if (busyLoading())
    {
        addAndMakeVisible(*loadingOverlay);
        loadingOverlay->setBounds(getLocalBounds());
    }
    else if (delegate.getLoadedPath().isNotEmpty())
    {
        // An instrument already loaded, as when the editor is reopened, gets its panel now.
        // Otherwise the panel waits for the processor's rebuildPanel call.
        rebuildPanel();
    }
    failureLine.setColour(juce::Label::backgroundColourId, juce::Colour(failureLineArgb));
    failureLine.setColour(juce::Label::textColourId, juce::Colours::white);
    failureLine.setJustificationType(juce::Justification::centredLeft);
    failureLine.setMinimumHorizontalScale(0.5f); // a long path is squeezed rather than cut
    addChildComponent(failureLine);
    // The line is added hidden, and showFailures decides whether it shows and where.
    showFailures();

    // The browser may call back after the editor is gone, so the callback checks the safe pointer
    // first.
    juce::Component::SafePointer<CQSPGUI> safe(this);
    browser.onZoomChosen = [safe](int percent)
    {
        if (safe != nullptr)
            safe->setZoom(percent);
    };
    // A stored zoom is used only if the browser offers it. An unset or unknown value leaves
    // zoomPercent at its default.
    if (const int remembered = delegate.getSetting(zoomKey).getIntValue();
        CInstrumentBrowser::offersZoom(remembered))
        zoomPercent = remembered;
    // This runs even without a stored zoom, so the browser's copy of the zoom and the editor's
    // scale factor start out in step.
    applyScale();

    // The meter timer also delivers the processor's pending updates (see timerCallback), so it
    // runs from the start, before any instrument is shown.
    startTimer(meterTimer, meterIntervalMs);
    delegate.attachEditor(this); // last: the editor is whole from here on
}

// The editor is detached first, then the timers are stopped so that no callback reaches members
// being torn down.
CQSPGUI::~CQSPGUI()
{
    delegate.detachEditor(this); // first: no block may mirror into a dying editor
    stopTimer(meterTimer);
    stopTimer(overlayTimer);
    stopTimer(instrumentMenuTimer);
    // The about box deletes itself when dismissed. If it is still open here, the editor deletes it
    // so it cannot outlive the editor.
    if (aboutBox != nullptr)
        delete aboutBox.getComponent();
    // The children are removed first, so each owned component is freed after it has left the
    // editor.
    removeAllChildren();
    loadingOverlay.reset();
    noInstrumentsPanel.reset();
    playerPanel.reset();
}

QInstrument& CQSPGUI::instrument() noexcept
{
    return delegate.getInstrument();
}

// This guards almost every read and write below: while a load runs, the loader is rebuilding the
// groups that would be touched. Note releases are the exception.
bool CQSPGUI::busyLoading() const noexcept
{
    return delegate.isLoadInProgress();
}

// The panel covers the editor at its current size, and its button opens the browser's folder
// chooser through a safe pointer.
void CQSPGUI::buildNoInstrumentsPanel()
{
    juce::Component::SafePointer<CQSPGUI> safe(this);
    noInstrumentsPanel =
        std::make_unique<NoInstrumentsPanel>(getWidth(), getHeight(),
                                             [safe]
                                             {
                                                 if (safe != nullptr)
                                                     safe->browser.chooseInstrumentsFolder();
                                             });
    addAndMakeVisible(*noInstrumentsPanel);
    // rebuildPanel makes the player panel visible again and hides this panel.
    playerPanel->setVisible(false);
}

// ------------------------------------------------------------------------------ panel and state

void CQSPGUI::rebuildPanel()
{
    // The editor takes the size of the newly built layout, at least 1 by 1 so that an empty layout
    // gives no zero size. It then sets the tooltips, fills in the values and fixes that size.
    playerPanel->rebuildLayout();
    setSize(std::max(1, playerPanel->getWidth()), std::max(1, playerPanel->getHeight()));
    describeControls();
    refreshControls();
    setResizable(false, false);
    // Calling startTimer on a running timer restarts its period.
    startTimer(meterTimer, meterIntervalMs);
    playerPanel->setVisible(true);
    if (noInstrumentsPanel != nullptr)
        noInstrumentsPanel->setVisible(false);
    // showFailures runs after setSize because it places the line on the new bottom edge.
    showFailures();
}

// A percentage the browser does not offer is ignored. An accepted one is stored as a setting and
// applied at once.
void CQSPGUI::setZoom(int percent)
{
    if (!CInstrumentBrowser::offersZoom(percent))
        return;
    zoomPercent = percent;
    delegate.storeSetting(zoomKey, juce::String(percent));
    applyScale();
}

void CQSPGUI::setScaleFactor(float newScale)
{
    // Hosts pass 1 and up; anything else (0, a NaN) would make the editor vanish.
    hostScale = std::isfinite(newScale) && newScale > 0.0f ? newScale : 1.0f;
    applyScale();
}

// The two factors multiply: a host scale of 1.5 with a zoom of 150 gives a factor of 2.25.
void CQSPGUI::applyScale()
{
    browser.zoomPercent = zoomPercent;
    // The wrappers size their window to the transformed editor.
    juce::AudioProcessorEditor::setScaleFactor(hostScale * static_cast<float>(zoomPercent) /
                                               100.0f);
}

// A load failure is shown before a layout refusal, and neither shows while a load runs. The line
// is hidden when both are empty.
void CQSPGUI::showFailures()
{
    // A failed load matters more than the panel on screen, which is the previous instrument's.
    const auto failed = busyLoading() ? juce::String() : delegate.getLoadFailure();
    const auto& refusal = playerPanel->getRefusal();
    juce::String line;
    if (failed.isNotEmpty())
        line = CQSPEditorDelegate::loadFailureText + failed;
    else if (refusal.isNotEmpty())
        line = refusedLayoutText + refusal;
    failureLine.setText(line, juce::dontSendNotification);
    // The line spans the bottom failureLineHeightPx of the editor, so it is placed again each time
    // it is shown.
    failureLine.setBounds(0, getHeight() - failureLineHeightPx, getWidth(), failureLineHeightPx);
    failureLine.setVisible(line.isNotEmpty());
    // This keeps the line above the player panel and the no-instruments panel without taking
    // keyboard focus.
    failureLine.toFront(false);
}

// Tooltips come from each control's kind and binding. A note button with a playable note shows its
// name with middle C in octave 3, so note 60 reads "Note C3".
void CQSPGUI::describeControls()
{
    using CControlBindings::ControlKind;
    using CControlBindings::describeBinding;
    const auto& panel = *playerPanel;
    for (auto* knob : panel.getKnobs())
        knob->setTooltip(describeBinding(ControlKind::knobOrFader, CPlayerGUI::bindingOf(*knob)));
    for (auto* fader : panel.getFaders())
        fader->setTooltip(describeBinding(ControlKind::knobOrFader, CPlayerGUI::bindingOf(*fader)));
    for (auto* box : panel.getComboBoxes())
        box->setTooltip(describeBinding(ControlKind::comboBox, CPlayerGUI::bindingOf(*box)));
    for (auto* button : panel.getButtons())
    {
        const int binding = CPlayerGUI::bindingOf(*button);
        const int note = CPlayerGUI::noteOf(*button);
        button->setTooltip(binding == CControlBindings::noteButton && isPlayableNote(note)
                               ? "Note " + juce::MidiMessage::getMidiNoteName(note, true, true, 3)
                               : describeBinding(ControlKind::button, binding));
    }
}

// While a load runs, only the failure line is updated; the controls keep what they show.
void CQSPGUI::refreshFromInstrument()
{
    if (!busyLoading())
        refreshControls();
    showFailures();
}

// The vectors are filled in the same order as the panel's lists of controls, so index i of a
// vector belongs to control i in the loops that apply them.
void CQSPGUI::refreshControls()
{
    if (busyLoading())
        return; // the loader is rebuilding what would be read
    const auto& panel = *playerPanel;
    // A control acts on the groups its mask picks, and it shows the state of the first of them, or
    // of no group (null) when the mask picks none.
    auto firstTarget = [&panel](QInstrument& inst, const juce::Component& c) -> const QGroup*
    {
        const auto groups = groupsForMask(inst, panel.maskOf(c));
        return groups.empty() ? nullptr : groups.front();
    };

    // Everything is read under the callback lock in one go (the audio thread writes settings
    // from MIDI controllers), then shown without it. The current group label makes the first
    // group current when none is, which is a change the host hears of.
    std::vector<double> knobValues, faderValues;
    std::vector<std::optional<int>> comboIndexes;
    std::vector<std::optional<bool>> toggles;
    juce::String nameText, activeText;
    std::optional<juce::String> groupText;
    // edit is used instead of read because currentGroupText can make a group current. The
    // function's return value tells the host of that change, and only of that one.
    const bool read = delegate.edit(
        [&](QInstrument& inst)
        {
            for (auto* knob : panel.getKnobs())
                knobValues.push_back(
                    controlValueFor(inst, CPlayerGUI::bindingOf(*knob), firstTarget(inst, *knob)));
            for (auto* fader : panel.getFaders())
                faderValues.push_back(controlValueFor(inst, CPlayerGUI::bindingOf(*fader),
                                                      firstTarget(inst, *fader)));
            for (auto* box : panel.getComboBoxes())
                comboIndexes.push_back(
                    comboIndexFor(inst, CPlayerGUI::bindingOf(*box), firstTarget(inst, *box)));
            for (auto* button : panel.getButtons())
            {
                const int binding = CPlayerGUI::bindingOf(*button);
                // Only the release-trigger, mute and active-group buttons, which form a range of
                // bindings, get a group and therefore a state. Every other button gets no state
                // and keeps its toggle.
                const QGroup* g = binding >= releaseTriggerButton && binding <= activeGroupButton
                                      ? firstTarget(inst, *button)
                                      : nullptr;
                std::optional<bool> state;
                if (g != nullptr && binding == releaseTriggerButton)
                    state = g->record.releaseTrigger != 0;
                else if (g != nullptr && binding == muteButton)
                    state = g->record.muted != 0;
                else if (g != nullptr && binding == activeGroupButton)
                    state = inst.isActive(g);
                toggles.push_back(state);
            }
            nameText = instrumentNameText(inst);
            bool madeGroupCurrent = false;
            // Only the first current-group label is read. With none, groupText stays empty and no
            // group is made current.
            for (auto* label : panel.getLabels())
                if (CPlayerGUI::bindingOf(*label) == currentGroupLabel)
                {
                    const bool hadCurrent = inst.getCurrentGroup() != nullptr;
                    groupText = currentGroupText(inst);
                    madeGroupCurrent = !hadCurrent && inst.getCurrentGroup() != nullptr;
                    break;
                }
            activeText = activeGroupsText(inst);
            return madeGroupCurrent;
        });
    // edit returns false while a load has the instrument suspended; then nothing is shown and the
    // controls keep their values.
    if (!read)
        return; // a load began meanwhile

    // 1. Knobs, then faders.
    for (int i = 0; i < panel.getKnobs().size(); ++i)
    {
        auto* knob = panel.getKnobs()[i];
        const int binding = CPlayerGUI::bindingOf(*knob);
        // A skew of exactly 1 leaves the knob's own skew as it is.
        if (const double skew = skewFor(binding); skew != 1.0)
            knob->setSkewFactor(skew, false);
        knob->setValue(knobValues[static_cast<std::size_t>(i)], juce::dontSendNotification);
        const auto home = defaultValueFor(binding);
        // A knob whose binding has no default loses double-click-to-reset.
        knob->setDoubleClickReturnValue(home.has_value(), home.value_or(0.0));
    }
    for (int i = 0; i < panel.getFaders().size(); ++i)
    {
        auto* fader = panel.getFaders()[i];
        // Fader values are clamped to 0 to 1 and set only when they differ from what the fader
        // shows.
        const auto value =
            static_cast<float>(juce::jlimit(0.0, 1.0, faderValues[static_cast<std::size_t>(i)]));
        if (value != fader->getValue())
            fader->setValue(value, false, false);
    }
    // 2. Combo boxes.
    for (int i = 0; i < panel.getComboBoxes().size(); ++i)
    {
        // An empty optional leaves the box alone. An index outside the box's items clears the
        // selection by selecting id 0.
        const auto index = comboIndexes[static_cast<std::size_t>(i)];
        if (!index.has_value())
            continue;
        auto* box = panel.getComboBoxes()[i];
        if (*index >= 0 && *index < box->getNumItems())
            box->setSelectedItemIndex(*index, juce::dontSendNotification);
        else
            box->setSelectedId(0, juce::dontSendNotification);
    }
    // 3. Buttons.
    for (int i = 0; i < panel.getButtons().size(); ++i)
        if (const auto state = toggles[static_cast<std::size_t>(i)])
            panel.getButtons()[i]->setToggleState(*state, juce::dontSendNotification);
    // 4. and 5. Labels.
    for (auto* label : panel.getLabels())
    {
        const int binding = CPlayerGUI::bindingOf(*label);
        if (binding == instrumentNameLabel)
            label->setText(nameText, juce::dontSendNotification);
    }
    for (auto* label : panel.getLabels())
    {
        const int binding = CPlayerGUI::bindingOf(*label);
        // Without a value read for it, the current-group label keeps its text.
        if (binding == currentGroupLabel && groupText.has_value())
            label->setText(*groupText, juce::dontSendNotification);
        else if (binding == activeGroupsLabel)
            label->setText(activeText, juce::dontSendNotification);
    }
}

// A meter's binding minus firstMeterBinding picks its level. For example, a peak of 0.5 shows as
// 20 × log10(0.5), about -6 dB. A peak of 0, or a binding out of range, shows noSignalDb, and
// std::max keeps every reading at or above it.
void CQSPGUI::updateMeters()
{
    // All levels are taken (and cleared) at once, so two meters on one level both show it.
    std::array<float, CQSPEditorDelegate::numPeakLevels> peaks{};
    for (int i = 0; i < CQSPEditorDelegate::numPeakLevels; ++i)
        peaks[static_cast<std::size_t>(i)] = delegate.takePeakLevel(i);
    for (auto* meter : playerPanel->getMeters())
    {
        const int n = CPlayerGUI::bindingOf(*meter);
        float levelDb = static_cast<float>(noSignalDb);
        const int level = n - firstMeterBinding;
        if (level >= 0 && level < CQSPEditorDelegate::numPeakLevels)
        {
            const float peak = peaks[static_cast<std::size_t>(level)];
            if (peak > 0.0f)
                levelDb = std::max(20.0f * std::log10(peak), levelDb);
        }
        meter->raiseLevel(levelDb);
    }
}

// While a load runs, group selection does nothing.
void CQSPGUI::selectGroup(int index)
{
    if (!busyLoading())
        delegate.selectGroup(index);
}

void CQSPGUI::stepGroup(int step)
{
    // With no current group, or when the read is refused, current stays -1: a step of +1 then
    // selects group 0, and a step of -1 asks for -2, which the delegate ignores as out of range.
    int current = -1;
    delegate.read([&](const QInstrument& inst) { current = inst.getCurrentGroupIndex(); });
    selectGroup(current + step);
}

// The new index is the loaded index plus the step, passed with an empty path so the list index is
// used.
void CQSPGUI::stepInstrument(int step)
{
    delegate.selectInstrument(delegate.getLoadedIndex() + step, {});
}

// The menu is built under the read lock and shown after it. Items are numbered from 1, because a
// menu result of 0 means it was dismissed. The current group is ticked.
void CQSPGUI::showGroupMenu()
{
    if (busyLoading())
        return;
    juce::PopupMenu menu;
    delegate.read(
        [&menu](const QInstrument& inst)
        {
            for (int i = 0; i < inst.groupCount(); ++i)
                if (const QGroup* g = inst.group(i))
                    menu.addItem(i + 1, CFileText::toString(g->name), true,
                                 g == inst.getCurrentGroup());
        });
    juce::Component::SafePointer<CQSPGUI> safe(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMousePosition(),
                       [safe](int id)
                       {
                           // The id is turned back into a group index and goes through
                           // selectGroup, which checks again for a load that started while the
                           // menu was open.
                           if (safe != nullptr && id > 0)
                               safe->selectGroup(id - 1);
                       });
}

juce::String CQSPGUI::aboutText()
{
    // The loaded instrument's own vendor (a load alone changes it, and the file may have been
    // written on Windows); the processor's vendor text is the last scanned file's.
    std::optional<juce::String> vendor;
    // The vendor is read only when a path is loaded. If the read is refused, the text falls back
    // to "No instrument loaded".
    if (delegate.getLoadedPath().isNotEmpty())
        delegate.read([&vendor](const QInstrument& inst)
                      { vendor = CFileText::toString(inst.vendor); });
    juce::String text = "Vendor: ";
    text << vendor.value_or("No instrument loaded");
    text << "\nEngine Version: " << juce::String(engineVersion, 2) << "\n";
    text << "Player Version: " << playerVersion;
    return text;
}

// Only one about box exists at a time: a second request brings the open one to the front.
void CQSPGUI::showAboutBox()
{
    if (aboutBox != nullptr)
    {
        aboutBox->toFront(true);
        return;
    }
    // Without a primary display, no window is made.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return; // no screen to show a window on (a headless run)
    auto* box = new juce::AlertWindow(delegate.getAudioProcessor().getName(), aboutText(),
                                      juce::MessageBoxIconType::NoIcon);
    box->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    box->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    // The instrument's colour is made opaque for the background, and the text colour is the colour
    // that contrasts with it fully.
    const auto colour = juce::Colour(instrument().settings.colour).withAlpha(juce::uint8{0xff});
    box->setColour(juce::AlertWindow::backgroundColourId, colour);
    box->setColour(juce::AlertWindow::textColourId, colour.contrasting(1.0f));
    // aboutBox watches the window and becomes null when the window deletes itself on dismissal,
    // which allows the next request to open a new one.
    aboutBox = box;
    box->enterModalState(true, nullptr, true); // deleted when dismissed; the result is not used
}

// ------------------------------------------------------------------------------ loading overlay

void CQSPGUI::setLoadingColour(juce::Colour colour)
{
    // The label and the progress bar take colours that contrast less strongly with the background
    // (0.7 and 0.5).
    loadingOverlay->setBackgroundColour(colour);
    loadingOverlay->setLabelTextColour(colour.contrasting(0.7f));
    loadingOverlay->setProgressBarColours(colour.contrasting(0.5f), colour);
    loadingOverlay->repaint();
}

// Restarting the timer replaces any show still pending, so only the last requested delay counts.
void CQSPGUI::showLoadingOverlay(int delayMs)
{
    stopTimer(overlayTimer);
    startTimer(overlayTimer, std::max(overlayDelayFloorMs, delayMs));
}

// Stopping the timer also cancels a show that has not happened yet.
void CQSPGUI::hideLoadingOverlay()
{
    loadingOverlay->setVisible(false);
    stopTimer(overlayTimer);
}

void CQSPGUI::setLoadingProgress(double progress)
{
    loadingOverlay->setProgress(progress);
}

// ----------------------------------------------------------------------------------- timers

void CQSPGUI::timerCallback(int timerId)
{
    // The meter timer repeats. The overlay and instrument-menu timers are one-shot: each stops
    // itself first.
    switch (timerId)
    {
    // The processor's pending refreshes and load progress reach the editor on this tick, after the
    // meters.
    case meterTimer:
        updateMeters();
        delegate.deliverPendingEditorUpdates();
        // Whatever became of the load's end, the overlay never outlives it.
        if (loadingOverlay->isVisible() && !busyLoading())
            hideLoadingOverlay();
        break;
    // When the delay ends, the overlay is shown only if the load still runs, so a short load never
    // flashes it.
    case overlayTimer:
        stopTimer(overlayTimer);
        if (busyLoading())
        {
            // The constructor adds the overlay as a child only when a load was already running, so
            // it may still be missing here.
            if (loadingOverlay->getParentComponent() != this)
                addChildComponent(*loadingOverlay);
            loadingOverlay->setBounds(getLocalBounds());
            loadingOverlay->setVisible(true);
            loadingOverlay->toFront(false);
        }
        break;
    // The menu opens only after the double-click timeout, and only if no load has started since.
    case instrumentMenuTimer:
        stopTimer(instrumentMenuTimer);
        if (!busyLoading())
            browser.showInstrumentMenu();
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------------------------ mouse

void CQSPGUI::mouseDown(const juce::MouseEvent& e)
{
    // Only label clicks are handled, since the editor listens to label mouse clicks. Clicks during
    // a load are ignored.
    const auto* label = dynamic_cast<const juce::Label*>(e.eventComponent);
    if (label == nullptr || busyLoading())
        return;
    // The second click of a double-click belongs to mouseDoubleClick.
    if (e.getNumberOfClicks() > 1)
        return;
    switch (CPlayerGUI::bindingOf(*label))
    {
    // The instrument-name label defers its menu, and the current-group label opens the group menu
    // at once.
    case instrumentNameLabel:
        // The menu waits until no second click can come: a menu already open would swallow it.
        startTimer(instrumentMenuTimer, juce::MouseEvent::getDoubleClickTimeout());
        break;
    case currentGroupLabel:
        showGroupMenu();
        break;
    default:
        break;
    }
}

// A double-click on the instrument name cancels the pending menu and opens a file instead.
void CQSPGUI::mouseDoubleClick(const juce::MouseEvent& e)
{
    const auto* label = dynamic_cast<const juce::Label*>(e.eventComponent);
    if (label == nullptr || CPlayerGUI::bindingOf(*label) != instrumentNameLabel)
        return;
    stopTimer(instrumentMenuTimer);
    if (!busyLoading())
        browser.openInstrumentFile();
}

void CQSPGUI::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(backgroundArgb));
}

// showing is stored atomically and updated on both visibility and re-parenting changes, so it
// follows the editor into and out of a window.
void CQSPGUI::visibilityChanged()
{
    showing.store(isVisible());
}

void CQSPGUI::parentHierarchyChanged()
{
    showing.store(isVisible());
}

// ------------------------------------------------------------------------------ the keyboard

void CQSPGUI::handleNoteOn(juce::MidiKeyboardState*, int channel, int key, float velocity)
{
    // Block processing feeds the host's notes in on the audio thread; they reach the instrument
    // directly. A note button feeds its note in itself and has already sent it.
    if (!juce::MessageManager::existsAndIsCurrentThread() || feedingKeyboard || busyLoading())
        return;
    // JUCE channels run from 1 to 16, while the engine counts from 0: channel 3 is posted as 2. A
    // velocity of 0.5 becomes 63, since 63.5 is truncated.
    if (channel < 1 || channel > 16 || key < 0 || key > 127)
        return;
    const int data2 = juce::jlimit(0, 127, static_cast<int>(velocity * 127.0f));
    instrument().postMidiEvent(0x90, channel - 1, key, data2, -1);
}

// Unlike handleNoteOn, this has no load check.
void CQSPGUI::handleNoteOff(juce::MidiKeyboardState*, int channel, int key, float)
{
    // Released even while a load runs, so that no note is left hanging.
    if (!juce::MessageManager::existsAndIsCurrentThread() || feedingKeyboard)
        return;
    if (channel < 1 || channel > 16 || key < 0 || key > 127)
        return;
    instrument().postMidiEvent(0x80, channel - 1, key, 0, -1);
}

// ------------------------------------------------------------------------------ the controls

void CQSPGUI::applyFromControl(const juce::Component& control, double x)
{
    // Binding 0 marks a control with no binding, which changes nothing. The mask is taken before
    // the lock so that the function reads no component while the lock is held.
    const int binding = CPlayerGUI::bindingOf(control);
    if (binding == 0 || busyLoading())
        return;
    const auto mask = playerPanel->maskOf(control);
    delegate.edit(
        [&](QInstrument& inst)
        {
            applyControlValue(inst, groupsForMask(inst, mask), binding, x);
            return true;
        });
}

void CQSPGUI::sliderValueChanged(juce::Slider* slider)
{
    // A slider's value is applied as it stands; applyFromControl checks for a load and for a
    // binding.
    if (slider != nullptr)
        applyFromControl(*slider, slider->getValue());
}

// The fader's value is widened to double and goes the same way as a slider's.
void CQSPGUI::faderValueChanged(RFader* fader, bool)
{
    if (fader != nullptr)
        applyFromControl(*fader, static_cast<double>(fader->getValue()));
}

// The mask, binding and index are read from the box before the lock is taken.
void CQSPGUI::comboBoxChanged(juce::ComboBox* box)
{
    if (box == nullptr || busyLoading())
        return;
    const auto mask = playerPanel->maskOf(*box);
    const int binding = CPlayerGUI::bindingOf(*box), index = box->getSelectedItemIndex();
    delegate.edit(
        [&](QInstrument& inst)
        {
            applyComboIndex(inst, groupsForMask(inst, mask), binding, index);
            return true;
        });
}

void CQSPGUI::buttonClicked(juce::Button* button)
{
    if (button == nullptr || busyLoading())
        return;
    // A button with a text binding opens that link and does nothing else.
    if (const auto text = CPlayerGUI::textBindingOf(*button); text.isNotEmpty())
    {
        openLink(text);
        return;
    }
    const int binding = CPlayerGUI::bindingOf(*button);
    switch (binding)
    {
    case instrumentMenuButton:
        browser.showInstrumentMenu();
        break;
    case groupMenuButton:
        showGroupMenu();
        break;
    case loadInstrumentButton:
        browser.loadInstrumentFile();
        break;
    case previousInstrumentButton:
        stepInstrument(-1);
        break;
    case nextInstrumentButton:
        stepInstrument(1);
        break;
    case previousGroupButton:
        stepGroup(-1);
        break;
    case nextGroupButton:
        stepGroup(1);
        break;
    case aboutButton:
        showAboutBox();
        break;
    case allNotesOffButton:
        delegate.allNotesOff();
        break;
    // Only toggling note buttons act here, playing the note on or off according to the new toggle
    // state. Momentary ones play in buttonStateChanged.
    case noteButton:
        // A toggling note button plays on click; a momentary one while held (state changes).
        if (button->getClickingTogglesState())
            sendNote(CPlayerGUI::noteOf(*button), button->getToggleState());
        break;
    case websiteButton:
        openLink(playerPanel->getWebsite());
        break;
    case releaseTriggerButton:
    case muteButton:
    case activeGroupButton:
        // The group toggles take the button's new toggle state.
        setGroupToggles(*button, binding, button->getToggleState());
        break;
    default:
        break;
    }
}

void CQSPGUI::buttonStateChanged(juce::Button* button)
{
    // Only momentary note buttons are handled here, and never a state change made by
    // handleMessage. Any state other than down counts as released.
    if (button == nullptr || CPlayerGUI::bindingOf(*button) != noteButton ||
        button->getClickingTogglesState() || button->getName() == reflectingName)
        return;
    playNoteButton(*button, button->getState() == juce::Button::buttonDown);
}

void CQSPGUI::playNoteButton(juce::Button& button, bool down)
{
    // wasDownProperty turns repeated states into no-ops. For example, pressing gives down and
    // plays the note; releasing gives over and ends it; leaving the button gives normal, which
    // matches the stored state and changes nothing.
    const int key = CPlayerGUI::noteOf(button);
    if (!isPlayableNote(key))
        return;
    auto& props = button.getProperties();
    const bool wasDown = props[CPlayerGUI::wasDownProperty];
    // A release during a load still passes, so that no note is left hanging.
    if (down == wasDown || (down && busyLoading()))
        return; // a press while a load runs plays nothing; a release always ends its note
    sendNote(key, down);
    {
        // While the flag is set, handleNoteOn and handleNoteOff ignore the keyboard's callbacks,
        // so the note is not posted to the instrument a second time.
        const juce::ScopedValueSetter<bool> feeding(feedingKeyboard, true);
        if (down)
            playerPanel->keyboardState.noteOn(noteButtonChannel, key,
                                              static_cast<float>(noteButtonVelocity) / 127.0f);
        else
            playerPanel->keyboardState.noteOff(noteButtonChannel, key, 0.0f);
    }
    // The state is stored only after the note is sent. The posted message then sets every note
    // button of this key, with the reflecting name, so that none of them plays again.
    props.set(CPlayerGUI::wasDownProperty, down);
    // Every note button of this note, this one included, shows the held state.
    postMessage(new CNoteButtonMessage(
        down ? juce::MidiMessage::noteOn(noteButtonChannel, key,
                                         static_cast<juce::uint8>(noteButtonVelocity))
             : juce::MidiMessage::noteOff(noteButtonChannel, key)));
}

void CQSPGUI::sendNote(int key, bool on)
{
    // Data bytes stop at 127; note 0 is how a layout without a note reads.
    if (!isPlayableNote(key))
        return;
    // The engine gets channel 0 with velocity 100 for note-on, and velocity 0 for note-off.
    instrument().postMidiEvent(on ? 0x90 : 0x80, 0, key, on ? noteButtonVelocity : 0, -1);
}

void CQSPGUI::setGroupToggles(const juce::Component& button, int binding, bool on)
{
    // Each group the mask picks gets the same state. For the active-group button, that means
    // activating or deactivating each of them.
    const auto mask = playerPanel->maskOf(button);
    delegate.edit(
        [&](QInstrument& inst)
        {
            for (QGroup* g : groupsForMask(inst, mask))
            {
                if (binding == releaseTriggerButton)
                    QInstrument::setGroupReleaseTrigger(*g, on);
                else if (binding == muteButton)
                    QInstrument::setGroupMuted(*g, on);
                else if (on)
                    inst.activateGroup(g);
                else
                    inst.deactivateGroup(g);
            }
            return true;
        });
}

void CQSPGUI::openLink(const juce::String& url)
{
    // Empty links are ignored, and the rest are opened through CSafeLink with the editor's
    // linkLauncher.
    if (url.isNotEmpty())
        CSafeLink::open(url, linkLauncher);
}

// ------------------------------------------------------------------------- mirrored MIDI

void CQSPGUI::postNoteButtonMessage(const juce::MidiMessage& message)
{
    // Audio thread, only while the editor shows: posting allocates the message.
    postMessage(new CNoteButtonMessage(message));
}

void CQSPGUI::handleMessage(const juce::Message& message)
{
    // Only note-button messages are handled, and anything else posted to the editor is dropped.
    const auto* note = dynamic_cast<const CNoteButtonMessage*>(&message);
    if (note == nullptr)
        return;
    const auto& m = note->message;
    if (m.isNoteOnOrOff())
    {
        // Note-on shows as held and note-off as released, on every note button of that key.
        const auto state = m.isNoteOn() ? juce::Button::buttonDown : juce::Button::buttonNormal;
        for (auto* button : playerPanel->getButtons())
            if (CPlayerGUI::bindingOf(*button) == noteButton &&
                CPlayerGUI::noteOf(*button) == m.getNoteNumber())
            {
                // The name tells the state change apart from one the user made.
                button->setName(reflectingName);
                button->setState(state);
                // The name is cleared right after, so the next user click is treated as one.
                button->setName({});
            }
    }
    // Knobs are set without notification, so mirrored values are not written back into the
    // instrument.
    for (auto* knob : playerPanel->getKnobs())
    {
        const int binding = CPlayerGUI::bindingOf(*knob);
        // A knob bound to firstController + n follows controller n, with 0 to 127 mapped to 0 to
        // 1, so 64 gives about 0.504. A pitch-bend knob maps 0 to 16383 the same way, so the
        // centre, 8192, gives about 0.5.
        if (binding >= firstController && m.isController() &&
            m.getControllerNumber() + firstController == binding)
            knob->setValue(m.getControllerValue() / 127.0, juce::dontSendNotification);
        else if (binding == pitchBendKnob && m.isPitchWheel())
            knob->setValue(m.getPitchWheelValue() / 16383.0, juce::dontSendNotification);
    }
}
