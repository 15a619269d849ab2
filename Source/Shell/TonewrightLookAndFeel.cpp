/*
 * Supplies the fonts and default colours of the application's interface and draws its windows,
 * message boxes, buttons, sliders, menus and table headers. The constructor registers colours that
 * components look up by id and may override, while the constants below are used directly by the
 * drawing code. A font starts in GetAppFont, which picks a family by interface language, and
 * becomes a drawable face in getTypefaceForFont. A message box is built in a fixed order:
 * createAlertWindow adds the buttons, makeRoomForText grows the box for the lines layOutAlertText
 * measures, and drawAlertBox draws those same lines, so measuring and drawing must keep sharing
 * that method.
 */
#include "Shell/TonewrightLookAndFeel.h"

#include "Text/AppFonts.h"
#include "Shell/AppSettings.h"
#include "Text/ReadingOrderLayout.h"
#include "Shell/TWImages.h"
#include "Text/TextDirection.h"
#include "Utils/PropertyKeys.h"

#include <algorithm>
#include <cmath>

using juce::Colour;

namespace
{
// Colours the drawing methods apply directly. Unlike those in the constructor's table, they have
// no colour id, so a component cannot replace them with setColour.
const Colour kPlaceholderTextColor(166, 166, 166);
const Colour kTitleBarColor(54, 66, 80);
const Colour kHeaderBackgroundColor(54, 66, 79);
const Colour kHeaderStripColor(40, 47, 57);
const Colour kHeaderTextColor(169, 169, 169);
const Colour kSortArrowColor(128, 128, 128);
const Colour kSliderTextColor(169, 187, 203);
const Colour kDisabledPointerColor(128, 128, 128);

// A button colour while the mouse is over it: much brighter while pressed, otherwise a
// little darker on light colours and a little brighter on dark ones.
Colour hoverColour(Colour colour, bool isDown)
{
    // The pressed case comes first because it ignores the brightness of the colour. Callers ask
    // for a hover colour when the mouse is over the control, so a press without the highlight
    // keeps the plain colour.
    if (isDown)
        return colour.brighter(0.4f);
    return colour.getBrightness() > 0.5f ? colour.darker(0.1f) : colour.brighter(0.1f);
}
} // namespace

// Registers the default colours in the look-and-feel itself. A component's findColour reaches them
// when neither it nor a parent it inherits from sets the id, so one control can differ without a
// change here.
TonewrightLookAndFeel::TonewrightLookAndFeel()
{
    struct Entry
    {
        // A plain int, because the ids in the table come from the separate enums of many component
        // classes.
        int id;
        Colour colour;
    };
    const Entry table[] = {
        { juce::PopupMenu::backgroundColourId, Colour(28, 32, 38) },
        { juce::PopupMenu::textColourId, Colour(223, 248, 255) },
        { juce::PopupMenu::highlightedTextColourId, Colour(223, 248, 255) },
        { juce::PopupMenu::highlightedBackgroundColourId, Colour(54, 66, 88) },
        { juce::TextEditor::backgroundColourId, Colour(28, 32, 38) },
        { juce::TextEditor::outlineColourId, Colour(54, 66, 80) },
        { juce::TextEditor::textColourId, Colour(255, 255, 255) },
        { juce::TextEditor::highlightColourId, Colour(212, 236, 243) },
        { juce::TextEditor::highlightedTextColourId, Colour(0, 0, 0) },
        { juce::TextEditor::focusedOutlineColourId, Colour(247, 170, 103) },
        { juce::CaretComponent::caretColourId, Colour(140, 140, 140) },
        { juce::TextButton::buttonColourId, Colour(40, 47, 57) },
        { juce::TextButton::textColourOffId, Colour(212, 236, 243) },
        { juce::ComboBox::buttonColourId, Colour(40, 47, 57) },
        { juce::ComboBox::textColourId, Colour(140, 140, 140) },
        { juce::ComboBox::arrowColourId, Colour(140, 140, 140) },
        { juce::ComboBox::outlineColourId, Colour(92, 92, 92) },
        { juce::AlertWindow::backgroundColourId, Colour(28, 32, 38) },
        { juce::AlertWindow::textColourId, Colour(212, 236, 243) },
        { juce::AlertWindow::outlineColourId, Colour(54, 66, 80) },
        { juce::DocumentWindow::textColourId, Colour(212, 236, 243) },
        { juce::ResizableWindow::backgroundColourId, Colour(28, 32, 38) },
        { juce::ProgressBar::backgroundColourId, Colour(40, 47, 57) },
        { juce::ProgressBar::foregroundColourId, Colour(140, 140, 140) },
        { juce::BubbleComponent::backgroundColourId, Colour(61, 82, 125) },
        { juce::TooltipWindow::textColourId, Colour(230, 250, 255) },
        { juce::ListBox::backgroundColourId, Colour(40, 47, 57) },
        { juce::Slider::rotarySliderFillColourId, Colour(143, 159, 167) },
        { juce::Slider::rotarySliderOutlineColourId, Colour(143, 159, 167) },
    };
    // If an id were listed twice, the later row would win, since setColour replaces the earlier
    // value.
    for (const auto& entry : table)
        setColour(entry.id, entry.colour);
}

TonewrightLookAndFeel::~TonewrightLookAndFeel() = default;

