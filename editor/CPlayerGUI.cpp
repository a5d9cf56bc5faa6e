/*
 * Builds the player panel from an instrument's layout XML. rebuildLayout clears the panel, loads
 * the background and passes the layout text to buildFromText. That function checks the bytes,
 * parses them, sizes the panel, decodes the images controls use within one pixel budget, and makes
 * each known element a control through createControl, then applyAttributes and applyBinding. A
 * refused layout is reported, kept as the refusal and replaced by the built-in one. Controls live
 * in per-kind owned arrays plus the non-owning allControls list, and images stay index-aligned
 * with imageNumbers. Per-control settings are stored as component properties that the static
 * accessors read back.
 */
#include "CPlayerGUI.h"

#include "CControlBindings.h"
#include "CFileText.h"
#include "CLayoutGuards.h"
#include "QDefaultLayout.h"
#include "QInstrument.h"
#include "QuillonResources.h"

#include <climits>
#include <unordered_set>

namespace
{
using namespace CLayoutGuards;

const juce::Identifier widthAttribute{"width"}, heightAttribute{"height"};

// Colour attributes: the JUCE colour id + 100, tried in this order on every control.
constexpr int colourAttributeOffset = 100;
// Each id's attribute is named by the id plus colourAttributeOffset; a colour id missing from this
// list cannot be set from a layout at all.
constexpr int colourIds[] = {
    juce::Slider::rotarySliderOutlineColourId,
    juce::Slider::rotarySliderFillColourId,
    juce::TextButton::buttonColourId,
    juce::TextButton::buttonOnColourId,
    juce::Label::textColourId,
    juce::MidiKeyboardComponent::whiteNoteColourId,
    juce::MidiKeyboardComponent::blackNoteColourId,
    juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId,
    juce::MidiKeyboardComponent::keyDownOverlayColourId,
    juce::MidiKeyboardComponent::keySeparatorLineColourId,
    juce::ComboBox::textColourId,
    juce::ComboBox::outlineColourId,
    juce::ComboBox::buttonColourId,
    juce::ComboBox::arrowColourId,
    juce::ComboBox::backgroundColourId,
};

// The fallback passed to readInt for a missing image attribute; an attribute that reads "-1" is
// indistinguishable from none.
constexpr int noImage = -1;
// The MIDI key range that a keyboard's "low,high" attribute is clamped into.
constexpr int lowestKey = 0, highestKey = 127;
constexpr int defaultNoteButtonKey = 60; // a note button whose note reads 0 plays middle C
// Justification flags: left, right, horizontally centred, top, bottom, vertically centred and
// horizontally justified.
constexpr int justificationFlags = 0x7f;
// The default handed to getStringAttribute, so a missing mask attribute can be told apart from a
// present one; a mask written literally as "-1" is treated as no mask.
const char* const noMaskText = "-1";

// Tag names compare without case, so "Knob" and "KNOB" both make a knob.
bool isElement(const juce::XmlElement& e, const char* name)
{
    return e.getTagName().equalsIgnoreCase(name);
}

// The control's image number, noImage when missing.
int imageNumberOf(const juce::XmlElement& e)
{
    // The full int range keeps any number as written, negatives included.
    return readInt(e.getStringAttribute(CPlayerGUI::imageNumberProperty), noImage, INT_MIN,
                   INT_MAX);
}

juce::Image builtIn(const char* data, int size)
{
    return decodeImage(data, static_cast<std::size_t>(size));
}

// The image numbers the layout's controls use: knobs, buttons and faders with an image, and
// every meter (-1 for one without). Images no control uses are not even decoded.
std::unordered_set<int> imageNumbersUsed(const juce::XmlElement& root)
{
    std::unordered_set<int> used;
    for (auto* element : root.getChildIterator())
    {
        const int number = imageNumberOf(*element);
        // A meter always counts, even with noImage (-1), because it always shows an image; knobs,
        // buttons and faders count only with a number. Only direct children of root are scanned,
        // as buildFromText reads them.
        if (isElement(*element, "meter") ||
            (number != noImage && (isElement(*element, "knob") || isElement(*element, "button") ||
                                   isElement(*element, "fader"))))
            used.insert(number);
    }
    return used;
}

// The default onLayoutError handler.
void showLayoutErrorBox(const juce::String& title, const juce::String& text)
{
    // A window needs a screen: with none (a headless host or test run) JUCE's alert window
    // crashes looking for its monitor, so the error goes unshown there.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    // Asynchronous, so the rebuild carries on while the box is open.
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::NoIcon, title, text, "OK");
}
} // namespace

