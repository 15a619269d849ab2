#include "App/TestHooks/QuitThreadTestHook.h"

#include "App/TestHooks/TestHookOutput.h"
#include "Device/TonewrightDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace
{
std::atomic<bool> installed { false };

#if QUORVA_TEST_HOOKS
// Blocks until a writer has opened the FIFO and closed it again.
void waitForRelease(const std::string& fifo)
{
    int fd = -1;
    while ((fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR)
    {
    }
    if (fd < 0)
        return;
    char buffer[64];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        break;
    }
    ::close(fd);
}
#endif
} // namespace

namespace QuitThreadTestHook
{
void Install(TW& device)
{
#if QUORVA_TEST_HOOKS
    const char* value = std::getenv("QUORVA_TEST_HOLD_QUIT_THREAD");
    if (value == nullptr || *value == '\0')
        return;
    installed = true;
    device.SetQuitThreadEndHook([fifo = std::string(value)] {
        TestHookSay("Quit thread: posted; held");
        waitForRelease(fifo);
        TestHookSay("Quit thread: released");
    });
#else
    (void)device;
#endif
}

void Say(const char* line)
{
    if (installed)
        TestHookSay(line);
}
} // namespace QuitThreadTestHook
