#include "Shell/EmbeddedWebView.h"

#include "WebViewHelper/WebViewProtocol.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
std::mutex& helperOverrideLock()
{
    static std::mutex lock;
    return lock;
}

juce::File& helperOverride()
{
    static juce::File file;
    return file;
}

void closeIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Waits up to `limit` for `pid` to end and reaps it; true when it was reaped.
bool reapWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
#ifdef SYS_pidfd_open
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    const int pidFd = -1;
#endif
    for (;;)
    {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
        {
            if (pidFd >= 0)
                ::close(pidFd);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (pidFd >= 0)
        {
            // Readable once the process has ended.
            pollfd ended { pidFd, POLLIN, 0 };
            ::poll(&ended, 1, static_cast<int>(left.count()));
        }
        else
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(5, left.count())));
        }
    }
    if (pidFd >= 0)
        ::close(pidFd);
    return false;
}
} // namespace

// Threads: the message thread owns everything here except the reader thread's loop, which
// only reads the helper's output and the wake pipe and posts each message with callAsync.
// The reader never waits for the message thread, so the destructor can always join it:
// a byte on the wake pipe ends its poll at once. Every write to the helper happens on the
// message thread.
struct EmbeddedWebView::Pimpl : private juce::ComponentMovementWatcher
{
    explicit Pimpl(EmbeddedWebView& view)
        : juce::ComponentMovementWatcher(&view), owner(view), safeOwner(&view)
    {
        start();
    }

    ~Pimpl() override { shutDown(); }

    void send(const std::vector<std::string>& fields)
    {
        if (toHelper < 0)
            return;
        const std::string line = WebViewProtocol::Compose(fields);
        std::size_t written = 0;
        while (written < line.size())
        {
            const ssize_t n = ::write(toHelper, line.data() + written, line.size() - written);
            if (n > 0)
            {
                written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
            {
                // A helper that reads nothing for this long is stuck; the message thread
                // does not wait for it any longer.
                pollfd writable { toHelper, POLLOUT, 0 };
                if (::poll(&writable, 1, 250) > 0)
                    continue;
            }
            // EPIPE (the helper is gone) or stuck: nothing more is sent.
            closeIfOpen(toHelper);
            return;
        }
    }

    void updateEmbedding()
    {
        if (embed == nullptr)
            return;
        // XEmbedComponent maps its window whenever it sits in a window, visible or not; so
        // it is a child only while the view is really on screen.
        const bool show = owner.isShowing();
        if (show && embed->getParentComponent() != &owner)
        {
            owner.addAndMakeVisible(*embed);
            embed->setBounds(owner.getLocalBounds());
        }
        else if (!show && embed->getParentComponent() == &owner)
        {
            owner.removeChildComponent(embed.get());
        }
        else if (show)
        {
            embed->setBounds(owner.getLocalBounds());
        }
    }

    EmbeddedWebView& owner;
    std::unique_ptr<juce::XEmbedComponent> embed;

private:
    void start()
    {
        const juce::File executable = helperExecutable();
        if (!executable.existsAsFile())
            return;

        int input[2] = { -1, -1 };
        int output[2] = { -1, -1 };
        int wake[2] = { -1, -1 };
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(wake, O_CLOEXEC) != 0)
        {
            for (int* fd : { &input[0], &input[1], &output[0], &output[1], &wake[0], &wake[1] })
                closeIfOpen(*fd);
            return;
        }

        // posix_spawn, not fork: this process has threads, and the child only execs.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        // Whatever else this process has open, without close-on-exec, stays here.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        const std::string path = executable.getFullPathName().toStdString();
        std::vector<char> pathBuffer(path.begin(), path.end());
        pathBuffer.push_back('\0');
        char* arguments[] = { pathBuffer.data(), nullptr };
        pid_t child = -1;
        const int result = ::posix_spawn(&child, pathBuffer.data(), &actions, &attributes, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);

        ::close(input[0]);
        ::close(output[1]);
        if (result != 0)
        {
            ::close(input[1]);
            ::close(output[0]);
            ::close(wake[0]);
            ::close(wake[1]);
            return;
        }

        pid = child;
        toHelper = input[1];
        fromHelper = output[0];
        wakeRead = wake[0];
        wakeWrite = wake[1];
        ::fcntl(toHelper, F_SETFL, ::fcntl(toHelper, F_GETFL) | O_NONBLOCK);
        reader = std::thread([this] { readLoop(); });
    }

    void shutDown()
    {
        // The embedded window goes back to the helper's side while the helper still runs.
        if (embed != nullptr)
        {
            owner.removeChildComponent(embed.get());
            embed.reset();
        }

        if (reader.joinable())
        {
            const char byte = 0;
            while (::write(wakeWrite, &byte, 1) < 0 && errno == EINTR)
            {
            }
            reader.join();
        }

        if (pid > 0)
        {
            send({ "quit" });
            closeIfOpen(toHelper);
            closeIfOpen(fromHelper);
            if (!reapWithin(pid, std::chrono::milliseconds(1500)))
            {
                ::kill(pid, SIGKILL);
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
                {
                }
            }
            pid = -1;
        }
        closeIfOpen(toHelper);
        closeIfOpen(fromHelper);
        closeIfOpen(wakeRead);
        closeIfOpen(wakeWrite);
    }

