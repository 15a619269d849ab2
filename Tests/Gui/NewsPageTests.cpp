// The News page: patch archives from the news pages into the patch pool, the link tree of
// the news index, the default page of the connected pedal, and the live web view on a
// local page.

#include "HelperProcesses.h"
#include "LocalHttpServer.h"
#include "PatchPoolSupport.h"
#include "ServerSupport.h"
#include "ToolRun.h"

#include "IRLibrary/IRPoolComponent.h"
#include "Server/ServerConnection.h"
#include "Shell/News/NewsPageComponent.h"
#include "Utils/PoolIndex.h"
#include "VirtualPedal/Areas/IdentityArea.h"

#include <atomic>
#include <optional>
#include <thread>

namespace
{
std::string patchBytes(const std::string& name)
{
    const auto block = PatchTestBlocks::Make(name, "memo", 0x02000044, 0, 1);
    return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

// The titles of the dialog windows on screen.
juce::StringArray dialogTitles()
{
    juce::StringArray titles;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*>(desktop.getComponent(i)))
            titles.add(dialog->getName());
    return titles;
}

// Every ".vptc" file below `folder`.
juce::Array<juce::File> patchFilesBelow(const juce::File& folder)
{
    return folder.findChildFiles(juce::File::findFiles, true, "*.vptc", juce::File::FollowSymlinks::no);
}

// Whether the screen shows `colour` at `point`, read from a screenshot of the whole display
// (ImageMagick's import): the web view's page is another process's window, which no
// component snapshot holds. The shot is kept for people to look at.
bool screenShows(juce::Point<int> point, juce::Colour colour, const juce::String& shotName)
{
    const auto folder = juce::File(QUORVA_SCREENSHOT_DIR).getChildFile("news");
    folder.createDirectory();
    const auto shot = folder.getChildFile(shotName + ".png");
    if (!RunTool({ "import", "-window", "root", shot.getFullPathName().toStdString() }, 60).Succeeded())
        return false;
    const auto image = juce::ImageFileFormat::loadFrom(shot);
    if (!image.isValid())
        return false;
    const auto seen = image.getPixelAt(point.x, point.y);
    return std::abs(seen.getRed() - colour.getRed()) < 8 && std::abs(seen.getGreen() - colour.getGreen()) < 8
           && std::abs(seen.getBlue() - colour.getBlue()) < 8;
}

juce::MouseEvent clickOn(juce::Component& component)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(source, {}, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, &component, &component, now, {}, now, 1, false);
}

class NewsPage : public PatchPoolTestBase
{
protected:
    ~NewsPage() override
    {
        window.reset();
        page.reset();
    }

    NewsAddress::Sites sites()
    {
        NewsAddress::Sites s;
        s.news = http.Root();
        s.national = "https://jp.maker.example";
        s.audio = "https://audio.example";
        s.video = "https://www.video.example";
        return s;
    }

    NewsPageComponent& Page(bool withPool = true)
    {
        page = std::make_unique<NewsPageComponent>(withPool ? &Pool() : nullptr, &controller, &server, sites());
        page->setSize(1280, 602);
        page->getBrowser().onImportFinished = [this](const juce::StringArray& files) {
            imported = files;
            ++importsFinished;
        };
        return *page;
    }

    juce::String At(const std::string& path) { return juce::String(http.Root()) + path.c_str(); }

    // The pool's top-level nodes as "name" or "name[count]" for groups.
    std::vector<std::string> PoolTop()
    {
        std::vector<std::string> items;
        for (const auto& node : Root())
        {
            auto text = node["name"].toString().toStdString();
            if (node.hasType(PatchPoolComponent::kGroupType))
                text += "[" + std::to_string(node.getNumChildren()) + "]";
            items.push_back(text);
        }
        return items;
    }

    bool LeftoversInTemp()
    {
        const auto temp = NewsArchive::TempDirectory();
        return temp.isDirectory() && !temp.findChildFiles(juce::File::findFilesAndDirectories, false).isEmpty();
    }

    LocalHttpServer http;
    ServerConnection server { "http://127.0.0.1:1", ServerConnection::DeviceLink {} };
    std::unique_ptr<NewsPageComponent> page;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::StringArray imported;
    int importsFinished = 0;
};
} // namespace

