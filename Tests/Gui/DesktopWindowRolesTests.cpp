// What the desktop reads on the X server about each of our windows once the framework has
// mapped it while the roles are in place: the icon on every top-level window, and on every
// one but the main window its owner, its type and its place over the main window; the
// framework's temporary windows untouched.

// The framework's X11 declarations, for its display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

// Before Xlib's macros (None, Bool, ...), which would rename parts of it.
#include <gtest/gtest.h>

#include "DialogHelpers.h"
#include "GuiFixture.h"

#include "Platform/DesktopWindowRoles.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
::Display* FrameworkDisplay()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}

::Window NativeWindowOf(const juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? static_cast<::Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle())) : 0;
}

// The 32-bit values of a window's property of that type, as the server holds them now.
std::vector<unsigned long> Property(::Window window, const char* name, Atom type)
{
    ::Display* display = FrameworkDisplay();
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1L << 24, False, type, &actualType,
                           &format, &count, &after, &data)
            == Success
        && data != nullptr)
    {
        // Xlib hands 32-bit values over as longs, sign-extended.
        if (actualType == type && format == 32)
            for (unsigned long i = 0; i < count; ++i)
                values.push_back(reinterpret_cast<unsigned long*>(data)[i] & 0xFFFFFFFFul);
        XFree(data);
    }
    return values;
}

::Window OwnerOf(::Window window)
{
    ::Window owner = 0;
    return XGetTransientForHint(FrameworkDisplay(), window, &owner) != 0 ? owner : 0;
}

