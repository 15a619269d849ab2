#include "GuiFixture.h"
#include "HelperProcesses.h"
#include "LaunchSignals.h"
#include "LocalHttpServer.h"
#include "ScopedEnv.h"
#include "ToolRun.h"
#include "Waiting.h"
#include "Shell/News/EmbeddedWebView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// WebKit starts a web process and a network process for the first page of each view; on a
// busy machine that takes seconds, and beside several other test programs on every core it
// once took more than 30 s to paint. Every wait on it is a hang detector, waiting for the
// event it names: the bound only has to lie far past any start however loaded the machine.
constexpr auto pageTime = std::chrono::milliseconds(120000);

// A view that records what the page reports, in order.
class RecordingWebView : public EmbeddedWebView
{
public:
    struct Event
    {
        std::string kind;
        std::string text;
    };

    bool pageAboutToLoad(const juce::String& url) override
    {
        events.push_back({ "about", url.toStdString() });
        return allow(url.toStdString());
    }
    void pageFinishedLoading(const juce::String& url) override { events.push_back({ "finished", url.toStdString() }); }
    void newWindowAttemptingToLoad(const juce::String& url) override { events.push_back({ "newwindow", url.toStdString() }); }
    void pageLoadHadNetworkError(const juce::String& error) override { events.push_back({ "error", error.toStdString() }); }

    int Count(const std::string& kind, const std::string& text) const
    {
        int count = 0;
        for (const auto& event : events)
            count += event.kind == kind && event.text == text ? 1 : 0;
        return count;
    }
    int Count(const std::string& kind) const
    {
        int count = 0;
        for (const auto& event : events)
            count += event.kind == kind ? 1 : 0;
        return count;
    }
    std::string Describe() const
    {
        std::string text;
        for (const auto& event : events)
            text += event.kind + " " + event.text + "\n";
        return text;
    }

    std::vector<Event> events;
    std::function<bool(const std::string&)> allow = [](const std::string&) { return true; };
};

int OpenFileCount()
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator(juce::File("/proc/self/fd"), false, "*", juce::File::findFilesAndDirectories))
    {
        juce::ignoreUnused(entry);
        ++count;
    }
    return count;
}

// The CPU time (clock ticks) and state of this process's thread named `name`.
bool ThreadTicks(const std::string& name, long long& ticks, char& state)
{
    for (const auto& entry : juce::RangedDirectoryIterator(juce::File("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        std::ifstream stat((entry.getFile().getFullPathName() + "/stat").toStdString());
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || line.substr(open + 1, close - open - 1) != name)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::vector<std::string> fields;
        std::string field;
        while (rest >> field)
            fields.push_back(field);
        // After the name: state (0), ..., utime (11), stime (12).
        if (fields.size() < 13)
            return false;
        state = fields[0][0];
        ticks = std::stoll(fields[11]) + std::stoll(fields[12]);
        return true;
    }
    return false;
}

// CPU time (clock ticks) of another process, -1 when it cannot be read.
long long ProcessTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return -1;
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    std::string field;
    while (rest >> field)
        fields.push_back(field);
    return fields.size() < 13 ? -1 : std::stoll(fields[11]) + std::stoll(fields[12]);
}

double ProcessCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class HostWindow : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(26, 30, 36)); }
};

class WebViewTest : public GuiTest
{
protected:
    WebViewTest() { EmbeddedWebView::setHelperExecutableForTests({}); }
    ~WebViewTest() override
    {
        EmbeddedWebView::setHelperExecutableForTests({});
        screen.reset();
    }

    // A window on screen, made when a test first asks for it.
    HostWindow& Screen()
    {
        if (screen == nullptr)
        {
            screen = std::make_unique<HostWindow>();
            screen->setBounds(600, 100, 480, 320);
            screen->addToDesktop(0);
            screen->setVisible(true);
        }
        return *screen;
    }

    // A view on screen: a view starts its helper only once it shows.
    std::unique_ptr<RecordingWebView> ShownView()
    {
        auto view = std::make_unique<RecordingWebView>();
        view->setBounds(Screen().getLocalBounds().reduced(20));
        Screen().addAndMakeVisible(*view);
        return view;
    }

    void ServePage(const std::string& path, const std::string& html)
    {
        LocalHttpServer::Response response;
        response.body = html;
        response.contentType = "text/html";
        server.Serve(path, response);
    }

