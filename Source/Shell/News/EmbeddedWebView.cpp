#include "Shell/News/EmbeddedWebView.h"

#include "Platform/ChildSignals.h"
#include "Platform/ResourcesFolder.h"
#include "Utils/MessageThreadPosts.h"
#include "WebViewHelper/WebViewProtocol.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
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
// only reads the helper's output and the wake pipe and posts each message with
// MessageThreadPosts::Post, and the threads that end retired helpers, which own nothing but
// a process id. The reader never waits for the message thread, so a hide or the destructor
// can always join it: a byte on the wake pipe ends its poll at once. Every write to the
// helper happens on the message thread.
//
// Each helper the view starts is a new generation; a message carries the generation of the
// reader that read it, and one that arrives after its helper was retired is dropped, so a
// late word from an ended helper never reaches the next one.
struct EmbeddedWebView::Pimpl : private juce::ComponentMovementWatcher
{
    explicit Pimpl(EmbeddedWebView& view)
        : juce::ComponentMovementWatcher(&view), owner(view), safeOwner(&view)
    {
    }

    ~Pimpl() override
    {
        retire();
        for (auto& ending : endings)
            ending.thread.join();
    }

    void goTo(const juce::String& url)
    {
        page = url;
        send({ "go", url.toStdString() });
    }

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

    // Starts the helper when the view starts showing and retires it when the view stops,
    // then places the helper's window.
    void followShowing()
    {
        const bool showing = onScreen();
        if (showing && !shown)
        {
            shown = true;
            // A helper that fails or ends while shown is not started again until the next
            // showing: one that cannot run (no display) would otherwise be started on
            // every move.
            if (start() && page.isNotEmpty())
                send({ "go", page.toStdString() });
        }
        else if (!showing && shown)
        {
            shown = false;
            retire();
        }
        updateEmbedding();
    }

    EmbeddedWebView& owner;
    std::unique_ptr<juce::XEmbedComponent> embed;

private:
    // Visible in a window. Unlike isShowing, a window that is only minimised counts: no
    // notice comes when it is restored, so a move while it was minimised would otherwise
    // leave the view blank after the restore.
    bool onScreen() const
    {
        for (const juce::Component* c = &owner; c != nullptr; c = c->getParentComponent())
            if (!c->isVisible())
                return false;
        return owner.getPeer() != nullptr;
    }

    void updateEmbedding()
    {
        if (embed == nullptr)
            return;
        // XEmbedComponent maps its window whenever it sits in a window, visible or not; so
        // it is a child only while the view is really on screen.
        const bool show = onScreen();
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

    bool start()
    {
        const juce::File executable = helperExecutable();
        if (!executable.existsAsFile())
            return false;

        int input[2] = { -1, -1 };
        int output[2] = { -1, -1 };
        int wake[2] = { -1, -1 };
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(wake, O_CLOEXEC) != 0)
        {
            for (int* fd : { &input[0], &input[1], &output[0], &output[1], &wake[0], &wake[1] })
                closeIfOpen(*fd);
            return false;
        }

        // posix_spawn, not fork: this process has threads, and the child only execs.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        // Whatever else this process has open, without close-on-exec, stays here.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);

        // Without the quit signals blocked and SIGPIPE ignored, as this program has them,
        // and with what it was launched with ignored still ignored.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        Platform::giveLaunchSignals(attributes);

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
            return false;
        }

