#include "App/PopupMenuKeys.h"

#include "Shell/TonewrightLookAndFeel.h"

PopupMenuKeys::PopupMenuKeys(TonewrightLookAndFeel& lf, juce::KeyPressMappingSet& mappings)
    : lookAndFeel(lf), keyMappings(mappings)
{
    lookAndFeel.setPopupMenuKeyListener(this);
}

PopupMenuKeys::~PopupMenuKeys()
{
    lookAndFeel.setPopupMenuKeyListener(nullptr);
    // The program's menus are windows of their own on the desktop.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent(i))
            window->removeKeyListener(this);
}

bool PopupMenuKeys::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    const auto command = keyMappings.findCommandForKeyPress(key);
    if (command == 0)
        return false;
    // The keyboard focus stays in the window under the menu, so the command's target is
    // found from there, as without the menu. A disabled command leaves the menu open.
    juce::ApplicationCommandInfo info(command);
    if (keyMappings.getCommandManager().getTargetForCommand(command, info) == nullptr
        || (info.flags & juce::ApplicationCommandInfo::isDisabled) != 0)
        return false;
    // Closed first, so that the command meets the window as it would without the menu
    // (a dialog it opens is not shown under a menu that is still open).
    juce::PopupMenu::dismissAllActiveMenus();
    return keyMappings.keyPressed(key, nullptr);
}
