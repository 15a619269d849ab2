#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TonewrightLookAndFeel;

// While a popup menu is open (a slot's or a pool entry's context menu, the main window's
// menu), every key typed in the program goes to the menu's window, whichever window has the
// keyboard focus, and the menu uses only its own (the arrows, Return, Space, Escape): the
// commands' keys, Ctrl+Q first, were lost there. Each menu window that the look-and-feel
// prepares gets this as its first key listener: a key of a command that the window under the
// menu can perform closes the open menus and performs it, as that window would have.
//
// The main window makes one with the command manager's key mappings and deletes it before
// the command manager goes; it is then taken off every menu window still open.
class PopupMenuKeys : private juce::KeyListener
{
public:
    PopupMenuKeys(TonewrightLookAndFeel& lookAndFeel, juce::KeyPressMappingSet& keyMappings);
    ~PopupMenuKeys() override;

private:
    bool keyPressed(const juce::KeyPress& key, juce::Component* menuWindow) override;

    TonewrightLookAndFeel& lookAndFeel;
    juce::KeyPressMappingSet& keyMappings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PopupMenuKeys)
};
