// The device effect list and the Effect page's readout: which modules are listed, how each
// column sorts with its ties, what a load reads as, and the actions on the virtual pedal
// (favourite, delete with its confirmation, restore), also when the rows changed or the
// module went away between the click and the action.

#include "EffectLibrarySupport.h"
#include "TableFit.h"

#include "EffectLibrary/EffectListComponent.h"
#include "EffectLibrary/EffectPropertiesComponent.h"
#include "EffectLibrary/EffectRecords.h"
#include "Utils/ParsingUtils.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/DemoEffects.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using namespace EffectIds;

namespace
{
UIEffectInfo Row(uint32_t id, std::string name, float power, int uses, bool favourite)
{
    UIEffectInfo row;
    row.effectId = id;
    row.category = static_cast<int>(id >> 24);
    row.name = std::move(name);
    row.power = power;
    row.useCount = uses;
    row.favourite = favourite;
    return row;
}

// A click as the table hands it on, with the given modifiers.
juce::MouseEvent Click(juce::Component& on, juce::ModifierKeys mods = {})
{
    const juce::Point<float> at(10.0f, 10.0f);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &on, &on, now, at, now, 1, false);
}

juce::AlertWindow* ModalAlert()
{
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}
} // namespace

TEST(EffectReadout, UsedMemoryFromFreeAndTotalSpace)
{
    struct Case
    {
        bool connected;
        uint32_t free;
        uint32_t total;
        bool shown;
        const char* text;
        int usedWidth;
        int freeWidth;
    };
    const Case cases[] = {
        { false, 3, 8, true, "0%", 0, 120 },      // not connected: nothing used
        { true, 8, 8, true, "0%", 0, 120 },
        { true, 0, 8, true, "100%", 120, 0 },
        { true, 3, 8, true, "62%", 75, 45 },      // 62.5 rounds to the even neighbour
        { true, 0, 0, false, "", 0, 0 },          // nothing known: the label keeps its text
        { true, 5, 0, false, "", 0, 0 },          // no total: no division by it
        { true, 10, 8, true, "0%", 0, 120 },      // more free than total: nothing used
    };
    for (const auto& c : cases)
    {
        const auto r = MemoryReadout::Of(c.connected, c.free, c.total);
        SCOPED_TRACE(std::to_string(c.free) + "/" + std::to_string(c.total));
        EXPECT_EQ(r.shown, c.shown);
        if (!c.shown)
            continue;
        EXPECT_EQ(r.percentText, c.text);
        EXPECT_EQ(r.usedWidth, c.usedWidth);
        EXPECT_EQ(r.freeWidth, c.freeWidth);
        EXPECT_LE(r.usedWidth + r.freeWidth, 120);
        EXPECT_GE(r.used, 0.0f);
        EXPECT_LE(r.used, 1.0f);
    }
}

TEST(EffectListSorting, EachColumnWithItsTies)
{
    // Ties in every column: two modules of category 5, two called "alpha" in different
    // case, two with the same load, use count and mark.
    const std::vector<UIEffectInfo> start = { Row(0x05000020, "beta", 0.5f, 2, true), Row(0x05000010, "Alpha", 0.25f, 0, false),
                                              Row(0x08000005, "ALPHA", 0.25f, 2, true), Row(0x1C000001, "gamma", 1.0f, 0, false) };
    const uint32_t a = 0x05000020, b = 0x05000010, c = 0x08000005, d = 0x1C000001;
    // Groups of ids in order; the order within a group is not defined (the sort is not
    // stable and the column has no tie rule).
    using Groups = std::vector<std::set<uint32_t>>;
    struct Case
    {
        int column;
        bool forwards;
        Groups expected;
    };
    const Case cases[] = {
        { 1, true, { { b }, { a }, { c }, { d } } },
        { 1, false, { { d }, { c }, { b }, { a } } }, // ties keep ascending ids backwards too
        { 2, true, { { b, c }, { a }, { d } } },
        { 2, false, { { d }, { a }, { b, c } } },
        { 3, true, { { b, c }, { a }, { d } } },
        { 3, false, { { d }, { a }, { b, c } } },
        { 5, true, { { b }, { d }, { a }, { c } } },
        { 5, false, { { a }, { c }, { b }, { d } } },
        { 6, true, { { a }, { c }, { b }, { d } } },
        { 6, false, { { b }, { d }, { a }, { c } } },
        { 4, true, { { a }, { b }, { c }, { d } } }, // Comment never sorts
        { 4, false, { { a }, { b }, { c }, { d } } },
    };
    for (const auto& k : cases)
    {
        auto rows = start;
        EffectListComponent::SortRows(rows, k.column, k.forwards);
        Groups got;
        size_t at = 0;
        for (const auto& group : k.expected)
        {
            std::set<uint32_t> ids;
            for (size_t i = 0; i < group.size() && at < rows.size(); ++i)
                ids.insert(rows[at++].effectId);
            got.push_back(ids);
        }
        EXPECT_EQ(got, k.expected) << "column " << k.column << (k.forwards ? " forwards" : " backwards");
    }
}

