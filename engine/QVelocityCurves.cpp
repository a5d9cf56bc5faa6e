/*
 * Builds three 128-entry velocity tables once, at static initialisation. velocityCurve clamps the
 * velocity and returns the chosen table's entry, so a lookup does no arithmetic.
 */
#include "QVelocityCurves.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// The "Normal" curve in three-hundredths.
constexpr unsigned short normalSteps[128] = {
    3,   7,   14,  20,  27,  33,  39,  45,  51,  56,  61,  67,  72,  77,  81,  86,  91,  95,  100,
    104, 108, 112, 116, 120, 124, 127, 131, 134, 138, 141, 145, 148, 151, 154, 157, 160, 163, 166,
    169, 171, 174, 177, 179, 182, 184, 187, 189, 192, 194, 196, 198, 201, 203, 205, 207, 209, 211,
    213, 215, 217, 219, 221, 222, 224, 226, 228, 230, 231, 233, 235, 236, 238, 239, 241, 242, 244,
    245, 247, 248, 250, 251, 252, 254, 255, 256, 258, 259, 260, 262, 263, 264, 265, 266, 268, 269,
    270, 271, 272, 273, 274, 275, 276, 277, 279, 280, 281, 282, 283, 284, 285, 285, 286, 287, 288,
    289, 290, 291, 292, 293, 294, 294, 295, 296, 297, 298, 299, 299, 300};

// Values are kept to six significant digits, as the curves have always been stored.
float sixDigits(double v)
{
    // log10 of zero is minus infinity, so zero returns directly. For 0.5, floor(log10) is -1 and
    // the scale is 10^6, which keeps 0.500000.
    if (v == 0.0)
        return 0.0f;
    const double scale = std::pow(10.0, 5 - static_cast<int>(std::floor(std::log10(std::abs(v)))));
    return static_cast<float>(std::round(v * scale) / scale);
}

struct Curves
{
    std::array<float, 128> normal, weak, strong;
    Curves()
    {
        for (int v = 0; v < 128; ++v)
        {
            normal[v] = sixDigits(normalSteps[v] / 300.0);
            strong[v] = sixDigits(v / 127.0);
            // Using v + 1 lets velocity 127 reach x = 1 and so exactly 1. Velocity 0 is forced to
            // 0 instead of the small value x = 1/128 would give.
            const double x = (v + 1) / 128.0;
            weak[v] = v == 0 ? 0.0f : sixDigits(1.0 - std::sqrt(1.0 - x * x));
        }
    }
};

const Curves curves;
} // namespace

float velocityCurve(int curve, int velocity) noexcept
{
    // Clamping keeps velocities outside 0..127 inside the 128-entry arrays.
    const int v = std::clamp(velocity, 0, 127);
    switch (curve)
    {
    case 0:
        return curves.normal[v];
    case 2:
        return curves.strong[v];
    default:
        return curves.weak[v];
    }
}
