// A message window that opens over Preferences stands apart from it on the screen: every
// pixel of its outermost ring differs from the pixel of Preferences just outside it, in
// either language, for the language notice and for the program's own message window.

// The framework's X11 declarations, for its display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

// Before Xlib's macros (None, Bool, ...), which would rename parts of it.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "DialogHelpers.h"
#include "ScreenPixels.h"

#include "App/SettingsComponent.h"
#include "Shell/TWDialogComponent.h"

namespace
{
// The top-level window on the screen of that class whose name is `title`.
template <typename Window>
Window* WindowTitled(const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<Window*>(desktop.getComponent(i)); window != nullptr && window->getName() == title)
            return window;
    return nullptr;
}

// The places along the ring of `inner` whose neighbour outside it lies within `outer`:
// each an (inside, outside) pair of screen points.
std::vector<std::pair<juce::Point<int>, juce::Point<int>>> RingAgainst(juce::Rectangle<int> inner,
                                                                       juce::Rectangle<int> outer)
{
    std::vector<std::pair<juce::Point<int>, juce::Point<int>>> pairs;
    const auto add = [&](juce::Point<int> in, juce::Point<int> out) {
        if (outer.contains(out))
            pairs.emplace_back(in, out);
    };
    for (int x = inner.getX(); x < inner.getRight(); ++x)
    {
        add({ x, inner.getY() }, { x, inner.getY() - 1 });
        add({ x, inner.getBottom() - 1 }, { x, inner.getBottom() });
    }
    for (int y = inner.getY(); y < inner.getBottom(); ++y)
    {
        add({ inner.getX(), y }, { inner.getX() - 1, y });
        add({ inner.getRight() - 1, y }, { inner.getRight(), y });
    }
    return pairs;
}

enum class Kind
{
    LanguageNotice,
    MessageWindow,
};

struct EdgeCase
{
    const char* language;
    Kind kind;
};

class WindowEdge : public AppTest, public ::testing::WithParamInterface<EdgeCase>
{
};
} // namespace

TEST_P(WindowEdge, AMessageOverPreferencesHasAnEdgeThatStandsApartFromIt)
{
    const auto c = GetParam();
    const bool japanese = juce::String(c.language) == "ja";
    SetLanguage(c.language);
    if (japanese)
        UseJapaneseTranslation();
    BuildDevice(false);
    auto& main = BuildContent();

    main.showSettingsWindow();
    juce::DialogWindow* preferences = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (preferences = WindowTitled<juce::DialogWindow>(TRANS("Preferences "))) != nullptr; }));
    auto* settings = dynamic_cast<SettingsComponent*>(preferences->getContentComponent());
    ASSERT_NE(settings, nullptr);
    const auto preferencesArea = preferences->getScreenBounds();
    // Preferences is on the screen: its content's background shows.
    const juce::Colour background(28, 32, 38);
    const auto contentCorner = settings->getScreenBounds().getTopLeft() + juce::Point<int>(4, 4);
    ASSERT_TRUE(WaitFor([&] {
        return ScreenPixels::GrabScreen({ contentCorner.x, contentCorner.y, 1, 1 }).getPixelAt(0, 0) == background;
    }));

    juce::Component* message = nullptr;
    if (c.kind == Kind::LanguageNotice)
    {
        (japanese ? settings->EnglishChoice() : settings->JapaneseChoice()).triggerClick();
        juce::AlertWindow* notice = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (notice = WindowTitled<juce::AlertWindow>(TRANS("Language"))) != nullptr; }));
        const auto text = japanese ? juce::String::fromUTF8("言語の変更はアプリケーションを再起動すると有効になります")
                                   : juce::String("Changing language requires application restart to take effect");
        EXPECT_TRUE(notice->getDescription().endsWith(text)) << notice->getDescription();
        message = notice;
    }
    else
    {
        TWDialogComponent::ShowMessage(settings, "Invalid IR data.", TRANS("Error"));
        juce::DialogWindow* box = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (box = WindowTitled<juce::DialogWindow>(TRANS("Error"))) != nullptr; }));
        message = box;
    }
    const auto area = message->getScreenBounds();
    ASSERT_TRUE(preferencesArea.contains(area.getCentre())) << "the message opens over Preferences";
    // The message is on the screen, over Preferences: its title band shows where
    // Preferences shows its dark background.
    const auto band = area.getTopLeft() + juce::Point<int>(4, 12);
    ASSERT_TRUE(WaitFor([&] {
        return ScreenPixels::GrabScreen({ band.x, band.y, 1, 1 }).getPixelAt(0, 0) == juce::Colour(54, 66, 80);
    })) << "the message never showed over Preferences";
    ASSERT_TRUE(DispatchPending());

    // Kept for people to look at: Preferences with the message over it.
    const auto folder = juce::File(QUORVA_SCREENSHOT_DIR).getChildFile("window_edge");
    folder.createDirectory();
    juce::FileOutputStream png(folder.getChildFile(juce::String(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                                       .replace("/", "_")
                                                   + ".png"));
    if (png.openedOk() && png.setPosition(0) && png.truncate().wasOk())
        juce::PNGImageFormat().writeImageToStream(ScreenPixels::GrabScreen(preferencesArea.getUnion(area).expanded(8)), png);

    const auto shot = ScreenPixels::GrabScreen(area.expanded(1));
    const auto at = [&](juce::Point<int> p) { return shot.getPixelAt(p.x - area.getX() + 1, p.y - area.getY() + 1); };
    const auto ring = RingAgainst(area, preferencesArea);
    ASSERT_GT(ring.size(), 100u);
    int alike = 0;
    juce::String first;
    for (const auto& [inside, outside] : ring)
        if (at(inside) == at(outside) && alike++ == 0)
            first = inside.toString() + " " + at(inside).toDisplayString(false);
    EXPECT_EQ(alike, 0) << "of " << ring.size() << " pixels of the message's edge, these look like Preferences beside "
                        << "them, the first at " << first;
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, WindowEdge,
                         ::testing::Values(EdgeCase { "en", Kind::LanguageNotice }, EdgeCase { "ja", Kind::LanguageNotice },
                                           EdgeCase { "en", Kind::MessageWindow }, EdgeCase { "ja", Kind::MessageWindow }),
                         [](const auto& info) {
                             return std::string(info.param.language)
                                    + (info.param.kind == Kind::LanguageNotice ? "LanguageNotice" : "MessageWindow");
                         });