TEST(EffectListRows, HiddenCategoriesAndIdZero)
{
    struct Case
    {
        uint32_t id;
        bool listed;
    };
    for (const auto c : { Case { 0, false }, Case { 0x1A000001, false }, Case { 0x1B000010, false },
                          Case { 0x1E000001, false }, Case { 0x1F000001, false }, Case { 0x1C000001, true },
                          Case { 0x1D000001, true }, Case { 0x20000001, true }, Case { 0x00000001, true },
                          Case { 0x05000010, true } })
        EXPECT_EQ(EffectListComponent::IsListedId(c.id), c.listed) << std::hex << c.id;
}

TEST(EffectListRows, PowerReadsAsAPercentageOfTheCapacity)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float power;
        uint16_t capacity;
        int percent;
        float ratio;
    };
    const Case cases[] = {
        { 500.0f, 0, 0, 0.0f },        // no capacity reported
        { 1000.0f, 1000, 100, 1.0f },  // equal: a full bar
        { 256.0f, 1000, 26, 0.256f },  // 25.6 + 0.5, integer part
        { 0.0f, 1000, 0, 0.0f },
        { std::nanf(""), 1000, 0, 0.0f },
        { inf, 1000, 0, 0.0f },
        { -inf, 1000, 0, 0.0f },
        { -5.0f, 1000, 0, 0.0f },
        { 3.0e38f, 1, 100000, 1000.0f }, // capped, still an int
    };
    for (const auto& c : cases)
    {
        const float ratio = PowerRatio(c.power, c.capacity);
        EXPECT_FLOAT_EQ(ratio, c.ratio) << c.power << "/" << c.capacity;
        EXPECT_EQ(PowerPercent(ratio), c.percent) << c.power << "/" << c.capacity;
    }
}

class EffectListDialogs : public GuiTest
{
};

TEST_F(EffectListDialogs, DeleteQuestionInBothWordOrders)
{
    EXPECT_EQ(EffectListComponent::DeleteQuestion("Comp", 3, true),
              "Are you sure you want to delete Comp?\nComp Usage: 3 Patches");
    UseJapaneseTranslation();
    const auto question = TRANS("Are you sure you want to delete");
    ASSERT_NE(question, "Are you sure you want to delete");
    EXPECT_EQ(EffectListComponent::DeleteQuestion("Comp", 3, false),
              "Comp " + question + "\nComp " + TRANS("Usage:") + " 3 " + TRANS("Patches"));
}

TEST_F(EffectListDialogs, PropertiesRowHeightFollowsTheLongestExplanation)
{
    struct Case
    {
        size_t bytes;
        int height;
    };
    for (const auto c : { Case { 0, 1 }, Case { 1, 21 }, Case { 75, 21 }, Case { 76, 42 }, Case { 150, 42 },
                          Case { 151, 63 } })
        EXPECT_EQ(EffectPropertiesComponent::RowHeightFor(c.bytes), c.height) << c.bytes;
}

