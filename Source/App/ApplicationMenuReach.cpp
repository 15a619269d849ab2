#include "App/ApplicationMenuReach.h"

#include <algorithm>

ApplicationMenuReach::ApplicationMenuReach(juce::DocumentWindow& window, juce::KeyPressMappingSet& mappings)
    : mainWindow(window), keyMappings(mappings)
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.addFocusChangeListener(this);
    globalFocusChanged(juce::Component::getCurrentlyFocusedComponent());
}

ApplicationMenuReach::~ApplicationMenuReach()
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.removeGlobalMouseListener(this);
    desktop.removeFocusChangeListener(this);
    for (auto& window : windowsWithMappings)
        if (window != nullptr)
            window->removeKeyListener(&keyMappings);
}

void ApplicationMenuReach::globalFocusChanged(juce::Component* focused)
{
    listenWhileModal();
    // Told through the message queue after the focus has moved. A dialog takes the focus as
    // it opens, and its first paint is queued after that: its keys work once it shows.
    if (focused == nullptr)
        return;
    auto* window = focused->getTopLevelComponent();
    if (window == &mainWindow)
        return;
    windowsWithMappings.erase(std::remove_if(windowsWithMappings.begin(), windowsWithMappings.end(),
                                             [](const auto& known) { return known == nullptr; }),
                              windowsWithMappings.end());
    const bool given = std::any_of(windowsWithMappings.begin(), windowsWithMappings.end(),
                                   [window](const auto& known) { return known.getComponent() == window; });
    if (given)
        return;
    window->addKeyListener(&keyMappings);
    windowsWithMappings.emplace_back(window);
}

void ApplicationMenuReach::mouseDown(const juce::MouseEvent& event)
{
    auto* bar = dynamic_cast<juce::MenuBarComponent*>(mainWindow.getMenuBarComponent());
    if (bar == nullptr || event.eventComponent == nullptr
        || (event.eventComponent != bar && !bar->isParentOf(event.eventComponent)))
        return;
    // A click the bar took itself has opened its menu, which blocks the bar now in turn;
    // the bar opens no second menu while one is open.
    if (!bar->isCurrentlyBlockedByAnotherModalComponent())
        return;
    bar->mouseDown(event.getEventRelativeTo(bar));
}

void ApplicationMenuReach::listenWhileModal()
{
    auto* modals = juce::ModalComponentManager::getInstance();
    const int open = modals->getNumModalComponents();
    watchedModals.erase(std::remove_if(watchedModals.begin(), watchedModals.end(),
                                       [modals](const auto& known) { return known == nullptr || !modals->isModal(known); }),
                        watchedModals.end());
    for (int i = 0; i < open; ++i)
    {
        auto* modal = modals->getModalComponent(i);
        const bool watched = std::any_of(watchedModals.begin(), watchedModals.end(),
                                         [modal](const auto& known) { return known.getComponent() == modal; });
        if (modal == nullptr || watched)
            continue;
        watchedModals.emplace_back(modal);
        // Called once the modal state has ended and left the manager's count.
        modals->attachCallback(modal, juce::ModalCallbackFunction::create(
                                          [reach = juce::WeakReference<ApplicationMenuReach>(this)](int) {
                                              if (reach != nullptr)
                                                  reach->listenWhileModal();
                                          }));
    }
    if ((open > 0) == listening)
        return;
    listening = open > 0;
    if (listening)
        juce::Desktop::getInstance().addGlobalMouseListener(this);
    else
        juce::Desktop::getInstance().removeGlobalMouseListener(this);
}