// The enum's value becomes the identifier's text: Attribute::note (10) is named "10".
juce::Identifier CPlayerGUI::attributeName(Attribute attribute)
{
    return juce::String(static_cast<int>(attribute));
}

// The properties share the attribute names, so a control's image number sits under "1", its
// binding under "2", and so on.
const juce::Identifier CPlayerGUI::imageNumberProperty = attributeName(Attribute::image);
const juce::Identifier CPlayerGUI::bindingProperty = attributeName(Attribute::binding);
const juce::Identifier CPlayerGUI::maskProperty = attributeName(Attribute::groupMask);
const juce::Identifier CPlayerGUI::noteProperty = attributeName(Attribute::note);
const juce::Identifier CPlayerGUI::wasDownProperty{"wasDown"};
const juce::Identifier CPlayerGUI::imagePathProperty{"path"};

// The editor's keyboard-state listener is added once here, whereas its control listeners are added
// again by every build.
CPlayerGUI::CPlayerGUI(QInstrument* instrumentToShow, CPlayerGUIClient* listeningEditor)
    : onLayoutError(showLayoutErrorBox), instrument(instrumentToShow), editor(listeningEditor)
{
    // Opaque is allowed because paint first covers every pixel with opaque grey.
    setOpaque(true);
    if (editor != nullptr)
        keyboardState.addListener(editor);
}

CPlayerGUI::~CPlayerGUI()
{
    // Controls are deleted here, before the editor stops listening to keyboardState.
    clearLayout();
    if (editor != nullptr)
        keyboardState.removeListener(editor);
}

juce::Image CPlayerGUI::builtInBackground()
{
    return builtIn(QuillonResources::Background_png, QuillonResources::Background_pngSize);
}

juce::Image CPlayerGUI::builtInButtonImage()
{
    return builtIn(QuillonResources::Button_png, QuillonResources::Button_pngSize);
}

juce::Image CPlayerGUI::builtInMeterImage()
{
    return builtIn(QuillonResources::Meter_png, QuillonResources::Meter_pngSize);
}

void CPlayerGUI::clearLayout()
{
    // Children are detached before the owned arrays delete them, so the component never holds
    // deleted children. The masks map is keyed by control addresses, so it must go too: a later
    // control could reuse an address.
    removeAllChildren();
    allControls.clear();
    masks.clear();
    labels.clear();
    keyboards.clear();
    knobs.clear();
    comboBoxes.clear();
    buttons.clear();
    faders.clear();
    meters.clear();
    images.clear();
    imageNumbers.clear();
}

void CPlayerGUI::loadBackground()
{
    juce::Image decoded;
    // An empty backgroundImage is not decoded and falls straight to the built-in image.
    if (instrument != nullptr && !instrument->backgroundImage.empty())
        decoded =
            decodeImage(instrument->backgroundImage.data(), instrument->backgroundImage.size());
    // An image that does not decode (or is refused) shows the built-in artwork instead.
    background = decoded.isValid() ? decoded : builtInBackground();
}

void CPlayerGUI::reportLayoutError(const juce::String& title, const juce::String& text)
{
    if (onLayoutError)
        onLayoutError(title, text);
}

void CPlayerGUI::rebuildLayout()
{
    clearLayout();
    loadBackground();
    repaint();
    // Cleared so a build that succeeds reports no refusal left over from an earlier one.
    refusal.clear();

    // An instrument file without a layout of its own (the file's layout text is empty, as
    // instruments made from SFZ files or manifests without one have it) plays on the built-in
    // panel, as a new instrument does, instead of reporting an empty document.
    std::string_view layoutText =
        instrument != nullptr ? std::string_view(instrument->layout) : defaultLayoutText();
    // Only spaces, tabs, CR and LF count as blank; any other character sends the text to the
    // parser.
    if (layoutText.find_first_not_of(" \t\r\n") == std::string_view::npos)
        layoutText = defaultLayoutText();

    // A layout that cannot be built plays on the built-in panel too, rather than leaving an
    // instrument without a panel (and the editor without a size); why is reported and kept.
    if (auto refused = buildFromText(layoutText))
    {
        reportLayoutError(refused->title, refused->text);
        refusal = refused->text;
        // Cleared again so the fallback starts from an empty panel; the built-in layout's own
        // result is not checked.
        clearLayout();
        buildFromText(defaultLayoutText());
    }

    // Both run after all controls exist: the popup colours act on the default look and feel, and
    // dropping images needs every control's image number.
    applyPopupMenuColours();
    dropSpareImages();
    repaint();
}

