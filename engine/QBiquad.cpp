/*
 * Turns a design number, a frequency, Q and a gain into the five biquad coefficients of the Audio
 * EQ Cookbook, computed in double and divided by a0 before being narrowed to float. Only the
 * coefficients are written; the filter's x and y history is left as it is. An unknown design
 * returns false before anything in the filter changes.
 */
#include "QBiquad.h"

#include <cmath>

bool designBiquad(QBiquad& filter, int design, double frequencyHz, double sampleRate, double q,
                  double gainDb) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    // Angular frequency in radians per sample: 1 kHz at 48 kHz gives w0 ≈ 0.1309 and cos ≈ 0.9914.
    const double w0 = 2.0 * pi * frequencyHz / sampleRate;
    const double cosw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    // Gain in dB over 40, the square root of the linear gain: +6 dB gives a ≈ 1.413. Only the
    // peaking and shelf designs use it.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double shelf = 2.0 * std::sqrt(a) * alpha;

    double b0, b1, b2, a0, a1, a2;
    switch (static_cast<QBiquadDesign>(design))
    {
    case QBiquadDesign::lowPass:
        b0 = (1.0 - cosw) / 2.0, b1 = 1.0 - cosw, b2 = (1.0 - cosw) / 2.0;
        a0 = 1.0 + alpha, a1 = -2.0 * cosw, a2 = 1.0 - alpha;
        break;
    case QBiquadDesign::highPass:
        b0 = (1.0 + cosw) / 2.0, b1 = -(1.0 + cosw), b2 = (1.0 + cosw) / 2.0;
        a0 = 1.0 + alpha, a1 = -2.0 * cosw, a2 = 1.0 - alpha;
        break;
    case QBiquadDesign::bandPassSkirt:
        b0 = q * alpha, b1 = 0.0, b2 = -q * alpha;
        a0 = 1.0 + alpha, a1 = -2.0 * cosw, a2 = 1.0 - alpha;
        break;
    case QBiquadDesign::bandPassPeak:
        b0 = alpha, b1 = 0.0, b2 = -alpha;
        a0 = 1.0 + alpha, a1 = -2.0 * cosw, a2 = 1.0 - alpha;
        break;
    case QBiquadDesign::notch:
        b0 = 1.0, b1 = -2.0 * cosw, b2 = 1.0;
        a0 = 1.0 + alpha, a1 = -2.0 * cosw, a2 = 1.0 - alpha;
        break;
    case QBiquadDesign::allPass:
        b0 = 1.0 - alpha, b1 = -2.0 * cosw, b2 = 1.0 + alpha;
        a0 = 1.0 + alpha, a1 = -2.0 * cosw, a2 = 1.0 - alpha;
        break;
    case QBiquadDesign::peaking:
        b0 = 1.0 + alpha * a, b1 = -2.0 * cosw, b2 = 1.0 - alpha * a;
        a0 = 1.0 + alpha / a, a1 = -2.0 * cosw, a2 = 1.0 - alpha / a;
        break;
    case QBiquadDesign::lowShelf:
        b0 = a * ((a + 1.0) - (a - 1.0) * cosw + shelf);
        b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cosw);
        b2 = a * ((a + 1.0) - (a - 1.0) * cosw - shelf);
        a0 = (a + 1.0) + (a - 1.0) * cosw + shelf;
        a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cosw);
        a2 = (a + 1.0) + (a - 1.0) * cosw - shelf;
        break;
    case QBiquadDesign::highShelf:
        b0 = a * ((a + 1.0) + (a - 1.0) * cosw + shelf);
        b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cosw);
        b2 = a * ((a + 1.0) + (a - 1.0) * cosw - shelf);
        a0 = (a + 1.0) - (a - 1.0) * cosw + shelf;
        a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cosw);
        a2 = (a + 1.0) - (a - 1.0) * cosw - shelf;
        break;
    // The int is cast to the enum, so any value outside 0 to 8 ends up here.
    default:
        return false;
    }
    // Dividing by a0 makes the leading denominator coefficient 1, so it is not stored, and the
    // other five are scaled to match.
    filter.b0 = static_cast<float>(b0 / a0);
    filter.b1 = static_cast<float>(b1 / a0);
    filter.b2 = static_cast<float>(b2 / a0);
    filter.a1 = static_cast<float>(a1 / a0);
    filter.a2 = static_cast<float>(a2 / a0);
    return true;
}