// An archive link on the news site becomes a group of the pool named after the archive.
// Entries whose names point elsewhere stay in the unpacking folder, which goes afterwards.
TEST_F(NewsPage, ArchiveLinkImportsItsPatchesAsAGroup)
{
    http.ServeBody("/files/Rock.zip", ServerTest::MakeZip({ { "../Lead.vptc", patchBytes("Lead") },
                                                            { "/abs/Clean.vptc", patchBytes("Clean") },
                                                            { "Crunch.vptc", patchBytes("Crunch") },
                                                            { ".h.vptc", patchBytes("Hidden") },
                                                            { "readme.txt", "not a patch" } }));
    auto& p = Page();
    EXPECT_FALSE(p.getBrowser().pageAboutToLoad(At("/files/Rock.zip")));
    // The notice is up while the archive comes in.
    ASSERT_TRUE(WaitFor([] { return dialogTitles().contains("Quorva for PX-70QR+"); }));
    ASSERT_TRUE(WaitFor([&] { return importsFinished == 1; }, std::chrono::seconds(20)));

    EXPECT_EQ(PoolTop(), (std::vector<std::string> { "Rock[3]" }));
    EXPECT_EQ(imported.size(), 3);
    EXPECT_FALSE(dialogTitles().contains("Error"));
    EXPECT_FALSE(LeftoversInTemp());
    // Every patch file on disk is the pool's own.
    for (const auto& file : patchFilesBelow(home.folder()))
        EXPECT_TRUE(file.isAChildOf(PatchPoolComponent::getPoolDirectory())) << file.getFullPathName();
}

// The archive's files are gone once imported, so nothing may take the imported patches
// away again: the IR pool's "Undo" (the pools share one undo history) leaves them.
TEST_F(NewsPage, TheIRPoolsUndoAfterAnImportKeepsTheImportedPatches)
{
    IRPoolComponent irPool(&controller);
    http.ServeBody("/files/Rock.zip",
                   ServerTest::MakeZip({ { "Lead.vptc", patchBytes("Lead") }, { "Clean.vptc", patchBytes("Clean") } }));
    auto& p = Page();
    EXPECT_FALSE(p.getBrowser().pageAboutToLoad(At("/files/Rock.zip")));
    ASSERT_TRUE(WaitFor([&] { return importsFinished == 1; }, std::chrono::seconds(20)));
    ASSERT_EQ(PoolTop(), (std::vector<std::string> { "Rock[2]" }));
    const auto files = patchFilesBelow(PatchPoolComponent::getPoolDirectory());
    ASSERT_EQ(files.size(), 2);

    irPool.undo();
    EXPECT_EQ(PoolTop(), (std::vector<std::string> { "Rock[2]" }));
    for (const auto& file : files)
        EXPECT_TRUE(file.existsAsFile()) << file.getFullPathName();
    const auto onDisk = PoolIndex::Load(PatchPoolComponent::getIndexFile(), PatchPoolComponent::kRootType).tree;
    EXPECT_TRUE(onDisk.isEquivalentTo(Root()));
}

// A failed download, or an archive with no readable patch, shows the notice and then an
// error; the pool stays as it was and nothing is left in "Temp".
TEST_F(NewsPage, FailedImportsEndInAnError)
{
    const std::string zip = ServerTest::MakeZip({ { "1.vptc", patchBytes("One") }, { "2.vptc", patchBytes("Two") } });
    LocalHttpServer::Response cut;
    cut.body = zip;
    cut.cutAfter = static_cast<long>(zip.size() / 2);
    http.Serve("/files/Cut.zip", cut);
    http.ServeBody("/files/Text.zip", ServerTest::MakeZip({ { "readme.txt", "no patch here" } }));
    auto& p = Page();
    for (const char* path : { "/files/Missing.zip", "/files/Cut.zip", "/files/Text.zip" })
    {
        const int before = importsFinished;
        EXPECT_FALSE(p.getBrowser().pageAboutToLoad(At(path))) << path;
        ASSERT_TRUE(WaitFor([&] { return importsFinished == before + 1; }, std::chrono::seconds(20))) << path;
        // The notice first; the error in its turn, once the notice has been answered.
        ASSERT_TRUE(WaitFor([] { return dialogTitles().contains("Quorva for PX-70QR+"); })) << path;
        ASSERT_NE(ModalDialog(), nullptr) << path;
        ModalDialog()->exitModalState(1);
        EXPECT_TRUE(WaitFor([] { return dialogTitles() == juce::StringArray { "Error" }; })) << path;
        EXPECT_TRUE(imported.isEmpty()) << path;
        EXPECT_TRUE(PoolTop().empty()) << path;
        EXPECT_FALSE(LeftoversInTemp()) << path;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE(WaitFor(NoWindowLeft)) << path;
    }
}

