/*
 * Checks how a panel turns an instrument's layout text into controls. Each test puts XML in the
 * instrument's layout, calls rebuildLayout on the panel, and then reads back the sizes, bounds,
 * colours, bindings, masks, images and notes. PanelRig keeps the instrument, the panel and the
 * captured layout errors together. It must set the layout before rebuilding, because the panel
 * reads the layout from the instrument it was given. The helpers build layout strings, including
 * image elements that carry PNG data as base64 text. Other tests cover refused layouts falling
 * back to the built-in twelve-control panel, Windows-1252 text, hostile images, the editor
 * client's callbacks and popup-menu colours.
 */
#include "CPlayerGUI.h"
#include "QDefaultLayout.h"
#include "QInstrument.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
// One reported layout error, holding the title and text exactly as the panel passed them to
// onLayoutError.
struct LayoutError
{
    juce::String title, text;
};

// A panel on its own instrument, with layout errors captured instead of shown.
struct PanelRig
{
    // Declared before the panel so it is already constructed when the panel's initialiser takes
    // its address, since members are built in declaration order.
    QInstrument instrument;
    // Built with a null client, so no editor receives control callbacks here. Only
    // TellsTheEditorAboutEveryControl passes a real client.
    CPlayerGUI panel{&instrument, nullptr};
    // Errors are kept in report order. Tests expect none after a good layout and exactly one after
    // each refused layout.
    std::vector<LayoutError> errors;

    PanelRig()
    {
        // Routes every layout error into the vector so the tests can count and compare them
        // instead of having them shown.
        panel.onLayoutError = [this](const juce::String& title, const juce::String& text) {
            errors.push_back({title, text});
        };
    }

    // Replaces the instrument's layout and rebuilds the panel from it. Calling it again on the
    // same rig rebuilds over the previous controls, which the refusal test relies on.
    CPlayerGUI& build(const std::string& layout)
    {
        instrument.layout = layout;
        panel.rebuildLayout();
        return panel;
    }
};

// Encodes the image as PNG into memory. A failed write is reported by EXPECT_TRUE, but whatever
// bytes were written are still returned.
std::vector<std::uint8_t> pngBytes(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    const auto* p = static_cast<const std::uint8_t*>(out.getData());
    return {p, p + out.getDataSize()};
}

// Makes an ARGB image of the given size filled with one colour. It is used as a known PNG source
// and for pixel checks.
juce::Image solid(int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, width, height, false);
    image.clear(image.getBounds(), colour);
    return image;
}

// An image element of a layout: the tag is the image's name, the text its PNG file.
std::string imageElement(const std::string& name, const juce::Image& image)
{
    // The reader finds images by element name, so names such as "4" become numeric tags, and the
    // base64 of the PNG bytes becomes the element text.
    const auto bytes = pngBytes(image);
    const juce::MemoryBlock block(bytes.data(), bytes.size());
    return "<" + name + ">" + block.toBase64Encoding().toStdString() + "</" + name + ">";
}

