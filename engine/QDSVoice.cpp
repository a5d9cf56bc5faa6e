#include "QDSVoice.h"

#include <cstddef>

QDSVoice::QDSVoice(QInstrument& owner, std::int32_t frames, bool sixteen)
    : QVoice(owner), capacityFrames(frames > 0 ? frames : 0)
{
    const std::size_t values = static_cast<std::size_t>(capacityFrames) * 2;
    for (int b = 0; b < 2; ++b)
    {
        if (sixteen)
            ints[b] = std::make_unique<std::int16_t[]>(values);
        else
            floats[b] = std::make_unique<float[]>(values);
    }
}