class EffectList : public EffectLibraryTest
{
protected:
    void SetUp() override
    {
        // Built before the pedal connects, as the application builds it.
        page = std::make_unique<EffectPageComponent>(&controller);
        page->setSize(1200, 700);
        ConnectWithModules();
        ASSERT_TRUE(WaitFor([this] { return List().getRows().size() == 3; }));
    }

    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        EXPECT_TRUE(WritesDone());
        page.reset();
    }

    EffectListComponent& List() { return page->getList(); }

    int RowOf(uint32_t id)
    {
        const auto& rows = List().getRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].effectId == id)
                return static_cast<int>(i);
        return -1;
    }

    const UIEffectInfo& RowFor(uint32_t id) { return List().getRows()[static_cast<size_t>(RowOf(id))]; }

    // The record of `id` in the pedal's list file.
    File PedalRecord(uint32_t id)
    {
        const auto list = PedalList();
        for (size_t at = 0; at + 26 <= list.size(); ++at)
        {
            uint32_t found = 0;
            for (size_t i = 0; i < 4; ++i)
                found |= static_cast<uint32_t>(list[at + 19 + i]) << (8 * i);
            if (found == id && list[at] != 0x3E)
                return File(list.begin() + static_cast<long>(at), list.begin() + static_cast<long>(at) + 26);
        }
        return {};
    }

    // One byte of that record, -1 while the list holds none (it is rewritten whole).
    int RecordByte(uint32_t id, size_t byte)
    {
        const auto record = PedalRecord(id);
        return record.size() == 26 ? record[byte] : -1;
    }

    std::unique_ptr<EffectPageComponent> page;
};

TEST_F(EffectList, RowsAreTheListedModulesInCategoryOrder)
{
    const auto& rows = List().getRows();
    ASSERT_EQ(rows.size(), 3u); // the send/return entry is not listed
    EXPECT_EQ(rows[0].effectId, kComp);
    EXPECT_EQ(rows[1].effectId, kDrive);
    EXPECT_EQ(rows[2].effectId, kFuzz);
    EXPECT_TRUE(rows[0].favourite);
    EXPECT_EQ(rows[1].status, VfmEffect::kDeleted);
    EXPECT_EQ(rows[0].name, "Loaded");
    EXPECT_EQ(rows[0].comment, "About it");
    EXPECT_EQ(List().getDspCapacity(), 1000);

    // Disconnected clears the rows.
    controller.Disconnect();
    EXPECT_TRUE(WaitFor([this] { return List().getRows().empty(); }));
}

TEST_F(EffectList, ALoadThatIsNoNumberReadsAsNothingAndSortsAsSuch)
{
    for (const float bad : { std::nanf(""), std::numeric_limits<float>::infinity(), -2.0f })
    {
        VfmEffect* drive = controller.fxInfo.effects.GetVfm(kDrive);
        {
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            drive->dspLoad = bad;
        }
        List().updateData();
        EXPECT_EQ(RowFor(kDrive).power, 0.0f) << bad;
        List().sortOrderChanged(EffectListComponent::kPowerColumn, true);
        EXPECT_EQ(List().getRows().front().effectId, kDrive) << bad;
        // The table paints without trouble.
        (void)Render(List());
    }
}

TEST_F(EffectList, FavClickFlipsTheMarkAtOnceAndThenOnThePedal)
{
    const int row = RowOf(kFuzz);
    ASSERT_FALSE(RowFor(kFuzz).favourite);
    List().cellClicked(row, EffectListComponent::kFavColumn, Click(List()));
    EXPECT_TRUE(RowFor(kFuzz).favourite); // before the pedal has it
    EXPECT_TRUE(WaitFor([this] { return RecordByte(kFuzz, FxListFile::kFavoriteByte) == 1; }, 10s));

    // The menu item flips it back.
    List().effectListMenuSelection(EffectListComponent::kMenuFavorite, kFuzz);
    EXPECT_FALSE(RowFor(kFuzz).favourite);
    EXPECT_TRUE(WaitFor([this] { return RecordByte(kFuzz, FxListFile::kFavoriteByte) == 0; }, 10s));
}

