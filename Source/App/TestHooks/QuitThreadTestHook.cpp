/*
 * Holds chosen threads at known points of the quit until the test opens and closes a FIFO. Install
 * arms up to two independent holds, one at the end of the device's quit thread and one on a post
 * made by a thread of its own. Finish must be called after the FIFO's release can come, as it
 * joins that thread.
 */
#include "App/TestHooks/QuitThreadTestHook.h"

#include "App/TestHooks/TestHookOutput.h"
#include "Device/TonewrightDevice.h"
#include "Utils/MessageThreadPosts.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
std::atomic<bool> installed { false };

#if QUORVA_TEST_HOOKS
// Blocks until a writer has opened the FIFO and closed it again.
void waitForRelease(const std::string& fifo)
{
    int fd = -1;
    // Opening a FIFO for reading blocks until a writer opens it; a signal may interrupt that, so
    // EINTR tries again.
    while ((fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR)
    {
    }
    if (fd < 0)
        return;
    char buffer[64];
    for (;;)
    {
        // Bytes are thrown away; a result of 0 means that the last writer has closed.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        break;
    }
    ::close(fd);
}

// Only the post of the hook's own thread is held, not the application's own posts.
thread_local bool holdThisThreadsPost = false;

std::thread& heldPoster()
{
    static std::thread thread;
    return thread;
}

void holdAPostInTheGate(const std::string& fifo)
{
    MessageThreadPosts::SetTestHooks(
        [fifo] {
            if (!holdThisThreadsPost)
                return;
            holdThisThreadsPost = false;
            TestHookSay("Held post: inside the gate; held");
            waitForRelease(fifo);
            TestHookSay("Held post: released");
        },
        [] { TestHookSay("Posts' gate: closing"); });
    // Started after the hooks are set, so that its post meets them.
    heldPoster() = std::thread([] {
        holdThisThreadsPost = true;
        const bool taken = MessageThreadPosts::Post([] { TestHookSay("Held post: ran"); });
        TestHookSay(taken ? "Held post: taken" : "Held post: refused");
    });
}
#endif
} // namespace

namespace QuitThreadTestHook
{
void Install(TW& device)
{
#if QUORVA_TEST_HOOKS
    const char* value = std::getenv("QUORVA_TEST_HOLD_QUIT_THREAD");
    if (value != nullptr && *value != '\0')
    {
        installed = true;
        device.SetQuitThreadEndHook([fifo = std::string(value)] {
            TestHookSay("Quit thread: posted; held");
            waitForRelease(fifo);
            TestHookSay("Quit thread: released");
        });
    }
    const char* post = std::getenv("QUORVA_TEST_HOLD_POST");
    if (post != nullptr && *post != '\0')
    {
        installed = true;
        holdAPostInTheGate(post);
    }
#else
    (void)device;
#endif
}

void Say(const char* line)
{
    if (installed)
        TestHookSay(line);
}

void Finish()
{
#if QUORVA_TEST_HOOKS
    // The thread is static, and destroying a std::thread that is still joinable would terminate
    // the process.
    if (heldPoster().joinable())
        heldPoster().join();
#endif
}
} // namespace QuitThreadTestHook
