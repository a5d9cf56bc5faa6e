/*
 * Tests the player's custom controls by driving them directly and checking their reported state or
 * the pixels they draw. Helpers in the anonymous namespace build the inputs: filmstrips whose
 * frames each carry their own colour, solid white meter images, fader thumbs and hand-made mouse
 * events. Drawing is checked by taking a snapshot of a component and reading single pixels from
 * it. Each test builds its own controls, except the meter driver test, which uses the shared
 * driver instance and so measures its meter count against the value it finds on entry.
 */
#include "CKnob.h"
#include "CLoadingComponent.h"
#include "CLookAndFeel.h"
#include "CPlayerKeyboard.h"
#include "CSpinner.h"
#include "RFader.h"
#include "RLevelMeter.h"
#include "RLevelMeterDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// A filmstrip whose frame i is filled with colourOf(i), so a drawn knob tells which frame it
// shows.
juce::Colour colourOf(int frame)
{
    // Only the red channel varies, by 10 per frame, so frames 0 to 25 get different colours; frame
    // 26 gives 260, which wraps to 4 in the uint8 cast. The tests use at most 4 frames.
    return juce::Colour(static_cast<juce::uint8>(10 * frame), 0x80, 0x40);
}

juce::Image filmstrip(int frames, int side, bool stacked)
{
    // Stacked strips are one frame wide and grow downwards; for example, 4 frames of 10 make a 10
    // x 40 image, or 40 x 10 side by side. The final true clears the image to transparent before
    // the frames are painted.
    juce::Image image(juce::Image::ARGB, stacked ? side : side * frames,
                      stacked ? side * frames : side, true);
    juce::Graphics g(image);
    for (int i = 0; i < frames; ++i)
    {
        g.setColour(colourOf(i));
        // Frame i starts i * side pixels down a stacked strip, or i * side pixels across a
        // side-by-side one.
        g.fillRect(stacked ? 0 : i * side, stacked ? i * side : 0, side, side);
    }
    return image;
}

juce::Colour centreOf(juce::Component& c)
{
    // The snapshot includes child components and is taken at scale 1, so pixel coordinates match
    // component coordinates.
    const auto shot = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    return shot.getPixelAt(c.getWidth() / 2, c.getHeight() / 2);
}

struct FaderCall
{
    // The value the fader reported at the moment of the callback, so it is the value after the
    // change.
    float value;
    bool viaClick;
};

struct RecordingFaderDelegate : RFaderDelegate
{
    std::vector<FaderCall> calls;
    void faderValueChanged(RFader* fader, bool viaClick) override
    {
        calls.push_back({fader->getValue(), viaClick});
    }
};

// x is fixed at 1; y is the pointer's position and downY is where the press began. The last
// argument marks the event as a drag whenever the two differ, and the event and press share one
// timestamp.
juce::MouseEvent mouseAt(juce::Component& c, float y, float downY, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), {1.0f, y}, juce::ModifierKeys(),
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, &c, &c, now, {1.0f, downY}, now, clicks, y != downY);
}

// A fader of the given height with an opaque thumb of thumbHeight pixels.
void makeFader(RFader& fader, int height, int thumbHeight)
{
    // For the fader only the thumb's height matters here: the thumb's top can travel height -
    // thumbHeight pixels.
    fader.setThumbImage(juce::Image(juce::Image::ARGB, 10, thumbHeight, true));
    fader.setSize(10, height);
}

// A meter image of solid white, one column per pixel of width.
juce::Image whiteMeter(int width, int height)
{
    // The image is not cleared at creation, so the clear to white below makes every pixel opaque.
    juce::Image image(juce::Image::ARGB, width, height, false);
    image.clear(image.getBounds(), juce::Colours::white);
    return image;
}

int alphaAt(juce::Component& c, int x, int y)
{
    // Alpha of a single pixel from a fresh snapshot, used to tell drawn rows from empty ones.
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f).getPixelAt(x, y).getAlpha();
}
} // namespace

// ------------------------------------------------------------------------------------ CKnob