TEST_F(EffectList, DeleteAsksAndOkRemovesTheModuleFromThePedal)
{
    List().effectListMenuSelection(EffectListComponent::kMenuDelete, kFuzz);
    ASSERT_TRUE(WaitFor([] { return ModalAlert() != nullptr; }));
    EXPECT_EQ(List().getLastQuestion(), "Are you sure you want to delete Loaded?\nLoaded Usage: 0 Patches");

    // Cancel changes nothing.
    ModalAlert()->exitModalState(0);
    ASSERT_TRUE(WaitFor(NoWindowLeft));
    ASSERT_TRUE(WritesDone());
    EXPECT_EQ(PedalList(), StartList());

    List().effectListMenuSelection(EffectListComponent::kMenuDelete, kFuzz);
    ASSERT_TRUE(WaitFor([] { return ModalAlert() != nullptr; }));
    ModalAlert()->exitModalState(1);
    EXPECT_TRUE(WaitFor([this] { return RecordByte(kFuzz, FxListFile::kPresentByte) == 0; }, 10s));
    EXPECT_TRUE(WaitFor([this] { return !Files().ReadFile("FUZZ.VF2").has_value(); }));
    // The row stays, with the restore mark.
    EXPECT_TRUE(WaitFor([this] { return RowOf(kFuzz) >= 0 && RowFor(kFuzz).status == VfmEffect::kDeleted; }, 10s));
}

TEST_F(EffectList, AClickOnTheEffectCellOfARemovedModuleRestoresIt)
{
    // A module on the pedal: only selected.
    List().cellClicked(RowOf(kComp), EffectListComponent::kEffectColumn, Click(List()));
    EXPECT_EQ(List().getLastClickedRow(), RowOf(kComp));
    // With the popup-menu modifiers: not restored either.
    List().cellClicked(RowOf(kDrive), EffectListComponent::kEffectColumn,
                       Click(List(), juce::ModifierKeys(juce::ModifierKeys::ctrlModifier)));
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(WritesDone());
    EXPECT_EQ(PedalList(), StartList());

    List().cellClicked(RowOf(kDrive), EffectListComponent::kEffectColumn, Click(List()));
    EXPECT_TRUE(WaitFor([this] { return RecordByte(kDrive, FxListFile::kPresentByte) == 1; }, 10s));
    EXPECT_TRUE(WaitFor([this] { return Files().ReadFile("DRIVE.VF2").has_value(); }));
    EXPECT_TRUE(WaitFor([this] { return RowFor(kDrive).status == VfmEffect::kOnDevice; }, 10s));
}

TEST_F(EffectList, ActionsOnAModuleThatIsGoneDoNothing)
{
    // The menu was opened on the removed drive and on the fuzz; then the controller's list
    // lost them and the rows were rebuilt.
    ASSERT_TRUE(controller.fxInfo.effects.RemoveVfm(kDrive));
    ASSERT_TRUE(controller.fxInfo.effects.RemoveVfm(kFuzz));
    List().updateData();
    ASSERT_EQ(List().getRows().size(), 1u);

    List().effectListMenuSelection(EffectListComponent::kMenuLoad, kDrive);
    List().effectListMenuSelection(EffectListComponent::kMenuDelete, kFuzz);
    EXPECT_TRUE(DispatchPending());
    EXPECT_EQ(ModalAlert(), nullptr); // no question about a module that is not there
    ASSERT_TRUE(WritesDone());
    EXPECT_EQ(PedalList(), StartList());
    EXPECT_TRUE(Files().ReadFile("FUZZ.VF2").has_value());
}

