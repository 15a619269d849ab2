// The News page in the application's main content: built at start as page 3, hidden, on
// the configured news site, and importing archive links into the Patch page's own pool.

#include "AppFixture.h"
#include "LocalHttpServer.h"
#include "PatchTestSupport.h"
#include "ScopedEnv.h"
#include "ServerSupport.h"

#include "PatchLibrary/PatchPageComponent.h"
#include "Shell/News/NewsPageComponent.h"

TEST_F(AppTest, NewsPageIsBuiltHiddenAndImportsIntoThePatchPagesPool)
{
    LocalHttpServer http;
    // The size is passed explicitly because patch data is binary: a zero byte would otherwise end
    // the string early.
    auto patch = [](const std::string& name) {
        const auto block = PatchTestBlocks::Make(name, "memo", 0x02000044, 0, 1);
        return std::string(reinterpret_cast<const char*>(block.data()), block.size());
    };
    http.ServeBody("/files/Rock.zip", ServerTest::MakeZip({ { "Lead.vptc", patch("Lead") },
                                                            { "Clean.vptc", patch("Clean") },
                                                            { "Crunch.vptc", patch("Crunch") } }));
    // Must be set before the content is built, since the News page is created along with it and
    // opens its first address then.
    ScopedEnv site("QUORVA_NEWS_URL", http.Root().c_str());

    auto& main = BuildContent();
    auto* news = dynamic_cast<NewsPageComponent*>(main.Page(MainContentComponent::kNewsPage));
    ASSERT_NE(news, nullptr);
    // Hidden here means more than invisible: the page exists but has not been added to the main
    // content as a child.
    EXPECT_NE(news->getParentComponent(), &main);
    auto& browser = news->getBrowser();
    EXPECT_TRUE(browser.lastOpened().startsWith(juce::String(http.Root()) + "/"));
    EXPECT_TRUE(browser.lastOpened().endsWith("/tonewright-news/"));

    // False stops the browser from following the link; the archive is imported instead, and that
    // finishes later, hence the wait below.
    EXPECT_FALSE(browser.pageAboutToLoad(juce::String(http.Root()) + "/files/Rock.zip"));
    auto& pool = main.PatchPage()->getPool();
    // Gives 0 while no top-level group is called "Rock", so it can be polled until the import has
    // added all three patches.
    auto rockGroup = [&] {
        for (const auto& node : pool.getRootItem()->getNode())
            if (node.hasType(PatchPoolComponent::kGroupType) && node["name"].toString() == "Rock")
                return node.getNumChildren();
        return 0;
    };
    EXPECT_TRUE(WaitFor([&] { return rockGroup() == 3; }, std::chrono::seconds(20)));
    // A single request shows that the archive was downloaded once, not fetched again by the
    // browser.
    EXPECT_EQ(http.Requests("/files/Rock.zip"), 1);
}
