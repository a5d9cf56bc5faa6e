#include "CQSPParameter.h"

#include "CQSP.h"

#include <cmath>

namespace
{
juce::NormalisableRange<float> rangeFor(int settingId, float minimum, float maximum)
{
    juce::NormalisableRange<float> range(minimum, maximum, 0.0f, 1.0f);
    if (settingId == CQSPParameter::glideTimeId || settingId == CQSPParameter::filterCutoffId)
        range.skew = CQSPParameter::skewedSkew;
    return range;
}
} // namespace

CQSPParameter::CQSPParameter(CQSP& o, int id, const juce::String& idPrefix,
                             const juce::String& parameterName, const juce::String& unitLabel,
                             float minimum, float maximum, float defaultValue,
                             float QInstrumentSettings::*f)
    : juce::AudioParameterFloat(juce::ParameterID{idPrefix + juce::String(id), 1}, parameterName,
                                rangeFor(id, minimum, maximum), defaultValue,
                                juce::AudioParameterFloatAttributes().withLabel(unitLabel)),
      field(f), target(&(o.getInstrument().settings.*f)), owner(o), settingId(id)
{
}

void CQSPParameter::valueChanged(float newValue)
{
    if (target != nullptr && showingThread.load() != juce::Thread::getCurrentThreadId())
    {
        hostWrites.fetch_add(1);
        // Applied at once only while no block renders and no load rebuilds the instrument (the
        // loader suspends it under the same lock); otherwise at the first block after.
        const juce::ScopedTryLock notRendering(owner.getCallbackLock());
        if (notRendering.isLocked() && !owner.getInstrument().isSuspended())
        {
            apply(newValue);
        }
        else
        {
            waitingValue.store(newValue, std::memory_order_relaxed);
            waiting.store(true, std::memory_order_release);
            owner.noteParameterWaiting();
        }
    }
    owner.requestEditorRefresh();
}

void CQSPParameter::apply(float newValue)
{
    // updateSettings recomputes gains, pan, LFO step and filter and reports settingsChanged.
    *target = settingId == glideTimeId ? newValue * msPerSecond : newValue;
    owner.getInstrument().updateSettings();
}

float CQSPParameter::settingValue() const noexcept
{
    const float value = get();
    return settingId == glideTimeId ? value * msPerSecond : value;
}

bool CQSPParameter::showsSetting(const QInstrumentSettings& settings) const noexcept
{
    float setting = settings.*field;
    if (settingId == glideTimeId)
        setting /= msPerSecond;
    if (!std::isfinite(setting))
        return false;
    constexpr float sameValue = 1.0e-6f; // apart by less than a float's rounding on the way
    return std::abs(convertTo0to1(get()) -
                    convertTo0to1(juce::jlimit(range.start, range.end, setting))) < sameValue;
}

void CQSPParameter::applyHostValue()
{
    forgetWaitingValue(); // this is the latest value
    apply(get());
}

bool CQSPParameter::applyWaitingValue()
{
    if (!waiting.exchange(false, std::memory_order_acquire))
        return false;
    apply(waitingValue.load(std::memory_order_relaxed));
    return true;
}

void CQSPParameter::showSettingValue()
{
    float setting = 0.0f;
    {
        // MIDI controllers write some settings on the audio thread.
        const juce::ScopedLock notRendering(owner.getCallbackLock());
        setting = *target;
    }
    showValue(setting);
}

void CQSPParameter::showSavedValue(const QInstrumentSettings& saved)
{
    showValue(saved.*field);
}

void CQSPParameter::showValue(float setting)
{
    if (settingId == glideTimeId)
        setting /= msPerSecond;
    if (!std::isfinite(setting))
        return;
    const float normalised = convertTo0to1(juce::jlimit(range.start, range.end, setting));
    // A value already shown is not shown again: the host would hear it as an edit, and a host
    // that hands edits back to the processor later (JUCE's VST3 host does) could then undo a
    // value it wrote in between.
    if (normalised == convertTo0to1(get()))
        return;
    showingThread.store(juce::Thread::getCurrentThreadId());
    setValueNotifyingHost(normalised);
    showingThread.store(nullptr);
}
