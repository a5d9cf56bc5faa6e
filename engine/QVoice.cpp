#include "QVoice.h"

void QVoice::stopNow() noexcept
{
    active = false;
    released = false;
    inAttack = false;
    held = false;
    fastRelease = false;
    cancelPending();
    playing = nullptr;
}
