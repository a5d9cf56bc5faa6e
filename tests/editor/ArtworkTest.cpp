// The built-in images as the plug-in embeds them: decoded as the editor decodes them, then read
// pixel by pixel.
#include "QuillonResources.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
juce::Image decode(const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
}

struct Embedded
{
    const char* name;
    const char* data;
    int size;
    int width, height;
};

// The sizes the default layout is drawn for: the 593 x 242 panel, a button of two 17 x 17 halves,
// a meter two pixels wide with five segments of two rows and a row between each.
const Embedded embedded[] = {
    {"background", QuillonResources::Background_png, QuillonResources::Background_pngSize, 593,
     242},
    {"button", QuillonResources::Button_png, QuillonResources::Button_pngSize, 34, 17},
    {"meter", QuillonResources::Meter_png, QuillonResources::Meter_pngSize, 2, 14},
};

int alphaAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getAlpha();
}

int maxAlpha(const juce::Image& image, juce::Rectangle<int> area)
{
    int most = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = std::max(most, alphaAt(image, x, y));
    return most;
}
} // namespace

TEST(BuiltInArtwork, DecodesToItsSize)
{
    for (const auto& image : embedded)
    {
        SCOPED_TRACE(image.name);
        const auto decoded = decode(image.data, image.size);
        ASSERT_TRUE(decoded.isValid());
        EXPECT_EQ(decoded.getWidth(), image.width);
        EXPECT_EQ(decoded.getHeight(), image.height);
        EXPECT_TRUE(decoded.hasAlphaChannel());
    }
}

// Rows 2, 5, 8 and 11 are the gaps: white at about 12 % (31 of 255); the rest light grey, opaque.
TEST(BuiltInArtwork, MeterHasFiveSegmentsWithFaintGaps)
{
    const auto meter = decode(QuillonResources::Meter_png, QuillonResources::Meter_pngSize);
    ASSERT_EQ(meter.getHeight(), 14);
    const int gapAlpha = juce::roundToInt(0.12 * 255.0);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 2; ++x)
        {
            SCOPED_TRACE(testing::Message() << "row " << y << ", column " << x);
            const bool gap = y == 2 || y == 5 || y == 8 || y == 11;
            if (gap)
            {
                EXPECT_NEAR(alphaAt(meter, x, y), gapAlpha, 3);
            }
            else
            {
                EXPECT_EQ(meter.getPixelAt(x, y).getARGB(), 0xffe1e1e1u);
            }
        }
}

// The left half is the right half at 30 % opacity: its most opaque pixel is 30 % of the right's.
TEST(BuiltInArtwork, ButtonRestsFaintAndLightsWhenDown)
{
    const auto button = decode(QuillonResources::Button_png, QuillonResources::Button_pngSize);
    ASSERT_EQ(button.getWidth(), 34);
    const juce::Rectangle<int> rest{0, 0, 17, 17}, down{17, 0, 17, 17};
    EXPECT_EQ(maxAlpha(button, down), 255);
    EXPECT_NEAR(maxAlpha(button, rest), juce::roundToInt(0.3 * 255.0), 3);

    // A red face (away from the mark in the middle column) and a dark mark on it.
    const auto face = button.getPixelAt(down.getX() + 3, 8);
    EXPECT_GT(face.getRed(), 2 * face.getGreen());
    EXPECT_GT(face.getRed(), 2 * face.getBlue());
    const auto mark = button.getPixelAt(down.getX() + 8, 6);
    EXPECT_LT(mark.getPerceivedBrightness(), face.getPerceivedBrightness() / 2.0f);
}

// The panel is opaque, so its background must cover every pixel; the keyboard covers its own
// area, which is left one plain colour.
TEST(BuiltInArtwork, BackgroundIsOpaqueAndPlainUnderTheKeyboard)
{
    const auto background =
        decode(QuillonResources::Background_png, QuillonResources::Background_pngSize);
    ASSERT_EQ(background.getBounds(), juce::Rectangle<int>(0, 0, 593, 242));
    for (int y = 0; y < 242; ++y)
        for (int x = 0; x < 593; ++x)
            ASSERT_EQ(alphaAt(background, x, y), 255) << "at " << x << ", " << y;

    const juce::Rectangle<int> keyboard{9, 180, 574, 60};
    const auto plain = background.getPixelAt(keyboard.getX(), keyboard.getY());
    for (int y = keyboard.getY(); y < keyboard.getBottom(); ++y)
        for (int x = keyboard.getX(); x < keyboard.getRight(); ++x)
            ASSERT_EQ(background.getPixelAt(x, y), plain) << "at " << x << ", " << y;
}
