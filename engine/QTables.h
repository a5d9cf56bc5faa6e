#pragma once

// Process-wide lookup tables: pitch ratios from -24 to +24 semitones in 1-cent steps, and gains
// from -60 to 0 dB in 0.01 dB steps. Values outside those ranges are computed exactly.
// The tables are filled by the first instrument of the process (fillEngineTables); the lookups
// read them on the audio thread without computing a power.
constexpr int pitchTableSize = 4801; // entry i: 2^((i - 2400) / 1200)
constexpr int gainTableSize = 6001;  // entry j: 10^((j - 6000) / 2000)

void fillEngineTables() noexcept;
float semitonesToRatio(float semitones) noexcept;
float decibelsToGain(float decibels) noexcept;
