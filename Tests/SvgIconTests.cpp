#include "ByteBuilders.h"

#include "Utils/NestingLimit.h"
#include "Utils/SvgIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using ByteBuilders::repeat;

std::string svg(const std::string& content)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"24\" "
           "height=\"24\">"
           + content + "</svg>";
}

const std::string kRect = "<rect width=\"24\" height=\"24\" fill=\"#ffffff\"/>";

// `levels` pairs of use elements of one id, the first inside a group, each naming the
// next pair: the reader tries both of every pair, 2^levels ways.
std::string repeatedIdChain(int levels)
{
    std::string out;
    for (int k = 0; k < levels; ++k)
    {
        const std::string use = "<use id=\"a" + std::to_string(k) + "\" xlink:href=\"#a" + std::to_string(k + 1) + "\"/>";
        out += "<g>" + use + "</g>" + use;
    }
    return out + "<g><g id=\"a" + std::to_string(levels) + "\"/></g>";
}

const std::string kGradient = "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient>";

// `count` use elements, each naming the next; the last names a text.
std::string useChain(int count)
{
    std::string out = "<text id=\"t\" x=\"1\" y=\"20\">A</text>";
    for (int i = 0; i < count; ++i)
        out += "<use id=\"u" + std::to_string(i) + "\" xlink:href=\"#" + (i + 1 < count ? "u" + std::to_string(i + 1) : "t")
               + "\"/>";
    return out;
}

std::unique_ptr<juce::Drawable> load(const std::string& text)
{
    return SvgIcon::Load(text.data(), text.size());
}

// Drawables are components: they are made with JUCE's GUI running, as the pages do.
class SvgIconTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

TEST_F(SvgIconTest, ReadsPlainIcons)
{
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        { "a rectangle", svg(kRect) },
        { "with the public document type",
          "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
          "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
              + svg(kRect) },
        { "with entities declared for its name spaces",
          "<!DOCTYPE svg [ <!ENTITY ns_svg \"http://www.w3.org/2000/svg\"> ]>"
          "<svg xmlns=\"&ns_svg;\" width=\"24\" height=\"24\">"
              + kRect + "</svg>" },
        { "a clip path", svg("<defs><clipPath id=\"c\"><circle cx=\"12\" cy=\"12\" r=\"12\"/></clipPath></defs>"
                             "<g clip-path=\"url(#c)\">"
                             + kRect + "</g>") },
        { "a clip path from a style sheet",
          svg("<style>.clipped{clip-path:url(#c);}</style><clipPath id=\"c\"><rect class=\"plain\" width=\"9\" "
              "height=\"9\"/></clipPath><g class=\"clipped\">"
              + kRect + "</g>") },
        { "uses of a text", svg(useChain(10)) },
        { "fills of a gradient", svg(kGradient + repeat("<rect width=\"24\" height=\"24\" fill=\"url(#g)\"/>", 100)) },
        { "an element using its own group", svg("<g id=\"a\"><use xlink:href=\"#a\"/>" + kRect + "</g>") },
        { "groups nested to the limit", svg(repeat("<g>", NestingLimit::kMaxDepth - 1) + "<rect width=\"24\" height=\"24\"/>"
                                            + repeat("</g>", NestingLimit::kMaxDepth - 1)) },
    };
    for (const auto& c : cases)
    {
        const auto drawable = load(c.text);
        ASSERT_NE(drawable, nullptr) << c.what;
        EXPECT_FALSE(drawable->getDrawableBounds().isEmpty()) << c.what;
    }
}

TEST_F(SvgIconTest, RefusesWhatWouldRunJuceOutOfStackMemoryOrTime)
{
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        // Each of the next four, 100 to 200 bytes but the first, overflows the stack of
        // JUCE's reader when handed to it.
        { "20,000 nested groups", svg(repeat("<g>", 20000) + kRect + repeat("</g>", 20000)) },
        { "a use of itself", svg("<use id=\"a\" xlink:href=\"#a\"/>") },
        { "two uses of each other", svg("<use id=\"a\" xlink:href=\"#b\"/><use id=\"b\" xlink:href=\"#a\"/>") },
        // The reader goes on to a later element of the same id when the first one, inside
        // another element, draws nothing: here the use of itself after the group.
        { "a use of itself behind a group of its id", svg("<g><g id=\"a\"/></g><use id=\"a\" xlink:href=\"#a\"/>") },
        // Some of the reader's tag checks ignore case.
        { "two uses of each other, one in capitals", svg("<use id=\"a\" xlink:href=\"#b\"/><USE id=\"b\" xlink:href=\"#a\"/>") },
        { "a clip path clipped by itself",
          svg("<clipPath id=\"c\"><g clip-path=\"url(#c)\">" + kRect + "</g></clipPath><g clip-path=\"url(#c)\">" + kRect
              + "</g>") },
        { "a clip path inside the group it clips",
          svg("<g clip-path=\"url(#c)\"><clipPath id=\"c\"><g>" + kRect + "</g></clipPath>" + kRect + "</g>") },
        { "a clip path clipped by itself through a style sheet",
          svg("<style>.k{clip-path:url(#c)}</style><clipPath id=\"c\"><g class=\"k\">" + kRect + "</g></clipPath><g class=\"k\">"
              + kRect + "</g>") },
        { "a clip path clipped by itself through a style attribute",
          svg("<clipPath id=\"c\"><g style=\"fill:red;clip-path:url(#c)\">" + kRect + "</g></clipPath><g clip-path=\"url(#c)\">"
              + kRect + "</g>") },
        { "uses nested past the limit", svg(useChain(NestingLimit::kMaxDepth)) },
        { "groups nested past the limit", svg(repeat("<g>", NestingLimit::kMaxDepth) + repeat("</g>", NestingLimit::kMaxDepth)) },
        // Minutes of work for the reader: it tries 2^24 ways, or looks for the gradient
        // 20,000 times among 20,000 elements.
        { "uses of repeated ids", svg(repeatedIdChain(24)) },
        { "20,000 fills of a gradient", svg(repeat("<rect width=\"1\" height=\"1\" fill=\"url(#g)\"/>", 20000) + kGradient) },
        // JUCE loads images from any path and scales them to whatever size is asked.
        { "an image from a local file", svg("<image width=\"24\" height=\"24\" xlink:href=\"/usr/share/pixmaps/x.png\"/>") },
        { "an image asked for at 100000 pixels",
          svg("<image width=\"100000\" height=\"100000\" xlink:href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB"
              "CAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==\"/>") },
        { "a document that is no SVG", "<html><body/></html>" },
        { "no XML at all", "GIF89a" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(load(c.text), nullptr) << c.what;
}

TEST_F(SvgIconTest, EntitiesOfTheDocumentTypeAddNoMarkup)
{
    // JUCE would parse the entity's text as elements: 20,000 nested groups that no count
    // on the file's own text sees. Without the declaration the reference is plain text.
    const std::string text = "<!DOCTYPE svg [ <!ENTITY deep \"" + repeat("<g>", 20000) + "\"> ]>" + svg("&deep;" + kRect);
    const auto drawable = load(text);
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(drawable->getDrawableBounds(), juce::Rectangle<float>(0, 0, 24, 24));
}
