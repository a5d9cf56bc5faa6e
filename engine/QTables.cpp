#include "QTables.h"

#include <cmath>

namespace
{
float pitchTable[pitchTableSize];
float gainTable[gainTableSize];
} // namespace

void fillEngineTables() noexcept
{
    for (int i = 0; i < pitchTableSize; ++i)
        pitchTable[i] = static_cast<float>(std::pow(2.0, (i - 2400) / 1200.0));
    for (int j = 0; j < gainTableSize; ++j)
        gainTable[j] = static_cast<float>(std::pow(10.0, (j - 6000) / 2000.0));
}

float semitonesToRatio(float semitones) noexcept
{
    // The comparisons also send NaN to the exact formula (which returns NaN) instead of indexing.
    if (semitones >= -24.0f && semitones <= 24.0f)
        return pitchTable[2400 - static_cast<int>(std::trunc(-100.0f * semitones))];
    return static_cast<float>(std::pow(2.0, semitones / 12.0));
}

float decibelsToGain(float decibels) noexcept
{
    if (decibels >= -60.0f && decibels <= 0.0f)
        return gainTable[6000 - static_cast<int>(std::trunc(-100.0f * decibels))];
    return static_cast<float>(std::pow(10.0, decibels / 20.0));
}

namespace
{
// Filled at start-up as well, so a lookup made before any instrument exists is already right.
const bool tablesReady = (fillEngineTables(), true);
} // namespace