    std::string Url(const std::string& path) const { return server.Root() + path; }

    // A stand-in for the helper: a shell script, used by the views created after this.
    void UseFakeHelper(const std::string& script)
    {
        const juce::File file = home.folder().getChildFile("fake-helper").getChildFile("quorva-webview");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithText("#!/bin/sh\n" + script + "\n", false, false, "\n"));
        ASSERT_TRUE(file.setExecutePermission(true));
        EmbeddedWebView::setHelperExecutableForTests(file);
    }

    // A destroy waits for its helper at most 1.5 s before it kills it; on a machine busy
    // with other work a real helper may need all of that, and the kill and reaping more. A
    // helper that is never killed would hold the destroy for good: the bound is a hang
    // detector only, far past the 1.5 s however loaded the machine.
    static constexpr long kDestroyBoundMs = 30000;
    // How long a helper asked to quit may take to be gone: the same grace, and a hang detector.
    static constexpr auto kHelperGone = std::chrono::milliseconds(20000);

    // Destroys the view on this (the message) thread and returns how long that took.
    static std::chrono::milliseconds Destroy(std::unique_ptr<RecordingWebView>& view)
    {
        const auto start = std::chrono::steady_clock::now();
        view.reset();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    void Pause(std::chrono::milliseconds time)
    {
        WaitFor([] { return false; }, time);
    }

    // Whether the process has ended: gone, or a zombie nobody has reaped yet.
    static bool Ended(pid_t pid)
    {
        const char state = ProcState("/proc/" + std::to_string(pid) + "/stat");
        return state == 0 || state == 'Z' || state == 'X';
    }

    // The lines in a file a fake helper appends to.
    static int LinesIn(const juce::File& file)
    {
        juce::StringArray lines;
        lines.addLines(file.loadFileAsString());
        lines.removeEmptyStrings();
        return lines.size();
    }

    // The helper reaches no accessibility bus and no proxy: pages come from 127.0.0.1.
    ScopedEnv noAccessibilityBus { "NO_AT_BRIDGE", "1" };
    ScopedEnv noHttpProxy { "http_proxy", nullptr };
    ScopedEnv noHttpsProxy { "https_proxy", nullptr };
    ScopedEnv noHttpProxyUpper { "HTTP_PROXY", nullptr };
    ScopedEnv noHttpsProxyUpper { "HTTPS_PROXY", nullptr };
    ScopedEnv noAllProxy { "all_proxy", nullptr };
    ScopedEnv noAllProxyUpper { "ALL_PROXY", nullptr };
    LocalHttpServer server;
    std::unique_ptr<HostWindow> screen;
};

TEST_F(WebViewTest, APageIsAskedForThenReportedAsLoaded)
{
    ServePage("/page.html", "<html><body><p>News</p></body></html>");
    auto view = ShownView();
    view->goToURL(Url("/page.html"));

    ASSERT_TRUE(WaitFor([&] { return view->Count("finished") > 0; }, pageTime)) << view->Describe();
    ASSERT_EQ(view->events.size(), 2u) << view->Describe();
    EXPECT_EQ(view->events[0].kind, "about");
    EXPECT_EQ(view->events[0].text, Url("/page.html"));
    EXPECT_EQ(view->events[1].kind, "finished");
    EXPECT_EQ(view->events[1].text, Url("/page.html"));
    EXPECT_TRUE(view->isPageViewAvailable());
}

TEST_F(WebViewTest, TheAnswerToAScriptsNavigationDecidesWhetherThePageChanges)
{
    ServePage("/start.html", "<html><body><script>setTimeout(function() { location.href = '/next.html'; }, 100);</script></body></html>");
    ServePage("/next.html", "<html><body>next</body></html>");

    for (const bool allow : { false, true })
    {
        SCOPED_TRACE(allow ? "allowed" : "refused");
        auto view = ShownView();
        view->allow = [&](const std::string& url) { return url != Url("/next.html") || allow; };
        const int requestsBefore = server.Requests("/next.html");
        view->goToURL(Url("/start.html"));

        ASSERT_TRUE(WaitFor([&] { return view->Count("about", Url("/next.html")) > 0; }, pageTime)) << view->Describe();
        if (allow)
        {
            ASSERT_TRUE(WaitFor([&] { return view->Count("finished", Url("/next.html")) > 0; }, pageTime)) << view->Describe();
            EXPECT_EQ(server.Requests("/next.html"), requestsBefore + 1);
        }
        else
        {
            Pause(1500ms);
            EXPECT_EQ(view->Count("finished", Url("/next.html")), 0) << view->Describe();
            EXPECT_EQ(server.Requests("/next.html"), requestsBefore);
            EXPECT_EQ(view->Count("finished", Url("/start.html")), 1) << view->Describe();
        }
        EXPECT_EQ(view->Count("error"), 0) << view->Describe();
    }
}