std::optional<CPlayerGUI::LayoutError> CPlayerGUI::buildFromText(std::string_view layoutText)
{
    const juce::String formatError = "Layout XML Format Error";
    // Read as UTF-8, or as Windows-1252 when it is not UTF-8 (CFileText), then checked as bytes
    // before JUCE holds it as a string: the parser reads what was checked, up to the first zero.
    constexpr auto longest = static_cast<std::size_t>(INT_MAX);
    // Keeps the size cast to int below safe; the check is repeated after conversion because
    // Windows-1252 bytes above 0x7f grow to two or three bytes in UTF-8.
    if (layoutText.size() > longest)
        return LayoutError{formatError, "The layout is too long."};
    const auto utf8 = CFileText::toUtf8(layoutText);
    if (utf8.size() > longest)
        return LayoutError{formatError, "The layout is too long."};
    if (const auto refused = checkLayoutBytes(utf8); refused.isNotEmpty())
        return LayoutError{formatError, refused};
    const auto text = juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));

    juce::XmlDocument document(text);
    // Null on a parse failure or a document without an element.
    const auto root = document.getDocumentElement();
    if (root == nullptr)
    {
        auto why = document.getLastParseError();
        // The parser can fail without a message; the refusal must still say something.
        if (why.isEmpty())
            why = "The layout holds no element.";
        return LayoutError{formatError, why};
    }
    // Every refusal returns before setSize and before any control exists, so a refused text leaves
    // the panel cleared.
    if (!isElement(*root, "player"))
        return LayoutError{"Quillon Sampler Player", "No Player Node found"};

    // Each side is clamped to 1..maxPanelSidePx; a missing or unreadable one gives the 600 by 250
    // default.
    setSize(readInt(root->getStringAttribute(widthAttribute), defaultWidthPx, 1, maxPanelSidePx),
            readInt(root->getStringAttribute(heightAttribute), defaultHeightPx, 1, maxPanelSidePx));
    website = root->getStringAttribute("website");

    // Scanned over the whole root first, so an images element placed before the controls still
    // knows which numbers they need.
    const auto used = imageNumbersUsed(*root);
    std::int64_t pixelBudget = maxLayoutImagePixels;
    // Only direct children of the root are read; unknown elements give null from createControl and
    // are skipped.
    for (auto* element : root->getChildIterator())
    {
        if (isElement(*element, "images"))
        {
            readImages(*element, used, pixelBudget);
            continue;
        }
        if (auto* control = createControl(*element))
        {
            // Attributes are applied before the control is shown, so it never appears at its
            // default size.
            applyAttributes(*control, *element);
            addAndMakeVisible(control);
            allControls.add(control);
        }
    }
    return std::nullopt;
}

void CPlayerGUI::readImages(const juce::XmlElement& imagesElement,
                            const std::unordered_set<int>& used, std::int64_t& pixelBudget)
{
    for (auto* element : imagesElement.getChildIterator())
    {
        const auto name = element->getTagName();
        // Each image is named by its tag, read as a number; an unreadable tag reads as 0.
        // Duplicate numbers are both kept, and findImage returns the first.
        const int number = readInt(name, 0, INT_MIN, INT_MAX);
        if (used.count(number) == 0)
            continue; // dropped after the build anyway

        juce::MemoryBlock bytes;
        // Text that is not a valid block is skipped without reporting.
        if (!decodeBlockText(element->getAllSubText(), bytes))
            continue;
        // The layout's images together stay within one budget of pixels, so many small files
        // that each declare a large picture cannot add up to more memory than the host has.
        // The decoder refuses a picture past what is left before it takes memory for it.
        auto image = decodeImage(bytes.getData(), bytes.getSize(), pixelBudget);
        if (!image.isValid())
            continue;
        // For example, with 5,000,000 pixels left, a 2000 by 1000 image leaves 3,000,000 for the
        // rest.
        pixelBudget -= std::int64_t{image.getWidth()} * image.getHeight();
        // Each decode made its own image: the properties belong to this one alone.
        image.getProperties()->set(imagePathProperty, name);
        images.add(image);
        imageNumbers.add(number);
    }
}

