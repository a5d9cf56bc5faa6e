/*
 * Builds and tears down the instrument, manages its group list, turns the settings into the values
 * rendering uses (gain, pan gains, LFO, filter coefficients) and keeps the voice pool in the shape
 * the settings ask for. Construction ends by attaching to the engine, and destruction begins by
 * suspending and detaching, so the worker sees the instrument only while its groups and voices
 * exist. Suspending stores the flag first and then moves anything already queued into the held
 * state. The worker's serviceStreams returns early while suspended or without streaming.
 */
#include "QInstrument.h"

#include "QDSVoice.h"
#include "QDefaultLayout.h"
#include "QEngine.h"
#include "QFile.h"
#include "QSEDelegate.h"
#include "QVoice.h"
#include "QZone.h"

#include <algorithm>
#include <cmath>

QInstrument::QInstrument() : layout(defaultLayoutText())
{
    std::fill(std::begin(lastVelocity), std::end(lastVelocity), std::uint8_t{127});
    incomingEvents.reserve(eventCapacity);
    // Room for the queue and for everything held while suspended.
    eventsInProgress.reserve(eventCapacity + heldNoteOffCount + heldControllers.size() + 2);
    lfo.setSampleRate(44100.0f);
    lfo.setShape(lfoTriangle);
    lfo.setRate(3.0f);

    // The voice pool comes first; clear then empties the groups, so exactly one default group,
    // active and current, remains when the constructor finishes.
    allocateVoices();
    clear();
    activateGroup(&addGroup("Default Group"));
    currentGroup = groups.front().get();
    updateSettings();

    // Attached last, once voices, groups and derived settings all exist.
    QEngine::attach(*this);
}

QInstrument::~QInstrument()
{
    setSuspended(true); // the worker passes the instrument by from here on
    // Detaching comes before clear and freeVoices, so the engine lets go of the instrument before
    // its groups and voices are freed.
    QEngine::detach(*this);
    clear();
    freeVoices();
}

void QInstrument::markSuspended(bool flag) noexcept
{
    // Release store; it pairs with the acquire load in isSuspended.
    suspended.store(flag, std::memory_order_release);
    if (!flag)
        return;
    // What was queued but not yet taken (the editor posts from the message thread) is held as
    // if it had come now.
    const std::lock_guard<std::mutex> hold(eventLock);
    // Under the event lock, so postMidiEvent cannot append while the queue is moved into the held
    // state.
    for (const MidiEvent& e : incomingEvents)
        holdWhileSuspended(e);
    incomingEvents.clear();
}

void QInstrument::waitForWorker() noexcept
{
    // A refill asked for just before may still be reading a zone that a load is about to free.
    QEngine::waitForWorkerPass();
}

// ---------------------------------------------------------------------------------------- groups

void QInstrument::clear()
{
    // The current and active pointers are dropped before the groups they point into, so neither
    // ever names a destroyed group.
    currentGroup = nullptr;
    activeGroups.clear();
    while (!groups.empty())
        groups.pop_back();
    backgroundImage.clear();
    backgroundImage.shrink_to_fit();
    comment.clear();
    strings.clear();
    embeddedFile.reset();
    givenUp.clear();
    endedEarly = false;
    sharedSamples.clear();
}

QGroup& QInstrument::addGroup(const std::string& groupName)
{
    groups.push_back(std::make_unique<QGroup>(groupName));
    currentGroup = groups.back().get();
    // Note handling activates groups on the audio thread: the list never grows there.
    activeGroups.reserve(groups.size());
    return *currentGroup;
}

bool QInstrument::isActive(const QGroup* g) const noexcept
{
    return std::find(activeGroups.begin(), activeGroups.end(), g) != activeGroups.end();
}