TEST(KnobFilmstrip, FramesAreSquaresOfTheShortSide)
{
    struct Case
    {
        const char* what;
        int width, height, frames, side;
        bool stacked;
    };
    // The short side gives the frame's side, and the long side divided by it with integer division
    // gives the frame count. 4000 / 40 = 100 and 1280 / 64 = 20; 100 / 45 = 2, and the 10 pixels
    // left over make no frame. A square strip counts as stacked.
    const Case cases[] = {
        {"stacked", 40, 4000, 100, 40, true},
        {"side by side", 1280, 64, 20, 64, false},
        {"square", 30, 30, 1, 30, true},
        {"a remainder is no frame", 100, 45, 2, 45, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CKnob knob;
        // The 7 x 7 size set first shows that setFilmstrip resizes the knob to exactly one frame.
        knob.setSize(7, 7);
        knob.setFilmstrip(juce::Image(juce::Image::ARGB, c.width, c.height, true));
        EXPECT_EQ(knob.getFrameCount(), c.frames);
        EXPECT_EQ(knob.getFrameWidth(), c.side);
        EXPECT_EQ(knob.getFrameHeight(), c.side);
        EXPECT_EQ(knob.isVerticalStrip(), c.stacked);
        EXPECT_EQ(knob.getBounds(), juce::Rectangle<int>(0, 0, c.side, c.side));
    }
}

TEST(KnobFilmstrip, WithoutImageKeepsItsSizeAndDrawsGrey)
{
    CKnob knob;
    knob.setSize(20, 30);
    // An empty image gives no frames, and the knob keeps its 20 x 30 size rather than shrinking to
    // a zero side.
    knob.setFilmstrip({});
    EXPECT_EQ(knob.getFrameCount(), 0);
    EXPECT_EQ(knob.getWidth(), 20);
    EXPECT_EQ(centreOf(knob), juce::Colour(0xffd3d3d3));
}

TEST(KnobFilmstrip, FrameZeroCoversTheFirstTwoStepsAndTheLastShowsOnlyAtTheEnd)
{
    // k = floor(p * frames) steps have passed; the frame shown is k - 1, never below 0.
    struct Case
    {
        double proportion;
        int frames, frame;
    };
    // Worked through the rule above: 0.0199 * 100 = 1.99, so k = 1 and frame 0; 0.5 * 100 gives k
    // = 50 and frame 49; 0.74 * 4 = 2.96, so k = 2 and frame 1; 0.75 * 4 = 3 gives frame 2; 0.0
    // gives -1, which is raised to 0.
    const Case cases[] = {
        {0.0, 100, 0},    {0.015, 100, 0}, {0.0199, 100, 0}, {0.5, 100, 49},
        {0.999, 100, 98}, {1.0, 100, 99},  {1.0, 1, 0},      {0.7, 1, 0},
        {0.5, 4, 1},      {0.74, 4, 1},    {0.75, 4, 2},     {1.0, 4, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.proportion << " of " << c.frames);
        EXPECT_EQ(CKnob::frameForProportion(c.proportion, c.frames), c.frame);
    }
}

TEST(KnobFilmstrip, DrawsTheChosenFrame)
{
    for (const bool stacked : {true, false})
    {
        CKnob knob;
        // Four 10-pixel frames: the knob becomes 10 x 10, so its centre pixel lies inside the
        // frame being shown.
        knob.setFilmstrip(filmstrip(4, 10, stacked));
        // Each value is taken as the proportion: 0.49 * 4 = 1.96 gives frame 0, 0.5 gives frame 1,
        // and 0.8 * 4 = 3.2 gives frame 2.
        for (const auto& [value, frame] :
             std::vector<std::pair<double, int>>{{0.0, 0}, {0.49, 0}, {0.5, 1}, {0.8, 2}, {1.0, 3}})
        {
            SCOPED_TRACE(testing::Message() << (stacked ? "stacked " : "side by side ") << value);
            knob.setValue(value, juce::dontSendNotification);
            EXPECT_EQ(centreOf(knob), colourOf(frame));
        }
    }
}

// ------------------------------------------------------------------------------------ RFader

TEST(Fader, ClickWithoutDragPutsTheThumbTopAtTheClick)
{
    // Height 100, thumb 20: the top travels 80 pixels, so y = 40 is half way.
    RFader fader;
    makeFader(fader, 100, 20);
    RecordingFaderDelegate delegate;
    fader.setDelegate(&delegate);

    // The thumb starts at the top, which means the value starts at 1.
    fader.mouseDown(mouseAt(fader, 40.0f, 40.0f)); // the thumb is at 0 ... 20: not on it
    EXPECT_FALSE(fader.isDragging());
    fader.mouseUp(mouseAt(fader, 40.0f, 40.0f));
    // The value is 1 minus the thumb's top divided by the travel: 1 - 40 / 80 = 0.5.
    EXPECT_FLOAT_EQ(fader.getValue(), 0.5f);
    EXPECT_EQ(fader.thumbTopPx(), 40);
    // Exactly one notification, sent on release and flagged as coming from a click.
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_TRUE(delegate.calls[0].viaClick);

    // A double-click sets the value to 1, whatever its position.
    fader.mouseDoubleClick(mouseAt(fader, 40.0f, 40.0f, 2));
    EXPECT_FLOAT_EQ(fader.getValue(), 1.0f);
}

TEST(Fader, DraggingTheThumbMovesItByThePointersTravel)
{
    RFader fader;
    makeFader(fader, 100, 20);
    RecordingFaderDelegate delegate;
    fader.setDelegate(&delegate);

    fader.mouseDown(mouseAt(fader, 10.0f, 10.0f)); // on the thumb (0 ... 20)
    ASSERT_TRUE(fader.isDragging());
    // The value moves by the pointer's travel over the thumb's travel: 1 - 20 / 80 = 0.75.
    fader.mouseDrag(mouseAt(fader, 30.0f, 10.0f)); // 20 px down of 80
    EXPECT_FLOAT_EQ(fader.getValue(), 0.75f);
    // 490 pixels of travel would go far below 0, so the value stops at 0.
    fader.mouseDrag(mouseAt(fader, 500.0f, 10.0f)); // far past the bottom
    EXPECT_FLOAT_EQ(fader.getValue(), 0.0f);
    fader.mouseUp(mouseAt(fader, 500.0f, 10.0f)); // the end of a drag sets nothing
    EXPECT_FLOAT_EQ(fader.getValue(), 0.0f);
    EXPECT_FALSE(fader.isDragging());

    // One notification for each drag step and none for the release, all marked as not from a
    // click.
    ASSERT_EQ(delegate.calls.size(), 2u);
    EXPECT_FALSE(delegate.calls[0].viaClick);
    EXPECT_FALSE(delegate.calls[1].viaClick);
}

TEST(Fader, WheelAndSetValueStayWithinZeroToOne)
{
    RFader fader;
    makeFader(fader, 100, 20);
    juce::MouseWheelDetails wheel{};
    // With a start at 0.5, a wheel delta of +5 pushes past 1 and -7 pushes past 0; both results
    // are held at the ends of the range.
    wheel.deltaY = 5.0f;
    fader.setValue(0.5f, true, false);
    fader.mouseWheelMove(mouseAt(fader, 0.0f, 0.0f), wheel);
    EXPECT_FLOAT_EQ(fader.getValue(), 1.0f);
    wheel.deltaY = -7.0f;
    fader.mouseWheelMove(mouseAt(fader, 0.0f, 0.0f), wheel);
    EXPECT_FLOAT_EQ(fader.getValue(), 0.0f);

    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()})
    {
        // The value was already 0, so this checks that a NaN or infinite value never reaches
        // getValue and that 0 remains.
        fader.setValue(bad, true, false);
        EXPECT_FLOAT_EQ(fader.getValue(), 0.0f);
    }
}