namespace
{
// Reads the setting on each call and keeps no copy, so a changed language shows in the next font
// that is asked for. Just the exact value "ja" counts; the default "<nonexist>" or another
// language gives the Latin face.
bool japaneseInterface()
{
    return AppSettings::ReadString(PropertyKeys::Language, "<nonexist>") == "ja";
}
} // namespace

// Puts the installed family's name into the font. The face itself is chosen later, when the font
// is used and getTypefaceForFont is asked for it.
juce::Font TonewrightLookAndFeel::GetAppFont(float height, int styleFlags)
{
    return juce::Font(AppFonts::InstalledFamily(japaneseInterface() ? AppFonts::kJapaneseFace : AppFonts::kLatinFace),
                      height, styleFlags);
}

// Passes the current interface language along with the name, so the same typeface name may resolve
// differently after the language setting changes.
juce::String TonewrightLookAndFeel::ResolveFamily(const juce::String& typefaceName)
{
    return AppFonts::ResolveFamily(typefaceName, japaneseInterface());
}

// The face chain every text is drawn with: the installed family (a collection's face where
// the framework's scan cannot find it), the fallback for characters it lacks, and the
// reading order of right-to-left text and letters with marks.
juce::Typeface::Ptr TonewrightLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    // Works on a copy, so the caller's font keeps the typeface name it asked for while the lookup
    // uses the resolved family.
    juce::Font resolved(font);
    resolved.setTypefaceName(ResolveFamily(font.getTypefaceName()));
    auto face = AppFonts::FindCollectionTypeface(resolved);
    // The framework's own lookup runs just when the collection search gives null. It gets the
    // resolved font, not the original, so both searches look for the same family.
    if (face == nullptr)
        face = LookAndFeel_V3::getTypefaceForFont(resolved);
    // The order of wrapping matters: the reading-order face is outermost and lays reordered text
    // out through the face that already has its fallback. Wrapped the other way round, the
    // fallback would sit outside the reordering.
    return TextDirection::InReadingOrder(AppFonts::WithFallback(std::move(face), resolved.isBold()));
}

//==============================================================================
TonewrightLookAndFeel::DeviceStateInfo TonewrightLookAndFeel::layoutDeviceStateInfo(int width, int height,
                                                                                   DeviceState state)
{
    DeviceStateInfo info;
    // The content is a block at most 720 wide, centred, with 120 on its left kept for the icon. A
    // width of 1000 gives a margin of 140, text from x = 260 and a text width of 740; a width of
    // 600 gives a margin of 0, text from 120 and a text width of 480.
    const int margin = (width - std::min(width, 720)) / 2;
    const int x = margin + 120;
    const int textWidth = width - x;
    const int centre = height / 2;
    // The headline starts 40 above the middle, and its 32-high text is drawn at the top of this
    // 60-high area. The hints can therefore begin at the middle, although the two rectangles
    // overlap by 20.
    const juce::Rectangle<int> headline(x, centre - 40, textWidth, 60);
    const juce::Font headlineFont = GetAppFont(32.0f, juce::Font::bold);

    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // here when a state is added. A state that adds nothing to info leaves the placeholder blank.
    switch (state)
    {
        case Offline:
        case Disconnected:
        {
            const juce::Font hintFont = GetAppFont(16.0f, juce::Font::bold);
            info.texts.push_back({ TRANS("No Device Found"), headlineFont, headline });
            info.texts.push_back({ TRANS("1. Please check that a compatible VELK device is connected to this "
                                         "computer via USB cable."),
                                   hintFont, { x, centre, textWidth, 20 } });
            info.texts.push_back(
                { TRANS("2. Please turn the VELK device OFF and then ON"), hintFont, { x, centre + 25, textWidth, 20 } });
            info.showsAlertIcon = true;
            // Measured from the margin, not from x, which puts the icon in the 120-wide space to
            // the left of the text.
            info.alertIconTopLeft = { margin, centre - 50 };
            break;
        }
        case Loading: info.texts.push_back({ TRANS("Device Found, Loading..."), headlineFont, headline }); break;
        case Error: info.texts.push_back({ TRANS("Error"), headlineFont, headline }); break;
        case AllInitializing:
            info.texts.push_back({ TRANS("ALL Initialize, Processing..."), headlineFont, headline });
            break;
        case UpgradingFx:
        case Connected:
        case Unloading:
        case FirmwareUpdating: break;
    }
    return info;
}

// Draws exactly what layoutDeviceStateInfo returns, so positions and wording are changed there. An
// empty result draws nothing. Text too long for its area is cut with an ellipsis.
void TonewrightLookAndFeel::drawDeviceStateInfo(juce::Graphics& g, int width, int height, DeviceState state)
{
    const DeviceStateInfo info = layoutDeviceStateInfo(width, height, state);
    g.setColour(kPlaceholderTextColor);
    for (const auto& item : info.texts)
    {
        g.setFont(item.font);
        g.drawText(item.text, item.area, juce::Justification::topLeft, true);
    }
    // The image is scaled to half size first and moved afterwards. In the reverse order the
    // scaling would halve the position as well.
    if (info.showsAlertIcon)
        g.drawImageTransformed(TW_IMAGE(Alert_Icon_png), juce::AffineTransform::scale(0.5f).translated(
                                                           info.alertIconTopLeft.toFloat()));
}

