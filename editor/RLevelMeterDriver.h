#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

class RLevelMeter;

// The one timer that lets every living level meter fall: 1 dB every 50 ms. Made on first use,
// deleted at shutdown; its timer runs only while meters exist. Message thread; the critical
// section guards the meter list only while it is walked or changed.
class RLevelMeterDriver : private juce::Timer, public juce::DeletedAtShutdown
{
public:
    static constexpr int fallIntervalMs = 50;

    RLevelMeterDriver();
    ~RLevelMeterDriver() override;

    // The first meter starts the timer; the last one to leave stops it.
    void addMeter(RLevelMeter* meter);
    void removeMeter(RLevelMeter* meter);
    int meterCount() const;
    bool isRunning() const noexcept { return isTimerRunning(); }

    // One fall step for every meter, in registration order (what the timer does).
    void lowerAll();

    JUCE_DECLARE_SINGLETON(RLevelMeterDriver, false)

private:
    void timerCallback() override { lowerAll(); }

    juce::CriticalSection lock;
    juce::Array<RLevelMeter*> meters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RLevelMeterDriver)
};
