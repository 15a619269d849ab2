#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// While a dialog, a message box or a progress window is open, it is modal: every other
// window of the program is blocked, and a key goes to the dialog's own window, never to the
// main window's key mappings. The application's commands, Quit first, stay within reach
// all the same:
//  - every window of the program that takes the keyboard focus gets the command manager's
//    key mappings as a key listener, so that a command's key works there as in the main
//    window. A command finds its target from the focused window: Quit (the application's)
//    is found from every window, the main content's commands only from the main window;
//  - a click on the main window's menu bar opens its menu over the dialog, as a system's
//    application menu stays open to the user while a dialog is up; there too, only the
//    commands found from the focused window are enabled.
// Quit then takes the route of the window's close request: the modal windows are closed
// and the quit is retried until none is left.
//
// The main window makes one and deletes it before the command manager goes; the mappings
// are then taken off every window that still holds them.
//
// Clicks that a modal window blocks reach only the framework's global mouse listeners, and
// while one is registered the framework asks the X server for the pointer's position ten
// times a second (fifty once the pointer has left the window). So the listener is
// registered only while a modal window is open: a dialog takes the focus as it opens, and
// the end of each modal state seen is told back by the modal manager.
class ApplicationMenuReach : private juce::FocusChangeListener, private juce::MouseListener
{
public:
    ApplicationMenuReach(juce::DocumentWindow& mainWindow, juce::KeyPressMappingSet& keyMappings);
    ~ApplicationMenuReach() override;

private:
    void globalFocusChanged(juce::Component* focused) override;
    // Hears every click of the program, those that a modal window blocks included.
    void mouseDown(const juce::MouseEvent& event) override;
    // Registers the global mouse listener while any window is modal, and takes it off once
    // none is.
    void listenWhileModal();

    bool listening = false;
    // The modal windows whose end is already to be told.
    std::vector<juce::Component::SafePointer<juce::Component>> watchedModals;

    juce::DocumentWindow& mainWindow;
    juce::KeyPressMappingSet& keyMappings;
    // The windows given the mappings here (the main window has its own).
    std::vector<juce::Component::SafePointer<juce::Component>> windowsWithMappings;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ApplicationMenuReach)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ApplicationMenuReach)
};
