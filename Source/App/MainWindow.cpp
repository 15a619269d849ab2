#include "App/MainWindow.h"

#include "App/MainContentComponent.h"
#include "Platform/DesktopWindowRoles.h"
#include "Shell/TonewrightLookAndFeel.h"

namespace
{
std::unique_ptr<juce::ApplicationCommandManager>& commandManagerHolder()
{
    static std::unique_ptr<juce::ApplicationCommandManager> manager;
    return manager;
}

// The one look-and-feel of the program, made by the first window and kept until exit.
TonewrightLookAndFeel& sharedLookAndFeel()
{
    static TonewrightLookAndFeel lookAndFeel;
    return lookAndFeel;
}

constexpr int kMenuBarHeight = 24;
} // namespace

juce::ApplicationCommandManager& MainWindow::getApplicationCommandManager()
{
    auto& manager = commandManagerHolder();
    if (manager == nullptr)
        manager = std::make_unique<juce::ApplicationCommandManager>();
    return *manager;
}

void MainWindow::releaseApplicationCommandManager()
{
    commandManagerHolder().reset();
}

MainWindow::MainWindow(const juce::String& title, std::unique_ptr<juce::Component> content)
    // Put on the desktop only once it has its size and place: the framework maps a window on
    // the desktop as soon as it takes the native title bar, and the window manager would
    // place that first, empty window by its own rule.
    : juce::DocumentWindow(title, juce::Colours::lightgrey, juce::DocumentWindow::allButtons, false)
{
    // First: the desktop learns with the window's first map that the dialogs are this
    // window's.
    Platform::DesktopWindowRoles::SetMainWindow(this);
    auto& lookAndFeel = sharedLookAndFeel();
    // The program's look-and-feel draws its alert boxes itself.
    lookAndFeel.setUsingNativeAlertWindows(false);
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);

    setUsingNativeTitleBar(true);

    // The application's items live in a menu bar inside the window. It is set before the
    // content, so that the window's size is the content's plus the bar's.
    setMenuBar(this, kMenuBarHeight);

    if (content == nullptr)
        content = std::make_unique<MainContentComponent>();
    setContentOwned(content.release(), true);

    setResizable(true, true);
    setResizeLimits(kMinimumWidth, kMinimumHeight, 32768, 32768);
    centreWithSize(getWidth(), getHeight());
    addToDesktop();
    setVisible(true);

    auto& commands = getApplicationCommandManager();
    setApplicationCommandManagerToWatch(&commands);
    // Quit is the application object's command; it is there only when the application is.
    if (auto* app = juce::JUCEApplication::getInstance())
        commands.registerAllCommandsForTarget(app);
    addKeyListener(commands.getKeyMappings());
    menuReach = std::make_unique<ApplicationMenuReach>(*this, *commands.getKeyMappings());
    popupMenuKeys = std::make_unique<PopupMenuKeys>(lookAndFeel, *commands.getKeyMappings());
}

MainWindow::~MainWindow()
{
    popupMenuKeys.reset();
    menuReach.reset();
    setMenuBar(nullptr);
    // The content goes first: it shuts the device and the server connection down.
    clearContentComponent();
    setApplicationCommandManagerToWatch(nullptr);
    removeKeyListener(getApplicationCommandManager().getKeyMappings());
    releaseApplicationCommandManager();
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

bool MainWindow::ReadyToQuit(std::function<void()> retry)
{
    if (auto* content = dynamic_cast<MainContentComponent*>(getContentComponent()))
        return content->ReadyToQuit(std::move(retry));
    return true;
}

juce::StringArray MainWindow::getMenuBarNames()
{
    return { getName() };
}

juce::PopupMenu MainWindow::getMenuForIndex(int, const juce::String&)
{
    auto& commands = getApplicationCommandManager();
    juce::PopupMenu menu;
    menu.addCommandItem(&commands, MainContentComponent::kShowPreferences);
    menu.addCommandItem(&commands, MainContentComponent::kShowAbout);
    if (juce::JUCEApplication::getInstance() != nullptr)
    {
        menu.addSeparator();
        menu.addCommandItem(&commands, juce::StandardApplicationCommandIDs::quit);
    }
    return menu;
}

void MainWindow::menuItemSelected(int, int)
{
    // Every item is a command item; the command manager performs it.
}
