#pragma once
#include <cstdint>

// The instrument's low-frequency oscillator: a 256-entry wavetable read with linear
// interpolation at a 32-bit wrapping phase (top 8 bits index, low 24 bits fraction).
// nextValue runs on the audio thread; setShape and setRate run from updateSettings.
class QLFO
{
public:
    static constexpr int tableSize = 256;

    QLFO() noexcept;
    virtual ~QLFO() = default;

    // Rebuilds the table for a shape (0 Triangle, 1 Sin, 2 Saw, 3 Square, 4 Exponent); any other
    // value leaves it as it is. Phase and increment stay.
    void setShape(int shape) noexcept;
    // rate <= 0 (or NaN) means 44100. The increment follows at the next setRate.
    void setSampleRate(float rate) noexcept;
    void setRate(float hz) noexcept;
    // The value at the current phase, then the phase moves on.
    float nextValue() noexcept;

    float getSampleRate() const noexcept { return sampleRate; }
    std::uint32_t getIncrement() const noexcept { return increment; }
    std::uint32_t getPhase() const noexcept { return phase; }
    const float* getTable() const noexcept { return table; }

private:
    float sampleRate = 44100.0f;
    std::uint32_t phase = 0;
    std::uint32_t increment = 0;
    float table[tableSize + 1] = {}; // entry 256 is the guard read when interpolating from 255
};