TEST_F(WebViewTest, WindowOpenIsReportedAndOpensNothing)
{
    ServePage("/opener.html", "<html><body><script>window.open('/popup.html');</script></body></html>");
    ServePage("/popup.html", "<html><body>popup</body></html>");
    auto view = ShownView();
    view->goToURL(Url("/opener.html"));

    ASSERT_TRUE(WaitFor([&] { return view->Count("newwindow") > 0; }, pageTime)) << view->Describe();
    Pause(1000ms);
    EXPECT_EQ(view->Count("newwindow", Url("/popup.html")), 1) << view->Describe();
    // Nothing loaded it: no window, and the view itself stayed where it was.
    EXPECT_EQ(server.Requests("/popup.html"), 0);
    EXPECT_EQ(view->Count("about", Url("/popup.html")), 0) << view->Describe();
}

TEST_F(WebViewTest, FailedLoadsAreReportedAsWebKitSeesThem)
{
    // A port that nothing listens on: open one, note it, close it.
    int closedPort = 0;
    {
        juce::StreamingSocket socket;
        ASSERT_TRUE(socket.createListener(0, "127.0.0.1"));
        closedPort = socket.getBoundPort();
    }
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/page.html";

    struct Case
    {
        const char* name;
        std::string url;
        // An HTTP error is a page like any other to WebKit: it shows the server's answer.
        bool loads;
    };
    const std::vector<Case> cases = {
        { "connection refused", refused, false },
        { "not found (404)", Url("/missing.html"), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto view = ShownView();
        view->goToURL(c.url);
        ASSERT_TRUE(WaitFor([&] { return view->Count("finished") + view->Count("error") > 0; }, pageTime)) << view->Describe();
        Pause(500ms);
        EXPECT_EQ(view->Count("finished", c.url), c.loads ? 1 : 0) << view->Describe();
        EXPECT_EQ(view->Count("error"), c.loads ? 0 : 1) << view->Describe();
        if (!c.loads)
        {
            EXPECT_NE(view->events.back().text, "") << view->Describe();
        }
    }
}

TEST_F(WebViewTest, DestroyingTheViewMidStreamIsQuickAndEndsTheHelper)
{
    // A page that reloads itself as soon as it has loaded: messages keep coming.
    ServePage("/loop.html", "<html><body><script>location.replace('/loop.html');</script></body></html>");
    // An answer that takes longer than the test.
    LocalHttpServer::Response slow;
    slow.body = "<html><body>late</body></html>";
    slow.contentType = "text/html";
    slow.delay = 60s;
    server.Serve("/slow.html", slow);

    struct Case
    {
        const char* name;
        const char* path;
        std::function<bool(RecordingWebView&)> ready;
    };
    const std::vector<Case> cases = {
        { "navigating in a loop", "/loop.html", [](RecordingWebView& v) { return v.Count("finished") >= 3; } },
        { "waiting for a slow answer", "/slow.html", [this](RecordingWebView&) { return server.Requests("/slow.html") > 0; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto view = ShownView();
        view->goToURL(Url(c.path));
        ASSERT_TRUE(WaitFor([&] { return c.ready(*view); }, pageTime)) << view->Describe();
        EXPECT_FALSE(HelperChildren().empty());

        EXPECT_LT(Destroy(view).count(), kDestroyBoundMs);
        EXPECT_TRUE(HelperChildren().empty()) << HelperChildrenText();
        // What was still on its way to the message thread reaches nothing.
        Pause(300ms);
    }
}

TEST_F(WebViewTest, ViewsCreatedAndDestroyedInARowLeaveNothingBehind)
{
    ServePage("/page.html", "<html><body>page</body></html>");
    // Warm up whatever the framework opens once (X connection, timers), then count.
    {
        auto first = ShownView();
        ASSERT_TRUE(WaitFor([&] { return first->isPageViewAvailable(); }, pageTime));
        Destroy(first);
    }
    const int filesBefore = OpenFileCount();

    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        auto view = ShownView();
        view->goToURL(Url("/page.html"));
        // Half are destroyed before the helper has even sent its window.
        if (i % 2 == 1)
        {
            ASSERT_TRUE(WaitFor([&] { return view->isPageViewAvailable(); }, pageTime));
        }
        EXPECT_LT(Destroy(view).count(), kDestroyBoundMs);
    }
    EXPECT_TRUE(HelperChildren().empty()) << HelperChildrenText();
    EXPECT_EQ(OpenFileCount(), filesBefore);
}

TEST_F(WebViewTest, DestroyedBeforeTheHelperSentItsWindow)
{
    auto view = ShownView();
    view->goToURL(Url("/page.html"));
    EXPECT_FALSE(view->isPageViewAvailable());
    EXPECT_LT(Destroy(view).count(), kDestroyBoundMs);
    EXPECT_TRUE(HelperChildren().empty()) << HelperChildrenText();
    Pause(300ms);
}

TEST_F(WebViewTest, AnIdleViewUsesNoCpuAndItsReaderBlocks)
{
    ServePage("/page.html", "<html><body><p>Still</p></body></html>");
    auto view = ShownView();
    view->goToURL(Url("/page.html"));
    ASSERT_TRUE(WaitFor([&] { return view->Count("finished") > 0; }, pageTime)) << view->Describe();
    Pause(500ms);

    const auto helpers = HelperChildren();
    ASSERT_EQ(helpers.size(), 1u) << HelperChildrenText();
    const long long helperTicksBefore = ProcessTicks(helpers[0]);
    long long readerTicksBefore = 0;
    char state = 0;
    ASSERT_TRUE(ThreadTicks("WebViewReader", readerTicksBefore, state));
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    // The message thread sleeps as the application's idles in its blocking loop (this
    // fixture's loop wakes every millisecond and would measure itself); whatever the view
    // does on other threads, or sends to this one, shows in the process's time.
    std::this_thread::sleep_for(2000ms);
    DispatchPending();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double share = (ProcessCpuSeconds() - cpuBefore) / seconds;
    long long readerTicksAfter = 0;
    ASSERT_TRUE(ThreadTicks("WebViewReader", readerTicksAfter, state));

    const double helperShare = static_cast<double>(ProcessTicks(helpers[0]) - helperTicksBefore)
                               / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;

    std::cout << "[ idle    ] CPU share with a loaded view: application " << share * 100.0 << " %, helper "
              << helperShare * 100.0 << " %" << std::endl;
    // A polling loop costs a whole core. The limits leave room for a machine busy with other
    // work (sanitizer builds, parallel tests), where idle processes still get billed a few
    // per cent; the reader's own ticks below are the exact check.
    EXPECT_LT(share, 0.25);
    EXPECT_GE(helperTicksBefore, 0);
    EXPECT_LT(helperShare, 0.25);
    EXPECT_EQ(state, 'S');
    EXPECT_LE(readerTicksAfter - readerTicksBefore, 1);
}

TEST_F(WebViewTest, WithoutItsHelperTheViewIsBlankAndSilent)
{
    struct Case
    {
        const char* name;
        const char* helper;
        const char* display;
    };
    const std::vector<Case> cases = {
        { "no helper", "/nonexistent/quorva-webview", nullptr },
        { "no display", nullptr, ":4999" },
    };
    ServePage("/page.html", "<html><body>page</body></html>");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.helper != nullptr)
            EmbeddedWebView::setHelperExecutableForTests(juce::File(c.helper));
        std::unique_ptr<RecordingWebView> view;
        {
            // The helper takes its display from the environment at its start, when the
            // view first shows.
            std::unique_ptr<ScopedEnv> display;
            if (c.display != nullptr)
                display = std::make_unique<ScopedEnv>("DISPLAY", c.display);
            view = ShownView();
        }
        view->setSize(200, 100);
        view->goToURL(Url("/page.html"));
        view->stop();
        Pause(3000ms);
        EXPECT_TRUE(view->events.empty()) << view->Describe();
        EXPECT_FALSE(view->isPageViewAvailable());
        EXPECT_EQ(Render(*view).getPixelAt(100, 50), juce::Colours::white);
        view->goToURL(Url("/page.html"));
        // No helper to wait for: the bound is a hang detector.
        EXPECT_LT(Destroy(view).count(), kDestroyBoundMs);
        EXPECT_TRUE(HelperChildren().empty()) << HelperChildrenText();
        EmbeddedWebView::setHelperExecutableForTests({});
    }
}

