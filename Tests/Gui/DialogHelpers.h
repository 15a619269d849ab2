#pragma once

#include "Shell/TWDialogComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The dialog window that is modal now, or null.
inline juce::DialogWindow* ModalDialog()
{
    return dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
}

// A key as the window system delivers it: to the window's peer, which routes it to the
// focused component or the window.
inline bool PressKey(juce::Component& window, int keyCode)
{
    auto* peer = window.getPeer();
    return peer != nullptr && peer->handleKeyPress(juce::KeyPress(keyCode));
}

inline bool PressEscape(juce::Component& window)
{
    return PressKey(window, juce::KeyPress::escapeKey);
}

// True once no dialog window is left, closed or not yet deleted: a window still waiting
// for its deletion when the test ends would outlive the framework's timer thread.
inline bool NoWindowLeft()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (dynamic_cast<juce::DialogWindow*>(desktop.getComponent(i)) != nullptr)
            return false;
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
}

// The text of the program's message window shown in `window`; empty for any other window.
inline juce::String MessageOf(juce::DialogWindow* window)
{
    struct Reader : TWDialogComponent
    {
        static juce::String Of(const TWDialogComponent& box) { return box.*(&Reader::message); }
    };
    auto* box = window != nullptr ? dynamic_cast<TWDialogComponent*>(window->getContentComponent()) : nullptr;
    return box != nullptr ? Reader::Of(*box) : juce::String();
}