TEST_F(EffectList, MenuChoicesActOnTheModuleOfTheClickAfterRowsMoved)
{
    // Right click on the fuzz's row: the last clicked row and the menu name the fuzz.
    const int row = RowOf(kFuzz);
    List().listBoxItemClicked(row, Click(List(), juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
    juce::PopupMenu::dismissAllActiveMenus();
    // The rows re-sort (the fuzz moves to the top) and shrink before the choice.
    List().sortOrderChanged(EffectListComponent::kCategoryColumn, false);
    ASSERT_NE(RowOf(kFuzz), row);
    EXPECT_EQ(List().getLastClickedRow(), RowOf(kFuzz));

    // Properties opens for the fuzz, not for the row now at the old index.
    List().showEffectPropertiesWindow();
    ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
    auto* content = dynamic_cast<EffectPropertiesComponent*>(ModalDialog()->getContentComponent());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->getParameterList().getModel()->getNumRows(), 1);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE(WaitFor(NoWindowLeft));

    // The fuzz is gone from the rows: nothing is left to name.
    ASSERT_TRUE(controller.fxInfo.effects.RemoveVfm(kFuzz));
    List().updateData();
    EXPECT_EQ(List().getLastClickedRow(), -1);
    List().showEffectPropertiesWindow();
    EXPECT_TRUE(DispatchPending());
    EXPECT_EQ(ModalDialog(), nullptr);
}

TEST_F(EffectList, PropertiesDialogClosesWithOkAndEscape)
{
    for (const bool useEscape : { false, true })
    {
        List().cellDoubleClicked(RowOf(kComp), EffectListComponent::kEffectColumn, Click(List()));
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
        auto* window = ModalDialog();
        auto* content = dynamic_cast<EffectPropertiesComponent*>(window->getContentComponent());
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->getNameLabel().getText(), "Loaded");
        EXPECT_EQ(content->getDescriptionLabel().getText(), "About it");
        EXPECT_TRUE(content->getIcon().isVisible());
        if (useEscape)
            EXPECT_TRUE(PressEscape(*window));
        else
            content->getOkButton().triggerClick();
        EXPECT_TRUE(WaitFor(NoWindowLeft)) << useEscape;
    }
    // A double click on the Fav cell opens nothing.
    List().cellDoubleClicked(RowOf(kComp), EffectListComponent::kFavColumn, Click(List()));
    EXPECT_TRUE(DispatchPending());
    EXPECT_EQ(ModalDialog(), nullptr);
}

TEST_F(EffectListDialogs, PropertiesOfAnUnknownModuleAreEmpty)
{
    VirtualPedal pedal;
    TW controller(pedal.Ports());
    EffectPropertiesComponent properties(0x7F000001, &controller);
    EXPECT_EQ(properties.getNameLabel().getText(), "");
    EXPECT_EQ(properties.getParameterList().getRowHeight(), 1);
    EXPECT_EQ(properties.getNumRows(), 0);
    EXPECT_FALSE(properties.getIcon().isVisible());
}

