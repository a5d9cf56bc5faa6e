/*
 * Shows the plug-in's name, registers with the processor only once built and leaves before
 * teardown; a timer pulls the updates the processor only marked, and the visibility callbacks keep
 * the flag that decides whether MIDI is mirrored here.
 */
#include "CPlaceholderEditor.h"

#include "CQSP.h"

CPlaceholderEditor::CPlaceholderEditor(CQSP& owningProcessor)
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

CPlaceholderEditor::~CPlaceholderEditor()
{
    owner.detachEditor(this); // first: no block may mirror into a dying editor
}

// The audio thread marks updates without posting them, so this poll is what delivers them.
void CPlaceholderEditor::timerCallback()
{
    owner.deliverPendingEditorUpdates();
}

void CPlaceholderEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::darkslategrey);
}

void CPlaceholderEditor::resized()
{
    title.setBounds(getLocalBounds());
}

void CPlaceholderEditor::visibilityChanged()
{
    showing.store(isVisible());
}

void CPlaceholderEditor::parentHierarchyChanged()
{
    showing.store(isVisible());
}
