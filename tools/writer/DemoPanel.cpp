/*
 * Draws the demo panel's pictures pixel by pixel and writes the XML layout that places its
 * controls. Shapes are drawn from signed distances: cover turns each pixel's distance to a shape
 * into a coverage, and blend lays the colour over the pixel with that weight, so edges come out
 * anti-aliased. The background is returned as PNG bytes of its own. The knob strip, fader thumb,
 * meter and note button are PNG-encoded and embedded in the layout as memoryBlockText under tags 1
 * to 4, and the controls name them by those numbers.
 */
#include "DemoPanel.h"

#include "BlockText.h"
#include "PngWriter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace
{
// Panel size in pixels, used both for the background image and for the player element.
constexpr int panelWidth = 600, panelHeight = 330;
// 64 frames of 48 by 48 stacked vertically, so the strip is 48 by 3072.
constexpr int knobSize = 48, knobFrames = 64;
// Shared by the fader element, its thumb image and the slot drawn in the background, which must
// all line up.
constexpr int faderX = 484, faderY = 70, faderHeight = 130, thumbWidth = 28, thumbHeight = 16;
constexpr int meterWidth = 8, meterHeight = 130;
constexpr int buttonWidth = 44, buttonHeight = 26; // one half of the note button image

constexpr std::uint32_t accent = 0xff3fb6e8u;

// Colours as straight (not premultiplied) ARGB, drawn over what is there.
void blend(png::Image& image, int x, int y, std::uint32_t colour, double coverage)
{
    // Pixels outside the image are skipped, so shapes may overhang its edges.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height || coverage <= 0.0)
        return;
    std::uint32_t& dst = image.at(x, y);
    // Source-over on straight alpha: 0x30ffffff (alpha about 0.19) over opaque black gives outA 1
    // and each channel about 48, while over a fully transparent pixel da is 0 and the source
    // colour comes through unchanged.
    const double sa = ((colour >> 24) & 0xff) / 255.0 * std::min(coverage, 1.0);
    const double da = ((dst >> 24) & 0xff) / 255.0;
    const double outA = sa + da * (1.0 - sa);
    // When both alphas are zero the pixel stays as it was, which also keeps the division below
    // from dividing by zero.
    if (outA <= 0.0)
        return;
    std::uint32_t result = static_cast<std::uint32_t>(std::lround(outA * 255.0)) << 24;
    for (int shift = 0; shift <= 16; shift += 8)
    {
        const double s = ((colour >> shift) & 0xff), d = ((dst >> shift) & 0xff);
        const double c = (s * sa + d * da * (1.0 - sa)) / outA;
        result |= static_cast<std::uint32_t>(std::clamp(std::lround(c), 0L, 255L)) << shift;
    }
    dst = result;
}

// Coverage of a pixel by a shape whose signed distance at its centre is d (negative inside).
double cover(double d)
{
    // One pixel of soft edge: d of -0.5 gives full coverage, 0 gives half and 0.5 gives none.
    return std::clamp(0.5 - d, 0.0, 1.0);
}

double roundedBoxDistance(double px, double py, double x, double y, double w, double h, double r)
{
    const double cx = x + w / 2, cy = y + h / 2;
    // q is measured from the box shrunk by r, so the corners round off by r; for a 10 by 10 box
    // with r of 2, the centre gives q of -3, -3 and a distance of -5.
    const double qx = std::abs(px - cx) - (w / 2 - r), qy = std::abs(py - cy) - (h / 2 - r);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

void fillRoundedBox(png::Image& image, double x, double y, double w, double h, double r,
                    std::uint32_t colour)
{
    // Scans the box's bounds plus one pixel of margin for the soft edge, sampling each pixel at
    // its centre.
    for (int py = static_cast<int>(y) - 1; py <= static_cast<int>(y + h) + 1; ++py)
        for (int px = static_cast<int>(x) - 1; px <= static_cast<int>(x + w) + 1; ++px)
            blend(image, px, py, colour,
                  cover(roundedBoxDistance(px + 0.5, py + 0.5, x, y, w, h, r)));
}

double segmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double vx = bx - ax, vy = by - ay;
    // t projects the point onto the segment and is clamped to 0..1, so beyond either end the
    // distance is measured to that end point.
    const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(px - ax - t * vx, py - ay - t * vy);
}

// One knob frame: a dark cap, a dim track from -135 to +135 degrees, the lit part of it up to
// the value and a pointer.
void drawKnob(png::Image& image, int top, double value)
{
    const double c = knobSize / 2.0, trackRadius = c - 4.0, capRadius = c - 9.0;
    // A value of 0 puts the pointer at -135 degrees, 0.5 puts it straight up and 1 at +135.
    const double sweep = 135.0, at = -sweep + 2.0 * sweep * value;
    const double rad = at * std::numbers::pi / 180.0;
    for (int y = 0; y < knobSize; ++y)
        for (int x = 0; x < knobSize; ++x)
        {
            const double dx = x + 0.5 - c, dy = y + 0.5 - c;
            const double r = std::hypot(dx, dy);
            // With y pointing down, atan2(dx, -dy) measures clockwise from up, the same way at
            // does.
            const double angle = std::atan2(dx, -dy) * 180.0 / std::numbers::pi; // 0 is up
            if (std::abs(angle) <= sweep)
            {
                // A ring 4 pixels wide around trackRadius 20, covering 18 to 22 pixels from the
                // centre.
                const double ring = std::abs(r - trackRadius) - 2.0;
                blend(image, x, top + y, 0xff2a3440u, cover(ring));
                // A value of 0 lights nothing, not even the very start of the track at -135
                // degrees.
                if (value > 0.0 && angle <= at)
                    blend(image, x, top + y, accent, cover(ring));
            }
            // The layers are blended in the order track, lit track, cap, cap rim, pointer, so each
            // later layer covers the earlier ones.
            blend(image, x, top + y, 0xff1b222au, cover(r - capRadius));
            blend(image, x, top + y, 0x30ffffffu, cover(std::abs(r - capRadius + 0.5) - 0.5));
            const double tipX = c + std::sin(rad) * (capRadius - 3),
                         tipY = c - std::cos(rad) * (capRadius - 3);
            // The pointer runs from 4 pixels out to 12, which is 3 inside the cap's radius of 15,
            // and is 3 pixels wide.
            const double pointer = segmentDistance(x + 0.5, y + 0.5, c + std::sin(rad) * 4,
                                                   c - std::cos(rad) * 4, tipX, tipY) -
                                   1.5;
            blend(image, x, top + y, 0xffe8eef2u, cover(pointer));
        }
}

png::Image knobStrip()
{
    png::Image strip(knobSize, knobSize * knobFrames);
    // Frame f shows value f/63, so the first frame has an unlit track and the last a fully lit
    // one.
    for (int f = 0; f < knobFrames; ++f)
        drawKnob(strip, f * knobSize, static_cast<double>(f) / (knobFrames - 1));
    return strip;
}

png::Image faderThumb()
{
    png::Image thumb(thumbWidth, thumbHeight);
    fillRoundedBox(thumb, 0.5, 0.5, thumbWidth - 1, thumbHeight - 1, 3, 0xffd8dee4u);
    // A 2-pixel grip line across the middle of the thumb.
    fillRoundedBox(thumb, 3, thumbHeight / 2.0 - 1, thumbWidth - 6, 2, 1, 0xff3a4450u);
    return thumb;
}

// Full scale: segments from green at the bottom to red at the top.
png::Image meterImage()
{
    png::Image meter(meterWidth, meterHeight);
    for (int y = 0; y < meterHeight; ++y)
    {
        // Every fourth row is left untouched, giving 3-pixel segments with 1-pixel gaps.
        if (y % 4 == 3)
            continue; // the gap between segments
        const double up = 1.0 - static_cast<double>(y) / meterHeight;
        // Row 12 has up of about 0.908 and is red, and row 13 has up of 0.9 and is yellow; yellow
        // runs down to row 38, with green below it.
        const std::uint32_t colour = up > 0.9 ? 0xffe84a3fu : up > 0.7 ? 0xffe8c23fu : 0xff4fd36au;
        for (int x = 0; x < meterWidth; ++x)
            meter.at(x, y) = colour;
    }
    return meter;
}

// Two halves: the button at rest and held down.
png::Image noteButton()
{
    // 88 by 26 pixels: the left half at rest, the right half held.
    png::Image button(2 * buttonWidth, buttonHeight);
    for (int half = 0; half < 2; ++half)
    {
        const double x = half * buttonWidth;
        fillRoundedBox(button, x + 1, 1, buttonWidth - 2, buttonHeight - 2, 5,
                       half == 0 ? 0xff2a3440u : accent);
        fillRoundedBox(button, x + buttonWidth / 2.0 - 4, buttonHeight / 2.0 - 4, 8, 8, 4,
                       half == 0 ? 0xff8fa3b5u : 0xffffffffu);
    }
    return button;
}

png::Image backgroundImage()
{
    png::Image image(panelWidth, panelHeight);
    for (int y = 0; y < panelHeight; ++y)
    {
        // Each channel runs from its top value to its bottom one; t stops at 329/330, so the last
        // row comes just short of the bottom colour.
        const double t = static_cast<double>(y) / panelHeight;
        const auto channel = [&](double top, double bottom)
        { return static_cast<std::uint32_t>(std::lround(top + (bottom - top) * t)); };
        const std::uint32_t colour = 0xff000000u | channel(0x2c, 0x14) << 16 |
                                     channel(0x38, 0x1a) << 8 | channel(0x46, 0x22);
        for (int x = 0; x < panelWidth; ++x)
            image.at(x, y) = colour;
    }
    // Translucent overlays on the gradient; a radius of 0 gives sharp corners.
    fillRoundedBox(image, 0, 0, panelWidth, 62, 0, 0x40000000u); // title bar
    fillRoundedBox(image, 0, 61, panelWidth, 2, 0, 0xff3fb6e8u); // its accent line
    fillRoundedBox(image, 16, 74, 440, 160, 8, 0x30000000u);     // the control box
    fillRoundedBox(image, 466, 66, 120, 168, 8, 0x30000000u);    // the output box
    // Centred under the thumb at x 496 and running from y 78 to 192, the span the thumb's centre
    // travels.
    fillRoundedBox(image, faderX + thumbWidth / 2.0 - 2, faderY + thumbHeight / 2.0, 4,
                   faderHeight - thumbHeight, 2, 0xff0d1116u);          // the fader's slot
    fillRoundedBox(image, 8, 244, panelWidth - 16, 78, 4, 0x50000000u); // under the keyboard
    return image;
}

void element(std::ostringstream& out, const char* name,
             std::initializer_list<std::pair<const char*, std::string>> attributes)
{
    // Writes one self-closing element per line, with the attributes in the order given and the
    // values as they stand.
    out << "  <" << name;
    for (const auto& [key, value] : attributes)
        out << ' ' << key << "=\"" << value << '"';
    out << "/>\n";
}

std::string n(int value)
{
    return std::to_string(value);
}

void caption(std::ostringstream& out, int x, int y, int w, const char* text)
{
    element(out, "label",
            {{"x", n(x)},
             {"y", n(y)},
             {"width", n(w)},
             {"height", "16"},
             {"8", text},
             {"5", "36"},
             {"7", "12"},
             {"16777957", "ffb8c8d6"}});
}
} // namespace

