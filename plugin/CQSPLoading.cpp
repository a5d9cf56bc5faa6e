#include "CQSP.h"

// Placeholders until the loading flow lands.
void CQSP::selectInstrument(int, const juce::String&, const juce::MemoryBlock&, bool) {}
void CQSP::scanInstrumentFolder(const juce::String&) {}
juce::StringArray CQSP::getInstrumentNames() const { return {}; }
juce::String CQSP::getSetting(const juce::String&) const { return {}; }
void CQSP::storeSetting(const juce::String&, const juce::String&) {}
void CQSP::panelEdited() {}