TEST_F(WebViewTest, AHelperThatDiesLeavesABlankViewAndWritesToItAreIgnored)
{
    ServePage("/page.html", "<html><body>page</body></html>");
    auto view = ShownView();
    view->goToURL(Url("/page.html"));
    ASSERT_TRUE(WaitFor([&] { return view->Count("finished") > 0; }, pageTime)) << view->Describe();
    const auto children = HelperChildren();
    ASSERT_EQ(children.size(), 1u) << HelperChildrenText();
    const size_t eventsBefore = view->events.size();

    ::kill(children[0], SIGKILL);
    // Once it has ended, and before the view has heard of it (the message thread has not run
    // since), its next command goes to a closed pipe.
    ASSERT_TRUE(eventually([&] { return Ended(children[0]); }, 20s));
    view->goToURL(Url("/page.html"));
    view->stop();

    ASSERT_TRUE(WaitFor([&] { return !view->isPageViewAvailable(); }, 5000ms));
    // Reaped at once, not kept as a zombie while the view lives.
    EXPECT_TRUE(HelperChildren().empty()) << HelperChildrenText();
    view->goToURL(Url("/page.html"));
    Pause(500ms);
    EXPECT_EQ(view->events.size(), eventsBefore) << view->Describe();
    // No helper to wait for: the bound is a hang detector.
    EXPECT_LT(Destroy(view).count(), kDestroyBoundMs);
    EXPECT_TRUE(HelperChildren().empty()) << HelperChildrenText();
}