TEST(Fader, WithoutTravelIgnoresClicksAndDrags)
{
    // A thumb as tall as the fader, and a fader of height 0: no travel to divide by.
    for (const int height : {20, 0, 10})
    {
        SCOPED_TRACE(height);
        RFader fader;
        makeFader(fader, height, 20);
        RecordingFaderDelegate delegate;
        fader.setDelegate(&delegate);
        fader.setValue(0.3f, true, false);

        fader.mouseDown(mouseAt(fader, 5.0f, 5.0f));
        fader.mouseDrag(mouseAt(fader, 15.0f, 5.0f));
        fader.mouseUp(mouseAt(fader, 15.0f, 5.0f));
        fader.mouseDown(mouseAt(fader, 2.0f, 2.0f));
        fader.mouseUp(mouseAt(fader, 2.0f, 2.0f));
        // Neither the drag nor the click changes 0.3, and the delegate hears nothing.
        EXPECT_FLOAT_EQ(fader.getValue(), 0.3f);
        EXPECT_TRUE(delegate.calls.empty());
        EXPECT_TRUE(std::isfinite(fader.getValue()));
    }
}

TEST(Fader, DrawsItsThumbAtTheValue)
{
    RFader fader;
    // Cleared to red after creation, so the whole thumb is opaque.
    juce::Image thumb(juce::Image::ARGB, 10, 20, false);
    thumb.clear(thumb.getBounds(), juce::Colours::red);
    fader.setThumbImage(thumb);
    fader.setSize(10, 100);
    fader.setValue(0.25f, true, false); // top at 0.75 * 80 = 60
    // The thumb covers rows 60 to 79. Rows 59 and 80 are transparent, so the fader draws nothing
    // outside its thumb.
    EXPECT_EQ(alphaAt(fader, 5, 59), 0);
    EXPECT_EQ(alphaAt(fader, 5, 60), 255);
    EXPECT_EQ(alphaAt(fader, 5, 79), 255);
    EXPECT_EQ(alphaAt(fader, 5, 80), 0);
}

