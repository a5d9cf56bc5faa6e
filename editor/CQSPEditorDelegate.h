#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class CQSPEditorClient;
class QInstrument;

// What the editor asks of its processor: the one way the editor reaches it (the counterpart of
// CQSPEditorClient, which is what the processor asks of the editor). CQSP implements it.
//
// Threads: message thread only. read and edit hold the processor's callback lock while their
// function runs, so a block never renders half a change; the function must be short and must
// not call back into the delegate. Commands that load (selectInstrument, scanInstrumentFolder)
// return at once: the load runs on the loader thread and its end reaches the editor through
// CQSPEditorClient.
class CQSPEditorDelegate
{
public:
    static constexpr int numOutputBuses = 16;
    static constexpr int numOutputChannels = 2 * numOutputBuses;
    // One per output channel, then the largest left and the largest right channel.
    static constexpr int numPeakLevels = numOutputChannels + 2;
    static constexpr int leftPeak = numOutputChannels, rightPeak = numOutputChannels + 1;
    // What the user is told, followed by the path, when an instrument cannot be loaded.
    static constexpr const char* loadFailureText = "Unable to load this instrument: ";

    virtual ~CQSPEditorDelegate() = default;

    // The processor as JUCE knows it (the editor's base class is made with it).
    virtual juce::AudioProcessor& getAudioProcessor() noexcept = 0;

    // --- the instrument
    // What only a load changes (layout, images, colour) is read here without the lock, and notes
    // are posted through its lock-free event queue; groups and settings go through read and edit.
    virtual QInstrument& getInstrument() noexcept = 0;
    // Calls reader with the instrument under the callback lock. False, without calling it, while
    // a load has the instrument suspended (the loader is rebuilding it).
    virtual bool read(const std::function<void(const QInstrument&)>& reader) = 0;
    // Calls change with the instrument under the callback lock; when change returns true (it
    // changed something), tells the host afterwards that the state changed, so that it offers to
    // save the project. False, without calling it, while a load has the instrument suspended.
    virtual bool edit(const std::function<bool(QInstrument&)>& change) = 0;
    // True while a load runs: the loader is rebuilding the instrument's groups.
    virtual bool isLoadInProgress() const noexcept = 0;
    virtual bool didLastLoadSucceed() const noexcept = 0;
    // The path of the last instrument that could not be loaded, until one loads again; empty
    // when the last load succeeded.
    virtual juce::String getLoadFailure() const = 0;

    // --- commands
    // Loads the instrument at index of the list, or the file at path when path is not empty.
    virtual void selectInstrument(int index, const juce::String& path) = 0;
    // Rebuilds the instrument list from one folder (or several separated by ';') and requests
    // the first instrument found.
    virtual void scanInstrumentFolder(const juce::String& folders) = 0;
    // Rebuilds the instrument list from the same folders again; the instrument that plays keeps
    // playing.
    virtual void rescanInstrumentFolder() = 0;
    // Every sounding voice stops at once.
    virtual void allNotesOff() = 0;
    // Makes the group at index the only active one and the current one; nothing for an index
    // out of range.
    virtual void selectGroup(int index) = 0;

    // --- the instrument list, settings and levels
    virtual juce::Array<juce::File> getInstrumentFiles() const = 0;
    virtual juce::StringArray getInstrumentNames() const = 0;
    virtual juce::String getLoadedPath() const = 0;
    virtual int getLoadedIndex() const = 0;
    // Where the open-file chooser starts when it has no folder of its own to start in.
    virtual juce::File getPluginFolder() const = 0;
    virtual juce::String getSetting(const juce::String& key) const = 0;
    virtual void storeSetting(const juce::String& key, const juce::String& value) = 0;
    // Reads one peak level (0 to numPeakLevels - 1) and sets it back to 0 in one step.
    virtual float takePeakLevel(int index) noexcept = 0;

    // --- the editor's own registration (see CQSPEditorClient)
    virtual void attachEditor(CQSPEditorClient* editor) = 0;
    virtual void detachEditor(CQSPEditorClient* editor) = 0;
    // Delivers now what is pending for the editor (refresh, load progress).
    virtual void deliverPendingEditorUpdates() = 0;
};