// Concatenates s the given number of times. A count of zero or less gives an empty string, and the
// result is used to build very deep or very long layouts.
std::string repeat(const std::string& s, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

// rootAttributes is pasted directly after "player", so it must start with a space. For example,
// player("", " width=\"40\"") gives <player width="40"></player>.
std::string player(const std::string& body, const std::string& rootAttributes = "")
{
    return "<player" + rootAttributes + ">" + body + "</player>";
}

// Reads a colour the way the panel would resolve it for that component and colour id.
juce::Colour colourOf(const juce::Component& c, int id)
{
    return c.findColour(id);
}

// One table-driven layout check: what names the case in the failure trace, layout is the XML to
// build, and check inspects the panel after the build.
struct LayoutCase
{
    const char* what;
    std::string layout;
    std::function<void(const CPlayerGUI&)> check;
};

const std::vector<LayoutCase>& layoutCases()
{
    // Built once and kept. In the bounds case, x is limited to 16384, y to -16384, a negative
    // width to 0, and height "1e9" reads as 1.
    static const std::vector<LayoutCase> cases = {
        {"element names in any case, attribute names exactly",
         "<Player width=\"300\" Height=\"9\"><LABEL x=\"1\" y=\"2\" width=\"3\" height=\"4\" "
         "8=\"hi\"/><Knob Width=\"7\"/><images/></Player>",
         [](const CPlayerGUI& p)
         {
             // The root name matches in any case, so "Player" is accepted and width 300 is read.
             // "Height" is not the height attribute, so the height keeps its default.
             EXPECT_EQ(p.getWidth(), 300);
             EXPECT_EQ(p.getHeight(), 250); // "Height" is not "height"
             ASSERT_EQ(p.getLabels().size(), 1);
             EXPECT_EQ(p.getLabels()[0]->getBounds(), juce::Rectangle<int>(1, 2, 3, 4));
             EXPECT_EQ(p.getLabels()[0]->getText(), "hi");
             ASSERT_EQ(p.getKnobs().size(), 1);
             // "Width" is ignored like "Height", so the knob keeps the default control width of
             // 50.
             EXPECT_EQ(p.getKnobs()[0]->getWidth(), 50);
         }},
        {"defaults", "<player><combo/><label/></player>",
         [](const CPlayerGUI& p)
         {
             // With no root attributes the panel is 600 by 250 and the website is empty. An
             // attribute-less control sits at 0,0 and is 50 by 50.
             EXPECT_EQ(p.getWidth(), 600);
             EXPECT_EQ(p.getHeight(), 250);
             EXPECT_EQ(p.getWebsite(), "");
             ASSERT_EQ(p.getComboBoxes().size(), 1);
             const auto& box = *p.getComboBoxes()[0];
             EXPECT_EQ(box.getBounds(), juce::Rectangle<int>(0, 0, 50, 50));
             // A missing binding leaves no binding property at all, yet bindingOf still answers 0.
             EXPECT_FALSE(box.getProperties().contains(CPlayerGUI::bindingProperty));
             EXPECT_EQ(CPlayerGUI::bindingOf(box), 0);
             EXPECT_TRUE(p.maskOf(box).isZero());
             EXPECT_EQ(box.getNumItems(), 0);
             const auto& label = *p.getLabels()[0];
             EXPECT_FLOAT_EQ(label.getFont().getHeight(), 12.0f);
             // Without attribute 5 the label's justification has no flags set, and the font
             // defaults to 12.
             EXPECT_EQ(label.getJustificationType().getFlags(), 0);
         }},
        {"root size, website and limits",
         player("", " width=\"0\" height=\"100000\" website=\"https://example.com/x\""),
         [](const CPlayerGUI& p)
         {
             // Width 0 is raised to the minimum of 1, and height 100000 is lowered to the maximum
             // of 8192.
             EXPECT_EQ(p.getWidth(), 1);
             EXPECT_EQ(p.getHeight(), 8192);
             EXPECT_EQ(p.getWebsite(), "https://example.com/x");
         }},
        {"unparsable root size takes the default", player("", " width=\"nan\" height=\"wide\""),
         [](const CPlayerGUI& p)
         {
             // A size that does not parse takes the default rather than being read as 0 and then
             // raised to 1.
             EXPECT_EQ(p.getWidth(), 600);
             EXPECT_EQ(p.getHeight(), 250);
         }},
        {"control bounds are limited",
         player("<label x=\"99999999999\" y=\"-99999\" width=\"-5\" height=\"1e9\"/>"),
         [](const CPlayerGUI& p)
         { EXPECT_EQ(p.getLabels()[0]->getBounds(), juce::Rectangle<int>(16384, -16384, 0, 1)); }},
        {"colours",
         player("<label 16777957=\"#80ff0000\"/>"
                "<knob 16782198=\"66dfc4c4\" 16782197=\"7fdadadc\"/>"
                "<combo 16780644=\"00000000\" 16780900=\"ff0000ff\" 16780132=\"ff102030\"/>"
                "<keyboard 16797796=\"ff111111\" 16797797=\"ff222222\"/>"
                "<button 16777572=\"ff00ff00\" 16777573=\"ffff00ff\"/>"),
         [](const CPlayerGUI& p)
         {
             // Each numeric attribute name here is paired with the JUCE colour id it is checked
             // against. The value is read as ARGB hex, with or without a leading '#'.
             EXPECT_EQ(colourOf(*p.getLabels()[0], juce::Label::textColourId),
                       juce::Colour(0x80ff0000));
             const auto& knob = *p.getKnobs()[0];
             EXPECT_EQ(colourOf(knob, juce::Slider::rotarySliderOutlineColourId),
                       juce::Colour(0x66dfc4c4));
             EXPECT_EQ(colourOf(knob, juce::Slider::rotarySliderFillColourId),
                       juce::Colour(0x7fdadadc));
             const auto& box = *p.getComboBoxes()[0];
             // A fully transparent value, 00000000, is applied as given, not treated as unset.
             EXPECT_EQ(colourOf(box, juce::ComboBox::buttonColourId), juce::Colour(0x00000000));
             EXPECT_EQ(colourOf(box, juce::ComboBox::arrowColourId), juce::Colour(0xff0000ff));
             EXPECT_EQ(colourOf(box, juce::ComboBox::backgroundColourId), juce::Colour(0xff102030));
             const auto& keys = *p.getKeyboards()[0];
             EXPECT_EQ(colourOf(keys, juce::MidiKeyboardComponent::whiteNoteColourId),
                       juce::Colour(0xff111111));
             EXPECT_EQ(colourOf(keys, juce::MidiKeyboardComponent::blackNoteColourId),
                       juce::Colour(0xff222222));
             const auto& button = *p.getButtons()[0];
             EXPECT_EQ(colourOf(button, juce::TextButton::buttonColourId),
                       juce::Colour(0xff00ff00));
             EXPECT_EQ(colourOf(button, juce::TextButton::buttonOnColourId),
                       juce::Colour(0xffff00ff));
         }},
        {"labels: justification and font",
         player("<label 5=\"36\" 6=\"\" 7=\"0\"/><label 7=\"nan\"/><label 7=\"20.5\" 5=\"2\"/>"),
         [](const CPlayerGUI& p)
         {
             const auto& labels = p.getLabels();
             // Attribute 5 sets the justification, attribute 6 being empty has no visible effect,
             // and a font size of "0" is raised to the floor of 0.1.
             EXPECT_EQ(labels[0]->getJustificationType(), juce::Justification::centred);
             EXPECT_FLOAT_EQ(labels[0]->getFont().getHeight(), 0.1f);
             // "nan" does not parse as a font size, so the label keeps the default 12 instead of
             // taking the floor.
             EXPECT_FLOAT_EQ(labels[1]->getFont().getHeight(), 12.0f);
             EXPECT_FLOAT_EQ(labels[2]->getFont().getHeight(), 20.5f);
             EXPECT_EQ(labels[2]->getJustificationType(), juce::Justification::right);
         }},
        {"keyboards: key ranges, channels and note names",
         player("<keyboard 4=\"-5,200\" 2=\"0\"/><keyboard 4=\"36,95\" 2=\"20\" 3=\"1\"/>"
                "<keyboard 4=\"50\" 2=\"7\"/><keyboard 4=\"60,40\"/><keyboard 4=\"0,0\"/>"),
         [](const CPlayerGUI& p)
         {
             const auto& k = p.getKeyboards();
             ASSERT_EQ(k.size(), 5);
             // Range "-5,200" is limited to 0..127. Channel 0 is raised to 1 and channel 20 is
             // lowered to 16, and attribute 3 turns note names on.
             EXPECT_EQ(k[0]->getRangeStart(), 0);
             EXPECT_EQ(k[0]->getRangeEnd(), 127);
             EXPECT_EQ(k[0]->getMidiChannel(), 1);
             EXPECT_EQ(CPlayerGUI::bindingOf(*k[0]), 0);
             EXPECT_FALSE(k[0]->getShowNoteNames());
             EXPECT_EQ(k[1]->getRangeStart(), 36);
             EXPECT_EQ(k[1]->getRangeEnd(), 95);
             EXPECT_EQ(k[1]->getMidiChannel(), 16);
             EXPECT_TRUE(k[1]->getShowNoteNames());
             // Without a comma, or high below low, the range stays as it was.
             EXPECT_EQ(k[2]->getRangeStart(), 0);
             EXPECT_EQ(k[2]->getRangeEnd(), 127);
             EXPECT_EQ(k[2]->getMidiChannel(), 7);
             EXPECT_EQ(k[3]->getRangeStart(), 0);
             EXPECT_EQ(k[3]->getRangeEnd(), 127);
             // "0,0" is accepted because high is not below low, which gives a one-key range unlike
             // "60,40".
             EXPECT_EQ(k[4]->getRangeStart(), 0);
             EXPECT_EQ(k[4]->getRangeEnd(), 0);
         }},
        {"buttons: toggles, texts and notes",
         player("<button 3=\"yes\" 8=\"Go\"/><button 3=\"no\"/><button 2=\"10\" 10=\"0\"/>"
                "<button 2=\"10\" 10=\"64\"/><button 2=\"10\" 10=\"200\"/><button/>"),
         [](const CPlayerGUI& p)
         {
             const auto& b = p.getButtons();
             ASSERT_EQ(b.size(), 6);
             // Attribute 3 of "yes" makes the button toggle on click, "no" leaves it a momentary
             // button, and attribute 8 becomes the button text.
             EXPECT_TRUE(b[0]->getClickingTogglesState());
             EXPECT_EQ(b[0]->getButtonText(), "Go");
             EXPECT_FALSE(b[1]->getClickingTogglesState());
             // A note of 0 is stored as 60, 64 is kept, and 200 is stored unchanged. A button with
             // no note attribute has no note property and noteOf gives 0.
             EXPECT_EQ(CPlayerGUI::noteOf(*b[2]), 60);
             EXPECT_EQ(CPlayerGUI::noteOf(*b[3]), 64);
             EXPECT_EQ(CPlayerGUI::noteOf(*b[4]), 200); // stored; the editor sends nothing
             EXPECT_EQ(CPlayerGUI::noteOf(*b[5]), 0);
             EXPECT_FALSE(b[5]->getProperties().contains(CPlayerGUI::noteProperty));
             // A button with no image is made as a TextButton.
             EXPECT_NE(dynamic_cast<juce::TextButton*>(b[0]), nullptr);
         }},
        {"bindings: numbers and texts",
         player("<button 2=\"-5 https://example.com\"/><button 2=\"https://example.com\"/>"
                "<knob 2=\"101\"/><knob 2=\"274abc\"/><label 2=\"\"/><knob 2=\"99999999999\"/>"),
         [](const CPlayerGUI& p)
         {
             const auto& b = p.getButtons();
             // A binding text that starts with a negative number is kept whole as the text
             // binding, while its numeric binding is 0.
             EXPECT_EQ(CPlayerGUI::textBindingOf(*b[0]), "-5 https://example.com");
             EXPECT_EQ(CPlayerGUI::bindingOf(*b[0]), 0);
             // Text that does not read as a negative number is binding 0.
             EXPECT_EQ(CPlayerGUI::bindingOf(*b[1]), 0);
             EXPECT_EQ(CPlayerGUI::textBindingOf(*b[1]), "");
             EXPECT_EQ(CPlayerGUI::bindingOf(*p.getKnobs()[0]), 101);
             // Only the leading digits count, so "274abc" gives 274. The value 99999999999 is
             // limited to the largest int, 2147483647.
             EXPECT_EQ(CPlayerGUI::bindingOf(*p.getKnobs()[1]), 274);
             EXPECT_EQ(CPlayerGUI::bindingOf(*p.getLabels()[0]), 0);
             EXPECT_EQ(CPlayerGUI::bindingOf(*p.getKnobs()[2]), 2147483647);
         }},
        {"group masks",
         player(
             "<knob 9=\"5\"/><knob 9=\"-1\"/><knob/><combo 2=\"100\" 9=\"340282366920938463463374"
             "607431768211456\"/>"),
         [](const CPlayerGUI& p)
         {
             const auto& k = p.getKnobs();
             // A mask of 5 is stored on the control as the text "5", and maskOf reads it back as a
             // big integer.
             EXPECT_EQ(p.maskOf(*k[0]).toInteger(), 5);
             EXPECT_EQ(k[0]->getProperties()[CPlayerGUI::maskProperty].toString(), "5");
             // A negative mask is dropped altogether, so no property is left and the mask reads as
             // zero, the same as with no attribute.
             EXPECT_TRUE(p.maskOf(*k[1]).isZero());
             EXPECT_FALSE(k[1]->getProperties().contains(CPlayerGUI::maskProperty));
             EXPECT_TRUE(p.maskOf(*k[2]).isZero());
             const auto& box = *p.getComboBoxes()[0];
             // Masks are not limited to 64 bits: the decimal value of 2^128 keeps its top bit at
             // 128.
             EXPECT_EQ(p.maskOf(box).getHighestBit(), 128); // 2^128
         }},
        {"combo boxes list their binding's items",
         player("<combo 2=\"3\"/><combo 2=\"102\"/><combo 2=\"50\"/>"),
         [](const CPlayerGUI& p)
         {
             const auto& c = p.getComboBoxes();
             // A combo's items come from its binding. Binding 3 lists three items starting at
             // "Poly" with item ids from 1, binding 102 lists 16 items, and binding 50 lists none.
             ASSERT_EQ(c[0]->getNumItems(), 3);
             EXPECT_EQ(c[0]->getItemText(0), "Poly");
             EXPECT_EQ(c[0]->getItemId(0), 1);
             EXPECT_EQ(c[1]->getNumItems(), 16);
             EXPECT_EQ(c[2]->getNumItems(), 0);
         }},
        {"faders and meters",
         player("<fader/><fader 1=\"-1\"/><fader 1=\"3\" height=\"90\"/><meter/>"
                "<meter 1=\"8\" 3=\"true\" width=\"5\"/>"),
         [](const CPlayerGUI& p)
         {
             // Of the three faders only the one with attribute 1 of "3" is made, as its height of
             // 90 shows. With no image 3 in the layout, its thumb image is invalid.
             ASSERT_EQ(p.getFaders().size(), 1);
             EXPECT_FALSE(p.getFaders()[0]->getThumbImage().isValid());
             EXPECT_EQ(p.getFaders()[0]->getHeight(), 90);
             ASSERT_EQ(p.getMeters().size(), 2);
             for (auto* meter : p.getMeters())
             {
                 // Both meters are made without an image of their own and fall back to the
                 // built-in 2 by 14 picture. Attribute 3 of "true" turns on fade mode.
                 EXPECT_EQ(meter->getImage().getWidth(), 2); // the built-in meter
                 EXPECT_EQ(meter->getImage().getHeight(), 14);
             }
             EXPECT_FALSE(p.getMeters()[0]->isFadeMode());
             EXPECT_TRUE(p.getMeters()[1]->isFadeMode());
             EXPECT_EQ(p.getMeters()[1]->getBounds(), juce::Rectangle<int>(0, 0, 5, 50));
             // Meters count among all controls: one fader plus two meters gives 3.
             EXPECT_EQ(p.getAllControls().size(), 3);
         }},
        {"unknown elements are skipped; all controls keep document order",
         player("<slider/><label/><thing><knob/></thing><knob/><button/><label/>"),
         [](const CPlayerGUI& p)
         {
             // Unknown elements are skipped together with everything inside them, so the knob
             // inside "thing" is not made. Four controls remain, in the order they appear in the
             // document.
             const auto& all = p.getAllControls();
             ASSERT_EQ(all.size(), 4);
             EXPECT_EQ(all[0], p.getLabels()[0]);
             EXPECT_EQ(all[1], p.getKnobs()[0]);
             EXPECT_EQ(all[2], p.getButtons()[0]);
             EXPECT_EQ(all[3], p.getLabels()[1]);
             // Each control is added as a child in document order, so the last one is on top in
             // z-order.
             EXPECT_EQ(p.getNumChildComponents(), 4);
             EXPECT_EQ(p.getChildComponent(3), p.getLabels()[1]); // the last is in front
         }},
    };
    return cases;
}
} // namespace

