/*
 * Builds a fixed-size panel with a centred title, registers with the processor only once it is
 * fully built and unregisters before anything else is torn down, polls the processor's pending
 * updates every updateIntervalMs, and keeps the atomic showing flag that wantsMidiMirror reads
 * equal to isVisible.
 */
#include "RecordingEditor.h"

#include "CQSP.h"

RecordingEditor::RecordingEditor(CQSP& owningProcessor)
    : juce::AudioProcessorEditor(owningProcessor), owner(owningProcessor)
{
    title.setText(owner.pluginName, juce::dontSendNotification);
    title.setJustificationType(juce::Justification::centred);
    title.setFont(juce::Font(20.0f));
    addAndMakeVisible(title);
    setSize(widthPx, heightPx);
    startTimer(updateIntervalMs);
    owner.attachEditor(this); // last: the editor is whole from here on
}

RecordingEditor::~RecordingEditor()
{
    owner.detachEditor(this); // first: no block may mirror into a dying editor
}

void RecordingEditor::timerCallback()
{
    owner.deliverPendingEditorUpdates();
}

void RecordingEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::darkslategrey);
}

void RecordingEditor::resized()
{
    title.setBounds(getLocalBounds());
}

void RecordingEditor::visibilityChanged()
{
    showing.store(isVisible());
}

void RecordingEditor::parentHierarchyChanged()
{
    showing.store(isVisible());
}
