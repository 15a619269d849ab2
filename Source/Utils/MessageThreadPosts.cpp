#include "Utils/MessageThreadPosts.h"

#include <juce_events/juce_events.h>

#include <shared_mutex>

namespace MessageThreadPosts
{
namespace
{
// Posts hold it shared for the whole of the framework's post, Close exclusively; `open`
// changes only under the exclusive hold, so a post that saw it open ends before Close
// returns.
struct Gate
{
    std::shared_mutex mutex;
    bool open = true;
#if QUORVA_TEST_HOOKS
    // Changed, like `open`, only under the exclusive hold.
    std::function<void()> entered;
    std::function<void()> closing;
#endif
};

Gate& gate()
{
    // Never destroyed: a thread may post during static teardown, and must find the gate.
    static Gate* const instance = new Gate;
    return *instance;
}
} // namespace

bool Post(std::function<void()> call)
{
    // The framework is handed a share of the call, not the call: one that it refuses (its
    // loop stopped, no queue left) it destroys at once, under the gate's lock, and the call's
    // captures would go there too, with whatever they post or wait for on their way out.
    // Refused, here or by the framework, the call is destroyed on this thread once the lock
    // has gone; taken, it is moved out of the share, run and destroyed on the message thread.
    auto share = std::make_shared<std::function<void()>>(std::move(call));
    {
        std::shared_lock<std::shared_mutex> lock(gate().mutex);
#if QUORVA_TEST_HOOKS
        if (gate().open && gate().entered)
            gate().entered();
#endif
        if (gate().open && juce::MessageManager::callAsync([share] {
                const std::function<void()> taken = std::move(*share);
                taken();
            }))
        {
            // The message thread's now, run or not: only an empty share can go with this one.
            share.reset();
            return true;
        }
    }
    return false;
}

void Close()
{
#if QUORVA_TEST_HOOKS
    std::function<void()> closing;
    {
        std::shared_lock<std::shared_mutex> lock(gate().mutex);
        closing = gate().closing;
    }
    if (closing)
        closing();
#endif
    std::unique_lock<std::shared_mutex> lock(gate().mutex);
    gate().open = false;
}

void Open()
{
    std::unique_lock<std::shared_mutex> lock(gate().mutex);
    gate().open = true;
}

#if QUORVA_TEST_HOOKS
void SetTestHooks(std::function<void()> entered, std::function<void()> closing)
{
    std::unique_lock<std::shared_mutex> lock(gate().mutex);
    gate().entered = std::move(entered);
    gate().closing = std::move(closing);
}
#endif
} // namespace MessageThreadPosts
