#pragma once

// The engine's calls back to its owner. Every call is skipped when the instrument has no delegate.
class QSEDelegate
{
public:
    static constexpr int answerBytes = 512;

    virtual ~QSEDelegate() = default;
    // Called by the loader once for each zone read, on the loader thread. progress runs 0..1;
    // returning false cancels the load.
    virtual bool loadProgress(float progress, const char* groupName, const char* sampleName) = 0;
    // A group entered or left the active list (any thread that plays or edits the instrument).
    virtual void activeGroupsChanged() = 0;
    // A zone's sample could not be opened. answer is a zero-filled buffer of answerBytes bytes:
    // write a replacement path as a zero-terminated UTF-8 string, or leave it empty to give up.
    // Called on the loader thread, which waits for the answer.
    virtual void locateMissingSample(const char* resolvedPath, char* answer) = 0;
    // Called at the end of every updateSettings.
    virtual void settingsChanged() = 0;
};