// ------------------------------------------------------------------------------------ meters

TEST(LevelMeter, HidesItsTopByLevelOrFadesOut)
{
    struct Case
    {
        const char* what;
        int falls; // 1 dB each from 0 dB
        bool fade;
        int alphaTopRow, alphaRow15, alphaBottomRow;
    };
    // A 30-row meter: at -15 dB the top 15 rows are hidden, or everything is at half opacity.
    const Case cases[] = {
        {"full", 0, false, 255, 255, 255},          {"-15 dB", 15, false, 0, 255, 255},
        {"-15 dB fading", 15, true, 128, 128, 128}, {"-30 dB", 30, false, 0, 0, 0},
        {"-30 dB fading", 30, true, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RLevelMeter meter(whiteMeter(4, 30));
        meter.setFadeMode(c.fade);
        for (int i = 0; i < c.falls; ++i)
            meter.fall();
        EXPECT_NEAR(alphaAt(meter, 1, 0), c.alphaTopRow, 1);
        // Rows 0 to 14 are the hidden ones, so row 14 matches the top row unless fading, where all
        // rows share one alpha.
        EXPECT_NEAR(alphaAt(meter, 1, 14), c.fade ? c.alphaRow15 : c.alphaTopRow, 1);
        EXPECT_NEAR(alphaAt(meter, 1, 15), c.alphaRow15, 1);
        EXPECT_NEAR(alphaAt(meter, 1, 29), c.alphaBottomRow, 1);
    }
}

TEST(LevelMeter, StartsFullFallsADecibelAStepAndRestsBelowTheFloor)
{
    // The meter takes its size from its image and starts at 0 dB.
    RLevelMeter meter(whiteMeter(2, 14));
    EXPECT_EQ(meter.getBounds(), juce::Rectangle<int>(0, 0, 2, 14));
    EXPECT_FLOAT_EQ(meter.getLevelDb(), 0.0f);
    for (int i = 0; i < 30; ++i)
        meter.fall();
    // 30 steps of 50 ms: empty after 1.5 s.
    EXPECT_FLOAT_EQ(meter.getLevelDb(), RLevelMeter::floorDb);
    EXPECT_FLOAT_EQ(RLevelMeter::hiddenFraction(meter.getLevelDb()), 1.0f);
    // Falls go on below the floor but stop one decibel under it: ten more calls leave the level at
    // floorDb - 1.
    for (int i = 0; i < 10; ++i)
        meter.fall();
    EXPECT_FLOAT_EQ(meter.getLevelDb(), RLevelMeter::floorDb - 1.0f);

    // raiseLevel only raises: -50 is below floorDb - 1 and NaN is not a level, so both are
    // ignored; -6 is higher and is taken.
    meter.raiseLevel(-50.0f); // lower: ignored
    EXPECT_FLOAT_EQ(meter.getLevelDb(), RLevelMeter::floorDb - 1.0f);
    meter.raiseLevel(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(meter.getLevelDb(), RLevelMeter::floorDb - 1.0f);
    meter.raiseLevel(-6.0f);
    EXPECT_FLOAT_EQ(meter.getLevelDb(), -6.0f);
}

TEST(LevelMeterDriver, RunsOnlyWhileMetersLiveAndLowersThemAll)
{
    auto* driver = RLevelMeterDriver::getInstance();
    // Other meters may already be registered with the shared driver, so counts are measured
    // against this starting value.
    const int before = driver->meterCount();
    {
        RLevelMeter a(whiteMeter(2, 14)), b(whiteMeter(2, 14));
        EXPECT_EQ(driver->meterCount(), before + 2);
        EXPECT_TRUE(driver->isRunning());
        // Each lowerAll makes every registered meter fall one step, so three calls leave each at
        // -3 dB.
        for (int i = 0; i < 3; ++i)
            driver->lowerAll();
        EXPECT_FLOAT_EQ(a.getLevelDb(), -3.0f);
        EXPECT_FLOAT_EQ(b.getLevelDb(), -3.0f);
    }
    EXPECT_EQ(driver->meterCount(), before);
    // Only when no meters existed before can the driver be expected to stop once these two are
    // destroyed.
    if (before == 0)
        EXPECT_FALSE(driver->isRunning());
}

// ------------------------------------------------------------------------------------ keyboard

TEST(PlayerKeyboard, NamesOnlyItsCKeysAndOnlyWhenAsked)
{
    juce::MidiKeyboardState state;
    // Note names are on by default.
    CPlayerKeyboard keyboard(state);
    EXPECT_TRUE(keyboard.getShowNoteNames());
    // JUCE numbers middle C's octave 3 unless told otherwise.
    EXPECT_EQ(keyboard.getWhiteNoteText(60), "C3");
    // Only C keys get a name, with octave note / 12 - 2: 60 gives C3, 36 gives C1 and 0 gives C-2.
    EXPECT_EQ(keyboard.getWhiteNoteText(36), "C1");
    EXPECT_EQ(keyboard.getWhiteNoteText(0), "C-2");
    for (const int note : {59, 62, 64, 65, 67, 69, 71})
        EXPECT_EQ(keyboard.getWhiteNoteText(note), "") << note;

    keyboard.setShowNoteNames(false);
    EXPECT_EQ(keyboard.getWhiteNoteText(60), "");
}

// ------------------------------------------------------------------------------------ loading

TEST(Spinner, HasThirteenAnglesAndLightsPetalsOneToTwelveInTurn)
{
    CSpinner spinner;
    const auto& angles = spinner.getPetalAngles();
    // The 13 angles step by about 1/12 from 0, so the last one, about 0.9996, points the same way
    // as the first.
    ASSERT_EQ(angles.size(), 13u);
    EXPECT_FLOAT_EQ(angles.front(), 0.0f);
    EXPECT_NEAR(angles.back(), 12 * 0.0833, 1e-4); // about 0.9996: the bottom again
    for (std::size_t i = 1; i < angles.size(); ++i)
        EXPECT_NEAR(angles[i] - angles[i - 1], 0.0833, 1e-5);

    spinner.setSize(50, 50);
    std::vector<int> lit;
    // Steps light indices 1 to 12 and then wrap to 1, never 0, because index 0 and index 12 share
    // a direction.
    for (int i = 0; i < 14; ++i)
    {
        spinner.step();
        lit.push_back(spinner.getCurrentIndex());
    }
    EXPECT_EQ(lit, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2}));
    EXPECT_EQ(spinner.getNumChildComponents(), 0); // each lit petal is gone at once
}

