#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Registers a component as a listener of the controller or the server connection.
//
// Their notices arrive on other threads and hop onto the message thread with a
// SafePointer to the component. JUCE creates a component's weak reference lazily and
// without a lock, so two notices making the first SafePointers at once would race on it.
// Making it here, on the message thread and before the component can hear anything,
// leaves the notices only reading it.
template <typename Registry, typename ListeningComponent>
void ListenForNotices(Registry& registry, ListeningComponent* component)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::Component::SafePointer<juce::Component> weakReferenceMadeHere(component);
    registry.AddListener(component);
}
