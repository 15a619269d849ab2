#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// For a drop target that marks where a dragged file or entry would land. The framework
// tells a target when a drag leaves it or drops on it; it says nothing when it refuses a
// drop because a modal component (a message box, a question) blocks the target, and nothing
// comes at all when a drag's source ends without a word: either left the mark drawn. With
// this guard no mark shows while a modal component blocks the target (nothing can land
// there then, and the framework's handling of a drop moves the drag over the target once
// more first), and the first pointer move over the target or its children that is no drag
// takes the mark away (while another program drags, it holds the pointer; a drag inside
// the window holds a button down).
class DropMarkerGuard : private juce::MouseListener
{
public:
    // `hideMarker` takes the target's mark away; it is called on the message thread, also
    // when no mark is shown.
    DropMarkerGuard(juce::Component& target, std::function<void()> hideMarker);
    ~DropMarkerGuard() override;

    // For the target's drag entries and moves, before it marks anything: true, with the
    // mark taken away, while a modal component blocks the target.
    bool blocked();

private:
    void mouseMove(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;

    juce::Component& target;
    std::function<void()> hideMarker;

    JUCE_DECLARE_NON_COPYABLE(DropMarkerGuard)
};
