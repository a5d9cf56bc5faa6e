/*
 * Builds a one-cycle wavetable for the chosen shape and steps a 32-bit phase through it, one full
 * cycle being 2^32 phase units. setRate turns hertz into a per-sample phase step at the current
 * sample rate, so it must be called again after setSampleRate. nextValue blends two neighbouring
 * entries and then advances the phase.
 */
#include "QLFO.h"

#include <cmath>

QLFO::QLFO() noexcept
{
    setShape(0);
    setRate(3.0f);
}

void QLFO::setShape(int shape) noexcept
{
    // Each shape's guard entry repeats its entry 0, so interpolating past entry 255 heads back
    // toward the start of the cycle.
    switch (shape)
    {
    case 0: // 0 -> 1 -> 0 -> -1 -> 0
        for (int k = 0; k < 64; ++k)
        {
            table[k] = static_cast<float>(k) / 64.0f;
            table[64 + k] = static_cast<float>(64 - k) / 64.0f;
            table[128 + k] = static_cast<float>(-k) / 64.0f;
            table[192 + k] = static_cast<float>(k - 64) / 64.0f;
        }
        table[256] = 0.0f;
        break;
    case 1:
    {
        const float twoPi = 2.0f * (4.0f * std::atan(1.0f));
        // Runs to 256 inclusive, so the guard is the sine of a full turn.
        for (int i = 0; i <= tableSize; ++i)
            table[i] = std::sin(twoPi * static_cast<float>(i) / 256.0f);
        break;
    }
    case 2:
        for (int i = 0; i < tableSize; ++i)
            table[i] = 2.0f * static_cast<float>(i) / 255.0f - 1.0f;
        table[256] = -1.0f;
        break;
    case 3:
        for (int i = 0; i < tableSize; ++i)
            table[i] = i < 128 ? 1.0f : -1.0f;
        table[256] = 1.0f;
        break;
    case 4:
    {
        const float e = std::exp(1.0f);
        for (int b = 0; b < 128; ++b)
        {
            table[b] = (std::exp(static_cast<float>(b) / 128.0f) - 1.0f) / (e - 1.0f) * 2.0f - 1.0f;
            table[128 + b] =
                (std::exp(static_cast<float>(128 - b) / 128.0f) - 1.0f) / (e - 1.0f) * 2.0f - 1.0f;
        }
        table[256] = -1.0f;
        break;
    }
    default:
        break;
    }
}

void QLFO::setSampleRate(float rate) noexcept
{
    sampleRate = rate > 0.0f ? rate : 44100.0f;
}

void QLFO::setRate(float hz) noexcept
{
    // Single precision, as stored instruments were tuned with it; the result wraps into 32 bits.
    const float steps = hz * 256.0f / sampleRate * 16777216.0f;
    // A NaN or infinite result keeps the previous increment.
    if (!std::isfinite(steps))
        return;
    // For example, 3 Hz at 44100 gives about 292178 units per sample, so a cycle takes about 14700
    // samples. Negative rates wrap modulo 2^32 into a step that runs the phase backwards.
    const double wrapped = std::fmod(std::trunc(static_cast<double>(steps)), 4294967296.0);
    increment = static_cast<std::uint32_t>(static_cast<std::int64_t>(wrapped));
}

float QLFO::nextValue() noexcept
{
    const std::uint32_t index = phase >> 24;
    const float frac = static_cast<float>(phase & 0xFFFFFFu) * (1.0f / 16777216.0f);
    // index is at most 255, so index + 1 reaches the guard entry and no further.
    const float value = (1.0f - frac) * table[index] + frac * table[index + 1];
    phase += increment;
    return value;
}