// The spinner's 75 ms timer runs only while the overlay shows (an editor keeps its overlay
// hidden between loads).
TEST(LoadingComponent, SpinsOnlyWhileShown)
{
    CLoadingComponent overlay;
    EXPECT_FALSE(overlay.getSpinner().isSpinning()); // made hidden, as the editor keeps it
    overlay.setVisible(true);
    EXPECT_TRUE(overlay.getSpinner().isSpinning());
    overlay.setVisible(false);
    EXPECT_FALSE(overlay.getSpinner().isSpinning());
}

TEST(LoadingComponent, StacksSpinnerLabelAndBarInTheMiddle)
{
    CLoadingComponent overlay;
    // Centred across the width: (600 - 50) / 2 = 275. The label starts at 62 + 50 + 10 = 122 and
    // the bar at 122 + 50 + 10 = 182; the bar keeps a 50-pixel margin on each side, giving it a
    // width of 500.
    overlay.setSize(600, 250);
    // The spinner is centred as if 125 pixels tall; label and bar follow 10 pixels apart.
    EXPECT_EQ(overlay.getSpinner().getBounds(), juce::Rectangle<int>(275, 62, 50, 50));
    EXPECT_EQ(overlay.getLabel().getBounds(), juce::Rectangle<int>(0, 122, 600, 50));
    EXPECT_EQ(overlay.getProgressBar().getBounds(), juce::Rectangle<int>(50, 182, 500, 25));
    EXPECT_EQ(overlay.getLabel().getText(), "Please wait...");
    EXPECT_EQ(overlay.getLabel().getName(), "Hint");
    // A progress of -1 is the starting value, before any setProgress.
    EXPECT_DOUBLE_EQ(overlay.getProgress(), -1.0);
    EXPECT_EQ(overlay.getBackgroundColour(), juce::Colour(0xffd3d3d3));

    overlay.setBackgroundColour(juce::Colours::darkblue);
    EXPECT_EQ(overlay.createComponentSnapshot({0, 0, 4, 4}, true, 1.0f).getPixelAt(1, 1),
              juce::Colours::darkblue);
    overlay.setProgress(0.25);
    EXPECT_DOUBLE_EQ(overlay.getProgress(), 0.25);
    // A NaN progress is ignored, and the earlier 0.25 stays.
    overlay.setProgress(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(overlay.getProgress(), 0.25);
}

// ------------------------------------------------------------------------------------ look

TEST(PlayerLookAndFeel, HasItsOwnColoursAndMenuFont)
{
    CLookAndFeel look;
    EXPECT_EQ(look.findColour(juce::TextButton::buttonColourId), juce::Colour(0xfffffafa));
    EXPECT_EQ(look.findColour(juce::ScrollBar::thumbColourId), juce::Colour(0xffd3d3d3));
    EXPECT_EQ(look.findColour(juce::ProgressBar::backgroundColourId), juce::Colour(0xff00ffff));
    EXPECT_EQ(look.findColour(juce::ProgressBar::foregroundColourId), juce::Colour(0xff87ceeb));
    EXPECT_FLOAT_EQ(look.getPopupMenuFont().getHeight(), 15.0f);
}

TEST(PlayerLookAndFeel, TransparentButtonColourLeavesOnlyTheArrows)
{
    CLookAndFeel look;
    const auto background = juce::Colours::red, arrow = juce::Colours::blue;
    for (const bool transparent : {true, false})
    {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        juce::ComboBox box;
        box.setLookAndFeel(&look);
        box.setSize(120, 40);
        box.setColour(juce::ComboBox::backgroundColourId, background);
        box.setColour(juce::ComboBox::outlineColourId, juce::Colours::black);
        box.setColour(juce::ComboBox::arrowColourId, arrow);
        box.setColour(juce::ComboBox::buttonColourId,
                      transparent ? juce::Colours::transparentBlack : juce::Colours::green);
        const auto shot = box.createComponentSnapshot(box.getLocalBounds(), true, 1.0f);
        box.setLookAndFeel(nullptr);

        // The arrow button is the box's right end, as tall as the box; its body shows just
        // inside its left edge, half way down, between the two arrows.
        const int buttonWidth = juce::jmin(box.getHeight(), 120 / 2);
        // buttonWidth = min(40, 60) = 40, so the body sample is at x = 84, y = 20. With a
        // transparent button colour the red background shows through there; a green button hides
        // it.
        const auto body = shot.getPixelAt(120 - buttonWidth + 4, 20);
        if (transparent)
            EXPECT_EQ(body, background);
        else
            EXPECT_NE(body, background);
        // The upward arrow's middle: apex at 25 % of the height, base at 45 %.
        EXPECT_EQ(shot.getPixelAt(120 - buttonWidth / 2, 15), arrow);
    }
}
