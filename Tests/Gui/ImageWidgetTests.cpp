/*
 * Sets up an image button or image view in a chosen state, then checks either which image it picks
 * or what it paints. Most of the picture tests use flat-coloured images, so that one pixel tells
 * which image was drawn. A table of cases drives the choice of image per button state, while the
 * other tests cover placement, label colours, the label strip, the compiled-in images and the
 * overlay. Each test builds its own widget, so no state passes from one to the next.
 */
#include "GuiFixture.h"
#include "Shell/QsImageButton.h"
#include "Shell/TWImageComponent.h"
#include "Shell/TWImages.h"

#include <ostream>

namespace
{
// Every call makes a new image with pixel data of its own. JUCE compares images by shared pixel
// data and not by content, so two calls with the same colour give images that are not equal.
juce::Image Solid(juce::Colour colour, int width = 8, int height = 8)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    image.clear(image.getBounds(), colour);
    return image;
}

enum class Shown
{
    normal,
    over,
    down,
    disabled,
    // No image at all, which the test checks as a null image.
    none
};

// One row: the images the button is given besides the normal one, the state it is put in, and the
// image it must then choose. A row should expect only an image it supplies, because two null
// images compare equal and the check would then pass on nothing.
struct StateCase
{
    const char* what;
    bool hasOver, hasDown, hasDisabled;
    bool enabled;
    juce::Button::ButtonState state;
    bool toggled;
    Shown expected;
};

// GoogleTest finds this by argument lookup and prints the row's description on a failure, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const StateCase& c, std::ostream* out)
{
    *out << c.what;
}

class QsImageButtonImage : public GuiTest, public ::testing::WithParamInterface<StateCase>
{
};
} // namespace

TEST_P(QsImageButtonImage, PerState)
{
    const auto& c = GetParam();
    const juce::Image normal = Solid(juce::Colours::red);
    // An image the row leaves out is passed as a null image, which is how the button is told it
    // has none.
    const juce::Image over = c.hasOver ? Solid(juce::Colours::green) : juce::Image();
    const juce::Image down = c.hasDown ? Solid(juce::Colours::blue) : juce::Image();
    const juce::Image disabled = c.hasDisabled ? Solid(juce::Colours::grey) : juce::Image();

    QsImageButton button("b");
    button.setImages(normal, over, down, disabled);
    button.setEnabled(c.enabled);
    button.setToggleState(c.toggled, juce::dontSendNotification);
    button.setState(c.state);

    const juce::Image shown = button.getCurrentImage();
    // The comparisons are by identity: the button must hand back the very image it was given, not
    // a copy that looks the same.
    switch (c.expected)
    {
        case Shown::normal: EXPECT_EQ(shown, normal); break;
        case Shown::over: EXPECT_EQ(shown, over); break;
        case Shown::down: EXPECT_EQ(shown, down); break;
        case Shown::disabled: EXPECT_EQ(shown, disabled); break;
        case Shown::none: EXPECT_TRUE(shown.isNull()); break;
    }
}

using BS = juce::Button::ButtonState;
// The rows spell out the fallback order. Pressed or toggled on asks for the down image, then over,
// then normal: with hasDown false the over image is expected, and with hasOver false too, the
// normal one. Disabled outranks toggled on and has no fallback, so without a disabled image
// nothing is shown.
INSTANTIATE_TEST_SUITE_P(
    States, QsImageButtonImage,
    ::testing::Values(
        StateCase { "normal", true, true, true, true, BS::buttonNormal, false, Shown::normal },
        StateCase { "hovered", true, true, true, true, BS::buttonOver, false, Shown::over },
        StateCase { "hovered without over image", false, true, true, true, BS::buttonOver, false, Shown::normal },
        StateCase { "pressed", true, true, true, true, BS::buttonDown, false, Shown::down },
        StateCase { "toggled on", true, true, true, true, BS::buttonNormal, true, Shown::down },
        StateCase { "toggled on without down image", true, false, true, true, BS::buttonNormal, true, Shown::over },
        StateCase { "toggled on with only a normal image", false, false, true, true, BS::buttonNormal, true,
                    Shown::normal },
        StateCase { "pressed without down image", true, false, true, true, BS::buttonDown, false, Shown::over },
        StateCase { "disabled", true, true, true, false, BS::buttonNormal, false, Shown::disabled },
        StateCase { "disabled and toggled on", true, true, true, false, BS::buttonNormal, true, Shown::disabled },
        StateCase { "disabled without disabled image", true, true, false, false, BS::buttonNormal, false,
                    Shown::none }),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in a test name, so "toggled on"
        // becomes "toggled_on". The descriptions must stay unique and free of other punctuation.
        return juce::String(info.param.what).replaceCharacter(' ', '_').toStdString();
    });

TEST_F(GuiTest, QsImageButtonWithoutDisabledImageDrawsNothingWhileDisabled)
{
    QsImageButton button("b");
    button.setImages(Solid(juce::Colours::red), {}, {}, {});
    button.setSize(40, 40);
    button.setEnabled(false);
    const juce::Image image = Render(button);
    // The centre is a sound place to look: even unscaled and centred, the 8 by 8 picture would
    // cover pixels 16 to 23 of the 40. Painting again once enabled shows that the emptiness came
    // from the disabled state.
    EXPECT_EQ(image.getPixelAt(20, 20).getAlpha(), 0);
    button.setEnabled(true);
    EXPECT_EQ(Render(button).getPixelAt(20, 20), juce::Colours::red);
}

