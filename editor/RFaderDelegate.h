#pragma once

class RFader;

// Told when a fader's value changes: viaClick is false while the thumb is dragged and true after
// a click, a double-click or a wheel step.
class RFaderDelegate
{
public:
    virtual ~RFaderDelegate() = default;
    virtual void faderValueChanged(RFader* fader, bool viaClick) = 0;
};
