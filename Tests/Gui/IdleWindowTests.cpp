// An untouched window lets the program sleep: no timer of the framework's wakes the message
// thread, and nothing asks the X server for anything, for whole seconds at a time. And a
// window that sleeps still shows a change at once.

// The framework's X11 declarations, for its display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

// Before Xlib's macros (None, Bool, ...), which would rename parts of it.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "DialogHelpers.h"
#include "GuiFixture.h"
#include "Pixels.h"
#include "QuietSeconds.h"
#include "ScreenPixels.h"

#include "App/MainWindow.h"
#include "Shell/LoadingIndicatorComponent.h"
#include "Shell/TWDialogComponent.h"

#include <functional>
#include <memory>
#include <string>

namespace
{
// A window of the framework's that paints one colour.
class Plain : public juce::Component
{
public:
    Plain()
    {
        setOpaque(true);
        setBounds(40, 40, 200, 150);
        addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible(true);
    }

    ~Plain() override { removeFromDesktop(); }

    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.fillAll(colour);
    }

    juce::Colour colour { juce::Colours::darkgrey };
    int paints = 0;
};
} // namespace

TEST_F(GuiTest, AnUntouchedWindowLetsTheProgramSleep)
{
    Plain window;
    ASSERT_TRUE(WaitFor([&] { return window.paints > 0; }));
    const auto seen = QuietSeconds::WaitForOne();
    EXPECT_TRUE(seen.foundQuiet) << seen.Describe();
}

// A vblank callback asked for by a window that sleeps comes, and keeps coming while it is
// attached.
TEST_F(GuiTest, AVBlankAttachmentWakesASleepingWindow)
{
    Plain window;
    const auto settled = QuietSeconds::WaitForOne();
    ASSERT_TRUE(settled.foundQuiet) << settled.Describe();
    int ticks = 0;
    juce::VBlankAttachment attachment(&window, [&ticks] { ++ticks; });
    EXPECT_TRUE(WaitFor([&] { return ticks >= 10; }));
}

// Where the pointer rests while the main window is left alone: inside the window the
// framework knows where it is, outside it a poll would have to ask the X server.
enum class Pointer
{
    Inside,
    Outside,
};

class UntouchedMainWindow : public AppTest, public ::testing::WithParamInterface<Pointer>
{
};

TEST_P(UntouchedMainWindow, LetsTheProgramSleep)
{
    // The fixture's own timer would wake the loop once a second.
    warmUp.stopTimer();
    BuildDevice(false);
    MainWindow window("Quorva for PX-70QR+", std::make_unique<MainContentComponent>(*device, *server));
    ASSERT_TRUE(WaitFor([&] { return window.isShowing(); }));
    if (GetParam() == Pointer::Inside)
        juce::Desktop::setMousePosition(window.getScreenBounds().getCentre());
    const auto seen = QuietSeconds::WaitForOne(QuietSeconds::Quiet::AsleepButForSlowTimers);
    EXPECT_TRUE(seen.foundQuiet) << seen.Describe();
}

// A dialog blocks the main window, whose menu bar still opens its menu over it; once the
// dialog has gone, nothing polls any more.
TEST_F(AppTest, TheMenuBarOpensOverADialogAndTheProgramSleepsAfterIt)
{
    warmUp.stopTimer();
    BuildDevice(false);
    MainWindow window("Quorva for PX-70QR+", std::make_unique<MainContentComponent>(*device, *server));
    ASSERT_TRUE(WaitFor([&] { return window.isShowing(); }));
    auto dialog = std::make_unique<TWDialogComponent>("Busy", true, false);
    const auto handle = dialog->getHandle();
    dialog.release()->show("Quorva for PX-70QR+", TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);
    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr && ModalDialog()->hasKeyboardFocus(true); }));
    // Told of the focus through the message queue.
    ASSERT_TRUE(DispatchPending());

    auto* bar = window.getMenuBarComponent();
    ASSERT_NE(bar, nullptr);
    const auto onTheBar = window.getLocalPoint(bar, juce::Point<int>(20, bar->getHeight() / 2));
    SendMouse(window, onTheBar, true);
    SendMouse(window, onTheBar, false);
    EXPECT_TRUE(WaitFor([] {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        return modal != nullptr && dynamic_cast<juce::DialogWindow*>(modal) == nullptr;
    })) << "the menu never opened over the dialog";

    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE(WaitFor(NoWindowLeft));
    EXPECT_TRUE(handle->wasClosed());
    const auto seen = QuietSeconds::WaitForOne(QuietSeconds::Quiet::AsleepButForSlowTimers);
    EXPECT_TRUE(seen.foundQuiet) << seen.Describe();
}

INSTANTIATE_TEST_SUITE_P(Pointer, UntouchedMainWindow, ::testing::Values(Pointer::Inside, Pointer::Outside),
                         [](const auto& info) { return info.param == Pointer::Inside ? "Inside" : "Outside"; });

