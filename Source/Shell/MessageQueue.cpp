#include "Shell/MessageQueue.h"

JUCE_IMPLEMENT_SINGLETON(MessageQueue)

MessageQueue::~MessageQueue()
{
    clearSingletonInstance();
}

void MessageQueue::Show(Opener opener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* queue = getInstance();
    queue->waiting.push_back(std::move(opener));
    queue->openNext();
}

void MessageQueue::ShowAlert(const juce::MessageBoxOptions& options, std::function<void(int)> then)
{
    Show([options, then](Answered answered) {
        juce::AlertWindow::showAsync(options, [then, answered](int result) {
            answered();
            if (then != nullptr)
                then(result);
        });
        return true;
    });
}

void MessageQueue::ForgetWaiting()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* queue = getInstanceWithoutCreating())
        queue->waiting.clear();
}

bool MessageQueue::IsShowing()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* queue = getInstanceWithoutCreating();
    return queue != nullptr && queue->showing != 0;
}

void MessageQueue::openNext()
{
    while (showing == 0 && !waiting.empty())
    {
        auto opener = std::move(waiting.front());
        waiting.pop_front();
        const auto ticket = ++lastTicket;
        showing = ticket;
        // The call outlives neither the queue nor its turn: it finds the queue anew and
        // counts only while its own message is the one open.
        const bool opened = opener([ticket] {
            if (auto* queue = getInstanceWithoutCreating())
                queue->finished(ticket);
        });
        if (!opened && showing == ticket)
            showing = 0;
    }
}

void MessageQueue::finished(uint64_t ticket)
{
    if (showing != ticket)
        return;
    showing = 0;
    if (waiting.empty() || openPosted)
        return;
    // Called while the answered window goes: the next one opens once it has gone.
    openPosted = true;
    juce::MessageManager::callAsync([] {
        if (auto* queue = getInstanceWithoutCreating())
        {
            queue->openPosted = false;
            queue->openNext();
        }
    });
}
