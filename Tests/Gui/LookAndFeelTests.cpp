/*
 * Checks the look-and-feel by what it yields: colours looked up by id, and pixels searched for an
 * exact colour or for emptiness. Some tests call a method of the fixture's lookAndFeel directly,
 * with an image or a button type of their own. Others render a widget or window, which finds the
 * same object as the default look-and-feel, so they also depend on it being installed as such.
 */
#include "GuiFixture.h"

namespace
{
using juce::Colour;

// Compares the raw ARGB value, alpha included, so a pixel blended at an antialiased edge does not
// count and one fully covered pixel is enough. The right and bottom of the area are exclusive: {
// 1, 12, 3, 6 } reads x 1 to 3 and y 12 to 17.
bool HasPixelOf(const juce::Image& image, Colour colour, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getPixelARGB().getNativeARGB() == colour.getPixelARGB().getNativeARGB())
                return true;
    return false;
}

// Looks at alpha alone. An image without pixels counts as empty too, so a component must be given
// a size before its render proves anything.
bool IsEmpty(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

// A button whose paint is only the look-and-feel's background.
class BackgroundOnlyButton : public juce::Button
{
public:
    explicit BackgroundOnlyButton(Colour background)
        : juce::Button("b")
        , colour(background)
    {
    }

    void paintButton(juce::Graphics& g, bool over, bool down) override
    {
        // Asking the component for its look-and-feel takes the path of a real widget: with none
        // set on the button, the default one draws.
        getLookAndFeel().drawButtonBackground(g, *this, colour, over, down);
    }

private:
    Colour colour;
};
} // namespace

// The colours the whole interface is drawn in; the expected values are the palette's.
TEST_F(GuiTest, LookAndFeelColourTable)
{
    struct Entry
    {
        int id;
        juce::uint8 r, g, b;
    };
    const Entry table[] = {
        { juce::PopupMenu::backgroundColourId, 28, 32, 38 },
        { juce::PopupMenu::textColourId, 223, 248, 255 },
        { juce::PopupMenu::highlightedTextColourId, 223, 248, 255 },
        { juce::PopupMenu::highlightedBackgroundColourId, 54, 66, 88 },
        { juce::TextEditor::backgroundColourId, 28, 32, 38 },
        { juce::TextEditor::outlineColourId, 54, 66, 80 },
        { juce::TextEditor::textColourId, 255, 255, 255 },
        { juce::TextEditor::highlightColourId, 212, 236, 243 },
        { juce::TextEditor::highlightedTextColourId, 0, 0, 0 },
        { juce::TextEditor::focusedOutlineColourId, 247, 170, 103 },
        { juce::CaretComponent::caretColourId, 140, 140, 140 },
        { juce::TextButton::buttonColourId, 40, 47, 57 },
        { juce::TextButton::textColourOffId, 212, 236, 243 },
        { juce::ComboBox::buttonColourId, 40, 47, 57 },
        { juce::ComboBox::textColourId, 140, 140, 140 },
        { juce::ComboBox::arrowColourId, 140, 140, 140 },
        { juce::ComboBox::outlineColourId, 92, 92, 92 },
        { juce::AlertWindow::backgroundColourId, 28, 32, 38 },
        { juce::AlertWindow::textColourId, 212, 236, 243 },
        { juce::AlertWindow::outlineColourId, 54, 66, 80 },
        { juce::DocumentWindow::textColourId, 212, 236, 243 },
        { juce::ResizableWindow::backgroundColourId, 28, 32, 38 },
        { juce::ProgressBar::backgroundColourId, 40, 47, 57 },
        { juce::ProgressBar::foregroundColourId, 140, 140, 140 },
        { juce::BubbleComponent::backgroundColourId, 61, 82, 125 },
        { juce::TooltipWindow::textColourId, 230, 250, 255 },
        { juce::ListBox::backgroundColourId, 40, 47, 57 },
        { juce::Slider::rotarySliderFillColourId, 143, 159, 167 },
        { juce::Slider::rotarySliderOutlineColourId, 143, 159, 167 },
    };
    // EXPECT rather than ASSERT lets one run report each wrong entry, by its id in hex.
    for (const auto& e : table)
        EXPECT_EQ(lookAndFeel.findColour(e.id), Colour(e.r, e.g, e.b)) << "colour id 0x" << std::hex << e.id;

    // Ids the table leaves alone keep the framework's values.
    juce::LookAndFeel_V3 framework;
    // Compared with a fresh framework object instead of written-out numbers, so the check holds
    // whatever values the framework has.
    EXPECT_EQ(lookAndFeel.findColour(juce::Slider::textBoxOutlineColourId),
              framework.findColour(juce::Slider::textBoxOutlineColourId));
    EXPECT_EQ(lookAndFeel.findColour(juce::Label::textColourId), framework.findColour(juce::Label::textColourId));

    // Framework widgets pick the table up as the default look-and-feel.
    juce::TextEditor editor;
    // The editor has no parent and no colour set on itself, so the lookup falls through to the
    // default look-and-feel.
    EXPECT_EQ(editor.findColour(juce::TextEditor::focusedOutlineColourId), Colour(247, 170, 103));
}

TEST_F(GuiTest, ButtonBackgroundIsAnOutlineAndNothingWhenTransparent)
{
    BackgroundOnlyButton transparent(juce::Colours::transparentBlack);
    transparent.setSize(80, 30);
    EXPECT_TRUE(IsEmpty(Render(transparent)));

    const Colour blue(40, 90, 200);
    BackgroundOnlyButton outlined(blue);
    outlined.setSize(80, 30);
    const juce::Image image = Render(outlined);
    // The 2-pixel stroke of the rectangle (2, 2, 76, 26) covers x 1 to 3 on the left side.
    EXPECT_TRUE(HasPixelOf(image, blue, { 1, 12, 3, 6 }));
    // This inner part, x 10 to 69 and y 8 to 21, lies clear of the stroke on all four sides, so a
    // filled background would fail here.
    EXPECT_TRUE(IsEmpty(image.getClippedImage({ 10, 8, 60, 14 })));
}