//==============================================================================
void TonewrightLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                                 const Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                                                 bool shouldDrawButtonAsDown)
{
    // A transparent background colour is the way for a button to go without an outline, including
    // while the mouse is over it.
    if (backgroundColour.isTransparent())
        return;

    const int width = button.getWidth();
    const int height = button.getHeight();
    // The corner is a tenth of the shorter side, rounded: a button of 80 by 24 gets min(8, 2) = 2.
    const float corner = (float) std::min(juce::roundToInt((float) width * 0.1f), juce::roundToInt((float) height * 0.1f));
    const Colour colour =
        shouldDrawButtonAsHighlighted ? hoverColour(backgroundColour, shouldDrawButtonAsDown) : backgroundColour;

    // Outlined only: the window's background shows through the button.
    g.setColour(colour);
    // The line is 2 thick and centred on the rectangle, so the inset of 2 keeps its outer half
    // within the component instead of clipping it.
    g.drawRoundedRectangle(2.0f, 2.0f, (float) width - 4.0f, (float) height - 4.0f, corner, 2.0f);
}

void TonewrightLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // The mark alone shows the state. The two unnamed parameters, highlighted and down, have no
    // effect on the drawing.
    const juce::Image mark = button.getToggleState() ? TW_IMAGE(Prefs_Radio_On_png) : TW_IMAGE(Prefs_Radio_OFF_png);
    g.drawImageTransformed(mark, juce::AffineTransform::scale(0.5f).translated(4.0f, 4.0f));

    const int width = button.getWidth();
    const int height = button.getHeight();
    g.setColour(button.findColour(juce::ToggleButton::textColourId));
    // Three quarters of the height, capped at 15: a height of 16 gives 12, and a height of 24
    // would give 18 but is held to 15.
    g.setFont(std::min((float) height * 0.75f, 15.0f));
    // Has to follow setColour, which would replace the reduced opacity with that of the new
    // colour. The mark is already drawn, so just the text fades.
    if (!button.isEnabled())
        g.setOpacity(0.5f);
    // The text starts at 28, to the right of the mark, and ends 2 before the right edge. It may
    // wrap to as many as 10 lines.
    TextDirection::DrawFittedText(g, button.getButtonText(), { 28, 0, width - 30, height }, juce::Justification::centredLeft,
                                  10);
}

namespace
{
// A question or message box that grows until the lines of its text, as the look-and-feel
// lays them out, end above its buttons: the framework sizes it for its own lines, which
// break Japanese only at spaces and can be fewer. The room it adds is an empty component
// under the framework's text, the one way the framework's layout takes a height from us.
class AlertWithRoomForText : public juce::AlertWindow
{
public:
    using juce::AlertWindow::AlertWindow;

    // The window's list of custom components holds plain pointers, and room, a member here, is
    // destroyed before the base class. Taking it out now keeps the base from being left with a
    // pointer to a destroyed component.
    ~AlertWithRoomForText() override
    {
        // Counts down because a removal shifts the components behind it to lower indices.
        for (int i = getNumCustomComponents(); --i >= 0;)
            if (getCustomComponent(i) == &room)
                removeCustomComponent(i);
    }

    // Call it after the buttons are added: their top edge is what the text is measured against,
    // and without buttons the loop does not run. Each round measures the box as it stands,
    // enlarges room by what is missing and lets the window lay itself out again.
    void makeRoomForText(TonewrightLookAndFeel& lookAndFeel)
    {
        // The gap the text keeps above the buttons.
        constexpr float kGap = 16.0f;
        // The spacer should go unnoticed: clicks pass through it to the window, and screen readers
        // are not told of it.
        room.setInterceptsMouseClicks(false, false);
        room.setAccessible(false);
        // The buttons move down by a part of what the box grows (they stand at a proportion
        // of its height): a few rounds find the height.
        for (int round = 0; round < 4 && getNumButtons() > 0; ++round)
        {
            // Starts from the bottom of the box and takes the smallest y, so with buttons in
            // several rows the topmost row counts.
            int buttonsTop = getHeight();
            for (auto* child : getChildren())
                if (dynamic_cast<juce::Button*>(child) != nullptr)
                    buttonsTop = std::min(buttonsTop, child->getY());
            // Where the window gives its text: inside a 10-pixel edge.
            const juce::Rectangle<int> textArea(10, 10, getWidth() - 20, getHeight() - 10);
            const auto text = lookAndFeel.layOutAlertText(*this, textArea);
            if (text.getNumGlyphs() == 0)
                return;
            // A text ending at 150 over buttons at 140 is short by 150 + 16 - 140 = 26. Zero or
            // less means the gap is already kept, and the box stays as it is.
            const float missing = text.getBoundingBox(0, -1, true).getBottom() + kGap - (float) buttonsTop;
            if (missing <= 0.0f)
                return;
            const int heightBefore = getHeight();
            // Takes the spacer out before it is added again, so the window lists it once and lays
            // itself out with the new height.
            for (int i = getNumCustomComponents(); --i >= 0;)
                if (getCustomComponent(i) == &room)
                    removeCustomComponent(i);
            // Adds to the height from earlier rounds instead of replacing it. The extra tenth
            // makes up for the buttons moving down by less than the box grows: 26 missing adds
            // ceil(28.6) + 1 = 30, and a further 5 in the next round makes it 30 + 6 + 1 = 37.
            room.setSize(0, std::max(0, room.getHeight()) + (int) std::ceil(missing * 1.1f) + 1);
            addCustomComponent(&room);
            if (getHeight() <= heightBefore)
                return; // the screen holds no taller box
        }
    }

private:
    juce::Component room;
};
} // namespace

