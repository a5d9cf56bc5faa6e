#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include "QRecords.h"

#include <atomic>
#include <cstdint>

class CQSP;

// A host parameter that writes one float field of the instrument's settings whenever its value
// changes, then has the instrument recompute its derived values. Changes of the same settings
// made elsewhere (editor, MIDI, loads) never come back into the parameter, with one exception:
// a state the host restores shows its values in the parameters (showSavedValue as the host
// hands the state over, showSettingValue once it is applied), since hosts and validators expect
// a restored project to bring its parameter values back, and read them at once.
//
// Threads: valueChanged runs on whatever thread the host sets the parameter from, the audio
// thread included; it allocates nothing. The value reaches the instrument only while no block
// renders: at once when the processor's callback lock is free (or already held by this thread),
// otherwise at the start of the next block. So a host thread never writes settings while the
// audio thread reads them.
class CQSPParameter : public juce::AudioParameterFloat
{
public:
    // The ID is settingId in decimal after idPrefix (empty but for LV2, see CQSP). Glide time
    // and filter cutoff (ids 1 and 10) get a skew of 0.2: half travel is 1/32 of the range.
    CQSPParameter(CQSP& owner, int settingId, const juce::String& idPrefix,
                  const juce::String& parameterName, const juce::String& unitLabel, float minimum,
                  float maximum, float defaultValue, float QInstrumentSettings::*field);

    int getSettingId() const noexcept { return settingId; }
    // Message thread, after a restored state: the parameter takes the value its setting now
    // holds (limited to its range) and the host hears of it. Nothing is written back, so the
    // setting keeps its restored value even where the range would limit it.
    void showSettingValue();
    // Any thread the host restores state on: the parameter takes its field's value in saved, a
    // settings record the host is about to restore (limited to its range; a non-finite value
    // changes nothing). Nothing is written to the instrument: the restore does that.
    void showSavedValue(const QInstrumentSettings& saved);
    // Audio thread, at the start of a block (under the callback lock): applies a value that
    // arrived while a block was rendering. True when there was one.
    bool applyWaitingValue();

    // Host writes so far (values shown from a restore are not the host's): a restore compares
    // the count at its request with the count when it is applied, and a later write wins.
    std::uint32_t hostWriteCount() const noexcept { return hostWrites.load(); }
    // A value that waits for the next block came before a restore now requested: it is
    // forgotten, so that it cannot undo the restore.
    void forgetWaitingValue() noexcept { waiting.store(false); }
    // The setting as the parameter's value gives it (glide time in ms).
    float settingValue() const noexcept;
    // True when the parameter shows its field of settings (as showSavedValue would show it):
    // a host that echoes a shown value back has not changed it.
    bool showsSetting(const QInstrumentSettings& settings) const noexcept;
    // Under the callback lock, after a restore was applied: the parameter's value goes into its
    // setting again.
    void applyHostValue();
    float QInstrumentSettings::*settingField() const noexcept { return field; }

    static constexpr int glideTimeId = 1;
    static constexpr int filterCutoffId = 10;
    static constexpr float skewedSkew = 0.2f;
    static constexpr float msPerSecond = 1000.0f; // "Glide Time" is seconds, the setting ms

protected:
    void valueChanged(float newValue) override;

private:
    void apply(float newValue);
    void showValue(float setting);

    std::atomic<float> waitingValue{0.0f};
    std::atomic<bool> waiting{false};
    std::atomic<std::uint32_t> hostWrites{0};
    // The thread showing the setting's value: its own valueChanged call writes nothing back.
    std::atomic<juce::Thread::ThreadID> showingThread{nullptr};
    float QInstrumentSettings::*field;
    float* target; // the field in the owner's instrument
    CQSP& owner;
    int settingId;
};