juce::Image CPlayerGUI::findImage(int number) const
{
    // A linear search over imageNumbers, whose index matches images.
    const int at = imageNumbers.indexOf(number);
    return at >= 0 ? images[at] : juce::Image();
}

void CPlayerGUI::dropSpareImages()
{
    std::unordered_set<int> used;
    // Plain knobs and text buttons carry no image property and so keep nothing alive; a meter's -1
    // is collected but matches no image.
    const auto collect = [&used](const auto& controls)
    {
        for (auto* control : controls)
            if (const auto* number = control->getProperties().getVarPointer(imageNumberProperty))
                used.insert(static_cast<int>(*number));
    };
    collect(knobs);
    collect(buttons);
    collect(meters);
    collect(faders);

    // Walks backwards so each remove leaves the indices still to visit unchanged, and removes from
    // both arrays together to keep them aligned.
    for (int i = images.size(); --i >= 0;)
    {
        if (used.count(imageNumbers[i]) == 0)
        {
            images.remove(i);
            imageNumbers.remove(i);
        }
    }
}

juce::Component* CPlayerGUI::createControl(const juce::XmlElement& element)
{
    if (isElement(element, "label"))
    {
        // Labels give the editor mouse events for themselves only, not for children.
        auto* label = labels.add(new juce::Label({}, {}));
        if (editor != nullptr)
            label->addMouseListener(editor, false);
        return label;
    }

    if (isElement(element, "keyboard"))
        return keyboards.add(new CPlayerKeyboard(keyboardState));

    if (isElement(element, "knob"))
    {
        const int number = imageNumberOf(element);
        juce::Slider* knob = nullptr;
        if (number == noImage)
        {
            // A continuous 0..1 rotary knob with no text box.
            knob = new juce::Slider();
            knob->setSliderStyle(juce::Slider::RotaryVerticalDrag);
            knob->setRange(0.0, 1.0, 0.0);
            knob->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        }
        else
        {
            auto* filmstripKnob = new CKnob();
            filmstripKnob->setFilmstrip(findImage(number));
            // Recorded so dropSpareImages keeps the filmstrip alive.
            filmstripKnob->getProperties().set(imageNumberProperty, number);
            knob = filmstripKnob;
        }
        knobs.add(knob);
        if (editor != nullptr)
            knob->addListener(editor);
        return knob;
    }

    if (isElement(element, "combo"))
    {
        auto* box = comboBoxes.add(new juce::ComboBox());
        // The items follow from the binding, so it is stored first.
        applyBinding(*box, element);
        const auto items = CControlBindings::comboItems(bindingOf(*box));
        // Item ids start at 1 because a ComboBox reserves 0 for nothing selected.
        box->addItemList(items, 1);
        if (editor != nullptr)
            box->addListener(editor);
        return box;
    }

    if (isElement(element, "button"))
    {
        const int number = imageNumberOf(element);
        juce::Button* button = nullptr;
        if (number == noImage)
            button = new juce::TextButton();
        else
        {
            auto* imageButton = new juce::ImageButton("button");
            auto image = findImage(number);
            // A number that names no loaded image falls back to the built-in artwork, but the
            // number is still recorded.
            if (!image.isValid())
                image = builtInButtonImage();
            // The image is split in two: the left half is up, the right half is down. An
            // 80-pixel-wide image gives two 40-pixel halves; at 81 pixels, the last column is
            // unused.
            const int half = image.getWidth() / 2;
            const auto up = image.getClippedImage({0, 0, half, image.getHeight()});
            const auto down = image.getClippedImage({half, 0, half, image.getHeight()});
            // The hover image is left empty, and a hit-test alpha threshold of 0 makes the whole
            // button area clickable. The fit-to-image size is replaced later by the layout's
            // bounds.
            imageButton->setImages(true, false, true, up, 1.0f, juce::Colours::transparentBlack, {},
                                   1.0f, juce::Colours::transparentBlack, down, 1.0f,
                                   juce::Colours::transparentBlack, 0.0f);
            imageButton->getProperties().set(imageNumberProperty, number);
            button = imageButton;
        }
        buttons.add(button);
        if (editor != nullptr)
            button->addListener(editor);
        return button;
    }

    if (isElement(element, "fader"))
    {
        const int number = imageNumberOf(element);
        // A fader needs a thumb image, so the element makes no control at all.
        if (number == noImage)
            return nullptr;
        auto* fader = faders.add(new RFader());
        fader->setThumbImage(findImage(number));
        fader->getProperties().set(imageNumberProperty, number);
        fader->setDelegate(editor);
        return fader;
    }

    if (isElement(element, "meter"))
    {
        const int number = imageNumberOf(element);
        // A meter missing its number, or naming no loaded image, uses the built-in meter image.
        auto image = number != noImage ? findImage(number) : juce::Image();
        if (!image.isValid())
            image = builtInMeterImage();
        auto* meter = meters.add(new RLevelMeter(image));
        meter->getProperties().set(imageNumberProperty, number);
        return meter;
    }

    return nullptr;
}

