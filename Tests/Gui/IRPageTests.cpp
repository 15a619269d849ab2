// The IR page itself: the list, the bar and the pool side by side within the bar's limits,
// and a pool entry dragged across the page onto a slot of the list.

#include "DialogHelpers.h"
#include "GuiFixture.h"
#include "WavFiles.h"

#include "ControllerSupport.h"
#include "IRLibrary/IRPageComponent.h"
#include "PatchLibrary/PatchPageComponent.h"
#include "VirtualPedal/Areas/IrArea.h"
#include "VirtualPedal/VirtualPedal.h"

using namespace std::chrono_literals;

class IRPage : public GuiTest
{
protected:
    IRPage()
    {
        // Fifty preset slots and fifty empty user slots.
        PedalIrSlots slots;
        slots.slotCount = 50;
        slots.names.assign(100, "");
        for (int i = 0; i < 50; ++i)
            slots.names[static_cast<size_t>(i)] = "Preset " + std::to_string(i + 1);
        pedal.Area<IrArea>().Set(slots);
    }

    ~IRPage() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        if (page != nullptr)
            WaitFor([this] { return !page->getList().isBusy(); }, 20s);
        WaitFor(NoWindowLeft);
        page.reset();
        PatchPageComponent::ForgetSharedUndoHistory();
    }

    // Drags the bar by `dx` pixels as the mouse would.
    void DragBar(int dx)
    {
        auto& bar = page->getResizerBar();
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> start(2.0f, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent down(source, start, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &bar,
                                    &bar, now, start, now, 1, false);
        bar.mouseDown(down);
        const juce::MouseEvent drag(source, start.translated(static_cast<float>(dx), 0.0f), juce::ModifierKeys::leftButtonModifier,
                                    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &bar, &bar, now, start, now, 1, true);
        bar.mouseDrag(drag);
    }

    // The three children side by side over the page less its bottom 40 pixels.
    void ExpectSideBySide()
    {
        auto& list = page->getList();
        auto& bar = page->getResizerBar();
        auto& pool = page->getPool();
        const int h = page->getHeight() - 40;
        EXPECT_EQ(list.getBounds(), juce::Rectangle<int>(0, 0, list.getWidth(), h));
        EXPECT_EQ(bar.getBounds(), juce::Rectangle<int>(list.getRight(), 0, 4, h));
        EXPECT_EQ(pool.getBounds(), juce::Rectangle<int>(bar.getRight(), 0, page->getWidth() - bar.getRight(), h));
    }

    EngineTest::ScopedTimings timings { FastControllerTimings() };
    VirtualPedal pedal;
    TW controller { pedal.Ports() };
    std::unique_ptr<IRPageComponent> page;
};

// However far the bar is dragged, the pool stays 256 to 360 pixels wide and the list half
// to nine tenths of the page; whichever limit binds first holds.
TEST_F(IRPage, TheBarKeepsTheListAndThePoolWithinTheirLimits)
{
    struct Case
    {
        int width;
        int narrowestList; // dragged far to the left
        int widestList;    // dragged far to the right
    };
    // 700: the list's half binds on the left, the pool's 256 on the right.
    // 1280: the pool's 360 binds on the left and its 256 on the right.
    // 3000: the pool's 360 binds on the left, the list's nine tenths on the right.
    for (const Case c : { Case { 700, 350, 440 }, Case { 1280, 916, 1020 }, Case { 3000, 2636, 2700 } })
    {
        page = std::make_unique<IRPageComponent>(&controller);
        page->setSize(c.width, 600);
        ExpectSideBySide();
        EXPECT_GE(page->getList().getWidth(), c.narrowestList) << c.width;
        EXPECT_LE(page->getList().getWidth(), c.widestList) << c.width;

        DragBar(-5000);
        EXPECT_EQ(page->getList().getWidth(), c.narrowestList) << c.width;
        ExpectSideBySide();
        DragBar(5000);
        EXPECT_EQ(page->getList().getWidth(), c.widestList) << c.width;
        ExpectSideBySide();
        // Within the limits the bar goes where it is dragged.
        DragBar(-10);
        EXPECT_EQ(page->getList().getWidth(), c.widestList - 10) << c.width;
        ExpectSideBySide();
        page.reset();
    }
}

// An entry of the pool, dropped at a point of the page that lies over a row of the list,
// reaches the list's drop handling and lands in that slot: the target is found from the
// page's point as the page's drag container finds it.
TEST_F(IRPage, APoolEntryDraggedAcrossThePageLandsInTheSlotUnderThePointer)
{
    page = std::make_unique<IRPageComponent>(&controller);
    page->setSize(1280, 700);
    page->setVisible(true);
    controller.Initialize();
    ASSERT_TRUE(WaitFor([this] { return controller.IsConnected(); }));
    auto& list = page->getList();
    ASSERT_TRUE(WaitFor([&] { return !list.getRows().empty(); }));
    // The last empty slot.
    int row = static_cast<int>(list.getRows().size()) - 1;
    while (row >= 0 && !list.getRows()[static_cast<size_t>(row)].name.empty())
        --row;
    ASSERT_GE(row, 0);

    auto& pool = page->getPool();
    const auto sources = home.folder().getChildFile("Desktop");
    pool.getRootItem()->filesDropped({ MakeWav(sources, "Across.wav", 300).getFullPathName() }, -1);
    pool.getRootItem()->getSubItem(0)->setSelected(true, true);
    EXPECT_EQ(juce::DragAndDropContainer::findParentDragContainerFor(&list), page.get());

    list.scrollToEnsureRowIsOnscreen(row);
    const auto rowArea = list.getRowPosition(row, true);
    const auto inPage = page->getLocalPoint(&list, juce::Point<int>(200, rowArea.getCentreY()));
    ASSERT_LT(inPage.x, page->getResizerBar().getX());
    // The innermost interested target under the point, as the container looks for it.
    juce::DragAndDropTarget::SourceDetails details(IRPoolComponent::smDragSourceGroupName, &pool, {});
    juce::DragAndDropTarget* target = nullptr;
    for (auto* c = page->getComponentAt(inPage); c != nullptr && c != page.get(); c = c->getParentComponent())
        if (auto* t = dynamic_cast<juce::DragAndDropTarget*>(c))
        {
            details.localPosition = c->getLocalPoint(page.get(), inPage);
            if (t->isInterestedInDragSource(details))
            {
                target = t;
                break;
            }
        }
    ASSERT_EQ(target, static_cast<juce::DragAndDropTarget*>(&list));
    target->itemDragEnter(details);
    target->itemDragMove(details);
    target->itemDropped(details);
    ASSERT_TRUE(WaitFor([&] { return !list.isBusy(); }, 20s));
    auto name = std::string("Across");
    name.resize(20, ' ');
    EXPECT_EQ(controller.GetGlobalData().irInfo[static_cast<size_t>(row)].name, name);
    EXPECT_EQ(pedal.Area<IrArea>().Get().names[static_cast<size_t>(row)], name);
}
