#pragma once

#include "QRecords.h"

#include <ratio>

// The four-point interpolations, in single precision. T is float, or a vector of floats that
// computes several samples at once with the same operations in the same order, so that each lane
// is bit for bit the float result.
//
// CoefficientScale (a std::ratio), a power of two, only at High: the frames are given unscaled
// (whole numbers, which sum exactly either way) and the scale is carried by the coefficients,
// whose products are then the same real numbers as those of scaled frames, rounded alike.
template <int Quality, typename T, typename CoefficientScale = std::ratio<1>>
inline T interpolate(const T& frac, const T& ym1, const T& y0, const T& y1, const T& y2) noexcept
{
    constexpr float k =
        static_cast<float>(CoefficientScale::num) / static_cast<float>(CoefficientScale::den);
    static_assert(k == 1.0f || Quality == 2);
    if constexpr (Quality == 0)
    {
        return y0 + (y1 - y0) * frac;
    }
    else if constexpr (Quality == 1) // Catmull-Rom
    {
        return ((((y0 - y1) * 3.0f - ym1 + y2) * 0.5f * frac + (2.0f * y1 + ym1) -
                 (5.0f * y0 + y2) * 0.5f) *
                    frac +
                (y1 - ym1) * 0.5f) *
                   frac +
               y0;
    }
    else
    {
        // Niemitalo's optimal 4-point, third-order polynomial for 2x oversampled input, z-form.
        const T z = frac - 0.5f;
        const T even1 = y0 + y1, odd1 = y1 - y0;
        const T even2 = ym1 + y2, odd2 = y2 - ym1;
        const T c0 = (k * 0.45868972f) * even1 + (k * 0.04131402f) * even2;
        const T c1 = (k * 0.48068026f) * odd1 + (k * 0.17577925f) * odd2;
        const T c2 = (k * -0.246185f) * even1 + (k * 0.24614027f) * even2;
        const T c3 = (k * -0.36030924f) * odd1 + (k * 0.10174986f) * odd2;
        return ((c3 * z + c2) * z + c1) * z + c0;
    }
}

inline float interpolate(int quality, float frac, float ym1, float y0, float y1, float y2) noexcept
{
    switch (quality)
    {
    case qualityLow:
        return interpolate<0>(frac, ym1, y0, y1, y2);
    case qualityMid:
        return interpolate<1>(frac, ym1, y0, y1, y2);
    case qualityHigh:
        return interpolate<2>(frac, ym1, y0, y1, y2);
    default:
        return 0.0f;
    }
}
