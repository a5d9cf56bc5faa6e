// The render loop: sample-accurate event dispatch, pitch and gain smoothing, the LFO, the
// voices, and the master filter, reverb and clipping.
#include "QInstrument.h"

#include "QDSVoice.h"
#include "QEngine.h"
#include "QVoice.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float smoothingStep = 0.01f;

// Moves value toward target by the smoothing step, landing on it when closer than a step.
inline void smoothToward(float& value, float target) noexcept
{
    if (std::abs(static_cast<double>(value) - static_cast<double>(target)) <
        static_cast<double>(smoothingStep))
        value = target;
    else
        value += value < target ? smoothingStep : -smoothingStep;
}

inline float filterSample(QBiquad& f, float x) noexcept
{
    const float y = f.b0 * x + f.b1 * f.x1 + f.b2 * f.x2 - f.a1 * f.y1 - f.a2 * f.y2;
    f.x2 = f.x1;
    f.x1 = x;
    f.y2 = f.y1;
    f.y1 = y;
    return y;
}
} // namespace

void QInstrument::render(float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        std::fill(channels[c], channels[c] + numSamples, 0.0f);
    if (isSuspended() || numChannels < 2 || numSamples <= 0)
        return;
    rendering = true;
    currentCallFrames = numSamples;
    if (poolShape.streaming != 0)
        for (auto& v : voices)
            static_cast<QDSVoice*>(v.get())->askAhead(numSamples);

    // Voices render voice by voice over each stretch between two events; every value they share
    // with the instrument is kept per sample, so the result is that of a sample-by-sample loop.
    int i = 0;
    while (i < numSamples)
    {
        processEvents(i, i == numSamples - 1);
        int next = numSamples;
        if (eventsDispatched < eventsInProgress.size())
            next = static_cast<int>(std::min<std::uint32_t>(
                static_cast<std::uint32_t>(eventsInProgress[eventsDispatched].sampleOffset),
                static_cast<std::uint32_t>(numSamples - 1)));
        next = std::min(next, i + spanCapacity);
        renderSpan(channels, numChannels, i, next);
        i = next;
    }
    rendering = false;
    if (workerAsked)
    {
        workerAsked = false;
        QEngine::wakeWorker();
    }
}

void QInstrument::askWorker() noexcept
{
    if (rendering)
        workerAsked = true;
    else
        QEngine::wakeWorker();
}

void QInstrument::renderSpan(float* const* channels, int numChannels, int from, int to) noexcept
{
    const int count = to - from;
    const int lfoTarget = settings.lfoTarget;
    const float lfoDepth = settings.lfoDepth;

    int pitchStillFrom = 0;
    // The gain moves only toward its target or with the LFO, the pan gains only with the LFO.
    const bool lfoMovesGains = lfoTarget == lfoTargetExpression || lfoTarget == lfoTargetPan;
    const bool unitGains = !lfoMovesGains && currentGain == 1.0f && targetGain == 1.0f &&
                           panGainLeft == 1.0f && panGainRight == 1.0f;
    if (!lfoMovesGains && currentGain == targetGain && currentPitchRatio == targetPitchRatio &&
        count > 0)
    {
        // Nothing moves but the LFO, which nothing follows: the values hold for the span.
        std::fill(spanPitch, spanPitch + count, currentPitchRatio);
        std::fill(spanPitchMoving, spanPitchMoving + count, std::uint8_t{0});
        std::fill(spanGain, spanGain + count, currentGain);
        std::fill(spanPanLeft, spanPanLeft + count, panGainLeft);
        std::fill(spanPanRight, spanPanRight + count, panGainRight);
        for (int k = 0; k < count; ++k)
            spanLfo[k] = lfo.nextValue();
        lfoValue = spanLfo[count - 1];
        pitchMoving = false;
    }
    else
    {
        for (int k = 0; k < count; ++k)
        {
            pitchMoving = currentPitchRatio != targetPitchRatio;
            if (pitchMoving)
                pitchStillFrom = k + 1;
            if (pitchMoving)
                smoothToward(currentPitchRatio, targetPitchRatio);
            smoothToward(currentGain, targetGain);

            lfoValue = lfo.nextValue();
            if (lfoTarget == lfoTargetExpression)
            {
                currentGain = std::abs(lfoValue * lfoDepth * 0.5f + 0.5f);
            }
            else if (lfoTarget == lfoTargetPan)
            {
                settings.pan = lfoValue * lfoDepth;
                panGains(settings.pan, panGainLeft, panGainRight);
            }
            spanPitch[k] = currentPitchRatio;
            spanPitchMoving[k] = pitchMoving ? 1 : 0;
            spanLfo[k] = lfoValue;
            spanGain[k] = currentGain;
            spanPanLeft[k] = panGainLeft;
            spanPanRight[k] = panGainRight;
        }
    }

    QSpanContext context;
    context.first = from;
    context.pitchRatio = spanPitch;
    context.pitchMoving = spanPitchMoving;
    context.pitchStillFrom = pitchStillFrom;
    context.lfoValue = spanLfo;
    context.gain = spanGain;
    context.panLeft = spanPanLeft;
    context.panRight = spanPanRight;
    context.lfoDepth = lfoDepth;
    context.lfoTarget = lfoTarget;
    context.unitGains = unitGains;
    context.channels = channels;
    context.numChannels = numChannels;
    int sounding = 0;
    // A streaming voice reads buffers the worker wrote long before, from memory rather than the
    // processor's cache: each voice's frames are asked for two voices ahead of its turn.
    const bool streams = poolShape.streaming != 0;
    constexpr std::size_t ahead = 2;
    const std::size_t poolSize = voices.size();
    if (streams)
        for (std::size_t k = 0; k < std::min(ahead, poolSize); ++k)
            static_cast<const QDSVoice&>(*voices[k]).prefetch(count);
    for (std::size_t k = 0; k < poolSize; ++k)
    {
        if (streams && k + ahead < poolSize)
            static_cast<const QDSVoice&>(*voices[k + ahead]).prefetch(count);
        QVoice& v = *voices[k];
        if (v.isActive())
        {
            ++sounding;
            v.renderSpan(context, from, to);
        }
    }
    if (sounding > peakVoices.load(std::memory_order_relaxed))
        peakVoices.store(sounding, std::memory_order_relaxed);

    // Pair 0 alone carries the filter and the reverb; every pair is clipped.
    float* left = channels[0];
    float* right = channels[1];
    if (settings.filterType > 0)
        for (int s = from; s < to; ++s)
        {
            left[s] = filterSample(filterLeft, left[s]);
            right[s] = filterSample(filterRight, right[s]);
        }
    const float reverbLevel = settings.reverbLevel;
    if (reverbLevel > 0.0f)
        for (int s = from; s < to; ++s)
        {
            float wetLeft, wetRight;
            reverb.process(left[s], right[s], wetLeft, wetRight);
            left[s] += wetLeft * reverbLevel;
            right[s] += wetRight * reverbLevel;
        }
    if (settings.clipOutput != 0)
        for (int c = 0; c + 1 < numChannels; c += 2)
            for (int s = from; s < to; ++s)
            {
                channels[c][s] = std::clamp(channels[c][s], -1.0f, 1.0f);
                channels[c + 1][s] = std::clamp(channels[c + 1][s], -1.0f, 1.0f);
            }
}