// The helper begins with the signals this program was launched with: none of the ones the
// program blocks or ignores for itself, and every one it was launched with ignored (nohup's
// SIGHUP) still ignored.
TEST_F(WebViewTest, TheHelperStartsWithTheSignalsTheProgramWasLaunchedWith)
{
    const juce::File status = home.folder().getChildFile("helper-status");
    const std::string path = status.getFullPathName().toStdString();
    // Writes its status whole (by a rename), then waits for the end of its input.
    UseFakeHelper(ShellWritesItsSignalStatus(path) + "\nexec cat >/dev/null");
    auto view = ShownView();
    view->goToURL(Url("/page.html"));
    ASSERT_TRUE(WaitFor([&] { return status.existsAsFile(); }, pageTime));
    EXPECT_EQ(ReadSignalStatus(path), LaunchSignals());
    EXPECT_LT(Destroy(view).count(), kDestroyBoundMs);
}

TEST_F(WebViewTest, AHelperThatIgnoresQuitIsKilledInTime)
{
    // Reads nothing and outlives the end of its input and a polite signal.
    UseFakeHelper("trap '' TERM HUP INT\nwhile :; do sleep 1; done");
    auto view = ShownView();
    view->goToURL(Url("/page.html"));
    Pause(300ms);
    ASSERT_FALSE(HelperChildren().empty());

    const auto took = Destroy(view);
    EXPECT_GE(took.count(), 1400);
    // Killed after its 1.5 s, not left running (the helper would run for good): the bound
    // is a hang detector.
    EXPECT_LT(took.count(), kDestroyBoundMs);
    EXPECT_TRUE(HelperChildren().empty()) << HelperChildrenText();
}

TEST_F(WebViewTest, MalformedMessagesFromTheHelperAreIgnored)
{
    // Bad window ids, missing and extra fields, broken escapes, unknown kinds, a line of
    // 3 MB, then one good message whose address holds an escaped non-ASCII character.
    const juce::File ended = home.folder().getChildFile("helper-ended");
    UseFakeHelper("printf 'plug notanumber\\nplug 0\\nplug 12 13\\ndecide\\ndecide 1\\nfinished\\n'\n"
                  "printf 'failed onlyone\\nnewwindow a b\\nfinished %%zz\\nbogus x\\n\\n'\n"
                  "head -c 3000000 /dev/zero | tr '\\0' a\n"
                  "printf '\\nfinished http://127.0.0.1/%%E3%%81%%82?q=a%%20b\\n'\n"
                  "cat >/dev/null\n"
                  ": >'" + ended.getFullPathName().toStdString() + "'");
    auto view = ShownView();
    ASSERT_TRUE(WaitFor([&] { return !view->events.empty(); }, 10000ms));
    Pause(300ms);
    ASSERT_EQ(view->events.size(), 1u) << view->Describe();
    EXPECT_EQ(view->events[0].kind, "finished");
    EXPECT_EQ(juce::String::fromUTF8(view->events[0].text.c_str()), juce::String::fromUTF8("http://127.0.0.1/\xE3\x81\x82?q=a b"));
    EXPECT_FALSE(view->isPageViewAvailable());
    EXPECT_LT(Destroy(view).count(), kDestroyBoundMs);
    EXPECT_TRUE(HelperChildren().empty()) << HelperChildrenText();
    EXPECT_TRUE(ended.existsAsFile()) << "the helper ended at the end of its input, not killed";
}