// The real context menu, opened by a right click on the fuzz's row: while it is open the
// rows lose a module and re-sort, then the user picks Delete or Properties with the keys.
// The choice acts on the fuzz, or on nothing once the fuzz has left the controller's list.
TEST_F(EffectList, PopupMenuChoiceAfterRowsShrinkAndReSortActsOnTheModuleClicked)
{
    struct Case
    {
        int item;      // the menu's item: for a module on the pedal Favorite, Delete, Properties
        int downs;     // key presses down to reach it
        bool fuzzGone; // the fuzz left the controller's list while the menu was open
    };
    // The cases that delete nothing come first: each case starts from the pedal's list.
    const Case cases[] = {
        { EffectListComponent::kMenuProperties, 3, true },
        { EffectListComponent::kMenuDelete, 2, true },
        { EffectListComponent::kMenuProperties, 3, false },
        { EffectListComponent::kMenuDelete, 2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.item) + (c.fuzzGone ? " gone" : " listed"));
        List().sortOrderChanged(EffectListComponent::kCategoryColumn, true);
        const int row = RowOf(kFuzz);
        ASSERT_GE(row, 0);
        List().listBoxItemClicked(row, Click(List(), juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
        ASSERT_TRUE(WaitFor([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
        auto* menu = juce::Component::getCurrentlyModalComponent();
        ASSERT_EQ(dynamic_cast<juce::DialogWindow*>(menu), nullptr);

        // The compressor leaves the list (and, in the later cases, the fuzz too), and the rows
        // re-sort backwards: the row under the click names another module or none.
        ASSERT_TRUE(controller.fxInfo.effects.RemoveVfm(kComp));
        if (c.fuzzGone)
        {
            ASSERT_TRUE(controller.fxInfo.effects.RemoveVfm(kFuzz));
        }
        List().updateData();
        List().sortOrderChanged(EffectListComponent::kCategoryColumn, false);
        EXPECT_EQ(List().getLastClickedRow(), RowOf(kFuzz));
        if (!c.fuzzGone)
        {
            ASSERT_NE(RowOf(kFuzz), row);
        }

        for (int i = 0; i < c.downs; ++i)
            ASSERT_TRUE(PressKey(*menu, juce::KeyPress::downKey));
        ASSERT_TRUE(PressKey(*menu, juce::KeyPress::returnKey));
        EXPECT_TRUE(DispatchPending());

        if (c.fuzzGone)
        {
            // Nothing is asked or shown about a module that is not there any more.
            EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
        }
        else if (c.item == EffectListComponent::kMenuProperties)
        {
            ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
            auto* content = dynamic_cast<EffectPropertiesComponent*>(ModalDialog()->getContentComponent());
            ASSERT_NE(content, nullptr);
            EXPECT_EQ(content->getEffectId(), kFuzz);
            content->getOkButton().triggerClick();
        }
        else
        {
            ASSERT_TRUE(WaitFor([] { return ModalAlert() != nullptr; }));
            ModalAlert()->exitModalState(1);
            // The fuzz goes from the pedal; the drive, now where the fuzz was, stays as it was.
            EXPECT_TRUE(WaitFor([this] { return RecordByte(kFuzz, FxListFile::kPresentByte) == 0; }, 10s));
            EXPECT_TRUE(WaitFor([this] { return !Files().ReadFile("FUZZ.VF2").has_value(); }));
            EXPECT_TRUE(Files().ReadFile("DRIVE.VF2").has_value());
            EXPECT_TRUE(Files().ReadFile("COMP.VF2").has_value());
            EXPECT_EQ(RecordByte(kComp, FxListFile::kPresentByte), 1);
        }
        ASSERT_TRUE(WaitFor(NoWindowLeft));
        ASSERT_TRUE(WritesDone());
        if (c.fuzzGone)
        {
            EXPECT_EQ(PedalList(), StartList());
        }

        // The next case starts from the pedal's list as it is now.
        ASSERT_EQ(EngineTest::ErrorOf([&] { controller.getFxParamInfo(false); }), "(no error)");
        List().updateData();
    }
}

// The controller's threads change a module's status, mark, use count and parsed fields
// while the message thread rebuilds, re-sorts and paints the rows and opens properties.
// Every read goes through the records' lock (ThreadSanitizer checks it), and the rows end
// as the record ends.
TEST_F(EffectList, RecordsChangingDuringRebuildsAreCopiedUnderTheirLock)
{
    VfmEffect* fuzz = controller.fxInfo.effects.GetVfm(kFuzz);
    ASSERT_NE(fuzz, nullptr);
    RebuildWhileRecordsChange(
        [&](int i) {
            if (i % 8 == 0)
                controller.countFxUsage(false);
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            // As a parse thread publishes: the state says parsing while fields change.
            fuzz->parseState = VfmEffect::kLoading;
            fuzz->deviceStatus = (i % 2) != 0 ? VfmEffect::kOnDevice : VfmEffect::kDeleted;
            fuzz->favorite = static_cast<uint8_t>(i % 2);
            fuzz->text = "Text " + std::to_string(i);
            fuzz->dspLoad = static_cast<float>(i % 500);
            fuzz->parameters.assign(static_cast<size_t>(1 + i % 3), VfmParameter {});
            fuzz->parseState = VfmEffect::kParsed;
        },
        [&](int round) {
            List().updateData();
            List().sortOrderChanged(round % 2 == 0 ? EffectListComponent::kPowerColumn : EffectListComponent::kFavColumn,
                                    round % 3 == 0);
            (void)Render(List());
            EffectPropertiesComponent properties(kFuzz, &controller);
            EXPECT_GE(properties.getNumRows(), 1);
            // The notices of the controller's count reach the list as they would.
            EXPECT_TRUE(DispatchPending());
        });

    List().updateData();
    std::string text;
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        text = fuzz->text;
    }
    EXPECT_EQ(RowFor(kFuzz).comment, text);
}

// The virtual pedal's demo modules, as the application on the virtual pedal and the
// end-to-end test show them: several categories, the hidden ones left out, one removed,
// some used by the pedal's default patches, and a file system neither empty nor full.
class EffectListOnTheDemoPedal : public EffectLibraryTest
{
protected:
    // Connects to the demo pedal and reads its modules into the controller's records and
    // the page's list, which was built before, as the application builds it.
    void Connect(EffectPageComponent& page)
    {
        controller.Initialize();
        ASSERT_TRUE(WaitFor([this] { return controller.IsConnected(); }));
        controller.ExecuteCommand(Describe(TWCommand::SupportVfm));
        controller.ExecuteCommand(Describe(TWCommand::FxProductInfo));
        controller.ExecuteCommand(Describe(TWCommand::FfsSpace));
        ASSERT_EQ(EngineTest::ErrorOf([&] { controller.getFxParamInfo(false); }), "(no error)");
        controller.countFxUsage(false);
        page.getList().updateData();
    }
};

TEST_F(EffectListOnTheDemoPedal, ShowsABelievablePedal)
{
    DemoEffects::PutOnPedal(pedal);
    EffectPageComponent page(&controller);
    page.setSize(1200, 700);
    ASSERT_NO_FATAL_FAILURE(Connect(page));

    std::map<std::string, UIEffectInfo> byName;
    std::set<int> categories;
    for (const auto& row : page.getList().getRows())
    {
        byName[row.name] = row;
        categories.insert(row.category);
    }
    size_t listed = 0;
    for (const auto& module : DemoEffects::PedalModules())
    {
        SCOPED_TRACE(module.name);
        const bool shown = EffectListComponent::IsListedId(module.id);
        ASSERT_EQ(byName.count(module.name), shown ? 1u : 0u);
        if (!shown)
            continue;
        ++listed;
        const auto& row = byName[module.name];
        EXPECT_EQ(row.effectId, module.id);
        EXPECT_EQ(row.categoryName, module.category);
        EXPECT_EQ(row.status, module.present ? VfmEffect::kOnDevice : VfmEffect::kDeleted);
        EXPECT_EQ(row.favourite, module.favourite);
        EXPECT_EQ(PowerPercent(PowerRatio(row.power, page.getList().getDspCapacity())),
                  static_cast<int>(module.load / 10.0f + 0.5f));
    }
    EXPECT_LT(listed, DemoEffects::PedalModules().size()); // hidden ones exist
    EXPECT_GE(categories.size(), 4u);
    // The pedal's default patches use some of the listed modules and not others.
    std::set<uint32_t> used;
    for (const auto& bytes : pedal.Area<PatchArea>().Get().memory)
    {
        juce::MemoryBlock block(bytes.data(), bytes.size());
        DevicePatch patch;
        if (ParsingUtils::ParsePatchData(block, patch))
            used.insert(patch.effectIds.begin(), patch.effectIds.end());
    }
    int inUse = 0;
    for (const auto& [name, row] : byName)
        inUse += used.count(row.effectId) > 0 ? 1 : 0;
    EXPECT_GE(inUse, 2);
    EXPECT_LT(inUse, static_cast<int>(byName.size()));

    const auto space = controller.GetFileSystemSpace();
    const auto readout = MemoryReadout::Of(true, space.free, space.total);
    ASSERT_TRUE(readout.shown);
    EXPECT_GT(readout.used, 0.1f);
    EXPECT_LT(readout.used, 0.6f);
    // The pedal holds each module file as built.
    for (const auto& module : DemoEffects::PedalModules())
        EXPECT_EQ(Files().ReadFile(module.fileName), DemoEffects::ModuleFile(module)) << module.fileName;
}

// The table's columns fill its rows' visible width, no more, once the pedal's modules give
// it its vertical scroll bar (on a page too low for them all).
TEST_F(EffectListOnTheDemoPedal, TheColumnsFillTheRowsVisibleWidth)
{
    DemoEffects::PutOnPedal(pedal);
    EffectPageComponent page(&controller);
    page.setSize(1200, 300);
    page.setVisible(true);
    ASSERT_NO_FATAL_FAILURE(Connect(page));
    ASSERT_TRUE(DispatchPending());
    ASSERT_TRUE(page.getList().getViewport()->getVerticalScrollBar().isVisible());
    EXPECT_TRUE(ColumnsFitTheRows(page.getList()));
}
