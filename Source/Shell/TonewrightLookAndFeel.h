#pragma once

#include "Device/Common/VelkDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The application's dark appearance. One instance is the process's default look-and-feel,
// so every framework widget draws through it; colour ids it does not set keep the
// framework's values. Its two static services are used by the pages directly: GetAppFont,
// the font of every text of the interface, and drawDeviceStateInfo, the placeholder of the
// device lists while no device is usable.
class TonewrightLookAndFeel : public juce::LookAndFeel_V3
{
public:
    TonewrightLookAndFeel();
    ~TonewrightLookAndFeel() override;

    // A font of that height and style (0 plain, 1 bold): "Arial Unicode MS" when the
    // "language" setting is "ja", otherwise "Arial", each as its installed family
    // (AppFonts). The setting is read on every call; without settings the font is the
    // English one.
    static juce::Font GetAppFont(float height, int styleFlags);

    // The installed family a font named `typefaceName` is drawn with in the interface's
    // language as the "language" setting has it now (AppFonts::ResolveFamily).
    static juce::String ResolveFamily(const juce::String& typefaceName);

    // One text of the device-state placeholder, where and in which font it goes.
    struct DeviceStateText
    {
        juce::String text; // translated
        juce::Font font;
        juce::Rectangle<int> area;
    };

    // What the placeholder shows for a state in an area of width × height: its texts and,
    // for the no-device states, the alert icon's top-left corner (drawn at half scale).
    struct DeviceStateInfo
    {
        std::vector<DeviceStateText> texts;
        bool showsAlertIcon = false;
        juce::Point<int> alertIconTopLeft;
    };

    static DeviceStateInfo layoutDeviceStateInfo(int width, int height, DeviceState state);
    static void drawDeviceStateInfo(juce::Graphics& g, int width, int height, DeviceState state);

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    // A question or message box's title and message are laid out by our own layout
    // (TextDirection::AddJustifiedText): in reading order, their lines broken where the
    // Unicode rules allow, Japanese between its characters. The boxes this look-and-feel
    // makes are made tall enough for those lines, which can outnumber the framework's own.
    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                         int numButtons, juce::Component* associatedComponent) override;
    // A box drawn on the same dark background as the window under it would read as part
    // of that window: every message box and every window of ours with its own title bar
    // has an edge of `kWindowEdgeColour`, as the desktop's own dialogs have.
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
    void drawResizableWindowBorder(juce::Graphics&, int w, int h, const juce::BorderSize<int>& border,
                                   juce::ResizableWindow&) override;
    // Lighter than the windows' background and their title bars, so that it shows over both.
    static inline const juce::Colour kWindowEdgeColour { 112, 128, 146 };
    // The glyphs of the box's title and message as drawAlertBox draws them in `textArea`.
    juce::GlyphArrangement layOutAlertText(const juce::AlertWindow& alert, juce::Rectangle<int> textArea);
    // A label with room for more than one line wraps its text as every wrapped text is
    // wrapped (TextDirection::DrawFittedText).
    void drawLabel(juce::Graphics&, juce::Label&) override;
    int getAlertBoxWindowFlags() override;
    void drawTreeviewPlusMinusBox(juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                  bool isOpen, bool isMouseOver) override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // Every popup menu window of the program gets `listener` (when one is set) as its first
    // key listener: an open menu takes every key of the program and uses only its own.
    void setPopupMenuKeyListener(juce::KeyListener* listener) { popupMenuKeys = listener; }
    void preparePopupMenuWindow(juce::Component& window) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                    juce::Slider&) override;
    void drawLinearSliderThumb(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    void drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton(int buttonType) override;
    void drawTableHeaderBackground(juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn(juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;

    // Fonts are drawn with the installed families that stand for the interface's face
    // names (AppFonts), including the Japanese family, which the framework cannot find
    // by itself. Every text, whatever its source, draws each character its family lacks
    // with the other family when that one has it, otherwise with an installed font that
    // fontconfig offers for it (AppFonts::WithFallback): a name in Japanese, Chinese or
    // Korean in the English interface, a Polish one in the Japanese, an Armenian one in
    // either.
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font&) override;

private:
    juce::KeyListener* popupMenuKeys = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TonewrightLookAndFeel)
};

// A title-bar button (close, minimise, maximise): its shape filled in its colour, with no
// background.
class TonewrightWindowButton : public juce::Button
{
public:
    TonewrightWindowButton(const juce::String& name, juce::Colour colour, const juce::Path& normalShape,
                           const juce::Path& toggledShape);

    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour colour;
    juce::Path normalShape;
    juce::Path toggledShape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TonewrightWindowButton)
};