// Whether the screen shows `colour` at `point`, read from a screenshot of the whole display
// (ImageMagick's import), which is also kept for people to look at.
bool ScreenShows(juce::Point<int> point, juce::Colour colour, const juce::String& shotName)
{
    const juce::File folder = juce::File(QUORVA_SCREENSHOT_DIR).getChildFile("webview");
    folder.createDirectory();
    const juce::File shot = folder.getChildFile(shotName + ".png");
    if (!RunTool({ "import", "-window", "root", shot.getFullPathName().toStdString() }, 60).Succeeded())
        return false;
    const juce::Image image = juce::ImageFileFormat::loadFrom(shot);
    if (!image.isValid())
        return false;
    const juce::Colour seen = image.getPixelAt(point.x, point.y);
    return std::abs(seen.getRed() - colour.getRed()) < 8 && std::abs(seen.getGreen() - colour.getGreen()) < 8
           && std::abs(seen.getBlue() - colour.getBlue()) < 8;
}

TEST_F(WebViewTest, ThePageShowsOnlyWhileTheViewIsOnScreen)
{
    ServePage("/green.html", "<html><body style='margin:0;background:rgb(0,200,0)'><h1>Local page</h1></body></html>");
    const juce::Colour green(0, 200, 0);
    HostWindow window;
    window.setBounds(100, 100, 480, 320);
    // The view sits on a page, as the main content's pages hold their views.
    juce::Component page;
    page.setBounds(window.getLocalBounds());
    window.addAndMakeVisible(page);
    window.addToDesktop(0);
    window.setVisible(true);

    // The page is asked for while the view is in no window (as a page built hidden at
    // start-up asks its view); nothing loads until it shows.
    auto view = std::make_unique<RecordingWebView>();
    view->setBounds(40, 40, 400, 240);
    view->goToURL(Url("/green.html"));
    const auto centre = window.getScreenBounds().getTopLeft() + view->getBounds().getCentre().translated(0, 60);
    Pause(500ms);
    EXPECT_FALSE(view->isPageViewAvailable());
    EXPECT_FALSE(ScreenShows(centre, green, "asked-outside-window"));

    // Each showing starts a helper, which loads the page and paints a moment after it
    // reports the load.
    auto screenIsWithin = [&](juce::Point<int> point, bool showing, const juce::String& shotName, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            Pause(250ms);
            if (ScreenShows(point, green, shotName) == showing)
                return true;
        }
        return false;
    };
    auto showsWithin = [&](const juce::String& shotName) { return screenIsWithin(centre, true, shotName, pageTime); };
    // The helper ends; what its window left on the screen goes once the window behind it has
    // repainted.
    auto hidesWithin = [&](const juce::String& shotName) {
        return WaitFor([] { return HelperChildren().empty(); }, kHelperGone) && screenIsWithin(centre, false, shotName, kHelperGone);
    };

    page.addAndMakeVisible(*view);
    ASSERT_EQ(view->getScreenBounds().getCentre().translated(0, 60), centre);
    EXPECT_TRUE(showsWithin("shown"));

    view->setVisible(false);
    EXPECT_TRUE(hidesWithin("hidden")) << HelperChildrenText();

    // Showing it again brings the page back; a hidden page hides it as well.
    view->setVisible(true);
    EXPECT_TRUE(showsWithin("shown-again"));
    page.setVisible(false);
    EXPECT_TRUE(hidesWithin("page-hidden")) << HelperChildrenText();
    page.setVisible(true);
    EXPECT_TRUE(showsWithin("page-shown"));

    // The page follows the view's size: the helper is told the new size and repaints, in its
    // own time.
    const auto newCorner = window.getScreenBounds().getTopLeft() + juce::Point<int>(460, 305);
    EXPECT_FALSE(ScreenShows(newCorner, green, "before-resize"));
    view->setBounds(10, 10, 460, 300);
    EXPECT_TRUE(screenIsWithin(newCorner, true, "resized", pageTime));

    // A view taken out of its window shows nothing and runs nothing.
    page.removeChildComponent(view.get());
    EXPECT_TRUE(hidesWithin("outside-window")) << HelperChildrenText();
    EXPECT_FALSE(view->isPageViewAvailable());
    Destroy(view);
}