void CPlayerGUI::applyAttributes(juce::Component& control, const juce::XmlElement& element)
{
    // Bounds replace any size the control gave itself.
    control.setBounds(
        readInt(element.getStringAttribute("x"), 0, -maxCoordinatePx, maxCoordinatePx),
        readInt(element.getStringAttribute("y"), 0, -maxCoordinatePx, maxCoordinatePx),
        readInt(element.getStringAttribute("width"), defaultControlSizePx, 0, maxSizePx),
        readInt(element.getStringAttribute("height"), defaultControlSizePx, 0, maxSizePx));

    auto* label = dynamic_cast<juce::Label*>(&control);
    auto* keyboard = dynamic_cast<CPlayerKeyboard*>(&control);
    // Text buttons and image buttons are both Buttons here, so note, text and flag treat them
    // alike.
    auto* button = dynamic_cast<juce::Button*>(&control);

    if (label != nullptr)
    {
        const int justification = readInt(
            element.getStringAttribute(attributeName(Attribute::justification)), 0, 0, INT_MAX);
        // Bits outside the seven flags are dropped: 0x104 keeps only 0x04.
        label->setJustificationType(juce::Justification(justification & justificationFlags));

        auto typeface = element.getStringAttribute(attributeName(Attribute::typeface));
        if (typeface.isEmpty())
            typeface = juce::Font::getDefaultSansSerifFontName();
        const float height =
            readFloat(element.getStringAttribute(attributeName(Attribute::fontHeight)),
                      defaultFontHeight, minFontHeight, maxFontHeight);
        // Height is clamped to minFontHeight..maxFontHeight and defaults to 12.
        label->setFont(juce::Font(typeface, "Regular", height));
    }

    if (keyboard != nullptr)
    {
        // "low,high". Without a comma, or with high below low, the range is left as it is.
        const auto range = element.getStringAttribute(attributeName(Attribute::keyRange));
        const int comma = range.indexOfChar(',');
        if (comma >= 0)
        {
            // Each end is clamped to 0..127, so "200,300" becomes 127..127 and "-5,60" becomes
            // 0..60.
            const int low =
                juce::jlimit(lowestKey, highestKey, atoiClamped(range.substring(0, comma)));
            const int high =
                juce::jlimit(lowestKey, highestKey, atoiClamped(range.substring(comma + 1)));
            if (low <= high &&
                (low != keyboard->getRangeStart() || high != keyboard->getRangeEnd()))
                keyboard->setAvailableRange(low, high);
        }
    }

    if (button != nullptr)
    {
        const auto noteText = element.getStringAttribute(attributeName(Attribute::note));
        if (noteText.isNotEmpty())
        {
            // Text reading as 0 becomes middle C (60), so a stored note is never 0; other values
            // are stored unclamped.
            const int note = atoiClamped(noteText);
            control.getProperties().set(noteProperty, note != 0 ? note : defaultNoteButtonKey);
        }
    }

    for (const int id : colourIds)
    {
        const auto name = juce::String(id + colourAttributeOffset);
        if (element.hasAttribute(name))
            control.setColour(id, juce::Colour(readHex32(element.getStringAttribute(name))));
    }

    // A missing text attribute reads as empty and clears any text the control had.
    const auto text = element.getStringAttribute(attributeName(Attribute::text));
    if (button != nullptr)
        button->setButtonText(text);
    else if (label != nullptr)
        label->setText(text, juce::dontSendNotification);

    // A missing flag reads as false; knobs, combo boxes and faders ignore it.
    const bool flag = element.getBoolAttribute(attributeName(Attribute::flag));
    if (button != nullptr)
        button->setClickingTogglesState(flag);
    else if (keyboard != nullptr)
        keyboard->setShowNoteNames(flag);
    else if (auto* meter = dynamic_cast<RLevelMeter*>(&control))
        meter->setFadeMode(flag);

    // Applied last; combo boxes have already had it once in createControl, and applying it again
    // stores the same values.
    applyBinding(control, element);
}