bool TypedAsDialog(::Window window)
{
    const auto types = Property(window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    return types.size() == 1 && types[0] == XInternAtom(FrameworkDisplay(), "_NET_WM_WINDOW_TYPE_DIALOG", False);
}

// Icons that tell their sizes and pixels apart: every pixel a colour and an alpha of its own
// (the property holds colours that are not premultiplied), given the larger first.
std::uint32_t Pixel(int size, int x, int y)
{
    return (static_cast<std::uint32_t>(255 - x - y) << 24) | (static_cast<std::uint32_t>(x * 8) << 16)
           | (static_cast<std::uint32_t>(y * 8) << 8) | static_cast<std::uint32_t>(size);
}

std::vector<Platform::DesktopWindowRoles::Icon> Icons()
{
    std::vector<Platform::DesktopWindowRoles::Icon> icons;
    for (int size : { 32, 16 })
    {
        Platform::DesktopWindowRoles::Icon icon { size, size, {} };
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                icon.argb.push_back(Pixel(size, x, y));
        icons.push_back(icon);
    }
    return icons;
}

// The property the icons above must make: the smaller first, each as its width, its height
// and its pixels row by row.
std::vector<unsigned long> IconValues()
{
    std::vector<unsigned long> values;
    for (int size : { 16, 32 })
    {
        values.push_back(static_cast<unsigned long>(size));
        values.push_back(static_cast<unsigned long>(size));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                values.push_back(Pixel(size, x, y));
    }
    return values;
}

class MainStandIn : public juce::DocumentWindow
{
public:
    explicit MainStandIn(juce::Rectangle<int> bounds)
        : juce::DocumentWindow("Main", juce::Colours::black, juce::DocumentWindow::allButtons, true)
    {
        // First, as the application's main window does: the framework maps a window on the
        // desktop as soon as it takes the native title bar.
        Platform::DesktopWindowRoles::SetMainWindow(this);
        setUsingNativeTitleBar(true);
        setBounds(bounds);
        setVisible(true);
    }
};

struct DialogCase
{
    const char* name;
    // Opens the dialog; it is modal then.
    std::function<void()> open;
};

void LaunchDialog(bool nativeTitleBar)
{
    auto content = std::make_unique<juce::Component>();
    content->setSize(300, 200);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(content.release());
    options.dialogTitle = "Dialog";
    options.useNativeTitleBar = nativeTitleBar;
    options.resizable = false;
    options.launchAsync();
}

const DialogCase kDialogs[] = {
    { "DialogWithItsOwnTitleBar", [] { LaunchDialog(false); } },
    { "DialogWithTheDesktopsTitleBar", [] { LaunchDialog(true); } },
    { "Message",
      [] {
          juce::AlertWindow::showAsync(
              juce::MessageBoxOptions().withTitle("Error").withMessage("These files are empty:").withButton("OK"), nullptr);
      } },
};

class DesktopWindowRolesTest : public GuiTest
{
protected:
    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        main.reset();
        Platform::DesktopWindowRoles::SetMainWindow(nullptr);
    }

    // The modal window the case opened, once it shows.
    juce::Component* OpenedBy(const DialogCase& dialog)
    {
        dialog.open();
        EXPECT_TRUE(WaitFor([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
        auto* window = juce::Component::getCurrentlyModalComponent();
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(window == nullptr || window->isShowing());
        return window;
    }

    std::unique_ptr<Platform::DesktopWindowRoles> roles = std::make_unique<Platform::DesktopWindowRoles>(Icons());
    std::unique_ptr<MainStandIn> main;
};

class DialogRoles : public DesktopWindowRolesTest, public ::testing::WithParamInterface<DialogCase>
{
};
} // namespace

TEST_F(DesktopWindowRolesTest, TheMainWindowKeepsItsPlaceAndOwnerlessTypeAndCarriesTheIcon)
{
    main = std::make_unique<MainStandIn>(juce::Rectangle<int>(70, 90, 600, 400));
    const auto window = NativeWindowOf(*main);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(main->getBounds(), juce::Rectangle<int>(70, 90, 600, 400));
    EXPECT_EQ(Property(window, "_NET_WM_ICON", XA_CARDINAL), IconValues());
    EXPECT_EQ(OwnerOf(window), 0u);
    EXPECT_FALSE(TypedAsDialog(window));
}

TEST_P(DialogRoles, OpensOverTheMainWindowWhereverItStandsOwnedByItAsADialogWithTheIcon)
{
    for (const auto mainBounds : { juce::Rectangle<int>(40, 30, 600, 420), juce::Rectangle<int>(500, 260, 560, 380) })
    {
        SCOPED_TRACE(mainBounds.toString().toStdString());
        main = std::make_unique<MainStandIn>(mainBounds);
        auto* dialog = OpenedBy(GetParam());
        ASSERT_NE(dialog, nullptr);
        const auto window = NativeWindowOf(*dialog);
        EXPECT_EQ(OwnerOf(window), NativeWindowOf(*main));
        EXPECT_TRUE(TypedAsDialog(window));
        EXPECT_EQ(Property(window, "_NET_WM_ICON", XA_CARDINAL), IconValues());
        const auto offCentre = dialog->getScreenBounds().getCentre() - main->getScreenBounds().getCentre();
        EXPECT_LE(std::abs(offCentre.x), 1) << dialog->getScreenBounds().toString();
        EXPECT_LE(std::abs(offCentre.y), 1) << dialog->getScreenBounds().toString();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
        main.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfDialog, DialogRoles, ::testing::ValuesIn(kDialogs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopWindowRolesTest, ADialogBeforeTheMainWindowShowsIsADialogOfNoOwner)
{
    auto* dialog = OpenedBy(kDialogs[0]);
    ASSERT_NE(dialog, nullptr);
    const auto window = NativeWindowOf(*dialog);
    EXPECT_EQ(OwnerOf(window), 0u);
    EXPECT_TRUE(TypedAsDialog(window));
    EXPECT_EQ(Property(window, "_NET_WM_ICON", XA_CARDINAL), IconValues());
}

TEST_F(DesktopWindowRolesTest, TheFrameworksTemporaryWindowsStayAsTheyAre)
{
    main = std::make_unique<MainStandIn>(juce::Rectangle<int>(70, 90, 600, 400));
    juce::PopupMenu menu;
    menu.addItem(1, "Rename");
    menu.addItem(2, "Delete");
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({ 100, 120, 1, 1 }));
    juce::ComponentPeer* popup = nullptr;
    ASSERT_TRUE(WaitFor([&popup] {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = juce::ComponentPeer::getPeer(i);
                (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0 && peer->getComponent().isShowing())
                popup = peer;
        return popup != nullptr;
    }));
    const auto window = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(popup->getNativeHandle()));
    EXPECT_EQ(OwnerOf(window), 0u);
    EXPECT_FALSE(TypedAsDialog(window));
    EXPECT_TRUE(Property(window, "_NET_WM_ICON", XA_CARDINAL).empty());
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST_F(DesktopWindowRolesTest, OnceTheRolesHaveGoneWindowsAreMappedAsTheFrameworkMapsThem)
{
    main = std::make_unique<MainStandIn>(juce::Rectangle<int>(70, 90, 600, 400));
    roles.reset();
    auto* dialog = OpenedBy(kDialogs[0]);
    ASSERT_NE(dialog, nullptr);
    const auto window = NativeWindowOf(*dialog);
    EXPECT_EQ(OwnerOf(window), 0u);
    EXPECT_FALSE(TypedAsDialog(window));
    EXPECT_TRUE(Property(window, "_NET_WM_ICON", XA_CARDINAL).empty());
}

TEST_F(DesktopWindowRolesTest, AHiddenWindowStaysUnmappedWhenItTakesTheDesktopsTitleBar)
{
    main = std::make_unique<MainStandIn>(juce::Rectangle<int>(70, 90, 600, 400));
    juce::DocumentWindow hidden("Hidden", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    hidden.setBounds(0, 0, 300, 200);
    // The framework brings the window to the front with its new title bar, hidden or not.
    hidden.setUsingNativeTitleBar(true);
    XWindowAttributes attributes {};
    ASSERT_NE(XGetWindowAttributes(FrameworkDisplay(), NativeWindowOf(hidden), &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsUnmapped);

    hidden.setVisible(true);
    ASSERT_NE(XGetWindowAttributes(FrameworkDisplay(), NativeWindowOf(hidden), &attributes), 0);
    EXPECT_NE(attributes.map_state, IsUnmapped);
    EXPECT_EQ(OwnerOf(NativeWindowOf(hidden)), NativeWindowOf(*main));
}