// Archives from anywhere but the maker's sites are never fetched; ".ZIP" is no archive.
TEST_F(NewsPage, OnlyTheMakersArchivesAreFetched)
{
    http.ServeBody("/files/Rock.zip", ServerTest::MakeZip({ { "1.vptc", patchBytes("One") } }));
    http.ServeBody("/files/Rock.ZIP", "page");
    auto& browser = Page().getBrowser();
    const auto foreign = "http://localhost:" + juce::String(http.Port()) + "/files/Rock.zip";
    EXPECT_FALSE(browser.pageAboutToLoad(foreign));
    EXPECT_FALSE(browser.pageAboutToLoad(At("/files/Rock.zip").replace("127.0.0.1", "127.0.0.1:1@127.0.0.1")));
    EXPECT_TRUE(browser.pageAboutToLoad(At("/files/Rock.ZIP")));
    EXPECT_FALSE(browser.pageAboutToLoad("https://evil.test/?" + At("/files/x")));
    EXPECT_TRUE(browser.pageAboutToLoad("about:blank"));
    DispatchPending();
    EXPECT_FALSE(browser.isImporting());
    EXPECT_EQ(http.Requests("/files/Rock.zip"), 0);
    EXPECT_FALSE(dialogTitles().contains("Quorva for PX-70QR+"));
}

// While an archive comes in slowly the message loop runs on (timers fire), a second
// archive is not started, and the page goes at once when the program quits: while the
// server is still silent.
TEST_F(NewsPage, SlowArchiveKeepsTheLoopRunningAndQuitsCleanly)
{
    // Silent for longer than the test lasts: the test ends the wait itself.
    LocalHttpServer::Response slow;
    slow.body = ServerTest::MakeZip({ { "1.vptc", patchBytes("One") } });
    slow.delay = std::chrono::seconds(60);
    http.Serve("/files/Slow.zip", slow);
    http.ServeBody("/files/Other.zip", ServerTest::MakeZip({ { "1.vptc", patchBytes("One") } }));

    struct Ticks : juce::Timer
    {
        std::atomic<int> count { 0 };
        void timerCallback() override { ++count; }
    } ticks;
    ticks.startTimer(20);

    auto& browser = Page().getBrowser();
    EXPECT_FALSE(browser.pageAboutToLoad(At("/files/Slow.zip")));
    ASSERT_TRUE(http.WaitForRequests("/files/Slow.zip", 1));
    EXPECT_FALSE(browser.pageAboutToLoad(At("/files/Other.zip")));
    const int before = ticks.count;
    EXPECT_TRUE(WaitFor([&] { return ticks.count >= before + 10; }));
    EXPECT_TRUE(browser.isImporting());
    EXPECT_EQ(http.Requests("/files/Other.zip"), 0);

    // A page that waited for the download would wait for the server's answer (a minute)
    // or the transfer's own limits (as long); the bound is a hang detector.
    const auto start = std::chrono::steady_clock::now();
    page.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    DispatchPending();
    EXPECT_EQ(importsFinished, 0);
    EXPECT_TRUE(PoolTop().empty());
    EXPECT_FALSE(LeftoversInTemp());
}

