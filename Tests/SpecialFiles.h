#pragma once

// Things named like WAV files that are no regular files, or none that can be read: what a
// user may drop on the IR page by mistake or on purpose. Made with the system's own calls
// in a folder of the test's temporary home.

#include "OversizeFiles.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct SpecialFile
{
    std::string what;
    juce::File file;
    bool isFifo = false;
    // A regular file of the kernel whose size is not what it yields: it opens, and is
    // refused only once it yields more or fewer bytes than its size says.
    bool misstatesItsSize = false;
    // A regular file of no bytes: read, and told as empty where a WAV file is wanted.
    bool empty = false;
};

// One of each, in `folder`, the FIFO first. "Unreadable" has to hold for root too (the tests run as root
// on CI, and root reads a file of mode 000): a link that loops cannot be opened by anyone,
// and /proc/self/mem is a regular file whose first bytes no one can read. The kernel's files
// of text are regular too, but say 0 bytes (/proc) or a page (/sys) and yield something else.
inline std::vector<SpecialFile> MakeSpecialWavs(const juce::File& folder)
{
    folder.createDirectory();
    const auto at = [&](const char* name) { return juce::File(folder.getFullPathName() + "/" + name); };
    const auto link = [](const char* target, const juce::File& file) {
        if (::symlink(target, file.getFullPathName().toRawUTF8()) != 0)
            ADD_FAILURE() << "cannot link " << file.getFullPathName() << " to " << target;
    };
    std::vector<SpecialFile> files;

    files.push_back({ "a FIFO", at("fifo.wav"), true });
    if (::mkfifo(files.back().file.getFullPathName().toRawUTF8(), 0600) != 0)
        ADD_FAILURE() << "cannot make a FIFO";
    files.push_back({ "a link to /dev/null", at("null.wav") });
    link("/dev/null", files.back().file);
    files.push_back({ "a directory", at("folder.wav") });
    if (!files.back().file.createDirectory())
        ADD_FAILURE() << "cannot make a folder";
    files.push_back({ "an empty file", at("empty.wav"), false, false, true });
    if (!files.back().file.create())
        ADD_FAILURE() << "cannot make an empty file";
    files.push_back({ "a link to itself (no one can open it)", at("loop.wav") });
    link("loop.wav", files.back().file);
    files.push_back({ "a link to nothing", at("gone.wav") });
    link("no such file", files.back().file);
    files.push_back({ "a file whose bytes no one can read (/proc/self/mem)", at("mem.wav") });
    if (!MakeFailingFile(files.back().file))
        ADD_FAILURE() << "cannot link to /proc/self/mem";
    files.push_back({ "a link to /proc/cpuinfo (says 0 bytes, yields text)", at("cpuinfo.wav"), false, true });
    link("/proc/cpuinfo", files.back().file);
    files.push_back({ "a link to /proc/self/maps (says 0 bytes, yields text)", at("maps.wav"), false, true });
    link("/proc/self/maps", files.back().file);
    files.push_back({ "a link to /sys/devices/system/cpu/online (says 4096 bytes, yields a line)", at("online.wav"), false, true });
    link("/sys/devices/system/cpu/online", files.back().file);
    // Last: a reader that does not refuse it never ends, and only the process's end stops it.
    files.push_back({ "a link to /dev/zero", at("zero.wav") });
    link("/dev/zero", files.back().file);
    return files;
}

// Keeps every file this process writes below `bytes` while it lives: code under test that
// copies an endless device fails its writes there instead of filling the machine's disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old);
        // Past the limit a write fails with EFBIG instead of ending the process.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old;
        limit.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ADD_FAILURE() << "cannot limit the file size";
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old {};
    void (*oldHandler)(int) = SIG_DFL;
};

// Makes a test that blocks fail instead of hang. Once `unblockAfter` has passed it marks
// itself fired and keeps opening the FIFOs it watches for writing and closing them again,
// which ends an open() or a read() stuck on one; when the test is still blocked after
// `abortAfter` (a copy of an endless device cannot be ended from outside), it ends the
// process with a message. The bounds are far above what the operations watched take on an
// idle machine (milliseconds).
class Watchdog
{
public:
    Watchdog(std::string what, std::vector<juce::File> fifos, std::chrono::seconds unblockAfter = std::chrono::seconds(10),
             std::chrono::seconds abortAfter = std::chrono::seconds(90))
        : thread([this, what = std::move(what), fifos = std::move(fifos), unblockAfter, abortAfter] {
            std::unique_lock<std::mutex> lock(mutex);
            if (wake.wait_for(lock, unblockAfter, [this] { return disarmed; }))
                return;
            fired = true;
            std::fprintf(stderr, "Watchdog: still blocked after %lld s: %s\n", static_cast<long long>(unblockAfter.count()),
                         what.c_str());
            const auto deadline = std::chrono::steady_clock::now() + abortAfter - unblockAfter;
            while (!disarmed)
            {
                for (const auto& fifo : fifos)
                {
                    const int descriptor = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (descriptor >= 0)
                        ::close(descriptor);
                }
                if (std::chrono::steady_clock::now() >= deadline)
                {
                    std::fprintf(stderr, "Watchdog: ending the test program, still blocked: %s\n", what.c_str());
                    std::fflush(stderr);
                    std::_Exit(1);
                }
                wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return disarmed; });
            }
        })
    {
    }

    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            disarmed = true;
        }
        wake.notify_all();
        thread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Whether the bound passed before the test disarmed it.
    bool Fired() const { return fired; }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool disarmed = false;
    std::atomic<bool> fired { false };
    std::thread thread; // last: it uses the members above
};