TEST_F(GuiTest, QsImageButtonPlacesItsImage)
{
    struct Case
    {
        const char* what;
        bool scale, proportions;
        int imageW, imageH, buttonW, buttonH;
        juce::Rectangle<int> expected;
    };
    // In "wide in tall" the scale is 72/200 = 0.36, so the height is 50 * 0.36 = 18 and the top is
    // 100 - 18 = 82. "tall in wide" gets the same scale and is centred across: (100 - 18) / 2 =
    // 41. Unscaled pictures are centred both ways, and a larger one gets a negative origin: (40 -
    // 100) / 2 = -30 and (40 - 60) / 2 = -10.
    const Case cases[] = {
        // Proportional: a wide picture in a tall button fills the width and stands on the bottom.
        { "wide in tall", true, true, 200, 50, 72, 100, { 0, 82, 72, 18 } },
        { "tall in wide", true, true, 50, 200, 100, 72, { 41, 0, 18, 72 } },
        { "same shape", true, true, 144, 144, 72, 72, { 0, 0, 72, 72 } },
        { "stretched", true, false, 200, 50, 72, 100, { 0, 0, 72, 100 } },
        { "own size, centred", false, false, 20, 10, 72, 100, { 26, 45, 20, 10 } },
        { "own size, larger than the button", false, true, 100, 60, 40, 40, { -30, -10, 100, 60 } },
    };
    for (const auto& c : cases)
    {
        QsImageButton button("b");
        button.scaleImageToFit = c.scale;
        button.preserveProportions = c.proportions;
        button.setImages(Solid(juce::Colours::red, c.imageW, c.imageH), {}, {}, {});
        button.setSize(c.buttonW, c.buttonH);
        Render(button);
        EXPECT_EQ(button.getImageBounds(), c.expected) << c.what;
    }
}

TEST_F(GuiTest, QsImageButtonLabelColourPerState)
{
    QsImageButton button("b");
    button.setColour(QsImageButton::labelColourId, juce::Colours::white);
    button.setColour(QsImageButton::labelOverColourId, juce::Colours::yellow);
    button.setColour(QsImageButton::labelDownColourId, juce::Colours::orange);
    button.setColour(QsImageButton::labelDisabledColourId, juce::Colours::grey);

    EXPECT_EQ(button.getLabelColour(), juce::Colours::white);
    button.setState(juce::Button::buttonOver);
    EXPECT_EQ(button.getLabelColour(), juce::Colours::yellow);
    button.setState(juce::Button::buttonDown);
    EXPECT_EQ(button.getLabelColour(), juce::Colours::orange);
    button.setState(juce::Button::buttonNormal);
    // Back in the normal state, the toggle alone must give the down colour. It stays on for the
    // last check, which thus also shows that disabled outranks it.
    button.setToggleState(true, juce::dontSendNotification);
    EXPECT_EQ(button.getLabelColour(), juce::Colours::orange);
    button.setEnabled(false);
    EXPECT_EQ(button.getLabelColour(), juce::Colours::grey);
}

TEST_F(GuiTest, QsImageButtonShowsTheLabelAboveThePicture)
{
    QsImageButton button("b");
    button.setButtonText("Load");
    button.showLabel = true;
    button.setColour(QsImageButton::labelColourId, juce::Colours::white);
    button.setImages(Solid(juce::Colours::red, 100, 50), {}, {}, {});
    button.setSize(100, 80);
    const juce::Image image = Render(button);
    // Picture at the bottom (30 high), label in the top 16 pixels.
    EXPECT_EQ(image.getPixelAt(50, 70), juce::Colours::red);
    // One bright pixel anywhere in the strip is enough, so the check does not hang on the font or
    // on where the glyphs fall.
    bool labelInk = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 100; ++x)
            labelInk = labelInk || image.getPixelAt(x, y).getBrightness() > 0.9f;
    EXPECT_TRUE(labelInk);
}

TEST_F(GuiTest, QsImageButtonUsesTheCompiledInImages)
{
    QsImageButton button("IR");
    button.setImages(TW_IMAGE(Nav_IR_BTN_OFF_png), TW_IMAGE(Nav_IR_BTN_MO_png), TW_IMAGE(Nav_IR_BTN_ON_png),
                     TW_IMAGE(Nav_IR_BTN_DIS_png));
    // Stored at twice the 72-pixel size they are shown at.
    EXPECT_EQ(button.getCurrentImage().getBounds(), juce::Rectangle<int>(0, 0, 144, 144));
    button.setToggleState(true, juce::dontSendNotification);
    // Equality means shared pixel data, so this also relies on TW_IMAGE giving the same image each
    // time it is asked for the same name.
    EXPECT_EQ(button.getCurrentImage(), TW_IMAGE(Nav_IR_BTN_ON_png));
}

TEST_F(GuiTest, ImageComponentOverlayDrawsASilhouette)
{
    juce::Image picture(juce::Image::ARGB, 20, 20, true);
    picture.clear({ 0, 0, 10, 20 }, juce::Colours::red);
    // The right half is fully transparent. The overlay must take its shape from the picture's
    // alpha, so this half has to stay empty while the opaque left half turns green.
    picture.clear({ 10, 0, 10, 20 }, juce::Colours::blue.withAlpha(0.0f));

    TWImageComponent view("v");
    view.setImage(picture);
    view.setSize(20, 20);
    EXPECT_EQ(Render(view).getPixelAt(5, 10), juce::Colours::red);

    view.setColour(TWImageComponent::overlayColourId, juce::Colours::green);
    const juce::Image silhouette = Render(view);
    EXPECT_EQ(silhouette.getPixelAt(5, 10), juce::Colours::green);
    EXPECT_EQ(silhouette.getPixelAt(15, 10).getAlpha(), 0);
}
