#include "QDSVoice.h"

#include "QInstrument.h"
#include "QZone.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

QDSVoice::QDSVoice(QInstrument& owner, std::int32_t frames, bool sixteen)
    : QVoice(owner), capacityFrames(frames > 0 ? frames : 0)
{
    const std::size_t values = static_cast<std::size_t>(capacityFrames) * 2;
    for (int b = 0; b < 2; ++b)
    {
        if (sixteen)
            ints[b] = std::make_unique<std::int16_t[]>(values);
        else
            floats[b] = std::make_unique<float[]>(values);
        streamInts[b] = ints[b].get();
        streamFloats[b] = floats[b].get();
    }
    streaming = true;
    streamFrames = capacityFrames;
}

bool QDSVoice::start(QZone* zone, int key, int velocity, int tag) noexcept
{
    if (zone == nullptr || pending || isActive())
        return QVoice::start(zone, key, velocity, tag);

    // The worker may be refilling this voice's buffers for its previous note: wait for it, then
    // reset the stream and ask for both buffers.
    std::lock_guard<std::mutex> hold(streamLock);
    pendingRequests.store(0, std::memory_order_relaxed);
    playingBuffer = -1;
    if (!zone->streams())
    {
        // A zone held whole plays from memory, as in a pool that does not stream.
        streaming = false;
        bufferBusy[0].store(false, std::memory_order_relaxed);
        bufferBusy[1].store(false, std::memory_order_relaxed);
        return QVoice::start(zone, key, velocity, tag);
    }
    streaming = true;
    // The stream follows the zone's head, which holds the zone's own stream length; the buffers
    // can never be shorter than what they are asked to hold.
    streamFrames = std::min(zone->getStreamFrames(), capacityFrames);
    const QZoneRecord& r = zone->record;
    const std::uint64_t frames = static_cast<std::uint64_t>(streamFrames);
    if (zoneLoops(r) && r.loopEnd > r.loopStart && r.start + frames > r.loopEnd)
        streamPosition = r.loopStart + (frames + r.start - r.loopEnd) % (r.loopEnd - r.loopStart);
    else
        streamPosition = r.start + frames;
    requestedBuffer.store(-1, std::memory_order_relaxed);
    // Both buffers wait for their first fill: entering one before it is an underrun.
    bufferBusy[0].store(true, std::memory_order_relaxed);
    bufferBusy[1].store(true, std::memory_order_relaxed);
    const bool started = QVoice::start(zone, key, velocity, tag);
    sixteenBit = ints[0] != nullptr; // the buffers' format, which the pool was made with
    if (instrument.isOfflineStreaming())
    {
        fill(0);
        fill(1);
        bufferBusy[0].store(false, std::memory_order_release);
        bufferBusy[1].store(false, std::memory_order_release);
        firstBuffersAsked = 2;
    }
    else
    {
        firstBuffersAsked = 0;
        askAhead(instrument.callFrames());
    }
    return started;
}

void QDSVoice::fill(int which)
{
    QFrameBuffer target{sixteenBit ? ints[which].get() : nullptr,
                        sixteenBit ? nullptr : floats[which].get()};
    streamPosition =
        playing->readStream(streamPosition, target, static_cast<std::uint64_t>(streamFrames));
}