void QInstrument::activateGroup(QGroup* g)
{
    // Null or already-active groups are ignored, so activeGroups holds each group at most once.
    if (g == nullptr || isActive(g))
        return;
    activeGroups.push_back(g);
    g->record.active = 1;
    if (delegate != nullptr)
        delegate->activeGroupsChanged();
}

void QInstrument::deactivateGroup(QGroup* g)
{
    const auto it = std::find(activeGroups.begin(), activeGroups.end(), g);
    if (g == nullptr || it == activeGroups.end())
        return;
    activeGroups.erase(it);
    g->record.active = 0;
    if (delegate != nullptr)
        delegate->activeGroupsChanged();
}

void QInstrument::deactivateAllGroups() noexcept
{
    // Unlike deactivateGroup, this does not notify the delegate.
    for (QGroup* g : activeGroups)
        g->record.active = 0;
    activeGroups.clear();
}

QGroup* QInstrument::group(int index) const noexcept
{
    return index >= 0 && index < groupCount() ? groups[static_cast<std::size_t>(index)].get()
                                              : nullptr;
}

int QInstrument::getCurrentGroupIndex() const noexcept
{
    for (int i = 0; i < groupCount(); ++i)
        if (groups[static_cast<std::size_t>(i)].get() == currentGroup && currentGroup != nullptr)
            return i;
    return -1;
}

void QInstrument::setCurrentGroup(int index) noexcept
{
    currentGroup = group(index);
}

// -------------------------------------------------------------------------------------- settings

void QInstrument::panGains(float p, float& left, float& right) noexcept
{
    // The far side falls linearly while the near side stays at 1. For example, p = -0.5 gives left
    // 1 and right 0.5, and p = 0.25 gives right 1 and left 0.75.
    if (p <= 0.0f)
    {
        left = 1.0f;
        right = std::abs(p + 1.0f);
    }
    else
    {
        right = 1.0f;
        left = std::abs(1.0f - p);
    }
}

void QInstrument::updateSettings()
{
    // Volume is taken in decibels: -6 gives 10^(-0.3) ≈ 0.501. Anything under 0.000001 (below -120
    // dB) becomes exactly 0.
    const float gain = static_cast<float>(std::pow(10.0, settings.volume / 20.0));
    targetGain = gain < 0.000001f ? 0.0f : gain;

    panGains(settings.pan, panGainLeft, panGainRight);

    lfo.setRate(settings.lfoRate);
    lfo.setShape(settings.lfoShape);

    // Filter type 0 leaves the filters alone, and higher types pick design type - 1. The cutoff
    // maps linearly onto whole hertz: 0 gives 20 Hz, 0.5 gives 10010 Hz and 1 gives 20000 Hz. A
    // non-finite result keeps the previous coefficients.
    if (settings.filterType > 0)
    {
        const double cutoff =
            std::trunc(static_cast<double>(settings.filterCutoff) * 19980.0 + 20.0);
        if (std::isfinite(cutoff))
        {
            designBiquad(filterLeft, settings.filterType - 1, cutoff, sampleRate, 1.0, 0.0);
            designBiquad(filterRight, settings.filterType - 1, cutoff, sampleRate, 1.0, 0.0);
        }
    }

    if (delegate != nullptr)
        delegate->settingsChanged();
}

void QInstrument::setSampleRate(float rate)
{
    sampleRate = rate;
    lfo.setSampleRate(rate);
    // While suspended, the zones may be mid-replacement by a load, so they are not touched.
    if (!isSuspended())
        for (auto& g : groups)
            g->refreshZones();
}

// ---------------------------------------------------------------------------------------- voices

std::int32_t QInstrument::clampVoiceCount(std::int32_t v) noexcept
{
    return std::clamp(v, minVoices, maxVoices);
}

std::int32_t QInstrument::clampStreamFrames(std::int32_t f) noexcept
{
    return std::clamp(f, minStreamFrames, maxStreamFrames);
}