namespace
{
// A news index: two models, the first with a heading over two links and a link of its own.
juce::ValueTree newsIndex(juce::int64 firstModelId)
{
    juce::ValueTree root("news");
    juce::ValueTree first("model");
    first.setProperty("name", "PX-70QR+", nullptr);
    first.setProperty("modelid", firstModelId, nullptr);
    first.setProperty("defaultUrl", "https://jp.maker.example/px70/", nullptr);
    juce::ValueTree heading("group");
    heading.setProperty("name", "Patches", nullptr);
    juce::ValueTree link1("link");
    link1.setProperty("name", "Rock patches", nullptr);
    link1.setProperty("url", "https://jp.maker.example/rock/", nullptr);
    juce::ValueTree link2("link");
    link2.setProperty("name", "No address", nullptr);
    heading.appendChild(link1, nullptr);
    heading.appendChild(link2, nullptr);
    first.appendChild(heading, nullptr);
    juce::ValueTree second("model");
    second.setProperty("name", "Other model", nullptr);
    second.setProperty("modelid", firstModelId + 1, nullptr);
    second.setProperty("defaultUrl", "https://jp.maker.example/other/", nullptr);
    root.appendChild(first, nullptr);
    root.appendChild(second, nullptr);
    return root;
}

// The names of the shown rows, in order, indented by depth.
std::vector<std::string> shownRows(juce::TreeView& tree)
{
    std::vector<std::string> rows;
    for (int i = 0; i < tree.getNumRowsInTree(); ++i)
    {
        auto* item = tree.getItemOnRow(i);
        size_t depth = 0;
        for (auto* parent = item->getParentItem(); parent != nullptr && parent != tree.getRootItem();
             parent = parent->getParentItem())
            ++depth;
        rows.push_back(std::string(depth * 2, ' ') + item->getUniqueName().toStdString());
    }
    return rows;
}
} // namespace

// The index comes from another thread; the tree shows it whole, links open in the browser,
// items without an address do nothing, and a change of the index shows at once.
TEST_F(NewsPage, LinkTreeShowsTheNewsIndex)
{
    auto& p = Page();
    auto& tree = p.getNav().getTreeView();
    const auto start = p.getBrowser().lastOpened();
    EXPECT_EQ(start, At("/en/tonewright-news/"));
    EXPECT_EQ(tree.getNumRowsInTree(), 0);

    auto index = newsIndex(42);
    std::thread server([&] { p.NewsInfoDownloaded(index); });
    server.join();
    ASSERT_TRUE(WaitFor([&] { return p.isNewsAvailable(); }));
    EXPECT_EQ(shownRows(tree), (std::vector<std::string> { "PX-70QR+", "  Patches", "    Rock patches",
                                                             "    No address", "Other model" }));

    tree.getItemOnRow(3)->itemClicked(clickOn(tree));
    EXPECT_EQ(p.getBrowser().lastOpened(), start);
    tree.getItemOnRow(2)->itemClicked(clickOn(tree));
    EXPECT_EQ(p.getBrowser().lastOpened(), "https://jp.maker.example/rock/");

    juce::ValueTree added("link");
    added.setProperty("name", "Added", nullptr);
    index.getChild(1).appendChild(added, nullptr);
    EXPECT_EQ(shownRows(tree).back(), "  Added");
    index.getChild(0).setProperty("name", "Renamed", nullptr);
    EXPECT_EQ(shownRows(tree).front(), "Renamed");
}