void QDSVoice::serviceRequest()
{
    // Most voices ask for nothing in a pass: they cost the worker one load, not a lock. A request
    // posted after this load comes with a wake of its own.
    if (pendingRequests.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard<std::mutex> hold(streamLock);
    // A voice that ended before its requests were served needs none of them: they are dropped,
    // as its next start would drop them (a start takes the stream lock, so none can begin now).
    if (!isActive())
    {
        pendingRequests.store(0, std::memory_order_release);
        requestedBuffer.store(-1, std::memory_order_relaxed);
        return;
    }
    // The worker is woken once per render call, so several requests may be waiting: every one
    // is served in this pass.
    while (pendingRequests.load(std::memory_order_acquire) > 0 && playing != nullptr)
    {
        const std::int32_t which = requestedBuffer.load(std::memory_order_acquire);
        if (which < 0)
        {
            fill(0);
            fill(1);
            bufferBusy[0].store(false, std::memory_order_release);
            bufferBusy[1].store(false, std::memory_order_release);
        }
        else
        {
            // The buffer asked for last, or else the other one if it still waits (after an
            // underrun several requests may be outstanding). A buffer that waits for nothing is
            // being played: it is never written.
            int target = which & 1;
            if (!bufferBusy[target].load(std::memory_order_acquire))
                target = 1 - target;
            if (bufferBusy[target].load(std::memory_order_acquire))
            {
                fill(target);
                bufferBusy[target].store(false, std::memory_order_release);
            }
        }
        pendingRequests.fetch_sub(1, std::memory_order_release);
    }
}

void QDSVoice::forgetStream() noexcept
{
    std::lock_guard<std::mutex> hold(streamLock);
    pendingRequests.store(0, std::memory_order_release);
    requestedBuffer.store(-1, std::memory_order_relaxed);
    bufferBusy[0].store(false, std::memory_order_release);
    bufferBusy[1].store(false, std::memory_order_release);
    playingBuffer = -1;
}

void QDSVoice::postRequest(std::int32_t buffer) noexcept
{
    if (instrument.isOfflineStreaming())
    {
        // Served here and now, so the output never depends on the worker's timing.
        fill(buffer);
        return;
    }
    bufferBusy[buffer].store(true, std::memory_order_release);
    requestedBuffer.store(buffer, std::memory_order_release);
    pendingRequests.fetch_add(1, std::memory_order_release);
    instrument.askWorker();
}

void QDSVoice::askAhead(int callFrames) noexcept
{
    if (firstBuffersAsked >= 2 || !streaming || !isActive())
        return;
    // Asked for now, a buffer is filled after this call, within the next call's period: it must
    // not be needed before the call after the next, however the pitch moves meanwhile. A buffer
    // asked for within three calls of its need is needed no sooner than two calls on, as the
    // last call found it further away.
    const double lookahead =
        std::max(0.5 * streamFrames, 3.0 * static_cast<double>(callFrames) * std::max(rate, 1.0));
    // Buffer A is read from the end of the head on (interpolation reads two frames ahead), B
    // from the end of A.
    while (firstBuffersAsked < 2 &&
           static_cast<double>(firstBuffersAsked + 1) * streamFrames - 2.0 - framesPlayed <=
               lookahead)
        postRequest(firstBuffersAsked++);
}

void QDSVoice::advanceStream() noexcept
{
    framesPlayed += rate;
    const double beyondHead = framesPlayed - streamFrames;
    if (beyondHead < 0.0 || !playablePosition(framesPlayed))
        return; // a position run away ends the voice at its next sample

    const auto h = static_cast<std::int32_t>(
        static_cast<std::int64_t>(std::trunc(beyondHead / streamFrames)) % 2);
    if (h == playingBuffer)
        return;
    readFrame(streamFrames - 1, previousLeft, previousRight, false);
    // Entering a buffer whose refill has not been served yet: an underrun.
    if (bufferBusy[h].load(std::memory_order_acquire))
        instrument.countUnderrun();
    if (playingBuffer != -1)
        postRequest(playingBuffer);
    playingBuffer = h;
}

void QDSVoice::prefetch(int frames) const noexcept
{
    if (!streaming || playingBuffer < 0 || !isActive() || streamFrames <= 0)
        return;
    const double f = streamFrames;
    const double index = framesPlayed - std::floor(framesPlayed / f) * f;
    const double last = std::min(f, index + static_cast<double>(frames) * std::abs(rate) + 4.0);
    const std::size_t width =
        (sixteenBit ? sizeof(std::int16_t) : sizeof(float)) * (monoSource ? 1u : 2u);
    const auto* data = sixteenBit ? reinterpret_cast<const char*>(ints[playingBuffer].get())
                                  : reinterpret_cast<const char*>(floats[playingBuffer].get());
    const char* from = data + static_cast<std::size_t>(index) * width;
    const char* to = data + static_cast<std::size_t>(last) * width;
#if defined(__GNUC__) || defined(__clang__)
    for (const char* line = from; line < to; line += 64)
        __builtin_prefetch(line);
#else
    static_cast<void>(from);
    static_cast<void>(to);
#endif
}
