#pragma once
#include "CKnob.h"
#include "CPlayerGUIClient.h"
#include "CPlayerKeyboard.h"
#include "RFader.h"
#include "RLevelMeter.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

class QInstrument;

// The player panel: built from the instrument's layout text (an XML document whose root is
// "player") and its background image. Each control element becomes one control, placed,
// coloured and bound as the layout says; the editor listens to all of them. Layout text and
// images come from an instrument file: they pass CLayoutGuards before JUCE sees them.
//
// Message thread only, but for keyboardState, which block processing also feeds.
class CPlayerGUI : public juce::Component
{
public:
    static constexpr int defaultWidthPx = 600, defaultHeightPx = 250;
    static constexpr int defaultControlSizePx = 50;
    static constexpr float defaultFontHeight = 12.0f;
    static constexpr juce::uint32 noInstrumentArgb = 0xffd3d3d3;
    static constexpr int firstKeyboardChannel = 1, lastKeyboardChannel = 16;

    // The numbered attributes of a control element, as the layout text names them.
    enum class Attribute
    {
        image = 1,         // the image number
        binding = 2,       // what the control does (CControlBindings)
        flag = 3,          // a toggling button, a keyboard's note names, a fading meter
        keyRange = 4,      // a keyboard's "low,high"
        justification = 5, // a label's
        typeface = 6,      // a label's font name
        fontHeight = 7,    // a label's font height
        text = 8,          // a button's or a label's text
        groupMask = 9,     // the groups a control addresses (CControlBindings::parseMask)
        note = 10          // a note button's key
    };
    // The attribute's name in the layout text: its number.
    static juce::Identifier attributeName(Attribute attribute);

    // The panel's property names on its controls and images: the attributes they come from.
    static const juce::Identifier imageNumberProperty; // Attribute::image
    static const juce::Identifier bindingProperty;     // Attribute::binding
    static const juce::Identifier maskProperty;        // Attribute::groupMask
    static const juce::Identifier noteProperty;        // Attribute::note
    static const juce::Identifier wasDownProperty;     // "wasDown", kept by note buttons
    static const juce::Identifier imagePathProperty;   // "path", on images

    // editor may be null; when given it listens to the keyboard state from now on and to every
    // control each build makes.
    CPlayerGUI(QInstrument* instrument, CPlayerGUIClient* editor);
    ~CPlayerGUI() override;

    // Throws every control and image away and builds the panel again from the instrument's
    // present layout, background and colour. A layout that is refused (by the guards, the
    // parser or for its root) is reported through onLayoutError and kept as the refusal, and
    // the built-in layout is built instead.
    void rebuildLayout();
    // Why the instrument's layout was refused at the last build, which then built the built-in
    // layout; empty when it was built as written.
    const juce::String& getRefusal() const noexcept { return refusal; }

    // The first layout image whose name reads as number; an invalid image when none does.
    juce::Image findImage(int number) const;
    // Releases the layout images no control refers to.
    void dropSpareImages();
    // The control one element describes (also added to its kind's list), or null for a fader
    // without an image and for unknown elements. Attributes are applied by rebuildLayout.
    juce::Component* createControl(const juce::XmlElement& element);

    juce::MidiKeyboardState keyboardState; // shared by every on-screen keyboard of the panel

    const juce::String& getWebsite() const noexcept { return website; }
    const juce::Image& getBackground() const noexcept { return background; }
    const juce::Array<juce::Image>& getImages() const noexcept { return images; }

    // The seven control lists, in document order (the panel owns the controls).
    const juce::OwnedArray<juce::Label>& getLabels() const noexcept { return labels; }
    const juce::OwnedArray<CPlayerKeyboard>& getKeyboards() const noexcept { return keyboards; }
    // Plain rotary sliders and CKnobs.
    const juce::OwnedArray<juce::Slider>& getKnobs() const noexcept { return knobs; }
    const juce::OwnedArray<juce::ComboBox>& getComboBoxes() const noexcept { return comboBoxes; }
    // Text buttons and image buttons.
    const juce::OwnedArray<juce::Button>& getButtons() const noexcept { return buttons; }
    const juce::OwnedArray<RFader>& getFaders() const noexcept { return faders; }
    const juce::OwnedArray<RLevelMeter>& getMeters() const noexcept { return meters; }
    // Every control, in document order.
    const juce::Array<juce::Component*>& getAllControls() const noexcept { return allControls; }

    // Per control, as the layout set it.
    // The binding as an integer; 0 when the control has none or a text binding.
    static int bindingOf(const juce::Component& control) noexcept;
    // The text binding; empty when the binding is a number or missing.
    static juce::String textBindingOf(const juce::Component& control);
    // A note button's note; 0 when missing.
    static int noteOf(const juce::Component& button) noexcept;
    // The control's group mask, parsed once at build; empty (zero) when it has none.
    const juce::BigInteger& maskOf(const juce::Component& control) const;

    // Told when a layout is refused (title, message). Shows JUCE's asynchronous message box
    // unless replaced (tests capture it).
    std::function<void(const juce::String& title, const juce::String& text)> onLayoutError;

    // The built-in images, decoded once per call.
    static juce::Image builtInBackground();
    static juce::Image builtInButtonImage();
    static juce::Image builtInMeterImage();

    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

private:
    struct LayoutError
    {
        juce::String title, text;
    };
    // Builds the controls and images of a layout text on the cleared panel; why not, with
    // nothing built, when the text is refused.
    std::optional<LayoutError> buildFromText(std::string_view layoutText);
    void clearLayout();
    void loadBackground();
    void readImages(const juce::XmlElement& imagesElement, const std::unordered_set<int>& used,
                    std::int64_t& pixelBudget);
    void applyAttributes(juce::Component& control, const juce::XmlElement& element);
    void applyBinding(juce::Component& control, const juce::XmlElement& element);
    void applyPopupMenuColours();
    void reportLayoutError(const juce::String& title, const juce::String& text);

    QInstrument* instrument = nullptr;
    CPlayerGUIClient* editor = nullptr;
    juce::Image background;
    juce::String website;
    juce::String refusal;
    juce::Array<juce::Image> images;
    juce::Array<int> imageNumbers; // what each image's name reads as, in step with images

    // Declared after keyboardState, so the keyboards go before the state they show.
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<CPlayerKeyboard> keyboards;
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::ComboBox> comboBoxes;
    juce::OwnedArray<juce::Button> buttons;
    juce::OwnedArray<RFader> faders;
    juce::OwnedArray<RLevelMeter> meters;
    juce::Array<juce::Component*> allControls;
    std::unordered_map<const juce::Component*, juce::BigInteger> masks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPlayerGUI)
};