TEST(LayoutReader, ReadsElementsAttributesAndDefaults)
{
    // Each case gets a fresh rig so no state leaks between cases, and SCOPED_TRACE names the
    // failing case. No case may report an error.
    for (const auto& c : layoutCases())
    {
        SCOPED_TRACE(c.what);
        PanelRig rig;
        c.check(rig.build(c.layout));
        EXPECT_TRUE(rig.errors.empty());
    }
}

TEST(LayoutReader, BuildsTheDefaultLayoutsTwelveControls)
{
    PanelRig rig;
    // The built-in layout gives a 593 by 242 panel with twelve controls and no images.
    auto& p = rig.build(std::string(defaultLayoutText()));
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(p.getBounds(), juce::Rectangle<int>(0, 0, 593, 242));
    EXPECT_EQ(p.getAllControls().size(), 12);
    EXPECT_TRUE(p.getImages().isEmpty());

    ASSERT_EQ(p.getLabels().size(), 2);
    // The two labels carry bindings 1 and 2. The second label's bounds pin where it is placed.
    EXPECT_EQ(CPlayerGUI::bindingOf(*p.getLabels()[0]), 1);
    EXPECT_EQ(CPlayerGUI::bindingOf(*p.getLabels()[1]), 2);
    EXPECT_EQ(p.getLabels()[0]->findColour(juce::Label::textColourId), juce::Colours::white);
    EXPECT_EQ(p.getLabels()[1]->getBounds(), juce::Rectangle<int>(149, 82, 317, 23));

    ASSERT_EQ(p.getKeyboards().size(), 1);
    EXPECT_EQ(p.getKeyboards()[0]->getRangeStart(), 36);
    EXPECT_EQ(p.getKeyboards()[0]->getRangeEnd(), 95);
    EXPECT_EQ(p.getKeyboards()[0]->getMidiChannel(), 1);

    ASSERT_EQ(p.getKnobs().size(), 6);
    const int knobBindings[] = {101, 102, 103, 104, 2, 3};
    for (int i = 0; i < 6; ++i)
    {
        const auto& knob = *p.getKnobs()[i];
        EXPECT_EQ(CPlayerGUI::bindingOf(knob), knobBindings[i]);
        // Knobs with no image attribute are made as plain rotary sliders. The image test shows
        // that a knob naming a missing image is still made as a CKnob.
        EXPECT_EQ(dynamic_cast<const CKnob*>(&knob), nullptr); // plain rotary sliders
        EXPECT_EQ(knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ(knob.getWidth(), 40);
    }

    ASSERT_EQ(p.getButtons().size(), 1);
    // The all-off button bound to 9 is an ImageButton even though the layout has no images,
    // because it uses the built-in picture.
    auto* allOff = dynamic_cast<juce::ImageButton*>(p.getButtons()[0]);
    ASSERT_NE(allOff, nullptr);
    EXPECT_EQ(CPlayerGUI::bindingOf(*allOff), 9);
    EXPECT_EQ(allOff->getBounds(), juce::Rectangle<int>(471, 82, 24, 22));
    // No image 0 in the layout: the built-in button's two 17 x 17 halves.
    EXPECT_EQ(allOff->getNormalImage().getWidth(), 17);
    EXPECT_EQ(allOff->getDownImage().getHeight(), 17);

    ASSERT_EQ(p.getMeters().size(), 2);
    EXPECT_EQ(CPlayerGUI::bindingOf(*p.getMeters()[1]), 2);
    // The first meter has the built-in 2 by 14 picture's size, and the second is bound to 2.
    EXPECT_EQ(p.getMeters()[0]->getBounds(), juce::Rectangle<int>(479, 67, 2, 14));
}

// An instrument file without a layout of its own plays on the built-in panel.
TEST(LayoutReader, AnEmptyLayoutIsTheDefaultOne)
{
    // Both an empty text and a whitespace-only text build the default panel without reporting any
    // error.
    for (const char* empty : {"", " \r\n\t"})
    {
        PanelRig rig;
        auto& p = rig.build(empty);
        EXPECT_TRUE(rig.errors.empty());
        EXPECT_EQ(p.getAllControls().size(), 12);
        EXPECT_EQ(p.getBounds(), juce::Rectangle<int>(0, 0, 593, 242));
    }
}

TEST(LayoutReader, ImagesAreFoundByTheNumberTheirNameReadsAs)
{
    PanelRig rig;
    // A 20 by 200 strip holds ten frames; the frame count check below shows the frames are counted
    // along the strip's height.
    const auto strip = solid(20, 200, juce::Colours::orange); // ten stacked frames
    const auto layout = player("<images>" + imageElement("4", strip) +
                               imageElement("4", solid(8, 8, juce::Colours::red)) +
                               imageElement("7b", solid(30, 10, juce::Colours::blue)) +
                               imageElement("x", solid(3, 3, juce::Colours::green)) +
                               imageElement("9", solid(5, 5, juce::Colours::white)) +
                               "</images><knob 1=\"4\" x=\"3\" width=\"60\"/><knob 1=\"5\"/>"
                               "<button 1=\"7\"/><fader 1=\"0\"/>");
    auto& p = rig.build(layout);
    EXPECT_TRUE(rig.errors.empty());

    ASSERT_EQ(p.getKnobs().size(), 2);
    auto* knob = dynamic_cast<CKnob*>(p.getKnobs()[0]);
    ASSERT_NE(knob, nullptr);
    // Two images named 4 exist, and the knob takes the first one. Both copies are still kept in
    // the image list.
    EXPECT_EQ(knob->getFrameCount(), 10); // the first image named 4
    EXPECT_EQ(knob->getBounds(), juce::Rectangle<int>(3, 0, 60, 50));
    // Image 5 does not exist, yet the knob is still a CKnob, with zero frames.
    auto* missing = dynamic_cast<CKnob*>(p.getKnobs()[1]);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getFrameCount(), 0);

    auto* button = dynamic_cast<juce::ImageButton*>(p.getButtons()[0]);
    ASSERT_NE(button, nullptr);
    // A button image is split into two halves, so a 30-wide picture gives a 15-wide normal image.
    EXPECT_EQ(button->getNormalImage().getWidth(), 15); // "7b" reads as 7: halves of 30
    EXPECT_EQ(button->getNormalImage().getPixelAt(1, 1), juce::Colours::blue);

    // "x" reads as 0, which the fader uses; image 9 has no user and goes.
    EXPECT_TRUE(p.getFaders()[0]->getThumbImage().isValid());
    EXPECT_EQ(p.findImage(4).getWidth(), 20);
    EXPECT_EQ(p.findImage(0).getWidth(), 3);
    EXPECT_FALSE(p.findImage(9).isValid());
    EXPECT_EQ(p.getImages().size(), 4); // both named 4, "7b" and "x"
}

