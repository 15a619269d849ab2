/*
 * Keeps the one provider that answers questions about the pedal, together with a list of the
 * answers now being given. An InUse object adds an entry when it is built and takes it out when it
 * is destroyed. Uninstall clears the pointer, then blocks until no other thread has an entry for
 * that provider.
 */
#include "Device/DeviceFacts.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
struct Answer
{
    DeviceFacts* provider;
    std::thread::id thread;
};

// The installed provider and the answers being given. Held only to read or change these,
// never while a provider answers.
struct Registry
{
    std::mutex mutex;
    std::condition_variable answered;
    DeviceFacts* installed = nullptr;
    std::vector<Answer> answers;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

DeviceFacts* take()
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Noted under the same lock as the read of the pointer: otherwise Uninstall could run in
    // between, find no answer and return while this thread goes on to use the provider.
    if (r.installed != nullptr)
        r.answers.push_back({ r.installed, std::this_thread::get_id() });
    return r.installed;
}
} // namespace

DeviceFacts::InUse::InUse() : provider(take())
{
}

DeviceFacts::InUse::~InUse()
{
    if (provider == nullptr)
        return;
    auto& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto self = std::this_thread::get_id();
        // Nested questions on one thread leave equal entries; erasing just one keeps the outer
        // answer counted.
        const auto it = std::find_if(r.answers.begin(), r.answers.end(),
                                     [&](const Answer& a) { return a.provider == provider && a.thread == self; });
        if (it != r.answers.end())
            r.answers.erase(it);
    }
    r.answered.notify_all();
}

void DeviceFacts::Install(DeviceFacts* provider)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.installed = provider;
}

void DeviceFacts::Uninstall(DeviceFacts* provider)
{
    auto& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (r.installed == provider)
        r.installed = nullptr;
    const auto self = std::this_thread::get_id();
    r.answered.wait(lock, [&] {
        return std::none_of(r.answers.begin(), r.answers.end(),
                            [&](const Answer& a) { return a.provider == provider && a.thread != self; });
    });
}
