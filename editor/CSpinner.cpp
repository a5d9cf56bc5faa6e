#include "CSpinner.h"

#include <memory>

namespace
{
// One twelfth of a turn, rounded as the ring was first drawn; summed in single precision the
// angles end just below a whole turn.
constexpr float angleStep = 0.0833f;
} // namespace

CSpinner::ProgressPetal::ProgressPetal(const juce::Path& petalShape,
                                       const juce::AffineTransform& placement)
    : shape(petalShape), transform(placement)
{
    setInterceptsMouseClicks(false, false);
}

CSpinner::ProgressPetal::~ProgressPetal()
{
    // Called from here, paint is still this class's: the animator snapshots the petal as drawn.
    juce::Desktop::getInstance().getAnimator().fadeOut(this, petalFadeMs);
}

void CSpinner::ProgressPetal::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(petalArgb).withAlpha(litAlpha));
    if (!shape.isEmpty())
        g.fillPath(shape, transform);
}

CSpinner::CSpinner()
{
    for (float angle = 0.0f; angle <= 1.0f; angle += angleStep)
        petalAngles.push_back(angle);
}

CSpinner::~CSpinner()
{
    stopTimer();
}

void CSpinner::updateRunning()
{
    bool visible = true;
    for (const juce::Component* c = this; c != nullptr && visible; c = c->getParentComponent())
        visible = c->isVisible();
    if (!visible)
        stopTimer();
    else if (!isTimerRunning())
        startTimer(stepIntervalMs);
}

void CSpinner::visibilityChanged()
{
    updateRunning();
}

void CSpinner::parentHierarchyChanged()
{
    updateRunning();
}

juce::AffineTransform CSpinner::rotationFor(float turns) const
{
    return juce::AffineTransform::rotation(turns * juce::MathConstants<float>::twoPi,
                                           petalX + petalWidth / 2.0f, petalY - petalLength / 1.1f);
}

void CSpinner::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    petalWidth = w / 11.0f;
    petalLength = h / 3.8f;
    petalX = w / 2.0f - petalWidth / 2.0f;
    petalY = h - petalLength;

    petalPath.clear();
    petalPath.addRoundedRectangle(petalX, petalY, petalWidth, petalLength, h / 40.0f);

    g.setColour(juce::Colour(petalArgb).withAlpha(restingAlpha));
    for (std::size_t i = 0; i + 1 < petalAngles.size(); ++i)
        g.fillPath(petalPath, rotationFor(petalAngles[i]));
}

void CSpinner::step()
{
    const int count = static_cast<int>(petalAngles.size());
    currentIndex = currentIndex < count - 1 ? currentIndex + 1 : 1;
    if (count == 0)
        return;

    auto petal = std::make_unique<ProgressPetal>(
        petalPath, rotationFor(petalAngles[static_cast<std::size_t>(currentIndex)]));
    addAndMakeVisible(*petal);
    petal->setBounds(getLocalBounds());
    // Deleted at once: its destructor starts the fade that leaves the trail.
}