// Returns a new box that the caller owns. The number given to each button is the result the box
// reports: a single button gives 0, and with two or three buttons the last gives 0 and is the one
// Escape presses.
juce::AlertWindow* TonewrightLookAndFeel::createAlertWindow(const juce::String& title, const juce::String& message,
                                                            const juce::String& button1, const juce::String& button2,
                                                            const juce::String& button3,
                                                            juce::MessageBoxIconType iconType, int numButtons,
                                                            juce::Component* associatedComponent)
{
    auto* alert = new AlertWithRoomForText(title, message, iconType, associatedComponent);
    if (numButtons == 1)
    {
        // With one button there is nothing to choose between, so Escape and Return both press it.
        alert->addButton(button1, 0, juce::KeyPress(juce::KeyPress::escapeKey), juce::KeyPress(juce::KeyPress::returnKey));
    }
    else
    {
        // As the framework's own boxes: a button's first letter presses it.
        const juce::KeyPress button1ShortCut((int) juce::CharacterFunctions::toLowerCase(button1[0]), 0, 0);
        juce::KeyPress button2ShortCut((int) juce::CharacterFunctions::toLowerCase(button2[0]), 0, 0);
        // Two buttons with the same first letter cannot share its key: with "Save" and "Skip", S
        // presses "Save" and the second button is left without a letter.
        if (button1ShortCut == button2ShortCut)
            button2ShortCut = juce::KeyPress();
        if (numButtons == 2)
        {
            alert->addButton(button1, 1, juce::KeyPress(juce::KeyPress::returnKey), button1ShortCut);
            alert->addButton(button2, 0, juce::KeyPress(juce::KeyPress::escapeKey), button2ShortCut);
        }
        else if (numButtons == 3)
        {
            // With three buttons Return is bound to none of them. The first two are reached by
            // their letters, and the third by Escape alone.
            alert->addButton(button1, 1, button1ShortCut);
            alert->addButton(button2, 2, button2ShortCut);
            alert->addButton(button3, 0, juce::KeyPress(juce::KeyPress::escapeKey));
        }
    }
    // Comes last because it needs the finished row of buttons and may change the height of the
    // box.
    alert->makeRoomForText(*this);
    return alert;
}

// Serves both measuring and drawing. It depends on the box's title, description, icon type and
// parent width and on textArea, so the same inputs give the same lines in makeRoomForText and
// drawAlertBox.
juce::GlyphArrangement TonewrightLookAndFeel::layOutAlertText(const juce::AlertWindow& alert,
                                                              juce::Rectangle<int> textArea)
{
    const juce::String title = alert.getName();
    // The window keeps its message to itself; it describes itself as its title, ". " and the
    // message.
    const juce::String description = alert.getDescription();
    // For the title "Error" and the description "Error. Disk full" the substring starts at 5 + 2 =
    // 7 and leaves "Disk full". A description that does not begin with the title and ". " yields
    // an empty message, and then the title is laid out alone.
    const juce::String message
        = description.startsWith(title + ". ") ? description.substring(title.length() + 2) : juce::String();
    // The title, an empty line and the message, each line centred in the text area (left
    // aligned beside an icon).
    const bool centred = alert.getAlertType() == juce::MessageBoxIconType::NoIcon;
    const juce::Justification justification = centred ? juce::Justification::horizontallyCentred
                                                      : juce::Justification::left;
    const juce::Font titleFont = getAlertWindowTitleFont();
    const juce::Font messageFont = getAlertWindowMessageFont();
    // Lays the text out at a given width. When centred, the column itself is moved to the middle:
    // a width of 400 in a text area 500 wide that starts at 10 begins at 10 + 50 = 60.
    const auto layOut = [&](float width) {
        const float x = (float) textArea.getX() + (centred ? ((float) textArea.getWidth() - width) * 0.5f : 0.0f);
        juce::GlyphArrangement glyphs;
        // Chosen so that adding the title's descent gives the top of the text area. With no title,
        // the message then starts one empty line below that top.
        float lastBaseline = (float) textArea.getY() - titleFont.getDescent();
        if (title.isNotEmpty())
        {
            TextDirection::AddJustifiedText(glyphs, titleFont, title, x,
                                            (float) textArea.getY() + titleFont.getAscent(), width, justification);
            // A long title may wrap, so the lowest baseline among its glyphs is used, not the one
            // it started on.
            for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
                lastBaseline = std::max(lastBaseline, glyphs.getGlyph(i).getBaselineY());
        }
        // From the title's last baseline, its descent leads to the bottom of that line, the
        // message font's height makes the empty line, and its ascent leads to the first baseline
        // of the message.
        if (message.isNotEmpty())
            TextDirection::AddJustifiedText(glyphs, messageFont, message, x,
                                            lastBaseline + titleFont.getDescent() + messageFont.getHeight()
                                                + messageFont.getAscent(),
                                            width, justification);
        return glyphs;
    };
    // Lines as wide as the framework's own layout of the box makes them (AlertWindow's
    // sizing, with its balancing of the lines' lengths), no wider than the text area: a run
    // of Japanese with no space, one word to the framework, is broken to fit.
    juce::AttributedString attributed;
    attributed.append(title, titleFont);
    if (message.isNotEmpty())
        attributed.append("\n\n" + message, messageFont);
    attributed.setJustification(centred ? juce::Justification::centredTop : juce::Justification::topLeft);
    // Both strings are measured in the message font, although the title is drawn in its own. The
    // result is just a starting width for the balancing below.
    const int length = std::max(messageFont.getStringWidth(message), messageFont.getStringWidth(title));
    // The width grows with the square root of the text's length, so a longer message makes the box
    // both wider and taller. With a 16-high font and 900 of text, spread is sqrt(14400) = 120 and
    // start is 300 + 240 = 540, unless 70% of the parent's width is less.
    const int spread = (int) std::sqrt(messageFont.getHeight() * (float) length);
    const int start = std::min(300 + spread * 2, (int) ((float) alert.getParentWidth() * 0.7f));
    juce::TextLayout framework;
    framework.createLayoutWithBalancedLineLengths(attributed, (float) start);
    // The lower limit of 1 keeps the line width positive when the framework's layout or the text
    // area has no width.
    return layOut(std::max(1.0f, std::min(framework.getWidth(), (float) textArea.getWidth())));
}

