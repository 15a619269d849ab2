// The Effect page in the application's main content: built and following the pedal while
// hidden, never offered by the shipped application, and shown by the home tab.

#include "AppFixture.h"

#include "EffectLibrary/EffectPageComponent.h"

TEST_F(AppTest, EffectPageStaysHiddenAndItsPoolEmptyInTheShippedApplication)
{
    auto& main = BuildContent();
    ASSERT_TRUE(WaitForState(Connected));
    ASSERT_TRUE(Settle());
    auto* page = dynamic_cast<EffectPageComponent*>(main.Page(MainContentComponent::kEffectPage));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->getParentComponent(), &main);
    EXPECT_EQ(page->getPool().getTreeView().getRootItem(), nullptr); // no model record
    EXPECT_EQ(page->getPool().getInfo().getCurrentSelection(), -1);
    EXPECT_EQ(main.NavBar().GetSelectedPage(), MainContentComponent::kIRPage);

    // The only road to it, the home tab, shows it.
    main.NavBar().SwitchToHomeTab();
    EXPECT_TRUE(DispatchPending());
    EXPECT_EQ(page->getParentComponent(), &main);
    EXPECT_TRUE(page->isVisible());
}

TEST_F(AppTest, EffectPageReadoutKeepsItsTextWhenNothingIsKnown)
{
    BuildDevice(false);
    EffectPageComponent page(device.get());
    page.setSize(1000, 600);
    EXPECT_EQ(page.getUsedMemoryLabel().getBounds(), juce::Rectangle<int>(850, 568, 120, 13));
    auto image = Render(page);
    EXPECT_EQ(page.getUsedMemoryLabel().getText(), "Used Memory 0%");
    // Not connected: the bar is all free colour, 120 pixels at (850, 585).
    EXPECT_EQ(image.getPixelAt(850, 585), juce::Colour(30, 97, 134));
    EXPECT_EQ(image.getPixelAt(969, 591), juce::Colour(30, 97, 134));
    EXPECT_NE(image.getPixelAt(970, 585), juce::Colour(30, 97, 134));

    // The resizer bar never lets the pool go below 256 or above 360 pixels.
    for (const int x : { 0, 400, 900, 990 })
    {
        // As a drag of the bar moves it.
        page.getLayout().setItemPosition(1, x);
        page.resized();
        EXPECT_GE(page.getPool().getWidth(), 256) << x;
        EXPECT_LE(page.getPool().getWidth(), 360) << x;
        EXPECT_GE(page.getList().getWidth(), 500) << x;
    }
}
