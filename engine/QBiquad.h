#pragma once

// A biquad filter: five coefficients normalised by a0 and the state of the direct form I.
struct QBiquad
{
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// The designs of the Audio EQ Cookbook (Robert Bristow-Johnson), computed in double precision.
enum class QBiquadDesign
{
    lowPass = 0,
    highPass = 1,
    bandPassSkirt = 2, // constant skirt gain, peak gain Q
    bandPassPeak = 3,  // constant 0 dB peak gain
    notch = 4,
    allPass = 5,
    peaking = 6,
    lowShelf = 7,
    highShelf = 8,
};

// Sets the five coefficients of filter; its state is left as it is. A design outside the nine
// leaves the coefficients unchanged and returns false.
bool designBiquad(QBiquad& filter, int design, double frequencyHz, double sampleRate, double q,
                  double gainDb) noexcept;
