#pragma once

#include "App/ApplicationMenuReach.h"
#include "App/PopupMenuKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The main window: the native title bar, the main content, and a menu bar inside the window
// with the application's items (Preferences, Version, Quit), which follow the commands'
// state through the application-wide command manager.
class MainWindow : public juce::DocumentWindow, public juce::MenuBarModel
{
public:
    // Builds and shows the window with the application's main content, or with `content`
    // when one is given (tests).
    explicit MainWindow(const juce::String& title, std::unique_ptr<juce::Component> content = nullptr);
    ~MainWindow() override;

    // Asks the application to quit, exactly as the system does.
    void closeButtonPressed() override;
    // The main content's ReadyToQuit; true at once for another content.
    bool ReadyToQuit(std::function<void()> retry);

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

    // The application-wide command manager, created on first use; the window's destructor
    // deletes it.
    static juce::ApplicationCommandManager& getApplicationCommandManager();
    // Deletes the command manager; the window's destructor does it, and tests that build a
    // content without a window.
    static void releaseApplicationCommandManager();

    static constexpr int kMinimumWidth = 1140;
    static constexpr int kMinimumHeight = 640;

private:
    // The menu and the commands' keys from every window, a dialog's too.
    std::unique_ptr<ApplicationMenuReach> menuReach;
    // The commands' keys while a popup menu is open.
    std::unique_ptr<PopupMenuKeys> popupMenuKeys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};