void QInstrument::clampPoolSettings(QInstrumentSettings& s) noexcept
{
    s.voiceCount = clampVoiceCount(s.voiceCount);
    s.streamFrames = clampStreamFrames(s.streamFrames);
    const std::int64_t bytesPerFrame = 2 * 2 * (s.sixteenBit != 0 ? 2 : 4); // two stereo buffers
    // Example: float samples take 16 bytes a frame, so with 4096 voices the budget allows
    // 268435456 / 65536 = 4096 frames. A request for more is cut to 4096.
    const std::int64_t frames = maxStreamBufferBytes / (bytesPerFrame * s.voiceCount);
    if (s.streamFrames > frames)
        s.streamFrames = static_cast<std::int32_t>(std::max<std::int64_t>(frames, minStreamFrames));
}

std::int64_t QInstrument::streamBufferBytes(const QInstrumentSettings& s) noexcept
{
    if (s.diskStreaming == 0)
        return 0;
    return std::int64_t{s.voiceCount} * s.streamFrames * 2 * 2 * (s.sixteenBit != 0 ? 2 : 4);
}

void QInstrument::allocateVoices()
{
    clampPoolSettings(settings);
    // Without streaming, frames and sixteenBit are recorded as 0, so changing them alone does not
    // rebuild a non-streaming pool.
    const PoolShape wanted{settings.voiceCount, settings.diskStreaming != 0 ? 1 : 0,
                           settings.diskStreaming != 0 ? settings.streamFrames : 0,
                           settings.diskStreaming != 0 && settings.sixteenBit != 0 ? 1 : 0};
    if (!voices.empty() && wanted == poolShape)
    {
        stopVoicesNow();
        // A streaming shape was built only from QDSVoice objects, which is what the cast relies
        // on.
        if (poolShape.streaming != 0)
            for (auto& v : voices)
                static_cast<QDSVoice&>(*v).forgetStream();
        return;
    }
    // The old pool is stopped and freed before poolShape changes. The reserve makes every
    // push_back below fit without reallocating.
    freeVoices();
    poolShape = wanted;
    voices.reserve(static_cast<std::size_t>(settings.voiceCount));
    for (std::int32_t i = 0; i < settings.voiceCount; ++i)
    {
        if (settings.diskStreaming != 0)
            voices.push_back(
                std::make_unique<QDSVoice>(*this, settings.streamFrames, settings.sixteenBit != 0));
        else
            voices.push_back(std::make_unique<QVoice>(*this));
    }
}

void QInstrument::freeVoices() noexcept
{
    for (auto& v : voices)
        v->stopNow();
    voices.clear();
    voices.shrink_to_fit();
    // An empty pool has the zero shape, so the next allocateVoices always builds one.
    poolShape = {};
}

QVoice* QInstrument::voice(int index) const noexcept
{
    return index >= 0 && index < voiceCount() ? voices[static_cast<std::size_t>(index)].get()
                                              : nullptr;
}

void QInstrument::stopVoicesNow() noexcept
{
    for (auto& v : voices)
        v->stopNow();
}

void QInstrument::releaseAllVoices() noexcept
{
    for (auto& v : voices)
        if (v->isActive())
            v->release();
}

void QInstrument::setGroupMuted(QGroup& group, bool muted) noexcept
{
    group.record.muted = muted ? 1 : 0;
}

void QInstrument::setGroupReleaseTrigger(QGroup& group, bool releaseTrigger) noexcept
{
    group.record.releaseTrigger = releaseTrigger ? 1 : 0;
}

// ---------------------------------------------------------------------------------------- worker

void QInstrument::serviceStreams()
{
    // The flag first: while suspended, the settings too may be rewritten.
    if (isSuspended() || settings.diskStreaming == 0)
        return;
    // Each voice is tested with dynamic_cast, and only streaming voices are serviced.
    for (auto& v : voices)
        if (auto* streamer = dynamic_cast<QDSVoice*>(v.get()))
            streamer->serviceRequest();
}
