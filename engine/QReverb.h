#pragma once
#include <array>

// The master reverb: the Freeverb design (Jezar at Dreampoint, public domain) in its standard
// tuning, fixed at room size 0.6, damping 1.0, wet 0.5, width 0.7, dry 0 on Freeverb's scale.
// Buffer lengths are in samples at any sample rate. Audio thread only.
class QReverb
{
public:
    static constexpr float inputGain = 0.015f;
    static constexpr float roomSize = 0.868f; // 0.6 * 0.28 + 0.7
    static constexpr float damp1 = 0.4f, damp2 = 0.6f;
    static constexpr float wet1 = 1.275f, wet2 = 0.225f;
    static constexpr int stereoSpread = 23;
    static constexpr int combTuning[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr int allpassTuning[4] = {556, 441, 341, 225};

    // One stereo sample in, the wet stereo sample out (no dry signal).
    void process(float inLeft, float inRight, float& outLeft, float& outRight) noexcept;

private:
    struct Comb
    {
        float* buffer = nullptr;
        int length = 0, index = 0;
        float store = 0.0f;
        float process(float input) noexcept;
    };
    struct Allpass
    {
        float* buffer = nullptr;
        int length = 0, index = 0;
        float process(float input) noexcept;
    };
    struct Channel
    {
        Comb combs[8];
        Allpass allpasses[4];
    };

    void attach() noexcept;

    Channel channels[2];
    // Every delay line in one block, so the reverb allocates nothing of its own.
    std::array<float,
               2 * (1116 + 1188 + 1277 + 1356 + 1422 + 1491 + 1557 + 1617 + 556 + 441 + 341 + 225) +
                   12 * stereoSpread>
        memory{};
    bool attached = false;
};
