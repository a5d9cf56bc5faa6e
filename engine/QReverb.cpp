/*
 * Runs a Freeverb-style reverb. A mono input, scaled by inputGain, feeds eight parallel comb
 * filters per channel; their summed output passes through four allpass filters in series. The two
 * channel sums are then cross-mixed into the stereo wet output. Every delay line is a slice of the
 * reverb's own memory block, assigned by attach on the first process call.
 */
#include "QReverb.h"

#include <cstdint>
#include <cstring>

namespace
{
// A value whose exponent bits are all zero (a denormal, or zero) becomes 0.
inline float flushDenormal(float v) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7f800000u) == 0 ? 0.0f : v;
}
} // namespace

float QReverb::Comb::process(float input) noexcept
{
    const float out = flushDenormal(buffer[index]);
    // This is the comb's one-pole lowpass: store weighs the delayed output by damp2 against its
    // own past value by damp1, and is fed back scaled by roomSize.
    store = flushDenormal(out * damp2 + store * damp1);
    buffer[index] = input + store * roomSize;
    if (++index >= length)
        index = 0;
    return out;
}

float QReverb::Allpass::process(float input) noexcept
{
    const float bufferOut = flushDenormal(buffer[index]);
    const float output = bufferOut - input;
    buffer[index] = input + bufferOut * 0.5f;
    if (++index >= length)
        index = 0;
    return output;
}

void QReverb::attach() noexcept
{
    float* next = memory.data();
    for (int c = 0; c < 2; ++c)
    {
        const int spread = c == 0 ? 0 : stereoSpread;
        for (int k = 0; k < 8; ++k)
        {
            channels[c].combs[k].buffer = next;
            channels[c].combs[k].length = combTuning[k] + spread;
            // Slices follow each other with no gap. Each right-channel line is 23 samples longer
            // (comb 0: 1116 left, 1139 right), so the twelve spreads use exactly the 12 *
            // stereoSpread extra in memory.
            next += combTuning[k] + spread;
        }
        for (int k = 0; k < 4; ++k)
        {
            channels[c].allpasses[k].buffer = next;
            channels[c].allpasses[k].length = allpassTuning[k] + spread;
            next += allpassTuning[k] + spread;
        }
    }
    attached = true;
}

void QReverb::process(float inLeft, float inRight, float& outLeft, float& outRight) noexcept
{
    if (!attached) // pointers into memory are set here, so a moved reverb never points elsewhere
        attach();
    const float input = (inLeft + inRight) * inputGain;
    float sum[2] = {0.0f, 0.0f};
    for (int c = 0; c < 2; ++c)
    {
        for (Comb& comb : channels[c].combs)
            sum[c] += comb.process(input);
        for (Allpass& allpass : channels[c].allpasses)
            sum[c] = allpass.process(sum[c]);
    }
    outLeft = sum[0] * wet1 + sum[1] * wet2;
    outRight = sum[1] * wet1 + sum[0] * wet2;
}