        pid = child;
        toHelper = input[1];
        fromHelper = output[0];
        wakeRead = wake[0];
        wakeWrite = wake[1];
        ::fcntl(toHelper, F_SETFL, ::fcntl(toHelper, F_GETFL) | O_NONBLOCK);
        ++generation;
        reader = std::thread([this, readerGeneration = generation] { readLoop(readerGeneration); });
        return true;
    }

    // Ends the current helper, if any: its window goes, its reader is joined, and the
    // process is asked to quit and reaped by a thread of its own, so the message thread
    // never waits for it. Those threads are joined when they have finished, or by the
    // destructor.
    void retire()
    {
        // The embedded window goes back to the helper's side while the helper still runs.
        dropEmbed();

        if (reader.joinable())
        {
            const char byte = 0;
            while (::write(wakeWrite, &byte, 1) < 0 && errno == EINTR)
            {
            }
            reader.join();
        }
        // What its reader posted and the message thread has not yet run is dropped.
        ++generation;

        if (pid > 0)
        {
            send({ "quit" });
            closeIfOpen(toHelper);
            closeIfOpen(fromHelper);
            joinFinishedEndings();
            auto done = std::make_shared<std::atomic<bool>>(false);
            endings.push_back({ std::thread([child = pid, done] {
                                    if (!reapWithin(child, std::chrono::milliseconds(1500)))
                                    {
                                        ::kill(child, SIGKILL);
                                        int status = 0;
                                        while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
                                        {
                                        }
                                    }
                                    *done = true;
                                }),
                                done });
            pid = -1;
        }
        closeIfOpen(toHelper);
        closeIfOpen(fromHelper);
        closeIfOpen(wakeRead);
        closeIfOpen(wakeWrite);
    }

    void dropEmbed()
    {
        if (embed == nullptr)
            return;
        embed->removeComponentListener(&sizeKeeper);
        owner.removeChildComponent(embed.get());
        embed.reset();
    }

    void joinFinishedEndings()
    {
        for (auto ending = endings.begin(); ending != endings.end();)
        {
            if (*ending->done)
            {
                ending->thread.join();
                ending = endings.erase(ending);
            }
            else
            {
                ++ending;
            }
        }
    }

    void readLoop(std::uint64_t readerGeneration)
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
                post(readerGeneration, { "gone" });
                return;
            }
            lines.Append(buffer, static_cast<std::size_t>(n));
            while (lines.Next(line))
                if (WebViewProtocol::Parse(line, fields))
                    post(readerGeneration, fields);
        }
    }

    // Runs on the reader thread: hands one message to the message thread and returns at once.
    void post(std::uint64_t messageGeneration, std::vector<std::string> message)
    {
        MessageThreadPosts::Post([target = safeOwner, messageGeneration, message = std::move(message)] {
            if (auto* view = target.getComponent(); view != nullptr && view->pimpl->generation == messageGeneration)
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
            // Where the component may not follow a resize of the helper's window, the framework
            // answers one with a posted call that holds no guard and runs into freed memory
            // when the component goes first, which a hide or a destroy right after the window
            // came make likely. So the component follows the window at once, and the view
            // puts its own size back (sizeKeeper).
            embed = std::make_unique<juce::XEmbedComponent>(window, true, true);
            embed->addComponentListener(&sizeKeeper);
            updateEmbedding();
            owner.repaint();
        }
        else if (kind == "decide" && message.size() == 3)
        {
            const std::string id = message[1];
            const std::uint64_t asked = generation;
            // Held outside this object: the override may delete the view, and this with it,
            // or hide it, which ends the helper that asked.
            const juce::Component::SafePointer<EmbeddedWebView> view = safeOwner;
            const bool allow = owner.pageAboutToLoad(juce::String::fromUTF8(message[2].c_str()));
            if (view != nullptr && view->pimpl->generation == asked)
                view->pimpl->send({ "decision", id, allow ? "allow" : "deny" });
        }
        else if (kind == "finished" && message.size() == 2)
        {
            // A copy goes to the override, which may delete the view and this with it.
            const juce::String url = juce::String::fromUTF8(message[1].c_str());
            page = url;
            owner.pageFinishedLoading(url);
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
            dropEmbed();
            owner.repaint();
        }
    }

    void componentMovedOrResized(bool, bool) override { followShowing(); }
    void componentPeerChanged() override { followShowing(); }
    void componentVisibilityChanged() override { followShowing(); }

    // Gives the embedded component the view's size again whenever the helper's window
    // has changed it.
    struct SizeKeeper : juce::ComponentListener
    {
        explicit SizeKeeper(Pimpl& p) : pimpl(p) {}
        void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
        {
            if (wasResized)
                pimpl.updateEmbedding();
        }
        Pimpl& pimpl;
    };

    struct Ending
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // Made here, on the message thread, before any reader exists; readers only copy it.
    const juce::Component::SafePointer<EmbeddedWebView> safeOwner;
    SizeKeeper sizeKeeper { *this };

    // The page to show: the address asked for last, or the page the helper last reported
    // loaded, whichever came later. Loaded whenever a helper starts.
    juce::String page;
    // Whether the view was showing at the last look; a helper runs only while it is.
    bool shown = false;
    std::uint64_t generation = 0;
    pid_t pid = -1;
    int toHelper = -1;
    int fromHelper = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread reader;
    // Helpers asked to quit, each reaped (or killed after its time) by its own thread.
    std::vector<Ending> endings;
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
    pimpl->goTo(url);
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
    const std::string folder = Platform::executableFolderPath();
    const juce::File beside = folder.empty() ? juce::File()
                                             : juce::File(juce::String::fromUTF8(folder.c_str())).getChildFile("quorva-webview");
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
        pimpl->followShowing();
}
