#pragma once

// The engine's clock in milliseconds. By default the operating system's monotonic clock; an
// owner that renders offline installs its own (for example sample time) so that a render never
// depends on the speed of the machine.
class QClockSource
{
public:
    virtual ~QClockSource() = default;
    virtual double nowMs() const noexcept = 0;
};

double engineNowMs() noexcept;
// Installs a clock, which must outlive its use; null restores the monotonic clock.
void setEngineClock(const QClockSource* clock) noexcept;
double monotonicNowMs() noexcept;
