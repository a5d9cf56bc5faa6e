#pragma once

// The three velocity curves: 0 "Normal" (a measured table), 2 "Strong" (linear) and any other
// value "Weak" (a quarter circle). Velocity 0..127 in, 0..1 out; other velocities are clamped.
float velocityCurve(int curve, int velocity) noexcept;
