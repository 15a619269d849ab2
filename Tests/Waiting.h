#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

// Waits for a condition with a deadline instead of sleeping a fixed time; returns whether
// it came. For conditions that nobody signals (an atomic flag, a count), so it looks again
// every millisecond, sleeping in between rather than spinning. It does not dispatch
// messages: tests that drive a message loop wait with MessageLoopFixture::WaitFor instead.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The processor time the calling thread has used so far: a wait that blocks uses next to
// none of it, one that spins uses as much as the wait lasts.
inline std::chrono::microseconds ThreadCpuTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(now.tv_nsec));
}

// The kernel's id of the calling thread, for ThreadIsParked.
inline pid_t KernelThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The scheduling state of a process or thread from its stat file under /proc ('R', 'S',
// 'D', 'Z', ...), or 0 when the file cannot be read (the process is gone).
inline char ProcState(const std::string& statPath)
{
    std::ifstream stat(statPath);
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    // "pid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return 0;
    return line[close + 2];
}

// Whether the thread `tid` of this process is asleep in the kernel (a blocking wait) rather
// than running or ready to run: how a test sees that another thread has come to a wait it
// cannot signal, without guessing how long that takes.
inline bool ThreadIsParked(pid_t tid)
{
    const char state = ProcState("/proc/self/task/" + std::to_string(tid) + "/stat");
    return state == 'S' || state == 'D';
}

// A one-way gate: threads wait until a test opens it, with a deadline.
class Gate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [this] { return open; });
    }
    bool IsOpen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return open;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
};

// For a test whose thread `tid` is about to block until another thread goes on (a shutdown
// or a removal waiting for a call that the test holds in `gate`): opens the gate once the
// thread has set `blocking` and is seen asleep, so that the wait surely began first. The
// limit is only a hang detector; the gate opens then in any case. The result tells whether
// the thread was seen asleep.
inline std::future<bool> OpenOnceParked(Gate& gate, pid_t tid, const std::atomic<bool>& blocking,
                                        std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    return std::async(std::launch::async, [&gate, &blocking, tid, limit] {
        const bool parked = eventually([&] { return blocking.load() && ThreadIsParked(tid); }, limit);
        gate.Open();
        return parked;
    });
}