// Leaves the framework's TextLayout unused and draws the lines of layOutAlertText, for which
// makeRoomForText sized the box. Drawing the passed layout instead could break the lines elsewhere
// and no longer match that height.
void TonewrightLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert,
                                         const juce::Rectangle<int>& textArea, juce::TextLayout&)
{
    g.fillAll(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    g.fillRect(0, 0, alert.getWidth(), 30);
    g.setColour(kWindowEdgeColour);
    // Drawn after the 30-high band at the top, so the edge line stays visible across it.
    g.drawRect(alert.getLocalBounds(), 1);
    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    layOutAlertText(alert, textArea).draw(g);
}

void TonewrightLookAndFeel::drawResizableWindowBorder(juce::Graphics& g, int w, int h,
                                                      const juce::BorderSize<int>& border, juce::ResizableWindow&)
{
    // The framework leaves the border in the window's background colour.
    g.setColour(kWindowEdgeColour);
    // The top and bottom strips run the full width and the side strips fill the height between
    // them, so no pixel is painted twice and the content area is left untouched.
    g.fillRect(0, 0, w, border.getTop());
    g.fillRect(0, h - border.getBottom(), w, border.getBottom());
    g.fillRect(0, border.getTop(), border.getLeft(), h - border.getTopAndBottom());
    g.fillRect(w - border.getRight(), border.getTop(), border.getRight(), h - border.getTopAndBottom());
}

void TonewrightLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // As the framework draws a label, but for the wrapping.
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    // While the label is being edited its own text is not drawn, as it would show together with
    // the editor's. The outline is still drawn below.
    if (!label.isBeingEdited())
    {
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        const juce::Font font(getLabelFont(label));
        g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        g.setFont(font);
        const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        // Allows as many lines as fit in whole: an area 40 high with a 15-high font gives 2. The
        // minimum of 1 still draws the text where the area is lower than one line.
        TextDirection::DrawFittedText(g, label.getText(), textArea, label.getJustificationType(),
                                      std::max(1, (int) ((float) textArea.getHeight() / font.getHeight())),
                                      label.getMinimumHorizontalScale());
        g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour(label.findColour(juce::Label::outlineColourId));
    }
    g.drawRect(label.getLocalBounds());
}

int TonewrightLookAndFeel::getAlertBoxWindowFlags()
{
    // The flags ask for no native title bar; the box shows its title as the first lines of its own
    // text, from layOutAlertText.
    return juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow;
}

void TonewrightLookAndFeel::drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area,
                                                     Colour backgroundColour, bool isOpen, bool isMouseOver)
{
    // Points right while closed, down while open.
    juce::Path triangle;
    // The corners are (0, 0), (1, 0.5), (0, 1) while closed and (0, 0), (1, 0), (0.5, 1) while
    // open. The size does not matter here, since the path is scaled to the box when filled.
    triangle.addTriangle(0.0f, 0.0f, 1.0f, isOpen ? 0.0f : 0.5f, isOpen ? 0.5f : 0.0f, 1.0f);

    const auto box = area.reduced(6.0f);
    // The inset takes 12 from each dimension, so an area 12 or less wide or high has no room for a
    // triangle, and scaling to an empty box is avoided.
    if (box.isEmpty())
        return;
    g.setColour(backgroundColour.contrasting(1.0f).withAlpha(isMouseOver ? 0.7f : 0.5f));
    g.fillPath(triangle, triangle.getTransformToScaleToFit(box, true));
}

void TonewrightLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Passing true also counts focus held by a child of the editor. A read-only or disabled editor
    // keeps the plain outline even when it is focused, so the accent marks a field that can be
    // typed in.
    const bool focused = editor.isEnabled() && editor.hasKeyboardFocus(true) && !editor.isReadOnly();
    g.setColour(editor.findColour(focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRect(0, 0, width, height, 2);
}

void TonewrightLookAndFeel::preparePopupMenuWindow(juce::Component& window)
{
    LookAndFeel_V3::preparePopupMenuWindow(window);
    // The window keeps a plain pointer to the listener and does not own it, so popupMenuKeys must
    // outlive the menu windows it is added to. When it is null, menus keep the framework's key
    // handling alone.
    if (popupMenuKeys != nullptr)
        window.addKeyListener(popupMenuKeys);
}

void TonewrightLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                              bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                              const juce::String& text, const juce::String& shortcutKeyText,
                                              const juce::Drawable* icon, const Colour* textColour)
{
    // An entry with an icon and no text is drawn as a picture filling its cell. Separators and
    // entries with text go to the framework's drawing, so past the early return icon cannot be
    // null.
    const bool iconOnly = icon != nullptr && !isSeparator && text.isEmpty();
    if (!iconOnly)
    {
        LookAndFeel_V3::drawPopupMenuItem(g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                          shortcutKeyText, icon, textColour);
        return;
    }

    if (isHighlighted)
    {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(area.reduced(1));
    }
    if (isTicked)
    {
        g.setColour(findColour(juce::PopupMenu::highlightedTextColourId));
        // A chosen picture is marked by a frame in place of a tick. It is drawn after the
        // highlight, so both can show at once.
        g.drawRect(area.reduced(1), 2);
    }
    // The picture is shrunk to fit when it is too large but never enlarged, so a small one keeps
    // its size in the middle.
    icon->drawWithin(g, area.reduced(4).toFloat(),
                     juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
}

//==============================================================================
void TonewrightLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int, int, float sliderPos,
                                             float minSliderPos, float maxSliderPos,
                                             juce::Slider::SliderStyle style, juce::Slider& slider)
{
    g.fillAll(slider.findColour(juce::Slider::backgroundColourId));

    // The component's own size, not the track area the framework passes in.
    const int width = slider.getWidth();
    const int height = slider.getHeight();
    // Maps 0..width to 0..width - 6, so a bar that starts at 3 ends 3 before the right edge when
    // full. At width 106 a position of 53 becomes 100 * 53 / 106 = 50. A zero width gives 0
    // instead of a division by zero.
    const float position = width > 0 ? (float) (width - 6) * sliderPos / (float) width : 0.0f;

    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        Colour colour = slider.findColour(juce::Slider::thumbColourId)
                            .withMultipliedSaturation(slider.isEnabled() ? 1.0f : 0.5f);
        // A disabled bar is left out here, so it does not react to the mouse and shows just the
        // halved saturation.
        if (slider.isEnabled() && slider.isMouseOverOrDragging())
            colour = hoverColour(colour, slider.isMouseButtonDown());
        g.setColour(colour);
        g.fillRect(3.0f, 3.0f, position, (float) height - 6.0f);
        return;
    }

    // The background comes first so that the thumb lies on top of it. Both get the already
    // rescaled position, not the one the framework passed in.
    drawLinearSliderBackground(g, x + 3, y + 3, width, height, position, minSliderPos, maxSliderPos, style, slider);
    drawLinearSliderThumb(g, x + 3, y + 3, width, height, position, minSliderPos, maxSliderPos, style, slider);
}

void TonewrightLookAndFeel::drawLinearSliderBackground(juce::Graphics& g, int, int, int width, int height, float,
                                                       float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    if (slider.isRotary())
        return;
    g.setColour(findColour(juce::Slider::textBoxOutlineColourId));
    g.drawRect(0, 0, width, height, 1);
}

void TonewrightLookAndFeel::drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height,
                                                  float sliderPos, float minSliderPos, float maxSliderPos,
                                                  juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The square thumb below is for horizontal sliders; the other styles reaching this method keep
    // the framework's thumb.
    if (style != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V3::drawLinearSliderThumb(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                              slider);
        return;
    }
    // A square that leaves 3 free above and below: a slider 20 high gets a thumb of 14 by 14.
    const float side = (float) height - 6.0f;
    g.setColour(slider.findColour(juce::Slider::thumbColourId).withMultipliedSaturation(slider.isEnabled() ? 1.0f : 0.5f));
    g.fillRect(sliderPos - 6.0f, 3.0f, side, side);
}

void TonewrightLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPosProportional, float rotaryStartAngle,
                                             float rotaryEndAngle, juce::Slider& slider)
{
    // A knob with a centre detent (pan) gets the scale that is marked from the middle.
    const juce::Image background =
        slider.isSymmetricSkew() ? TW_IMAGE(Pedal_Knob_Pan_BG_png) : TW_IMAGE(Pedal_Knob_Vol_BG_png);
    g.drawImageWithin(background, x, y, width, height, juce::RectanglePlacement::centred);

    // The line sizes are given for a knob 54 high and follow the height, so a knob of 108 gets a
    // pointer twice as thick.
    const float scale = (float) height / 54.0f;
    juce::Path pointer;
    // Built pointing straight up from the origin, starting a little off the centre. At 54 by 54 it
    // reaches from 2 to 54 / 5 = 10.8 above it.
    pointer.addLineSegment({ 0.0f, -2.0f * scale, 0.0f, -(float) std::min(width, height) / 5.0f }, 2.0f * scale);

    if (slider.isEnabled())
        g.setColour(slider.findColour(juce::Slider::rotarySliderFillColourId)
                        .withAlpha(slider.isMouseOverOrDragging() ? 1.0f : 0.7f));
    else
        g.setColour(kDisabledPointerColor.withAlpha((juce::uint8) 128));

    // Position 0 gives the start angle, 1 the end angle and 0.5 the one halfway. Angles count
    // clockwise from straight up, which is why the pointer is built in that direction.
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // Rotates about the origin first and then moves the pointer to the centre of the knob;
    // swapped, it would swing around the component's corner. The segment is already an outline 2 *
    // scale thick, and stroking that outline adds half its width on either side, so the pointer
    // appears 4 * scale thick.
    g.strokePath(pointer, juce::PathStrokeType(2.0f * scale),
                 juce::AffineTransform::rotation(angle).translated((float) x + (float) width / 2.0f,
                                                                   (float) y + (float) height / 2.0f));
}

