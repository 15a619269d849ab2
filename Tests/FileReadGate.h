#pragma once

// Holds the first read of one regular file until the test has acted: the kernel's access
// permission events (fanotify) stop the reader inside read() and wait for an answer. A step
// can so land exactly while a file is being read, with no timing and no FIFO (which the
// readers of users' files refuse). Needs CAP_SYS_ADMIN; IsUp() says whether the gate holds.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

class FileReadGate
{
public:
    FileReadGate(const juce::File& file, std::function<void()> onFirstRead) : action(std::move(onFirstRead))
    {
        fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
        if (fan < 0)
            return;
        if (::fanotify_mark(fan, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, file.getFullPathName().toRawUTF8()) != 0
            || ::pipe2(wake, O_CLOEXEC) != 0)
        {
            ::close(fan);
            fan = -1;
            return;
        }
        listener = std::thread([this] { listen(); });
    }

    // Every read still held is let through when the gate goes.
    ~FileReadGate()
    {
        if (fan < 0)
            return;
        const char stop = 0;
        if (::write(wake[1], &stop, 1) < 0) {}
        listener.join();
        ::close(fan);
        ::close(wake[0]);
        ::close(wake[1]);
    }

    FileReadGate(const FileReadGate&) = delete;
    FileReadGate& operator=(const FileReadGate&) = delete;

    bool IsUp() const { return fan >= 0; }
    // Whether a read reached the gate (and the action has run).
    bool Reached() const { return reached; }

private:
    void listen()
    {
        for (;;)
        {
            pollfd fds[2] = { { fan, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if ((fds[0].revents & POLLIN) != 0)
                answer();
            if ((fds[1].revents & POLLIN) != 0)
                return;
        }
    }

    void answer()
    {
        alignas(fanotify_event_metadata) char buffer[4096];
        auto length = ::read(fan, buffer, sizeof buffer);
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (; length > 0 && FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length))
        {
            if (!reached.exchange(true) && action)
                action();
            const fanotify_response response { event->fd, FAN_ALLOW };
            if (::write(fan, &response, sizeof response) < 0) {}
            if (event->fd >= 0)
                ::close(event->fd);
        }
    }

    std::function<void()> action;
    int fan = -1;
    int wake[2] = { -1, -1 };
    std::atomic<bool> reached { false };
    std::thread listener;
};
