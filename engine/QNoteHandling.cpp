// Note handling: the MIDI entry, the event queue and dispatch, group triggers, zone choice,
// voice allocation, the sustain pedal and controllers. Everything but postMidiEvent runs on the
// audio thread.
#include "QInstrument.h"

#include "QClock.h"
#include "QRandom.h"
#include "QTables.h"
#include "QVelocityCurves.h"
#include "QVoice.h"
#include "QZone.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr std::uint8_t noteOffType = 0x80, noteOnType = 0x90, keyPressureType = 0xA0,
                       controllerType = 0xB0, programType = 0xC0, pitchBendType = 0xE0;
} // namespace

// Can run on any thread. The posted counter goes up before the lock and before any check, so it
// also counts events that are held or dropped. The status keeps only the high nibble of statusType
// and the low nibble of channel: for example, type 0x93 on channel 17 gives 0x91.
void QInstrument::postMidiEvent(int statusType, int channel, int data1, int data2,
                                int sampleOffset) noexcept
{
    MidiEvent e;
    e.status = static_cast<std::uint8_t>((statusType & 0xF0) | (channel & 0x0F));
    // Data bytes index 128-entry tables: a faulty caller's high bit is dropped.
    e.data1 = static_cast<std::uint8_t>(data1 & 0x7F);
    e.data2 = static_cast<std::uint8_t>(data2 & 0x7F);
    e.sampleOffset = sampleOffset;
    postedEvents.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> hold(eventLock);
    // While suspended, nothing enters the queue. holdWhileSuspended keeps only what must still
    // reach the instrument, and takeOverEvents replays it.
    if (isSuspended())
    {
        holdWhileSuspended(e);
        return;
    }
    // When the queue is full, the event is lost and only counted, so this thread never waits for
    // room to be made.
    if (incomingEvents.size() >= static_cast<std::size_t>(eventCapacity))
    {
        droppedEvents.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    incomingEvents.push_back(e);
}

// Folds the events that arrive during a suspension into their final state. Note-offs become one
// bit per channel and key: channel 2, key 60 sets bit 316. Each controller number, the bend and
// the program keep only their latest value. The offset is zeroed so the replay lands on the first
// sample.
void QInstrument::holdWhileSuspended(const MidiEvent& e) noexcept
{
    const int type = e.status & 0xF0;
    const int channel = e.status & 0x0F;
    MidiEvent held = e;
    held.sampleOffset = 0;
    if (type == noteOffType || (type == noteOnType && e.data2 == 0))
        heldNoteOffs.set(static_cast<std::size_t>(channel * 128 + e.data1));
    else if (type == controllerType)
        heldControllers[e.data1] = held;
    else if (type == pitchBendType)
        heldBend = held;
    else if (type == programType)
        heldProgram = held;
    else
        return; // note-ons and pressure: what they did belongs to the moment they came
    // Set only for the kinds that were stored, so takeOverEvents can skip the replay when nothing
    // was held.
    anyHeld = true;
}

void QInstrument::resetAllControllers() noexcept
{
    // These hold the player's own settings (data entry, volume, balance, pan, expression,
    // sound controllers, reverb) or are the reset itself.
    static constexpr int kept[] = {6, 7, 8, 10, 11, 40, 43, 72, 73, 74, 75, 76, 89, 91, 121};
    // Every other controller number, including 1 and the pedal at 64, gets value 0 at offset -1.
    // These join the queue and are dispatched at the first sample of the next processing call.
    for (int number = 0; number < 128; ++number)
        if (std::find(std::begin(kept), std::end(kept), number) == std::end(kept))
            postMidiEvent(controllerType, 0, number, 0, -1);
}

// Counts only the queue still waiting to be taken over. Held events and events already taken for
// the current call are not included.
int QInstrument::pendingEventCount() const
{
    std::lock_guard<std::mutex> hold(eventLock);
    return static_cast<int>(incomingEvents.size());
}

// ------------------------------------------------------------------------------------- dispatch

double QInstrument::clockRate() const noexcept
{
    // A rate of zero or below falls back to 44100, so the conversions between milliseconds and
    // samples never divide by zero.
    return sampleRate > 0.0f ? static_cast<double>(sampleRate) : 44100.0;
}

double QInstrument::nowMs() const noexcept
{
    // Without an attached clock, the engine's own time is used.
    return clock != nullptr ? clock->nowMs() : engineNowMs();
}

void QInstrument::takeOverEvents() noexcept
{
    std::lock_guard<std::mutex> hold(eventLock);
    blockStartTime = nowMs();
    // Rounding the block start to a whole sample puts every event time on the sample grid. At
    // 48000 Hz and 1000.01 ms, 48000.48 rounds to sample 48000.
    blockStartSample = std::round(blockStartTime * clockRate() / 1000.0);
    // Events posted for "now" (offset -1) go first, in posting order, at the first sample;
    // then the call's own events in posting order. Both lists keep their fixed capacity, so
    // nothing here allocates.
    eventsInProgress.clear();
    if (anyHeld)
    {
        // What came while the instrument was suspended: releases before the controllers, so a
        // pedal pressed during a load does not hold a note released before it.
        for (int i = 0; i < heldNoteOffCount; ++i)
            if (heldNoteOffs.test(static_cast<std::size_t>(i)))
            {
                MidiEvent off;
                // Rebuilds the channel and key from the bit index: bit 316 gives channel 2, key
                // 60. The velocity is left at the default from MidiEvent.
                off.status = static_cast<std::uint8_t>(noteOffType | (i / 128));
                off.data1 = static_cast<std::uint8_t>(i % 128);
                eventsInProgress.push_back(off);
            }
        for (MidiEvent& e : heldControllers)
            if (e.status != 0)
                eventsInProgress.push_back(std::exchange(e, MidiEvent{}));
        for (MidiEvent* e : {&heldBend, &heldProgram})
            if (e->status != 0)
                eventsInProgress.push_back(std::exchange(*e, MidiEvent{}));
        heldNoteOffs.reset();
        anyHeld = false;
    }
    for (const MidiEvent& e : incomingEvents)
        if (e.sampleOffset < 0)
        {
            eventsInProgress.push_back(e);
            eventsInProgress.back().sampleOffset = 0;
        }
    for (const MidiEvent& e : incomingEvents)
        if (e.sampleOffset >= 0)
            eventsInProgress.push_back(e);
    // Emptied under the same lock that posting takes, so an event posted after this lands in the
    // next call's list.
    incomingEvents.clear();
    eventsDispatched = 0;
}

// Must be called with sampleIndex 0 first in each call, since only that step takes over the queue
// and sets the block's start time.
void QInstrument::processEvents(int sampleIndex, bool lastSample) noexcept
{
    if (sampleIndex == 0)
        takeOverEvents();
    // Everything the dispatch stamps (note-on times, voice start times, release-trigger decay)
    // is the time of this sample, not of the call: the block size never changes the sound.
    eventTimeMs = (blockStartSample + static_cast<double>(sampleIndex)) * 1000.0 / clockRate();
    // Events run strictly in list order: one with a later offset stops the loop even if others
    // behind it are due. On the last sample, everything left is dispatched whatever its offset, so
    // nothing carries over into the next call.
    while (eventsDispatched < eventsInProgress.size() &&
           (static_cast<std::uint32_t>(eventsInProgress[eventsDispatched].sampleOffset) <=
                static_cast<std::uint32_t>(sampleIndex) ||
            lastSample))
    {
        dispatch(eventsInProgress[eventsDispatched]);
        ++eventsDispatched;
    }
    // Once the whole list has run, it is emptied so the next call starts from index 0.
    if (eventsDispatched > 0 && eventsDispatched >= eventsInProgress.size())
    {
        eventsInProgress.clear();
        eventsDispatched = 0;
    }
}

void QInstrument::dispatch(const MidiEvent& e) noexcept
{
    // Triggers are checked before the note is handled. A key-switch note-on therefore changes the
    // active groups before this same note starts zones in them.
    evaluateTriggers(e);
    const std::uint8_t type = e.status & 0xF0;
    const int channel = e.status & 0x0F;
    const int key = e.data1;
    const int value = e.data2;

    // A note-on with velocity 0 falls through to the note-off path below. Release-trigger groups
    // play nothing on a note-on.
    if (type == noteOnType && value > 0)
    {
        for (std::size_t g = 0; g < activeGroups.size(); ++g)
            if (activeGroups[g]->record.releaseTrigger == 0)
                startGroupNote(*activeGroups[g], key, value);
        if (!activeGroups.empty())
        {
            // Recorded only when some group is active. A release trigger later scales its velocity
            // and decay from these values.
            lastVelocity[key] = static_cast<std::uint8_t>(value);
            noteOnTime[key] = eventTimeMs;
        }
        return;
    }
    if (type == noteOffType || type == noteOnType)
    {
        noteOff(key, channel);
        return;
    }
    switch (type)
    {
    case keyPressureType:
        if (settings.lfoDepthSource == depthAfterTouch)
            settings.lfoDepth = static_cast<float>(value) / 127.0f;
        break;
    case programType:
        program = static_cast<std::uint8_t>(key);
        break;
    case pitchBendType:
    {
        // Data2 is the high seven bits. Example: data2 96, data1 0 gives 12288, so the bend is
        // 0.5, and with a range of 2 that is one semitone up. A value of 0 gives -1, and 16383
        // gives just under +1.
        const int bendValue = value * 128 + key;
        const float bend =
            bendValue == 8192 ? 0.0f : static_cast<float>(bendValue) * (1.0f / 8192.0f) - 1.0f;
        targetPitchRatio = semitonesToRatio(static_cast<float>(bendRange) * bend);
        break;
    }
    case controllerType:
        controller(key, value);
        break;
    default:
        break;
    }
}

// Runs for every dispatched event, not only note-ons, so group activation follows controllers,
// channel and program continuously. A muted group is deactivated on each pass whatever its mode.
void QInstrument::evaluateTriggers(const MidiEvent& e) noexcept
{
    const std::uint8_t type = e.status & 0xF0;
    const int channel = e.status & 0x0F;
    bool keySwitched = false;
    for (auto& owned : groups)
    {
        QGroup* g = owned.get();
        const QGroupRecord& r = g->record;
        if (r.muted != 0)
        {
            deactivateGroup(g);
            continue;
        }
        switch (r.triggerMode)
        {
        case triggerAlways:
            activateGroup(g);
            break;
        case triggerChannel:
            if (channel == r.triggerChannel)
                activateGroup(g);
            else
                deactivateGroup(g);
            break;
        case triggerNote:
            if (type == noteOnType && e.data1 == r.triggerKey)
            {
                // The first key-switch group that matches clears all groups, once per event. Every
                // later group sharing the same key is then added, so several groups can switch in
                // together.
                if (!keySwitched)
                {
                    deactivateAllGroups();
                    keySwitched = true;
                }
                activateGroup(g);
            }
            break;
        case triggerController:
        {
            // A controller number outside 0..127 reads as 0 rather than indexing out of range.
            const int v = r.triggerController >= 0 && r.triggerController < 128
                              ? controllers[r.triggerController]
                              : 0;
            if (r.controllerLow <= v && v <= r.controllerHigh)
                activateGroup(g);
            else
                deactivateGroup(g);
            break;
        }
        case triggerProgram:
            if (program == r.triggerProgram)
                activateGroup(g);
            else
                deactivateGroup(g);
            break;
        default: // Manual and unknown modes: only the editor changes them
            break;
        }
    }
}

// ------------------------------------------------------------------------------------ notes

void QInstrument::startGroupNote(QGroup& group, int key, int velocity) noexcept
{
    const QGroupRecord& r = group.record;
    // In a wider type: the file's channel may be any 32-bit value.
    const int channelTag =
        r.triggerMode == triggerChannel ? static_cast<int>(std::int64_t{r.triggerChannel} + 1) : 0;
    // Stack mode starts every zone at this key and velocity. The other orders start one zone
    // chosen by pickZone. A note outside the group's key or velocity range starts nothing.
    const bool inRange = key >= r.lowKey && key <= r.highKey && velocity >= r.lowVelocity &&
                         velocity <= r.highVelocity;
    if (r.zoneOrder == orderStack)
    {
        if (inRange)
        {
            group.forEachZoneAt(key, velocity,
                                [&](QZone* zone) { startZone(*zone, key, velocity, channelTag); });
        }
    }
    else if (QZone* zone = inRange ? pickZone(group, key, velocity) : nullptr)
    {
        startZone(*zone, key, velocity, channelTag);
    }
    // The velocity LFO depth is updated even when no zone was started.
    if (settings.lfoDepthSource == depthVelocity)
        settings.lfoDepth = velocityCurve(settings.velocityCurve, velocity);
}

QZone* QInstrument::pickZone(QGroup& group, int key, int velocity) noexcept
{
    const int n = group.countZonesAt(key, velocity);
    if (n == 0)
        return nullptr;
    int i;
    switch (group.record.zoneOrder)
    {
    case orderRoundRobin:
        // The added n keeps the result in 0..n-1 when the stored position is negative, since %
        // keeps the dividend's sign. Example: position 2 with 3 zones gives 0, and position -1
        // gives 0.
        i = ((group.roundRobinPosition + 1) % n + n) % n;
        break;
    case orderRandomRobin:
        // Never the zone played last, unless it is the only one.
        i = engineRandom() % n;
        if (n > 1 && i == group.roundRobinPosition)
            i = (i + 1) % n;
        break;
    default:
        i = engineRandom() % n;
        break;
    }
    // The same position field is shared by round robin and random robin. When the zone count at
    // another key differs, the position is wrapped again on the next pick.
    group.roundRobinPosition = i;
    return group.zoneAt(key, velocity, i);
}

void QInstrument::startZone(QZone& zone, int key, int velocity, int channelTag) noexcept
{
    // A nonzero choke group kills every active voice in that group before the new voice is
    // allocated, including voices from this same zone.
    if (zone.record.chokeGroup != 0)
        for (auto& v : voices)
            if (v->isActive() && v->zone() != nullptr &&
                v->zone()->record.chokeGroup == zone.record.chokeGroup)
                v->kill();
    QVoice* voice = allocateVoice();
    if (voice != nullptr)
    {
        voice->setStartTime(eventTimeMs);
        voice->start(&zone, key, velocity, channelTag);
    }
    // Updated even when no voice could be had.
    lastNote = static_cast<std::uint32_t>(key);
}

QVoice* QInstrument::allocateVoice() noexcept
{
    if (voices.empty())
        return nullptr;
    // Mono silences everything first. Legato hands back the first sounding, unreleased voice, so
    // start() reuses it instead of taking a new one.
    if (settings.playMode == playMono)
        killAllVoices();
    else if (settings.playMode == playLegato)
        for (auto& v : voices)
            if (v->isActive() && !v->isReleased())
                return v.get();

    QVoice* oldest = voices.front().get();
    double oldestTime = 1e37;
    // Takes the first inactive voice. When none is inactive, it steals the voice with the earliest
    // start time, and ties go to the earliest in the list.
    for (auto& v : voices)
    {
        if (!v->isActive())
            return v.get();
        if (v->getStartTime() < oldestTime)
        {
            oldestTime = v->getStartTime();
            oldest = v.get();
        }
    }
    oldest->steal();
    return oldest;
}

void QInstrument::killAllVoices() noexcept
{
    for (auto& v : voices)
        if (v->isActive())
            v->kill();
}

// Returns the first sounding, unreleased voice for this key whose tag is 0 or equals channelTag.
// One-shot zones and release-trigger groups are never released here. With the pedal down, matches
// are marked held instead and the result is null. Pending matches are cancelled.
QVoice* QInstrument::findVoiceToRelease(int key, int channelTag) noexcept
{
    for (auto& owned : voices)
    {
        QVoice* v = owned.get();
        if (v->isActive() && !v->isReleased())
        {
            const QZone* z = v->zone();
            if (z->record.loopMode == loopOneShot || v->note() != key ||
                (v->getChannelTag() != 0 && v->getChannelTag() != channelTag) ||
                (z->group() != nullptr && z->group()->record.releaseTrigger != 0))
                continue;
            if (!sustainPedal)
                return v;
            v->setHeld(true);
        }
        else if (v->matchesPending(key, channelTag))
        {
            v->cancelPending();
        }
    }
    return nullptr;
}

void QInstrument::noteOff(int key, int channel) noexcept
{
    if (!sustainPedal)
        for (std::size_t g = 0; g < activeGroups.size(); ++g)
        {
            QGroup& group = *activeGroups[g];
            if (group.record.releaseTrigger == 0)
                continue;
            // Example: velocity 100, a decay of 1000 ms, and 250 ms since the note-on give 75. At
            // 1000 ms or later the velocity is 0. A key with no recorded velocity uses 127.
            int velocity = lastVelocity[key] != 0 ? lastVelocity[key] : 127;
            const float decayMs = group.record.releaseDecayTime;
            if (decayMs > 0.0f)
            {
                const double elapsed = eventTimeMs - noteOnTime[key];
                velocity = decayMs > elapsed
                               ? static_cast<int>(std::trunc((1.0 - elapsed / decayMs) * velocity))
                               : 0;
            }
            startGroupNote(group, key, velocity);
        }
    // The tag is channel + 1, so it matches groups started with their trigger channel's tag: a
    // group on channel 2 has tag 3, as does a note-off on channel 2. The loop ends once no
    // matching unreleased voice is left.
    while (QVoice* v = findVoiceToRelease(key, channel + 1))
        v->release();
}

// --------------------------------------------------------------------------------- controllers

void QInstrument::controller(int number, int v) noexcept
{
    // The number comes from a 7-bit data byte, so it always indexes inside the 128-entry table.
    controllers[number] = static_cast<std::uint8_t>(v);
    const float value = static_cast<float>(v);
    // Each scale controller writes the same factor into every group, refreshes the group's zones,
    // and then recomputes settings once.
    const auto scaleGroups = [this](float QGroupRecord::*field, float scale)
    {
        for (auto& g : groups)
        {
            g->record.*field = scale;
            g->refreshZones();
        }
        updateSettings();
    };
    switch (number)
    {
    case 1:
        if (settings.lfoDepthSource == depthModWheel)
            settings.lfoDepth = value / 127.0f;
        break;
    case 6:
        // Data entry sets the bend range in semitones directly. Zero is ignored, so the range
        // never becomes zero.
        if (v != 0)
            bendRange = v;
        break;
    case 7:
        // Maps linearly from -60 dB at 0 to 0 dB at 127.
        settings.volume = (127.0f - value) / 127.0f * -60.0f;
        updateSettings();
        break;
    case 8:
    case 10:
        // Balance and pan both drive the same setting: 0 gives -1, 64 gives 0, and 127 gives about
        // 0.98.
        settings.pan = (value - 64.0f) / 64.0f;
        updateSettings();
        break;
    case 11:
        targetGain =
            static_cast<float>(std::pow(10.0, ((127.0f - value) / 127.0f * -30.0f) / 20.0));
        break;
    case 64:
        if (v >= 64)
        {
            sustainPedal = true;
        }
        else
        {
            sustainPedal = false;
            // Lifting the pedal releases every held voice. During a suspension this is skipped.
            if (!isSuspended())
                for (auto& voice : voices)
                    if (voice->isActive() && voice->isHeld())
                        voice->release();
        }
        break;
    case 72:
        // 63.5 maps to 1, so the middle of the range leaves the times unchanged and 127 doubles
        // them.
        scaleGroups(&QGroupRecord::releaseScale, value / 63.5f);
        break;
    case 73:
        scaleGroups(&QGroupRecord::attackScale, value / 63.5f);
        break;
    case 74:
        settings.filterCutoff =
            v == 0 ? 0.0f : static_cast<float>(std::exp(std::log(value / 127.0f) / 0.2f));
        updateSettings();
        break;
    case 75:
        scaleGroups(&QGroupRecord::decayScale, value / 63.5f);
        break;
    case 76:
        scaleGroups(&QGroupRecord::sustainScale, 2.0f * value / 127.0f);
        break;
    case 91:
        settings.reverbLevel = value / 127.0f;
        updateSettings();
        break;
    case 120:
    case 123:
        // All-sound-off and all-notes-off both kill voices at once, without a release phase.
        if (!isSuspended())
            killAllVoices();
        break;
    case 121:
        resetAllControllers();
        break;
    default:
        break;
    }
}