void CPlayerGUI::applyBinding(juce::Component& control, const juce::XmlElement& element)
{
    const bool hasBinding = element.hasAttribute(attributeName(Attribute::binding));
    const auto bindingText = element.getStringAttribute(attributeName(Attribute::binding));
    // A missing attribute gives -1, so no numeric binding is stored.
    const int binding = hasBinding ? atoiClamped(bindingText) : -1;

    const auto maskText =
        element.getStringAttribute(attributeName(Attribute::groupMask), noMaskText);
    if (maskText != noMaskText)
    {
        control.getProperties().set(maskProperty, maskText);
        // The mask is kept both as its text property and as the parsed value that maskOf returns.
        masks[&control] = CControlBindings::parseMask(maskText);
    }

    auto& props = control.getProperties();
    if (binding < 0)
    {
        // Text that reads as a negative number keeps its text.
        if (bindingText.isNotEmpty())
            props.set(bindingProperty, bindingText);
        return;
    }

    props.set(bindingProperty, binding);
    if (auto* keyboard = dynamic_cast<CPlayerKeyboard*>(&control))
    {
        // The keyboard's binding is its MIDI channel; changing it releases held keys.
        if (keyboard->getMidiChannel() != binding)
            keyboard->setMidiChannel(
                juce::jlimit(firstKeyboardChannel, lastKeyboardChannel, binding));
    }
}

void CPlayerGUI::applyPopupMenuColours()
{
    if (instrument == nullptr)
        return;
    const juce::Colour colour(instrument->settings.colour);
    // A transparent instrument colour leaves whatever highlight colours the default look already
    // has, including ones set by an earlier build.
    if (colour.getAlpha() == 0)
        return;
    auto& defaultLook = juce::LookAndFeel::getDefaultLookAndFeel();
    defaultLook.setColour(juce::PopupMenu::highlightedBackgroundColourId, colour);
    // With an amount of 1.0 the text is pure black or pure white, whichever contrasts with the
    // highlight.
    defaultLook.setColour(juce::PopupMenu::highlightedTextColourId, colour.contrasting(1.0f));
}

int CPlayerGUI::bindingOf(const juce::Component& control) noexcept
{
    const auto* value = control.getProperties().getVarPointer(bindingProperty);
    // A text binding and no binding both read as 0.
    if (value == nullptr || value->isString())
        return 0;
    return static_cast<int>(*value);
}

juce::String CPlayerGUI::textBindingOf(const juce::Component& control)
{
    const auto* value = control.getProperties().getVarPointer(bindingProperty);
    if (value == nullptr || !value->isString())
        return {};
    return value->toString();
}

int CPlayerGUI::noteOf(const juce::Component& button) noexcept
{
    const auto* value = button.getProperties().getVarPointer(noteProperty);
    return value != nullptr ? static_cast<int>(*value) : 0;
}

const juce::BigInteger& CPlayerGUI::maskOf(const juce::Component& control) const
{
    // Returned by reference for controls without a mask. References into the map stay valid until
    // the next clearLayout.
    static const juce::BigInteger none;
    const auto found = masks.find(&control);
    return found != masks.end() ? found->second : none;
}

void CPlayerGUI::mouseDoubleClick(const juce::MouseEvent&) {}

void CPlayerGUI::paint(juce::Graphics& g)
{
    // The panel is opaque: a translucent instrument colour is laid over the plain grey.
    g.fillAll(juce::Colour(noInstrumentArgb));
    if (instrument != nullptr)
        g.fillAll(juce::Colour(instrument->settings.colour));
    if (background.isValid())
    {
        // Zoomed, the panel's images are scaled: smoothly.
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        // Stretched without keeping proportions: an 800 by 400 background on a 600 by 250 panel is
        // squashed to fit.
        g.drawImage(background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
}