// However a view is hidden, it starts no helper and asks for nothing; the address asked for
// last is the one that loads when it shows.
TEST_F(WebViewTest, AHiddenViewStartsNothingAndLoadsTheLastAskedPageWhenShown)
{
    ServePage("/first.html", "<html><body>first</body></html>");
    ServePage("/last.html", "<html><body>last</body></html>");

    struct Case
    {
        const char* name;
        // Places the view hidden; `show` then makes it show.
        std::function<void(RecordingWebView&, juce::Component& holder)> hide;
        std::function<void(RecordingWebView&, juce::Component& holder)> show;
    };
    const std::vector<Case> cases = {
        { "in no window", [](RecordingWebView&, juce::Component&) {},
          [](RecordingWebView& v, juce::Component& holder) { holder.addAndMakeVisible(v); } },
        { "hidden itself in a window", [](RecordingWebView& v, juce::Component& holder) { holder.addChildComponent(v); },
          [](RecordingWebView& v, juce::Component&) { v.setVisible(true); } },
        { "on a hidden page of a window",
          [](RecordingWebView& v, juce::Component& holder) {
              holder.setVisible(false);
              holder.addAndMakeVisible(v);
          },
          [](RecordingWebView&, juce::Component& holder) { holder.setVisible(true); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Component holder;
        holder.setBounds(Screen().getLocalBounds());
        Screen().addAndMakeVisible(holder);
        const int firstBefore = server.Requests("/first.html");
        const int lastBefore = server.Requests("/last.html");

        auto view = std::make_unique<RecordingWebView>();
        view->setBounds(holder.getLocalBounds().reduced(20));
        c.hide(*view, holder);
        view->goToURL(Url("/first.html"));
        view->goToURL(Url("/last.html"));
        view->stop();
        Pause(1500ms);
        EXPECT_TRUE(HelperChildren().empty()) << HelperChildrenText();
        EXPECT_EQ(server.Requests("/first.html"), firstBefore);
        EXPECT_EQ(server.Requests("/last.html"), lastBefore);
        EXPECT_TRUE(view->events.empty()) << view->Describe();
        EXPECT_FALSE(view->isPageViewAvailable());

        c.show(*view, holder);
        ASSERT_TRUE(WaitFor([&] { return view->Count("finished", Url("/last.html")) > 0; }, pageTime)) << view->Describe();
        EXPECT_EQ(view->Count("about", Url("/first.html")), 0) << view->Describe();
        EXPECT_EQ(server.Requests("/first.html"), firstBefore);
        EXPECT_EQ(server.Requests("/last.html"), lastBefore + 1);
        EXPECT_EQ(HelperChildren().size(), 1u) << HelperChildrenText();
        EXPECT_LT(Destroy(view).count(), kDestroyBoundMs);
        EXPECT_TRUE(HelperChildren().empty()) << HelperChildrenText();
    }
}

// Hiding ends the helper without the message thread waiting for it; showing again loads
// the page the view was on (here one its own script went to), or the one asked for while
// hidden.
TEST_F(WebViewTest, HidingEndsTheHelperAndShowingAgainReloadsThePage)
{
    ServePage("/start.html", "<html><body><script>setTimeout(function() { location.href = '/next.html'; }, 100);</script></body></html>");
    ServePage("/next.html", "<html><body>next</body></html>");
    ServePage("/other.html", "<html><body>other</body></html>");
    auto view = ShownView();
    view->goToURL(Url("/start.html"));
    ASSERT_TRUE(WaitFor([&] { return view->Count("finished", Url("/next.html")) > 0; }, pageTime)) << view->Describe();
    ASSERT_EQ(HelperChildren().size(), 1u) << HelperChildrenText();

    auto hide = [&] {
        const auto start = std::chrono::steady_clock::now();
        view->setVisible(false);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    };
    EXPECT_LT(hide().count(), kDestroyBoundMs);
    EXPECT_FALSE(view->isPageViewAvailable());
    EXPECT_TRUE(WaitFor([] { return HelperChildren().empty(); }, kHelperGone)) << HelperChildrenText();

    view->setVisible(true);
    ASSERT_TRUE(WaitFor([&] { return view->Count("finished", Url("/next.html")) > 1; }, pageTime)) << view->Describe();
    EXPECT_EQ(server.Requests("/start.html"), 1);
    EXPECT_EQ(server.Requests("/next.html"), 2);

    EXPECT_LT(hide().count(), kDestroyBoundMs);
    view->goToURL(Url("/other.html"));
    Pause(500ms);
    EXPECT_EQ(server.Requests("/other.html"), 0);
    view->setVisible(true);
    ASSERT_TRUE(WaitFor([&] { return view->Count("finished", Url("/other.html")) > 0; }, pageTime)) << view->Describe();
    EXPECT_EQ(server.Requests("/next.html"), 2);
    EXPECT_EQ(HelperChildren().size(), 1u) << HelperChildrenText();

    EXPECT_LT(Destroy(view).count(), kDestroyBoundMs);
    EXPECT_TRUE(HelperChildren().empty()) << HelperChildrenText();
}

// Hidden and shown again at once, before the message thread has run what the first helper
// still said: none of that reaches the view, whose helper is now another.
TEST_F(WebViewTest, WhatAnEndedHelperStillSaidReachesNothing)
{
    // Reports a page named after its own process, over and over, and counts what it said.
    const juce::File said = home.folder().getChildFile("helper-said");
    UseFakeHelper("while :; do printf 'finished http://127.0.0.1/%s\\n' $$; echo x >>'" + said.getFullPathName().toStdString()
                  + "'; sleep 0.01; done");
    auto view = ShownView();
    ASSERT_TRUE(WaitFor([&] { return view->Count("finished") >= 3; }, 5000ms)) << view->Describe();
    const auto helpers = HelperChildren();
    ASSERT_EQ(helpers.size(), 1u) << HelperChildrenText();
    const std::string endedPage = "http://127.0.0.1/" + std::to_string(helpers[0]);

    // Its reader goes on posting until the hide: the helper says more while the message
    // thread does not run.
    const int saidBefore = LinesIn(said);
    ASSERT_TRUE(eventually([&] { return LinesIn(said) >= saidBefore + 3; }, 20s));
    const size_t seenBefore = view->events.size();
    view->setVisible(false);
    view->setVisible(true);
    ASSERT_TRUE(WaitFor([&] { return view->events.size() > seenBefore + 3; }, 5000ms)) << view->Describe();
    for (size_t i = seenBefore; i < view->events.size(); ++i)
        EXPECT_NE(view->events[i].text, endedPage) << "event " << i;
    EXPECT_TRUE(WaitFor([] { return HelperChildren().size() == 1; }, 5000ms)) << HelperChildrenText();
    EXPECT_LT(Destroy(view).count(), kDestroyBoundMs);
    EXPECT_TRUE(HelperChildren().empty()) << HelperChildrenText();
}

// A helper that ignores the request to quit is killed in time after a hide too, while the
// message thread goes on at once.
TEST_F(WebViewTest, HidingDoesNotWaitForAHelperThatIgnoresQuit)
{
    UseFakeHelper("trap '' TERM HUP INT\nwhile :; do sleep 1; done");
    auto view = ShownView();
    ASSERT_TRUE(WaitFor([] { return !HelperChildren().empty(); }, 20s));
    const auto helpers = HelperChildren();
    ASSERT_EQ(helpers.size(), 1u) << HelperChildrenText();

    // The hide returns while the helper still runs: one that waited would have killed it
    // first. Looked at in its one /proc file at once (a scan of every process can take longer
    // than the helper's grace on a busy machine). The bound is a hang detector.
    const auto start = std::chrono::steady_clock::now();
    view->setVisible(false);
    const bool ranOn = !Ended(helpers[0]);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_TRUE(ranOn) << "the hide waited for the helper";
    EXPECT_TRUE(WaitFor([] { return HelperChildren().empty(); }, 20s)) << HelperChildrenText();
    // No helper left to wait for: the bound is a hang detector.
    EXPECT_LT(Destroy(view).count(), kDestroyBoundMs);
}
} // namespace