namespace
{
// A window of its own holding what a case shows, and the change the case makes.
struct Scene
{
    std::unique_ptr<juce::Component> host;
    // What must change on screen.
    juce::Component::SafePointer<juce::Component> watched;
    std::function<void()> change;
    // Whether the change reached the screen.
    std::function<bool(const juce::Image& before, const juce::Image& now)> shown;
    // What the window is left to before the change: asleep where nothing else runs, not
    // painting where the widget keeps a timer of its own.
    QuietSeconds::Quiet quietBefore = QuietSeconds::Quiet::Asleep;
    // How often the watched window has painted, for a window whose own timer asks the X
    // server for the pointer many times a second (a popup menu), which no quiet second of the
    // loop shows: the window is left until it paints no more instead.
    std::function<int()> paints;
};

bool Differ(const juce::Image& before, const juce::Image& now)
{
    return now.isValid() && !Pixels::Same(before, now);
}

class Host : public juce::Component
{
public:
    Host()
    {
        setOpaque(true);
        setBounds(40, 40, 300, 200);
    }
    void Show()
    {
        addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible(true);
    }
    ~Host() override
    {
        removeFromDesktop();
        deleteAllChildren();
    }
    void paint(juce::Graphics& g) override { g.fillAll(colour); }
    juce::Colour colour { juce::Colours::darkgrey };
};

Scene NewColour()
{
    auto host = std::make_unique<Host>();
    host->Show();
    Scene scene;
    scene.watched = host.get();
    scene.change = [h = host.get()] {
        h->colour = juce::Colours::orange;
        h->repaint();
    };
    scene.shown = [](const juce::Image&, const juce::Image& now) {
        return now.isValid() && now.getPixelAt(10, 10) == juce::Colours::orange;
    };
    scene.host = std::move(host);
    return scene;
}

// The spinner comes into view: its own timer starts and moves the arc.
Scene Spinner()
{
    auto host = std::make_unique<Host>();
    auto* spinner = new LoadingIndicatorComponent();
    spinner->setBounds(100, 50, 64, 64);
    spinner->setVisible(false);
    host->addChildComponent(spinner);
    host->Show();
    Scene scene;
    scene.watched = host.get();
    scene.change = [spinner] { spinner->setVisible(true); };
    scene.shown = Differ;
    scene.host = std::move(host);
    return scene;
}

// The waiting window's progress bar, fed from a worker's handle.
Scene Progress()
{
    auto host = std::make_unique<Host>();
    auto* dialog = new TWDialogProgressbar("Working");
    dialog->setSize(TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);
    host->setSize(TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);
    host->addAndMakeVisible(dialog);
    host->Show();
    Scene scene;
    scene.watched = dialog;
    scene.change = [handle = dialog->getHandle()] { handle->setProgress(0.6); };
    scene.shown = Differ;
    scene.quietBefore = QuietSeconds::Quiet::NotPainting;
    scene.host = std::move(host);
    return scene;
}

// Counts the items a popup menu paints, and lives as long as the program, longer than any
// menu window that draws with it.
class CountingMenuLook : public juce::LookAndFeel_V4
{
public:
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override
    {
        ++items;
        juce::LookAndFeel_V4::drawPopupMenuItem(g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                                text, shortcutKeyText, icon, textColour);
    }
    int items = 0;
};

// A menu opened over a window: the first key press highlights its first item. The menu keeps
// a timer of its own while open, which follows the pointer.
Scene MenuHighlight()
{
    static CountingMenuLook look;
    auto host = std::make_unique<Host>();
    host->Show();
    // A menu closes itself as soon as none of the program's windows has the input focus, as
    // when the user turns to another application.
    if (auto* peer = host->getPeer())
        peer->grabFocus();
    juce::PopupMenu menu;
    menu.setLookAndFeel(&look);
    menu.addItem(1, "First");
    menu.addItem(2, "Second");
    menu.addItem(3, "Third");
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(host.get()));
    Scene scene;
    auto* window = juce::Component::getCurrentlyModalComponent();
    scene.watched = window;
    scene.change = [window = scene.watched] {
        if (window != nullptr)
            window->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    };
    scene.shown = Differ;
    scene.paints = [] { return look.items; };
    scene.host = std::move(host);
    return scene;
}

// Runs the loop until the window has painted and then a whole second goes by without a
// paint; `limit` seconds is the hang bound.
bool PaintsRest(const std::function<int()>& paints, int limit = 10)
{
    for (int i = 0; i < limit; ++i)
    {
        const int before = paints();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1000);
        if (before > 0 && paints() == before)
            return true;
    }
    return false;
}

struct PaintCase
{
    const char* name;
    Scene (*build)();
};

class PaintingWhileAsleep : public GuiTest, public ::testing::WithParamInterface<PaintCase>
{
};
} // namespace

TEST_P(PaintingWhileAsleep, AChangeReachesTheScreenAtOnce)
{
    auto scene = GetParam().build();
    ASSERT_NE(scene.watched, nullptr);
    ASSERT_TRUE(WaitFor([&] { return scene.watched != nullptr && scene.watched->isShowing(); }));
    if (scene.paints)
    {
        ASSERT_TRUE(PaintsRest(scene.paints)) << "the window kept painting";
    }
    else
    {
        const auto settled = QuietSeconds::WaitForOne(scene.quietBefore);
        ASSERT_TRUE(settled.foundQuiet) << settled.Describe();
    }
    ASSERT_NE(scene.watched, nullptr) << "the window went before the change";
    const auto before = ScreenPixels::Grab(*scene.watched);
    ASSERT_TRUE(before.isValid());
    scene.change();
    // A hang bound only: on an idle machine the change shows within a frame.
    EXPECT_TRUE(WaitFor([&] { return scene.watched == nullptr || scene.shown(before, ScreenPixels::Grab(*scene.watched)); }));
    EXPECT_NE(scene.watched, nullptr) << "the window went before the change showed";
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE(WaitFor([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(Widgets, PaintingWhileAsleep,
                         ::testing::Values(PaintCase { "NewColour", NewColour }, PaintCase { "Spinner", Spinner },
                                           PaintCase { "ProgressBar", Progress },
                                           PaintCase { "MenuHighlight", MenuHighlight }),
                         [](const auto& info) { return std::string(info.param.name); });