TEST(LayoutReader, BackgroundIsTheInstrumentsOrTheBuiltInOne)
{
    PanelRig rig;
    // With no background bytes on the instrument, the built-in 593 by 242 background is used
    // whatever the panel's own size.
    rig.build(player("", " width=\"40\" height=\"20\""));
    EXPECT_EQ(rig.panel.getBackground().getWidth(), 593); // none given
    EXPECT_EQ(rig.panel.getBackground().getHeight(), 242);

    // Changing the instrument has no effect until the panel is rebuilt, so rebuildLayout follows
    // each change.
    rig.instrument.backgroundImage = pngBytes(solid(4, 2, juce::Colours::teal));
    rig.panel.rebuildLayout();
    EXPECT_EQ(rig.panel.getBackground().getWidth(), 4);
    // Drawn stretched over the whole panel.
    const auto shot = rig.panel.createComponentSnapshot(rig.panel.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(shot.getPixelAt(2, 2), juce::Colours::teal);
    EXPECT_EQ(shot.getPixelAt(30, 15), juce::Colours::teal);

    // Bytes that do not decode as an image fall back to the built-in background without any error
    // check here.
    rig.instrument.backgroundImage = {1, 2, 3, 4, 5, 6, 7, 8};
    rig.panel.rebuildLayout();
    EXPECT_EQ(rig.panel.getBackground().getWidth(), 593); // does not decode
}

// A layout that cannot be built gives the built-in panel, as an empty one does, and says why.
TEST(LayoutReader, RefusedLayoutsGiveTheBuiltInPanel)
{
    // Expected outcome of one refused layout. An empty text means only that some non-empty message
    // was given.
    struct Case
    {
        const char* what;
        std::string layout;
        const char* title;
        const char* text; // empty: any text
    };
    // Covers malformed XML, a document with no element, a wrong root, recursive entities, a
    // processing instruction before text, 100000 open elements, 20000 elements and a surrogate
    // character reference.
    const Case cases[] = {
        {"not well-formed", "<player><label></player", "Layout XML Format Error", ""},
        {"no element", "<?xml version=\"1.0\"?>", "Layout XML Format Error", ""},
        {"another root", "<panel/>", "Quillon Sampler Player", "No Player Node found"},
        {"entity expansion", "<!DOCTYPE player [<!ENTITY a \"x&a;&a;\">]><player width=\"&a;\"/>",
         "Layout XML Format Error", ""},
        {"processing instruction before text", player("<?x?>text"), "Layout XML Format Error", ""},
        {"deep nesting", "<player>" + repeat("<a>", 100000), "Layout XML Format Error", ""},
        {"too many elements", player(repeat("<label/>", 20000)), "Layout XML Format Error", ""},
        {"a reference to no character", player("<label 8=\"&#xD800;\"/>"),
         "Layout XML Format Error", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PanelRig rig;
        // A working two-control layout is built first, so the checks below show it being replaced
        // and not merely kept.
        rig.build(player("<label/><knob/>", " width=\"321\" height=\"123\""));
        ASSERT_EQ(rig.panel.getNumChildComponents(), 2);
        EXPECT_TRUE(rig.panel.getRefusal().isEmpty());

        rig.build(c.layout);
        // Each refused build reports exactly one error.
        ASSERT_EQ(rig.errors.size(), 1u);
        EXPECT_EQ(rig.errors[0].title, c.title);
        if (*c.text != 0)
            EXPECT_EQ(rig.errors[0].text, c.text);
        else
            EXPECT_TRUE(rig.errors[0].text.isNotEmpty());
        // getRefusal returns the same text that was reported, and it stays available after the
        // build.
        EXPECT_EQ(rig.panel.getRefusal(), rig.errors[0].text);
        EXPECT_EQ(rig.panel.getAllControls().size(), 12);
        // The earlier two children are removed, leaving only the twelve built-in controls.
        EXPECT_EQ(rig.panel.getNumChildComponents(), 12);
        EXPECT_EQ(rig.panel.getBounds(), juce::Rectangle<int>(0, 0, 593, 242));
        EXPECT_TRUE(rig.panel.getBackground().isValid());

        // The next layout that can be built is built, and nothing is refused any more.
        rig.build(player("<knob/>"));
        EXPECT_EQ(rig.panel.getAllControls().size(), 1);
        EXPECT_TRUE(rig.panel.getRefusal().isEmpty());
    }
}

// Layouts written on Windows hold Windows-1252 text: a text that is not UTF-8 reads as that code
// page, a text that is UTF-8 as UTF-8.
TEST(LayoutReader, TextThatIsNotUtf8IsWindows1252)
{
    struct Case
    {
        const char* what;
        std::string text;                 // the bytes of a label's text attribute
        std::vector<juce::juce_wchar> is; // the characters it shows
    };
    const Case cases[] = {
        {"UTF-8", "Caf\xc3\xa9 \xe2\x82\xac", {'C', 'a', 'f', 0xe9, ' ', 0x20ac}},
        {"Latin letters", "Caf\xe9 \xc4\xff", {'C', 'a', 'f', 0xe9, ' ', 0xc4, 0xff}},
        {"the euro and the quotes", "\x80 \x93x\x94", {0x20ac, ' ', 0x201c, 'x', 0x201d}},
        {"S caron, trade mark, Y diaeresis", "\x8a\x99\x9f", {0x160, 0x2122, 0x178}},
        {"the five undefined bytes", "\x81\x8d\x8f\x90\x9d", {0x81, 0x8d, 0x8f, 0x90, 0x9d}},
        // One byte that is not UTF-8 makes the whole text Windows-1252.
        {"UTF-8 beside a byte that is not", "\xc3\xa9\xe9", {0xc3, 0xa9, 0xe9}},
        {"a lead byte at the end", "ab\xf7", {'a', 'b', 0xf7}},
    };
    // Each case puts the raw bytes into a label's text attribute, attribute 8, and compares the
    // decoded characters one by one.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PanelRig rig;
        auto& p = rig.build(player("<label 8=\"" + c.text + "\"/>"));
        EXPECT_TRUE(rig.errors.empty());
        ASSERT_EQ(p.getLabels().size(), 1);
        juce::String expected;
        // Builds the expected string one character at a time so that code points such as 0x81,
        // which Windows-1252 leaves undefined, appear unchanged.
        for (const auto ch : c.is)
            expected += juce::String::charToString(ch);
        EXPECT_EQ(p.getLabels()[0]->getText(), expected);
    }

    // Bytes that JUCE would decode as '<' and '>' (overlong forms) are letters of that code page,
    // never markup: the text after the label stays text.
    PanelRig rig;
    auto& p = rig.build(player("<label/>\xc0\xbc?x?\xc0\xbetext"));
    EXPECT_TRUE(rig.errors.empty());
    // Only the label is made, so the bytes after it are read as text rather than as another
    // element.
    EXPECT_EQ(p.getAllControls().size(), 1);
}

TEST(LayoutReader, NumbersOfAnyLengthKeepToTheirLimits)
{
    PanelRig rig;
    // A font size of 1e99999999999999999999 overflows and is not finite, so the default 12
    // applies. A size of 1e-99999999999999999999 is raised to 0.1, an x of 20 digits is limited to
    // 16384, and the hugely negative width becomes 1.
    auto& p = rig.build(player("<label 7=\"1e99999999999999999999\"/>"
                               "<label 7=\"1e-99999999999999999999\" x=\"99999999999999999999\"/>"
                               "<label 7=\"2.5e1\" 16777957=\"#80ff0000\"/>",
                               " width=\"-99999999999999999999\""));
    EXPECT_TRUE(rig.errors.empty());
    ASSERT_EQ(p.getLabels().size(), 3);
    EXPECT_FLOAT_EQ(p.getLabels()[0]->getFont().getHeight(), 12.0f); // not finite: the default
    EXPECT_FLOAT_EQ(p.getLabels()[1]->getFont().getHeight(), 0.1f);
    EXPECT_EQ(p.getLabels()[1]->getX(), 16384);
    // Exponents are read for font sizes, so "2.5e1" gives 25.
    EXPECT_FLOAT_EQ(p.getLabels()[2]->getFont().getHeight(), 25.0f);
    EXPECT_EQ(p.getLabels()[2]->findColour(juce::Label::textColourId).getARGB(), 0x80ff0000u);
    EXPECT_EQ(p.getWidth(), 1);
}

TEST(LayoutReader, HostileImagesAreSkipped)
{
    // A PNG that claims 30000 x 30000 pixels, and block texts whose byte counts are negative,
    // far beyond the text, or beyond any picture's size.
    auto bomb = pngBytes(solid(1, 1, juce::Colours::red));
    // In a PNG, bytes 16 to 19 and 20 to 23 are the header's big-endian width and height fields.
    // Writing 0x00007530 into both makes the one-pixel image claim 30000 by 30000.
    for (const int at : {16, 20})
    {
        bomb[static_cast<std::size_t>(at)] = 0;
        bomb[static_cast<std::size_t>(at) + 1] = 0;
        bomb[static_cast<std::size_t>(at) + 2] = 0x75; // 30000 = 0x7530
        bomb[static_cast<std::size_t>(at) + 3] = 0x30;
    }
    const juce::MemoryBlock bombBlock(bomb.data(), bomb.size());
    const auto good = imageElement("1", solid(2, 2, juce::Colours::red));
    // Every bad image shares the name 1 with the good one. The texts with a number, a dot and
    // data, as well as "4.", "no dot" and the empty text, must all be skipped without raising an
    // error.
    const auto layout =
        player("<images><1>" + bombBlock.toBase64Encoding().toStdString() + "</1>" +
               "<1>-5.abcd</1><1>2000000000.abcd</1><1>99999999999999999999.abcd</1>"
               "<1>4.</1><1>no dot</1><1></1>" +
               good + "</images><knob 1=\"1\"/>");
    PanelRig rig;
    auto& p = rig.build(layout);
    EXPECT_TRUE(rig.errors.empty());
    // All the bad entries are dropped without stopping the build, and the knob's image 1 is the
    // good 2 by 2 picture.
    ASSERT_EQ(p.getImages().size(), 1); // only the good one decoded
    EXPECT_EQ(p.findImage(1).getWidth(), 2);
}

TEST(LayoutReader, TellsTheEditorAboutEveryControl)
{
    // Records every client callback in the order it arrives, so the test can compare the sequence.
    // Note-off calls are deliberately not recorded.
    struct RecordingClient : CPlayerGUIClient
    {
        std::vector<std::string> calls;
        void sliderValueChanged(juce::Slider*) override { calls.push_back("slider"); }
        void buttonClicked(juce::Button*) override { calls.push_back("button"); }
        void comboBoxChanged(juce::ComboBox*) override { calls.push_back("combo"); }
        void faderValueChanged(RFader*, bool) override { calls.push_back("fader"); }
        void handleNoteOn(juce::MidiKeyboardState*, int, int note, float) override
        {
            calls.push_back("note on " + std::to_string(note));
        }
        void handleNoteOff(juce::MidiKeyboardState*, int, int, float) override {}
    };

    RecordingClient client;
    QInstrument instrument;
    instrument.layout =
        player("<knob/><button/><combo 2=\"1\"/><fader 1=\"2\" height=\"100\"/><keyboard/>");
    {
        // The panel lives only inside this block and is destroyed before the recorded calls are
        // compared, while the client and instrument, declared earlier, still exist.
        CPlayerGUI panel(&instrument, &client);
        panel.rebuildLayout();
        // Synchronous notification makes each callback happen before the next line runs, so the
        // recorded order follows the order of these steps.
        panel.getKnobs()[0]->setValue(0.5, juce::sendNotificationSync);
        panel.getButtons()[0]->setToggleState(true, juce::sendNotificationSync);
        panel.getComboBoxes()[0]->setSelectedId(2, juce::sendNotificationSync);
        // The fader has image 2 from the layout attribute and a height of 100, and changing its
        // value should reach the client as a fader call.
        panel.getFaders()[0]->setValue(0.25f, true, true);
        // A note played on the panel's keyboard state should reach the client with its note
        // number, here 61.
        panel.keyboardState.noteOn(1, 61, 1.0f);
    }
    // Exactly one callback per control is expected, in the order the controls were triggered.
    EXPECT_EQ(client.calls,
              (std::vector<std::string>{"slider", "button", "combo", "fader", "note on 61"}));
}

TEST(LayoutReader, ColoursPopupMenusFromTheInstrument)
{
    // The default look and feel is shared by the whole process, so its two popup colours are saved
    // here and restored at the end.
    auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto oldBackground = look.findColour(juce::PopupMenu::highlightedBackgroundColourId);
    const auto oldText = look.findColour(juce::PopupMenu::highlightedTextColourId);

    PanelRig rig;
    // The instrument colour becomes the highlighted menu background, and a dark colour gets white
    // highlighted text.
    rig.instrument.settings.colour = 0xff102040; // dark: contrasted with white
    rig.build(player(""));
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedBackgroundColourId),
              juce::Colour(0xff102040));
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedTextColourId), juce::Colours::white);

    // A colour with zero alpha changes nothing, so the earlier background stays.
    rig.instrument.settings.colour = 0x00ffffff; // transparent: left as it is
    rig.build(player(""));
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedBackgroundColourId),
              juce::Colour(0xff102040));

    // Restores the shared colours so that tests run later see the original look.
    look.setColour(juce::PopupMenu::highlightedBackgroundColourId, oldBackground);
    look.setColour(juce::PopupMenu::highlightedTextColourId, oldText);
}