// Returns a new label that the calling slider takes over.
juce::Label* TonewrightLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    auto* label = new juce::Label();
    if (slider.getSliderStyle() == juce::Slider::LinearBarVertical)
    {
        // Nine tenths of the slider's height, capped at 28: a height of 20 gives 18, and a height
        // of 40 would give 36 but is held to 28. The height is read once, when the label is made.
        label->setFont(GetAppFont(std::min((float) slider.getHeight() * 0.9f, 28.0f), juce::Font::plain));
        label->setJustificationType(juce::Justification::centredRight);
    }
    else
    {
        label->setFont(GetAppFont(13.0f, juce::Font::plain));
        label->setJustificationType(juce::Justification::centredTop);
    }
    label->setKeyboardType(juce::TextInputTarget::decimalKeyboard);

    const Colour text = slider.isColourSpecified(juce::Label::textColourId) ? slider.findColour(juce::Label::textColourId)
                                                                             : kSliderTextColor;
    // Set under the label's id and again under the text editor's, so the number keeps its colour
    // when the label opens an editor for typing.
    label->setColour(juce::Label::textColourId, text);
    label->setColour(juce::TextEditor::textColourId, text);
    // Clears backgrounds and outlines for the label and its editor alike, so the slider stays
    // visible behind the number, also while it is being edited. The casts are needed because the
    // ids come from two different enums.
    for (const int id : { (int) juce::Label::backgroundColourId, (int) juce::Label::outlineColourId,
                          (int) juce::TextEditor::backgroundColourId, (int) juce::TextEditor::outlineColourId,
                          (int) juce::TextEditor::focusedOutlineColourId })
        label->setColour(id, juce::Colours::transparentBlack);
    return label;
}

//==============================================================================
void TonewrightLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                       int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                       bool drawTitleTextOnLeft)
{
    if (w * h == 0)
        return;

    const bool isActive = window.isActiveWindow();
    g.fillAll(kTitleBarColor);

    const juce::Font font = GetAppFont(14.0f, juce::Font::bold);
    g.setFont(font);

    int textW = font.getStringWidth(window.getName());
    int iconW = 0;
    const int iconH = (int) font.getHeight();
    if (icon != nullptr && icon->getHeight() > 0)
    {
        // The icon is as high as the font and keeps its proportions, with 4 added as a gap: a
        // square icon beside the 14-high font takes 18. The height check above prevents a division
        // by zero.
        iconW = iconH * icon->getWidth() / icon->getHeight() + 4;
        textW += iconW;
    }
    // Limiting the width first guarantees that the shift to the left further down cannot push the
    // title before titleSpaceX.
    textW = std::min(titleSpaceW, textW);

    int textX = drawTitleTextOnLeft ? titleSpaceX : std::max(titleSpaceX, (w - textW) / 2);
    // The title is centred on the whole bar and moved left if it would run into the buttons. With
    // w = 400, a space from 10 of width 300 and a title of 280, it starts at 60, would end at 340,
    // past 310, and so moves to 30.
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (iconW > 0)
    {
        // Fades the icon of an inactive window. The setColour that follows ends the fading before
        // the title is drawn.
        g.setOpacity(isActive ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textX += iconW;
        textW -= iconW;
    }

    if (window.isColourSpecified(juce::DocumentWindow::textColourId) || isColourSpecified(juce::DocumentWindow::textColourId))
        g.setColour(window.findColour(juce::DocumentWindow::textColourId));
    else
        g.setColour(window.getBackgroundColour().contrasting(isActive ? 0.7f : 0.4f));
    g.drawText(window.getName(), textX, 0, textW, h, juce::Justification::centredLeft, true);
}

// Returns a new button for the caller to own, or null for a type other than these three. The paths
// may use any coordinate range, since TonewrightWindowButton scales its shape to its own size.
juce::Button* TonewrightLookAndFeel::createDocumentWindowButton(int buttonType)
{
    juce::Path shape;
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.35f);
        shape.addLineSegment({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.35f);
        return new TonewrightWindowButton("close", Colour(221, 17, 0), shape, shape);
    }
    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.25f);
        return new TonewrightWindowButton("minimise", Colour(170, 136, 17), shape, shape);
    }
    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        shape.addLineSegment({ 0.5f, 0.0f, 0.5f, 1.0f }, 0.25f);
        shape.addLineSegment({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.25f);

        juce::Path fullScreen;
        // An open outline that stops at 45 on two sides, where the square added below covers its
        // corner, so the two look like overlapping windows. Its coordinates run over a range of
        // 100 instead of 1, hence the stroke of 30.
        fullScreen.startNewSubPath(45.0f, 100.0f);
        fullScreen.lineTo(0.0f, 100.0f);
        fullScreen.lineTo(0.0f, 0.0f);
        fullScreen.lineTo(100.0f, 0.0f);
        fullScreen.lineTo(100.0f, 45.0f);
        fullScreen.addRectangle(45.0f, 45.0f, 100.0f, 100.0f);
        juce::PathStrokeType(30.0f).createStrokedPath(fullScreen, fullScreen);
        // The one button with two different shapes: the plus in the normal state and the two
        // overlapping squares while toggled on.
        return new TonewrightWindowButton("maximise", Colour(17, 153, 17), shape, fullScreen);
    }
    return nullptr;
}