DemoPanel makeDemoPanel(int padGroupIndex)
{
    DemoPanel panel;
    panel.background = png::make(backgroundImage());

    // Images are named by number; controls refer to them with attribute "1".
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<player width=\"" << panelWidth << "\" height=\"" << panelHeight << "\">\n";
    out << "  <images>\n";
    // Numbered 1 to 4 in this order: knob strip, fader thumb, meter, note button.
    const png::Image images[] = {knobStrip(), faderThumb(), meterImage(), noteButton()};
    for (int i = 0; i < 4; ++i)
        out << "    <" << i + 1 << '>' << memoryBlockText(png::make(images[i])) << "</" << i + 1
            << ">\n";
    out << "  </images>\n";

    // The instrument's name and the current group's name.
    element(out, "label",
            {{"x", "20"},
             {"y", "8"},
             {"width", "420"},
             {"height", "28"},
             {"8", ""},
             {"2", "1"},
             {"7", "22"},
             {"16777957", "ffffffff"}});
    element(out, "label",
            {{"x", "20"},
             {"y", "36"},
             {"width", "420"},
             {"height", "20"},
             {"8", ""},
             {"2", "2"},
             {"7", "14"},
             {"16777957", "ff8fd4f2"}});

    // Filmstrip knobs: group attack and release scales, reverb, filter cutoff, pan, LFO depth.
    const std::pair<int, const char*> knobs[] = {{101, "attack"}, {104, "release"}, {6, "reverb"},
                                                 {10, "cutoff"},  {3, "pan"},       {5, "vibrato"}};
    for (int i = 0; i < 6; ++i)
    {
        // Knobs sit at x 32, 102 and so on up to 382; each caption is 22 wider than its knob and
        // starts 11 to the left, so it is centred under it.
        const int x = 32 + i * 70;
        element(out, "knob",
                {{"x", n(x)},
                 {"y", "86"},
                 {"width", n(knobSize)},
                 {"height", n(knobSize)},
                 {"1", "1"},
                 {"2", n(knobs[i].first)}});
        caption(out, x - 11, 136, knobSize + 22, knobs[i].second);
    }

    // Filter type and play mode, the pad group on and off, all notes off.
    element(out, "combo",
            {{"x", "32"}, {"y", "170"}, {"width", "120"}, {"height", "22"}, {"2", "7"}});
    caption(out, 32, 194, 120, "filter");
    element(out, "combo",
            {{"x", "168"}, {"y", "170"}, {"width", "120"}, {"height", "22"}, {"2", "3"}});
    caption(out, 168, 194, 120, "play mode");
    // The value under "9" is one bit for the pad group: index 3 gives 8.
    element(out, "button",
            {{"x", "304"},
             {"y", "170"},
             {"width", "60"},
             {"height", "22"},
             {"8", "Pad"},
             {"3", "1"},
             {"2", "102"},
             {"9", n(1 << padGroupIndex)}});
    // Uses image 4, the note button strip, at the size of one of its halves.
    element(out, "button",
            {{"x", "380"},
             {"y", "168"},
             {"width", n(buttonWidth)},
             {"height", n(buttonHeight)},
             {"1", "4"},
             {"2", "9"}});
    caption(out, 370, 194, 64, "all off");

    // Note buttons in the title bar, held to play: the three sampled roots and a bell.
    const int notes[] = {48, 60, 72, 86};
    // A 2 by 2 grid at x 486 and 538 and y 4 and 32, playing 48, 60, 72 and 86, the three key
    // roots and the bells' root.
    for (int i = 0; i < 4; ++i)
        element(out, "button",
                {{"x", n(486 + (i % 2) * 52)},
                 {"y", n(i < 2 ? 4 : 32)},
                 {"width", n(buttonWidth)},
                 {"height", n(buttonHeight)},
                 {"1", "4"},
                 {"2", "10"},
                 {"10", n(notes[i])}});

    // Output: volume on a fader, the first pair's meters.
    element(out, "fader",
            {{"x", n(faderX)},
             {"y", n(faderY)},
             {"width", n(thumbWidth)},
             {"height", n(faderHeight)},
             {"1", "2"},
             {"2", "2"}});
    // Spans 468 to 528, centred at 498, the fader's 484 plus half of its 28.
    caption(out, faderX - 16, faderY + faderHeight + 6, thumbWidth + 32, "volume");
    // Two meters at x 536 and 550, each drawn with image 3 and told apart by the values 1 and 2.
    for (int c = 0; c < 2; ++c)
        element(out, "meter",
                {{"x", n(536 + c * 14)},
                 {"y", n(faderY)},
                 {"width", n(meterWidth)},
                 {"height", n(meterHeight)},
                 {"1", "3"},
                 {"2", n(c + 1)}});
    // Spans 522 to 572, centred at 547 on the meters' span of 536 to 558.
    caption(out, 522, faderY + faderHeight + 6, 50, "level");

    // Covers 12 to 588 across and 248 to 318 down, 4 pixels inside the dark box the background
    // draws under it.
    element(out, "keyboard",
            {{"x", "12"},
             {"y", "248"},
             {"width", n(panelWidth - 24)},
             {"height", "70"},
             {"4", "36,96"},
             {"3", "1"}});
    out << "</player>\n";
    panel.layout = out.str();
    return panel;
}
