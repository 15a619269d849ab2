// The test build's Effect page hook, which the end-to-end test of the real application
// relies on: asked for, it gives the pool a model record, reads the pedal's module list
// once the pedal connects and shows the Effect page with its rows and its pool filled.

#include "AppFixture.h"
#include "ScopedEnv.h"

#include "EffectLibrary/EffectPageComponent.h"
#include "VirtualPedal/DemoEffects.h"

TEST_F(AppTest, EffectPageHookShowsThePageWithTheDemoModules)
{
    ScopedEnv hook("QUORVA_TEST_EFFECT_PAGE", "1");
    DemoEffects::PutOnPedal(pedal);
    auto& main = BuildContent();
    ASSERT_TRUE(WaitForState(Connected));
    auto* page = dynamic_cast<EffectPageComponent*>(main.Page(MainContentComponent::kEffectPage));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(WaitFor([&] { return !page->getList().getRows().empty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(WaitFor([&] { return page->getParentComponent() == &main; }));
    EXPECT_EQ(main.NavBar().GetSelectedPage(), MainContentComponent::kEffectPage);
    // The pool offers the modules the pedal lacks.
    EXPECT_TRUE(WaitFor([&] { return page->getPool().getRootItem() != nullptr; }));
    ClearServerModelsForTests(ServerConnection::Shared());
}