// With a news index the connected pedal's model page opens; without one, or without a
// matching model, the browser stays where it is.
TEST_F(NewsPage, ConnectedPedalOpensItsDefaultPage)
{
    struct Case
    {
        const char* name;
        bool withIndex;
        bool matching;
        bool opensModelPage;
    };
    const Case cases[] = {
        { "matching model", true, true, true },
        { "no matching model", true, false, false },
        { "no index", false, true, false },
    };
    // Hears what the page hears: once it has heard of a state change with the pedal
    // connected, the page has been told in the same delivery.
    struct ConnectionHeard : RecordingDelegate
    {
        explicit ConnectionHeard(TW& c) : controller(c) {}
        void StateChanged() override
        {
            if (controller.GetState() == Connected)
                heard = true;
        }
        TW& controller;
        std::atomic<bool> heard { false };
    } connection(controller);
    controller.AddListener(&connection);
    struct Unlisten
    {
        TW& controller;
        TonewrightDeviceDelegate* listener;
        ~Unlisten() { controller.RemoveListener(listener); }
    } unlisten { controller, &connection };
    const auto id = static_cast<juce::int64>(pedal.Area<IdentityArea>().Get().deviceId);
    bool first = true;
    for (const auto& c : cases)
    {
        auto& p = Page();
        const auto start = p.getBrowser().lastOpened();
        connection.heard = false;
        if (c.withIndex)
        {
            p.NewsInfoDownloaded(newsIndex(c.matching ? id : id + 7));
            ASSERT_TRUE(WaitFor([&] { return p.isNewsAvailable(); })) << c.name;
        }
        if (first)
            controller.Initialize();
        else
            controller.Reconnect();
        first = false;
        ASSERT_TRUE(WaitFor([&] { return controller.IsConnected(); })) << c.name;
        if (c.opensModelPage)
            EXPECT_TRUE(WaitFor([&] { return p.getBrowser().lastOpened() == "https://jp.maker.example/px70/"; })) << c.name;
        else
        {
            // The page has heard of the connection and has run what it posted then: a model
            // page it were to open would be open now.
            ASSERT_TRUE(WaitFor([&] { return connection.heard.load(); })) << c.name;
            ASSERT_TRUE(DeliveredSoFar(controller, connection)) << c.name;
            ASSERT_TRUE(DispatchPending()) << c.name;
            EXPECT_EQ(p.getBrowser().lastOpened(), start) << c.name;
        }
        controller.Disconnect();
        ASSERT_TRUE(WaitFor([&] { return !controller.IsConnected(); })) << c.name;
        page.reset();
    }
}

// Requests for new windows: the national site opens here, the audio host in the desktop's
// browser, anything else nowhere.
TEST_F(NewsPage, NewWindowsGoWhereTheirHostBelongs)
{
    auto& browser = Page().getBrowser();
    juce::StringArray handedOut;
    browser.openInSystemBrowser = [&](const juce::String& url) { handedOut.add(url); };
    const auto start = browser.lastOpened();

    browser.newWindowAttemptingToLoad("https://evil.test/?https://jp.maker.example/");
    browser.newWindowAttemptingToLoad("https://audio.example.evil.test/x");
    browser.newWindowAttemptingToLoad("file:///etc/passwd");
    EXPECT_EQ(browser.lastOpened(), start);
    EXPECT_TRUE(handedOut.isEmpty());

    browser.newWindowAttemptingToLoad("https://audio.example/artist/song");
    EXPECT_EQ(handedOut, juce::StringArray("https://audio.example/artist/song"));
    browser.newWindowAttemptingToLoad("https://jp.maker.example/ja/x");
    EXPECT_EQ(browser.lastOpened(), "https://jp.maker.example/ja/x");
}

