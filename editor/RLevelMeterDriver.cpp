/*
 * Keeps a locked list of meter pointers and runs one timer of fallIntervalMs while the list is not
 * empty; each tick calls fall on every listed meter.
 */
#include "RLevelMeterDriver.h"

#include "RLevelMeter.h"

JUCE_IMPLEMENT_SINGLETON(RLevelMeterDriver)

RLevelMeterDriver::RLevelMeterDriver() = default;

RLevelMeterDriver::~RLevelMeterDriver()
{
    stopTimer();
    clearSingletonInstance();
}

void RLevelMeterDriver::addMeter(RLevelMeter* meter)
{
    const juce::ScopedLock sl(lock);
    meters.addIfNotAlreadyThere(meter);
    if (meters.size() == 1)
        startTimer(fallIntervalMs);
}

void RLevelMeterDriver::removeMeter(RLevelMeter* meter)
{
    const juce::ScopedLock sl(lock);
    meters.removeAllInstancesOf(meter);
    // removeAllInstancesOf drops the pointer however often it was listed, and the timer stops once
    // no meter remains.
    if (meters.isEmpty())
        stopTimer();
}

int RLevelMeterDriver::meterCount() const
{
    const juce::ScopedLock sl(lock);
    return meters.size();
}

void RLevelMeterDriver::lowerAll()
{
    const juce::ScopedLock sl(lock);
    for (auto* meter : meters)
        meter->fall();
}