TEST_F(GuiTest, TableHeaderFavColumnShowsTheIconAndNoText)
{
    juce::TableHeaderComponent header;
    header.addColumn("Fav", 1, 60);
    header.addColumn("Name", 2, 140);
    header.setSize(200, 40);
    const int sortedForwards = juce::TableHeaderComponent::sortable | juce::TableHeaderComponent::sortedForwards;

    // Unsorted, then sorted forwards: being the sort column must neither remove the icon nor bring
    // the text back.
    for (const int flags : { 0, sortedForwards })
    {
        // A new cleared image for each round, so that the star of the first cannot satisfy the
        // second.
        juce::Image fav(juce::Image::ARGB, 60, 40, true);
        {
            // The inner scope ends the Graphics before the pixels are read, so its drawing is
            // complete by then.
            juce::Graphics g(fav);
            lookAndFeel.drawTableHeaderColumn(g, header, "Fav", 1, 60, 40, false, false, flags);
        }
        // The star is orange; text would be drawn in the header grey.
        EXPECT_TRUE(HasPixelOf(fav, Colour(247, 170, 103), fav.getBounds())) << flags;
        EXPECT_FALSE(HasPixelOf(fav, Colour(169, 169, 169), fav.getBounds())) << flags;
    }

    juce::Image name(juce::Image::ARGB, 140, 40, true);
    {
        juce::Graphics g(name);
        lookAndFeel.drawTableHeaderColumn(g, header, "Name", 2, 140, 40, false, false, 0);
    }
    // The counterpart to the Fav check: an ordinary column does show this grey, so its absence
    // there means that no text was drawn.
    EXPECT_TRUE(HasPixelOf(name, Colour(169, 169, 169), name.getBounds()));
}

TEST_F(GuiTest, TableHeaderBackgroundMarksColumnEdgesAndTheBottom)
{
    juce::TableHeaderComponent header;
    header.addColumn("A", 1, 60);
    header.addColumn("B", 2, 100);
    header.setSize(200, 30);
    const juce::Image image = Render(header);
    // Column A covers x 0 to 59, so its edge is 56 to 59: 58 is inside and 55 just outside. Column
    // B ends at 160, which puts 157 in its edge. The bottom strip covers y 25 to 29, so 27 is in
    // it and 24 just above.
    const Colour band(54, 66, 79), strip(40, 47, 57);
    EXPECT_EQ(image.getPixelAt(10, 10), band);
    EXPECT_EQ(image.getPixelAt(58, 10), strip);   // right edge of column A (width 4)
    EXPECT_EQ(image.getPixelAt(55, 10), band);
    EXPECT_EQ(image.getPixelAt(157, 10), strip);  // right edge of column B
    EXPECT_EQ(image.getPixelAt(100, 27), strip);  // bottom strip, 5 high
    EXPECT_EQ(image.getPixelAt(100, 24), band);
}

TEST_F(GuiTest, DocumentWindowButtonsByType)
{
    struct Case
    {
        int type;
        const char* name;
    };
    const Case cases[] = { { juce::DocumentWindow::closeButton, "close" },
                           { juce::DocumentWindow::minimiseButton, "minimise" },
                           { juce::DocumentWindow::maximiseButton, "maximise" } };
    for (const auto& c : cases)
    {
        // The caller owns the returned button; the unique_ptr frees it even when the ASSERT below
        // leaves the test.
        std::unique_ptr<juce::Button> button(lookAndFeel.createDocumentWindowButton(c.type));
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->getName(), c.name);
        EXPECT_NE(dynamic_cast<TonewrightWindowButton*>(button.get()), nullptr);
    }
    // The types are bit flags, 1, 2 and 4, so 3 is minimise and maximise together and names no
    // single button.
    EXPECT_EQ(lookAndFeel.createDocumentWindowButton(3), nullptr);
}

TEST_F(GuiTest, DialogTitleBarIsDrawnInTheTitleColour)
{
    // No title bar buttons and not on the desktop, so the title colour searched for below can only
    // come from the title.
    juce::DocumentWindow window("Title", Colour(28, 32, 38), 0, false);
    // With a native title bar the system would draw it, not the look-and-feel.
    window.setUsingNativeTitleBar(false);
    window.setTitleBarHeight(24);
    window.setSize(200, 100);
    const juce::Image image = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(image.getPixelAt(2, 2), Colour(54, 66, 80));
    EXPECT_TRUE(HasPixelOf(image, Colour(212, 236, 243), { 0, 0, 200, 24 }));
}

TEST_F(GuiTest, ToggleButtonShowsTheRadioImageOfItsState)
{
    juce::ToggleButton toggle("English");
    toggle.setSize(160, 22);
    // The "on" image has an orange dot; the "off" one has none.
    toggle.setToggleState(true, juce::dontSendNotification);
    EXPECT_TRUE(HasPixelOf(Render(toggle), Colour(247, 170, 103), { 4, 4, 16, 16 }));
    // The same toggle goes back to off, so the dot must disappear with the state and not stay from
    // the earlier render.
    toggle.setToggleState(false, juce::dontSendNotification);
    EXPECT_FALSE(HasPixelOf(Render(toggle), Colour(247, 170, 103), { 4, 4, 16, 16 }));
}