//==============================================================================
void TonewrightLookAndFeel::drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const int height = header.getHeight();
    g.fillAll(kHeaderBackgroundColor);
    g.setColour(kHeaderStripColor);
    // Held to the header's height, so the strip cannot start above the top of a very low header.
    const int bottom = std::min(height, 5);
    g.fillRect(0, height - bottom, header.getWidth(), bottom);
    // Visits the visible columns and paints a divider inside the right edge of each, 4 wide or as
    // wide as a narrower column.
    for (int i = header.getNumColumns(true); --i >= 0;)
    {
        const auto column = header.getColumnPosition(i);
        const int strip = std::min(column.getWidth(), 4);
        g.fillRect(column.getRight() - strip, 0, strip, height);
    }
}

void TonewrightLookAndFeel::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent&,
                                                  const juce::String& columnName, int, int width, int height,
                                                  bool isMouseOver, bool, int columnFlags)
{
    using Header = juce::TableHeaderComponent;
    // Clamped at zero, because a column can be dragged narrower than the 8 taken off for margins.
    int w = std::max(0, width - 8);
    const int h = std::max(0, height - 2);

    const bool forwards = (columnFlags & Header::sortedForwards) != 0;
    const bool backwards = (columnFlags & Header::sortedBackwards) != 0;
    // A sortable column that is not sorted shows the arrow while the mouse is over it, pointing
    // down as for a backwards sort.
    if (forwards || backwards || ((columnFlags & Header::sortable) != 0 && isMouseOver))
    {
        // Takes the arrow's space out of w, so the name or icon below is centred in what remains.
        // A column of 100 by 28 has w = 92, gives 14 to the arrow and keeps 78; the arrow's box is
        // then 6 wide and 18 high.
        const int arrowSpace = std::min(w, height / 2);
        w -= arrowSpace;
        const juce::Rectangle<float> box((float) w, 4.0f, (float) std::max(0, arrowSpace - 8),
                                         (float) std::max(0, h - 8));
        if (!box.isEmpty())
        {
            juce::Path arrow;
            // As y grows downwards, an apex at -0.8 points up for a forwards sort and one at 0.8
            // points down.
            arrow.addTriangle(0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
            g.setColour(kSortArrowColor);
            g.fillPath(arrow, arrow.getTransformToScaleToFit(box, true));
        }
    }

    // The icon depends on the column being named exactly "Fav". Under another name, a translated
    // one included, the column shows its name as text.
    if (columnName == "Fav")
    {
        const juce::Image icon = TW_IMAGE(Favorite_Icon_ON_png);
        // The image is drawn at half size, so half its width is what gets centred: an image 32
        // wide in w = 92 starts at (92 - 16) / 2 = 38.
        g.drawImageTransformed(icon, juce::AffineTransform::scale(0.5f).translated(
                                       (float) ((w - icon.getWidth() / 2) / 2), 6.0f));
        return;
    }
    g.setColour(kHeaderTextColor);
    g.setFont(GetAppFont(16.0f, juce::Font::bold));
    g.drawFittedText(columnName, 4, 0, w, h, juce::Justification::centred, 1);
}

//==============================================================================
TonewrightWindowButton::TonewrightWindowButton(const juce::String& name, juce::Colour buttonColour,
                                               const juce::Path& normal, const juce::Path& toggled)
    : juce::Button(name)
    , colour(buttonColour)
    , normalShape(normal)
    , toggledShape(toggled)
{
}

// Picks the shape by toggle state and fits it, with its proportions kept, into a square around the
// button's centre.
void TonewrightWindowButton::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                         bool shouldDrawButtonAsDown)
{
    Colour fill = colour;
    // A disabled button does not brighten under the mouse; it is faded instead.
    if (shouldDrawButtonAsHighlighted && isEnabled())
        fill = fill.brighter(0.4f);
    if (!isEnabled())
        fill = fill.withAlpha(0.6f);

    const float halfW = (float) getWidth() / 2.0f;
    const float halfH = (float) getHeight() / 2.0f;
    // Half the shorter side times 0.65, or 0.6 while pressed, so the shape shrinks slightly on a
    // press. A button of 40 by 30 gives d = 9.75 and a square of 1.8 * 9.75 = 17.55, or 16.2 while
    // pressed.
    const float d = std::min(halfW, halfH) * (shouldDrawButtonAsDown ? 0.6f : 0.65f);
    const juce::Path& shape = getToggleState() ? toggledShape : normalShape;

    g.setColour(fill);
    g.fillPath(shape, shape.getTransformToScaleToFit(halfW - 0.9f * d, halfH - 0.9f * d, 1.8f * d, 1.8f * d, true));
}
