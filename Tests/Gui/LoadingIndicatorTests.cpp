/*
 * Checks that the indicator spins exactly while it is visible, both by its own flag and by pixels
 * that change between two renders.
 */
#include "GuiFixture.h"
#include "Shell/LoadingIndicatorComponent.h"

TEST_F(GuiTest, LoadingIndicatorSpinsOnlyWhileVisible)
{
    LoadingIndicatorComponent indicator;
    indicator.setSize(60, 60);
    EXPECT_FALSE(indicator.isSpinning());

    indicator.setVisible(true);
    EXPECT_TRUE(indicator.isSpinning());
    // The arc moves: two paints some ticks apart differ.
    const juce::Image before = Render(indicator);
    // One differing pixel ends the wait; an arc that stands still never satisfies it.
    EXPECT_TRUE(WaitFor([&] {
        const juce::Image now = Render(indicator);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                if (now.getPixelAt(x, y) != before.getPixelAt(x, y))
                    return true;
        return false;
    }));

    indicator.setVisible(false);
    EXPECT_FALSE(indicator.isSpinning());
}