    void readLoop()
    {
        pthread_setname_np(pthread_self(), "WebViewReader");
        WebViewProtocol::LineReader lines;
        std::string line;
        std::vector<std::string> fields;
        char buffer[8192];
        for (;;)
        {
            pollfd watched[2] = { { fromHelper, POLLIN, 0 }, { wakeRead, POLLIN, 0 } };
            if (::poll(watched, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (watched[1].revents != 0)
                return;
            if (watched[0].revents == 0)
                continue;
            const ssize_t n = ::read(fromHelper, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
            {
                // The helper ended (crash, no display) or closed its output.
                post({ "gone" });
                return;
            }
            lines.Append(buffer, static_cast<std::size_t>(n));
            while (lines.Next(line))
                if (WebViewProtocol::Parse(line, fields))
                    post(fields);
        }
    }

    // Runs on the reader thread: hands one message to the message thread and returns at once.
    void post(std::vector<std::string> message)
    {
        juce::MessageManager::callAsync([target = safeOwner, message = std::move(message)] {
            if (auto* view = target.getComponent())
                view->pimpl->handle(message);
        });
    }

    void handle(const std::vector<std::string>& message)
    {
        const std::string& kind = message[0];
        if (kind == "plug" && message.size() == 2)
        {
            char* end = nullptr;
            errno = 0;
            const unsigned long window = std::strtoul(message[1].c_str(), &end, 10);
            if (embed != nullptr || window == 0 || errno != 0 || end == nullptr || *end != '\0')
                return;
            embed = std::make_unique<juce::XEmbedComponent>(window, true, false);
            updateEmbedding();
            owner.repaint();
        }
        else if (kind == "decide" && message.size() == 3)
        {
            const std::string id = message[1];
            // Held outside this object: the override may delete the view, and this with it.
            const juce::Component::SafePointer<EmbeddedWebView> view = safeOwner;
            const bool allow = owner.pageAboutToLoad(juce::String::fromUTF8(message[2].c_str()));
            if (view != nullptr)
                view->pimpl->send({ "decision", id, allow ? "allow" : "deny" });
        }
        else if (kind == "finished" && message.size() == 2)
        {
            owner.pageFinishedLoading(juce::String::fromUTF8(message[1].c_str()));
        }
        else if (kind == "failed" && message.size() == 3)
        {
            owner.pageLoadHadNetworkError(juce::String::fromUTF8(message[2].c_str()));
        }
        else if (kind == "newwindow" && message.size() == 2)
        {
            owner.newWindowAttemptingToLoad(juce::String::fromUTF8(message[1].c_str()));
        }
        else if (kind == "gone" && message.size() == 1)
        {
            // Blank from now on; writes fail quietly. A helper that has ended is reaped now
            // rather than kept as a zombie for the view's life.
            closeIfOpen(toHelper);
            int status = 0;
            if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid)
                pid = -1;
            if (embed != nullptr)
            {
                owner.removeChildComponent(embed.get());
                embed.reset();
            }
            owner.repaint();
        }
    }

    void componentMovedOrResized(bool, bool) override { updateEmbedding(); }
    void componentPeerChanged() override { updateEmbedding(); }
    void componentVisibilityChanged() override { updateEmbedding(); }

    // Made here, on the message thread, before the reader exists; the reader only copies it.
    const juce::Component::SafePointer<EmbeddedWebView> safeOwner;

    pid_t pid = -1;
    int toHelper = -1;
    int fromHelper = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread reader;
};

EmbeddedWebView::EmbeddedWebView()
{
    setOpaque(true);
    pimpl = std::make_unique<Pimpl>(*this);
}

EmbeddedWebView::~EmbeddedWebView()
{
    pimpl.reset();
}

void EmbeddedWebView::goToURL(const juce::String& url)
{
    pimpl->send({ "go", url.toStdString() });
}

void EmbeddedWebView::stop()
{
    pimpl->send({ "stop" });
}

bool EmbeddedWebView::isPageViewAvailable() const
{
    return pimpl != nullptr && pimpl->embed != nullptr;
}

bool EmbeddedWebView::pageAboutToLoad(const juce::String&)
{
    return true;
}

void EmbeddedWebView::pageFinishedLoading(const juce::String&) {}
void EmbeddedWebView::newWindowAttemptingToLoad(const juce::String&) {}
void EmbeddedWebView::pageLoadHadNetworkError(const juce::String&) {}

juce::File EmbeddedWebView::helperExecutable()
{
    {
        const std::lock_guard<std::mutex> lock(helperOverrideLock());
        if (helperOverride() != juce::File())
            return helperOverride();
    }
    const juce::File beside = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                                  .getSiblingFile("quorva-webview");
#ifdef QUORVA_WEBVIEW_HELPER_BUILD_PATH
    if (!beside.existsAsFile())
        return juce::File(QUORVA_WEBVIEW_HELPER_BUILD_PATH);
#endif
    return beside;
}

void EmbeddedWebView::setHelperExecutableForTests(const juce::File& helper)
{
    const std::lock_guard<std::mutex> lock(helperOverrideLock());
    helperOverride() = helper;
}

void EmbeddedWebView::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::white);
}

void EmbeddedWebView::resized()
{
    if (pimpl != nullptr)
        pimpl->updateEmbedding();
}
