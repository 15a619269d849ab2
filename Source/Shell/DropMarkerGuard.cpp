#include "Shell/DropMarkerGuard.h"

DropMarkerGuard::DropMarkerGuard(juce::Component& t, std::function<void()> hide)
    : target(t)
    , hideMarker(std::move(hide))
{
    // The target's children (rows, items, its viewport) take the pointer's events; their
    // moves are heard here too.
    target.addMouseListener(this, true);
}

DropMarkerGuard::~DropMarkerGuard()
{
    target.removeMouseListener(this);
}

bool DropMarkerGuard::blocked()
{
    if (!target.isCurrentlyBlockedByAnotherModalComponent())
        return false;
    hideMarker();
    return true;
}

void DropMarkerGuard::mouseMove(const juce::MouseEvent& event)
{
    if (!event.mods.isAnyMouseButtonDown())
        hideMarker();
}

void DropMarkerGuard::mouseEnter(const juce::MouseEvent& event)
{
    if (!event.mods.isAnyMouseButtonDown())
        hideMarker();
}
