#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The busy indicator of the loading overlay: a ring of twelve faint petals with a lit petal
// running around it, one step every 75 ms while the spinner is visible. Each lit petal is a
// short-lived child that fades out as it is deleted, which leaves a trail. Message thread only.
class CSpinner : public juce::Component, private juce::Timer
{
public:
    static constexpr int stepIntervalMs = 75;
    static constexpr int petalFadeMs = 500;
    static constexpr juce::uint32 petalArgb = 0xff555555;
    static constexpr juce::uint8 restingAlpha = 0x4c, litAlpha = 0xcc;

    // One lit petal: a copy of the petal shape and the rotation that puts it in place. Deleting
    // it while it shows hands it to the desktop animator, which fades a picture of it out.
    class ProgressPetal : public juce::Component
    {
    public:
        ProgressPetal(const juce::Path& petalShape, const juce::AffineTransform& placement);
        ~ProgressPetal() override;
        void paint(juce::Graphics& g) override;

    private:
        juce::Path shape;
        juce::AffineTransform transform;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProgressPetal)
    };

    CSpinner();
    ~CSpinner() override;

    // The timer runs only while the spinner and every component above it are visible (the
    // loading overlay is kept hidden between loads); the overlay calls this when it shows or
    // hides.
    void updateRunning();
    bool isSpinning() const noexcept { return isTimerRunning(); }
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;

    // Angles of the petals in fractions of a turn; the last entry (about 1) is the bottom again.
    const std::vector<float>& getPetalAngles() const noexcept { return petalAngles; }
    int getCurrentIndex() const noexcept { return currentIndex; }
    // Lights the next petal (what the timer does).
    void step();

private:
    void timerCallback() override { step(); }
    // The rotation of a petal about the ring's centre.
    juce::AffineTransform rotationFor(float turns) const;

    float petalWidth = 0.0f, petalLength = 0.0f, petalX = 0.0f, petalY = 0.0f;
    juce::Path petalPath;
    int currentIndex = 0;
    std::vector<float> petalAngles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSpinner)
};
