// The Patch page in the application's main content: built at start, hidden, its pool doing
// its start-up work, and its rows following the pedal.

#include "AppFixture.h"

#include "PatchLibrary/PatchPageComponent.h"

TEST_F(AppTest, PatchPageIsBuiltHiddenWithItsPoolAndFollowsThePedal)
{
    auto& main = BuildContent();
    auto* page = main.PatchPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(main.Page(MainContentComponent::kPatchPage), page);
    EXPECT_NE(page->getParentComponent(), &main);
    // The pool's start-up work ran: its folder exists.
    EXPECT_TRUE(PatchPoolComponent::getPoolDirectory().isDirectory());
    EXPECT_EQ(page->getList().pool, &page->getPool());

    ASSERT_TRUE(WaitForState(Connected));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(WaitFor([&] { return page->getBackupAllButton().isEnabled(); }));
}