// The real web view on the local news page: the page loads, its script follows an archive
// link, which lands in the pool, and a foreign address is refused before any request.
TEST_F(NewsPage, LiveViewLoadsTheLocalPageAndImportsItsArchive)
{
    // The page is built below, after the real helper is chosen.
    EmbeddedWebView::setHelperExecutableForTests({});
    http.ServeBody("/files/Live.zip", ServerTest::MakeZip({ { "1.vptc", patchBytes("One") }, { "2.vptc", patchBytes("Two") } }));
    auto servePage = [&](const std::string& path, const std::string& html) {
        LocalHttpServer::Response page;
        page.body = html;
        page.contentType = "text/html";
        http.Serve(path, page);
    };
    servePage("/en/tonewright-news/",
              "<html style='height:100%'><body style='margin:0;height:100%;background:rgb(20,90,160)'>"
              "<h1>News</h1><a id='a' href='/files/Live.zip'>Patches</a>"
              "<script>setTimeout(function(){document.getElementById('a').click();},300);</script>"
              "</body></html>");
    servePage("/second.html", "<html><body>second</body></html>");
    servePage("/foreign.html", "<html><body>foreign</body></html>");

    auto& p = Page();
    window = std::make_unique<juce::DocumentWindow>("News", juce::Colours::black, 0);
    window->setContentNonOwned(&p, true);
    window->setVisible(true);
    ASSERT_TRUE(WaitFor([&] { return p.getBrowser().lastLoaded().endsWith("/en/tonewright-news/"); },
                        std::chrono::seconds(30)))
        << "the web view loaded nothing";
    ASSERT_TRUE(WaitFor([&] { return importsFinished == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(PoolTop(), (std::vector<std::string> { "Live[2]" }));
    EXPECT_TRUE(p.getBrowser().lastLoaded().endsWith("/en/tonewright-news/"));
    // The news page is what the browser's area shows, still after the archive link (read
    // at a corner: the import's notice sits over the middle).
    const auto corner = p.getBrowser().getScreenBounds().getBottomLeft().translated(40, -40);
    EXPECT_TRUE(WaitFor([&] { return screenShows(corner, juce::Colour(20, 90, 160), "news_live_view"); },
                        std::chrono::seconds(60)))
        << "the page is not on screen";

    // The same server under another name is another origin.
    p.getBrowser().open("http://localhost:" + juce::String(http.Port()) + "/foreign.html");
    p.getBrowser().open(At("/second.html"));
    ASSERT_TRUE(WaitFor([&] { return p.getBrowser().lastLoaded().endsWith("/second.html"); }, std::chrono::seconds(20)));
    EXPECT_EQ(http.Requests("/foreign.html"), 0);
    window->clearContentComponent();
}

// Built hidden, as the main content builds it, the page starts no browser engine and asks
// the site for nothing, though it is told to open its pages; once it shows, the page asked
// for last (the connected pedal's model page) loads, and hiding it again ends the engine.
TEST_F(NewsPage, HiddenPageRunsNoBrowserAndLoadsItsLastPageWhenShown)
{
    EmbeddedWebView::setHelperExecutableForTests({});
    auto servePage = [&](const std::string& path, const std::string& html) {
        LocalHttpServer::Response page;
        page.body = html;
        page.contentType = "text/html";
        http.Serve(path, page);
    };
    servePage("/en/tonewright-news/", "<html><body>News</body></html>");
    servePage("/px70/", "<html><body>PX-70QR+</body></html>");

    auto& p = Page();
    const auto id = static_cast<juce::int64>(pedal.Area<IdentityArea>().Get().deviceId);
    auto index = newsIndex(id);
    index.getChild(0).setProperty("defaultUrl", At("/px70/"), nullptr);
    p.NewsInfoDownloaded(index);
    ASSERT_TRUE(WaitFor([&] { return p.isNewsAvailable(); }));
    controller.Initialize();
    ASSERT_TRUE(WaitFor([&] { return controller.IsConnected(); }));
    ASSERT_TRUE(WaitFor([&] { return p.getBrowser().lastOpened() == At("/px70/"); }));

    // Long enough for a browser engine to start and ask.
    WaitFor([] { return false; }, std::chrono::milliseconds(2000));
    EXPECT_TRUE(HelperChildren().empty()) << HelperChildrenText();
    EXPECT_EQ(http.Requests("/en/tonewright-news/"), 0);
    EXPECT_EQ(http.Requests("/px70/"), 0);
    EXPECT_TRUE(p.getBrowser().lastLoaded().isEmpty());

    window = std::make_unique<juce::DocumentWindow>("News", juce::Colours::black, 0);
    window->setContentNonOwned(&p, true);
    window->setVisible(true);
    ASSERT_TRUE(WaitFor([&] { return p.getBrowser().lastLoaded() == At("/px70/"); }, std::chrono::seconds(30)))
        << "the web view loaded nothing";
    EXPECT_EQ(http.Requests("/px70/"), 1);
    EXPECT_EQ(http.Requests("/en/tonewright-news/"), 0);
    EXPECT_EQ(HelperChildren().size(), 1u) << HelperChildrenText();

    window->setVisible(false);
    EXPECT_TRUE(WaitFor([] { return HelperChildren().empty(); }, std::chrono::seconds(5))) << HelperChildrenText();
    window->clearContentComponent();
    controller.Disconnect();
    ASSERT_TRUE(WaitFor([&] { return !controller.IsConnected(); }));
}
