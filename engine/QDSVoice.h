#pragma once
#include "QVoice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// A voice that plays the first streamFrames frames of its zone from the zone's preloaded head
// and the rest from two buffers of its own, which the engine's worker refills on request.
class QDSVoice : public QVoice
{
public:
    // Both buffers hold streamFrames stereo frames, as 16-bit integers or floats, zero-filled.
    QDSVoice(QInstrument& owner, std::int32_t streamFrames, bool sixteenBit);

    bool start(QZone* zone, int key, int velocity, int channelTag) noexcept override;

    // Worker thread: serves every pending request, if any, under the stream lock; a voice that
    // has ended drops them.
    void serviceRequest();
    // Audio thread: after each read, moves the frames played on and switches buffers.
    void advanceStream() noexcept;
    // Forgets the stream of the voice's last note, as a new voice has none: no request waits for
    // the worker, no buffer is busy. For a load that keeps the pool (the worker passes the
    // instrument by); the buffers keep their frames.
    void forgetStream() noexcept;
    // Audio thread, at the start of a render call of callFrames samples (and at a note's start):
    // asks for the stream's first buffers once they are near. A note's first two buffers are
    // asked for only when the voice is within half a buffer (or three calls, if that is more) of
    // needing them, so that a note ending within its head reads nothing it would not play.
    void askAhead(int callFrames) noexcept;

    // Audio thread: asks the processor to start fetching the buffer frames the voice will read
    // over the next `frames` samples, so that they arrive while other voices render.
    void prefetch(int frames) const noexcept;

    std::int32_t bufferFrames() const noexcept { return capacityFrames; }
    const std::int16_t* intBuffer(int which) const noexcept { return ints[which & 1].get(); }
    const float* floatBuffer(int which) const noexcept { return floats[which & 1].get(); }
    int pendingRequestCount() const noexcept
    {
        return pendingRequests.load(std::memory_order_acquire);
    }
    std::uint64_t getStreamPosition() const noexcept { return streamPosition; }
    int getPlayingBuffer() const noexcept { return playingBuffer; }

private:
    void postRequest(std::int32_t buffer) noexcept;
    void fill(int which);

    const std::int32_t capacityFrames;
    std::unique_ptr<std::int16_t[]> ints[2]; // buffer A and buffer B when sixteen-bit
    std::unique_ptr<float[]> floats[2];      // buffer A and buffer B otherwise
    std::uint64_t streamPosition = 0;        // next frame to read from the source (worker side)
    // Written by the audio thread without the stream lock and by the worker under it.
    std::atomic<std::int32_t> pendingRequests{0};
    std::atomic<std::int32_t> requestedBuffer{-1}; // -1: fill A then B
    int firstBuffersAsked = 2;                     // of this note's A and B (audio thread)
    std::mutex streamLock;
};
