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
    // A call refused here is destroyed after the lock has gone (parameters outlive the
    // locals), so that whatever its captures post on their way out is not held up.
    std::shared_lock<std::shared_mutex> lock(gate().mutex);
    if (!gate().open)
        return false;
    return juce::MessageManager::callAsync(std::move(call));
}

void Close()
{
    std::unique_lock<std::shared_mutex> lock(gate().mutex);
    gate().open = false;
}

void Open()
{
    std::unique_lock<std::shared_mutex> lock(gate().mutex);
    gate().open = true;
}
} // namespace MessageThreadPosts
