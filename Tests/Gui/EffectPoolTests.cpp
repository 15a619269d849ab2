// The effect pool on a model record of our own: the tree's order and flags, the panel, the
// Delete key's own undo history, and loading the selection onto the virtual pedal off the
// message thread.

#include "EffectLibrarySupport.h"
#include "Waiting.h"

#include "EffectLibrary/EffectPoolComponent.h"
#include "EffectLibrary/EffectRecords.h"
#include "Device/TonewrightMessages.h"
#include "EffectLibrary/EffectListComponent.h"
#include "PatchLibrary/PatchPageComponent.h"
#include "Utils/AppUtils.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

using namespace std::chrono_literals;
using namespace EffectIds;

namespace
{
struct ModuleSpec
{
    std::string name;     // display name
    std::string category; // category text
    uint32_t id;
    int32_t status;
    bool compatible;
};

// A pool module id: category byte, then a serial.
constexpr uint32_t kNewA = 0x07000101;
constexpr uint32_t kNewB = 0x07000102;
} // namespace

class EffectPool : public EffectLibraryTest
{
protected:
    // The model record: modules of several categories, names in mixed case, one without a
    // category text, every status, and one that the pedal's support refuses.
    std::vector<ModuleSpec> Specs()
    {
        return {
            { "beta", "Dynamics", 0x05000002, VfmEffect::kOnDevice, true },
            { "Alpha", "Dynamics", 0x05000001, VfmEffect::kDeleted, true },
            { "alpha", "dynamics", 0x06000001, VfmEffect::kIncompatible, true }, // differs in case only
            { "Drive", "Drive", 0x04000001, VfmEffect::kNotOnDevice, false },
            { "Nameless", "", 0x09000001, VfmEffect::kNotOnDevice, true },
            { "New One", "Filter", kNewA, VfmEffect::kNotOnDevice, true },
            { "New Two", "Filter", kNewB, VfmEffect::kNotOnDevice, true },
        };
    }

    TWModel Model()
    {
        TWModel model;
        model.id = TW::kServedDeviceId;
        model.name = "Test model";
        // Records live in the process-wide master list: fresh names for every test.
        const auto serial = juce::String(juce::Random::getSystemRandom().nextInt(100000)).paddedLeft('0', 5);
        int index = 0;
        for (const auto& spec : Specs())
        {
            const auto fileName = ("P" + serial + juce::String(index++)).toStdString();
            VfmEffect* effect = model.effects.CreateVfm(fileName + ".VF2", 100, nullptr);
            const auto local = home.folder().getChildFile("modules").getChildFile(fileName + ".vf2");
            const File bytes = FxListFile::module(spec.id);
            VfmFixture::writeFile(local, ByteBuilders::Bytes(bytes.begin(), bytes.end()));
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            effect->id = spec.id;
            effect->displayName = spec.name;
            effect->categoryName = spec.category;
            effect->versionText = "1.00";
            effect->text = spec.name + " text";
            effect->deviceStatus = spec.status;
            effect->support = spec.compatible ? FxListFile::compatibleSupport() : Support {};
            effect->localPath = local.getFullPathName().toStdString();
            effect->parseState = VfmEffect::kParsed;
            pedalNames[spec.id] = fileName + ".VF2";
            localFiles[spec.id] = bytes;
        }
        return model;
    }

    void SetUp() override
    {
        model = std::make_unique<ScopedModel>(Model());
        pool = std::make_unique<EffectPoolComponent>(&controller);
        pool->setSize(300, 700);
        ConnectWithModules();
        // The tree was built on Connected, before the support record was read; build it
        // again with it, as a reconnection would, once that first build is done.
        ASSERT_TRUE(WaitFor([this] { return pool->getRootItem() != nullptr; }));
        pool->populatePool();
        ASSERT_NE(pool->getRootItem(), nullptr);
    }

    void TearDown() override
    {
        EXPECT_TRUE(WaitFor([this] { return !pool->isLoading(); }, 20s));
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        EXPECT_TRUE(WritesDone());
        pool.reset();
        model.reset();
    }

    juce::ValueTree Root() { return pool->getRootItem()->getNode(); }

    // Selects the items of these ids (module or category ids), opening the categories.
    void Select(std::initializer_list<int> ids, bool categories = false)
    {
        auto& tree = pool->getTreeView();
        tree.clearSelectedItems();
        auto* root = tree.getRootItem();
        for (int c = 0; c < root->getNumSubItems(); ++c)
        {
            auto* category = root->getSubItem(c);
            category->setOpen(true);
            const auto categoryNode = static_cast<EffectPoolItem*>(category)->getNode();
            if (categories)
            {
                for (int id : ids)
                    if (static_cast<int>(categoryNode["id"]) == id)
                        category->setSelected(true, false);
                continue;
            }
            for (int m = 0; m < category->getNumSubItems(); ++m)
            {
                auto* item = category->getSubItem(m);
                for (int id : ids)
                    if (static_cast<int>(static_cast<EffectPoolItem*>(item)->getNode()["id"]) == id)
                        item->setSelected(true, false);
            }
        }
    }

    std::unique_ptr<ScopedModel> model;
    std::unique_ptr<EffectPoolComponent> pool;
    std::map<uint32_t, std::string> pedalNames;
    std::map<uint32_t, File> localFiles;
};

TEST_F(EffectPool, CategoriesByByteModulesByNameAndFlagsByStatusAndSupport)
{
    const auto root = Root();
    EXPECT_EQ(root.getType().toString(), "root");
    EXPECT_EQ(root["name"].toString(), juce::String(static_cast<juce::uint64>(TW::kServedDeviceId)));

    struct Expected
    {
        const char* category;
        int byte;
        std::vector<std::pair<std::string, std::vector<const char*>>> modules; // name, flags
    };
    const std::vector<Expected> expected = {
        { "Drive", 4, { { "Drive", { "incompatible" } } } },
        { "Dynamics", 5, { { "Alpha", { "deleted" } }, { "beta", {} } } },
        { "dynamics", 6, { { "alpha", { "incompatible" } } } },
        { "Filter", 7, { { "New One", { "new" } }, { "New Two", { "new" } } } },
        { "<unknown>", 9, { { "Nameless", { "new" } } } },
    };
    ASSERT_EQ(root.getNumChildren(), static_cast<int>(expected.size()));
    for (size_t c = 0; c < expected.size(); ++c)
    {
        const auto category = root.getChild(static_cast<int>(c));
        EXPECT_EQ(category["name"].toString(), expected[c].category);
        EXPECT_EQ(static_cast<int>(category["id"]), expected[c].byte);
        ASSERT_EQ(category.getNumChildren(), static_cast<int>(expected[c].modules.size())) << expected[c].category;
        for (size_t m = 0; m < expected[c].modules.size(); ++m)
        {
            const auto node = category.getChild(static_cast<int>(m));
            EXPECT_EQ(node.getType().toString(), "effect");
            EXPECT_EQ(node["name"].toString().toStdString(), expected[c].modules[m].first);
            std::vector<std::string> flags;
            for (const char* flag : { "deleted", "new", "incompatible" })
                if (node.hasProperty(flag))
                {
                    flags.push_back(flag);
                    EXPECT_EQ(static_cast<int>(node[flag]), 1);
                }
            EXPECT_EQ(flags, std::vector<std::string>(expected[c].modules[m].second.begin(), expected[c].modules[m].second.end()))
                << expected[c].modules[m].first;
        }
    }
    // Every category is shown as an item, and categories holding new modules paint "NEW".
    EXPECT_EQ(pool->getTreeView().getRootItem()->getNumSubItems(), 5);
}

TEST_F(EffectPool, PanelShowsTheModuleAndLoadsOnlyWhatThePedalLacks)
{
    auto& info = pool->getInfo();
    EXPECT_EQ(info.getCurrentSelection(), -1);
    struct Case
    {
        int id;
        bool enabled;
    };
    for (const auto c : { Case { 0x05000002, false }, Case { 0x05000001, true }, Case { 0x06000001, false },
                          Case { 0x04000001, true } /* incompatible by support, yet status 2 */,
                          Case { static_cast<int>(kNewA), true } })
    {
        Select({ c.id });
        EXPECT_EQ(info.getCurrentSelection(), c.id);
        EXPECT_TRUE(info.getLoadButton().isVisible());
        EXPECT_EQ(info.getLoadButton().isEnabled(), c.enabled) << std::hex << c.id;
    }
    EXPECT_EQ(info.getHeading(), "New One [Filter]");
    EXPECT_EQ(info.getDescriptionLabel().getText(), "New One text");
    EXPECT_EQ(info.getVersionLabel().getText(), "1.00");

    // A category shows the empty state.
    Select({ 7 }, true);
    EXPECT_EQ(info.getCurrentSelection(), -1);
    EXPECT_EQ(info.getHeading(), "Effect Info");
    EXPECT_FALSE(info.getLoadButton().isVisible());
}

TEST_F(EffectPool, LoadWritesTheSelectedModulesToThePedalByteForByte)
{
    Select({ static_cast<int>(kNewA), static_cast<int>(kNewB) });
    ASSERT_TRUE(pool->getInfo().getLoadButton().isEnabled());
    pool->getInfo().getLoadButton().triggerClick();
    // The message thread stays free: the waiting window shows while the pedal is written.
    EXPECT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }) || !pool->isLoading());
    ASSERT_TRUE(WaitFor([this] { return !pool->isLoading(); }, 20s));
    EXPECT_TRUE(WaitFor(NoWindowLeft));

    for (const uint32_t id : { kNewA, kNewB })
    {
        const auto onPedal = Files().ReadFile(pedalNames[id]);
        ASSERT_TRUE(onPedal.has_value()) << pedalNames[id];
        EXPECT_EQ(*onPedal, localFiles[id]);
    }
    // Their records are in the list file, in a block of their category.
    const auto list = PedalList();
    EXPECT_GT(list.size(), StartList().size());
    // The flags follow: no longer new, and the panel's button is off for the shown module.
    EXPECT_TRUE(WaitFor([this] {
        const auto filter = Root().getChildWithName("Filter");
        return filter.isValid() && !filter.getChild(0).hasProperty("new") && !filter.getChild(1).hasProperty("new");
    }, 10s));
    EXPECT_TRUE(WaitFor([this] { return !pool->getInfo().getLoadButton().isEnabled(); }));
}

TEST_F(EffectPool, CategoriesAloneGiveAnEmptyBatch)
{
    Select({ 7, 9 }, true);
    pool->loadSelectedItems();
    ASSERT_TRUE(WaitFor([this] { return !pool->isLoading(); }, 20s));
    ASSERT_TRUE(WritesDone());
    EXPECT_EQ(PedalList(), StartList());
    EXPECT_FALSE(Files().ReadFile(pedalNames[kNewA]).has_value());
}

TEST_F(EffectPool, DeleteKeyRemovesFromTheViewWithItsOwnUndoHistory)
{
    auto* shared = PatchPageComponent::SharedUndoManager();
    PatchPageComponent::ForgetSharedUndoHistory();
    const auto root = AppUtils::getTonewrightRootDirectory();
    const auto filesBefore = root.findChildFiles(juce::File::findFilesAndDirectories, true);
    Select({ 7 }, true);
    EXPECT_TRUE(pool->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_FALSE(Root().getChildWithName("Filter").isValid());
    EXPECT_TRUE(pool->getUndoManager().canUndo());
    EXPECT_FALSE(shared->canUndo()); // IR and patch Undo never see it
    // Backspace is not handled.
    Select({ 5 }, true);
    EXPECT_FALSE(pool->keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey)));
    EXPECT_TRUE(Root().getChildWithName("Dynamics").isValid());

    // The next build shows everything again and forgets the removals.
    pool->populatePool();
    EXPECT_TRUE(Root().getChildWithName("Filter").isValid());
    EXPECT_FALSE(pool->getUndoManager().canUndo());
    // Nothing lands beside the user's files: the pool keeps nothing on disk.
    EXPECT_FALSE(home.folder().getChildFile("Documents").getChildFile("EffectPool.db").exists());
    EXPECT_EQ(root.findChildFiles(juce::File::findFilesAndDirectories, true), filesBefore);
}

TEST_F(EffectPool, FlagsFollowTheRecordsAfterEffectsUpdated)
{
    VfmEffect* a = ConnectedModel(controller)->effects.GetVfm(kNewA);
    VfmEffect* b = ConnectedModel(controller)->effects.GetVfm(kNewB);
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        a->deviceStatus = VfmEffect::kIncompatible;
        b->deviceStatus = VfmEffect::kOnDevice;
    }
    pool->EffectsUpdated();
    const auto filter = Root().getChildWithName("Filter");
    EXPECT_TRUE(WaitFor([&] { return filter.getChild(0).hasProperty("incompatible"); }));
    EXPECT_FALSE(filter.getChild(0).hasProperty("new"));
    EXPECT_FALSE(filter.getChild(1).hasProperty("new"));
}

TEST_F(EffectPool, WithoutAModelTheTreeStaysEmpty)
{
    model.reset();
    pool->populatePool();
    EXPECT_EQ(pool->getTreeView().getRootItem(), nullptr);
    pool->loadSelectedItems(); // an empty batch, handed over all the same
    ASSERT_TRUE(WaitFor([this] { return !pool->isLoading(); }, 20s));
}

TEST_F(EffectPool, ASlowBatchLeavesTheMessageThreadFree)
{
    // The pedal keeps its answer to the batch's first file write until the test lets it go:
    // the batch is surely under way for as long as the test needs. The host's time-outs are
    // only hang detectors here: the answer waits as long as the test's own steps take.
    EngineTest::ScopedTimings patientTimings { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
    PedalReaction held;
    held.hold = true;
    held.times = 1;
    pedal.Script(Messages::FS_Write, held);

    Select({ static_cast<int>(kNewA), static_cast<int>(kNewB) });
    pool->loadSelectedItems();
    ASSERT_TRUE(pool->isLoading());
    // A second load while the first is written is not started.
    pool->loadSelectedItems();
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::FS_Write, 20s).has_value());

    // A call posted now runs while the write still waits for its answer.
    struct Seen
    {
        bool ran = false;
        bool loading = false;
    };
    auto seen = std::make_shared<Seen>();
    juce::MessageManager::callAsync([seen, this] {
        seen->ran = true;
        seen->loading = pool != nullptr && pool->isLoading();
    });
    EXPECT_TRUE(WaitFor([seen] { return seen->ran; }));
    EXPECT_TRUE(seen->loading) << "the batch ended before its held answer was let go";

    // The pedal has handled the request and holds its answer by now.
    ASSERT_TRUE(pedal.WaitUntilIdle(20s));
    EXPECT_EQ(pedal.ReleaseHeld(), 1u);
    ASSERT_TRUE(WaitFor([this] { return !pool->isLoading(); }, 30s));
    EXPECT_TRUE(Files().ReadFile(pedalNames[kNewA]).has_value());
    EXPECT_TRUE(Files().ReadFile(pedalNames[kNewB]).has_value());
}

TEST_F(EffectPool, ThePoolCanGoWhileABatchIsWritten)
{
    // The pedal keeps its answer to the batch's first file write until the pool has gone:
    // the batch is surely under way then, however loaded the machine.
    EngineTest::ScopedTimings patientTimings { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
    PedalReaction held;
    held.hold = true;
    held.times = 1;
    pedal.Script(Messages::FS_Write, held);
    Select({ static_cast<int>(kNewA) });
    pool->loadSelectedItems();
    ASSERT_TRUE(pool->isLoading());
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::FS_Write, 20s).has_value());
    // The window closes (a disconnect closes modal windows) and the pool goes mid-batch;
    // the batch ends with the controller and touches nothing that is gone. The pool's going
    // waits for the batch, so the answer goes from another thread, once the pool has begun
    // to go: it no longer listens to the controller.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    TonewrightDeviceDelegate* const going = pool.get();
    size_t released = 0;
    std::thread releaser([&] {
        const auto listens = [&] {
            bool found = false;
            controller.ForEachListener([&](TonewrightDeviceDelegate*& d) { found = found || d == going; });
            return found;
        };
        if (eventually([&] { return !listens(); }, 60s) && pedal.WaitUntilIdle(20s))
            released = pedal.ReleaseHeld();
    });
    pool.reset();
    releaser.join();
    EXPECT_EQ(released, 1u);
    EXPECT_TRUE(WaitFor(NoWindowLeft));
    EXPECT_TRUE(Files().ReadFile(pedalNames[kNewA]).has_value());
    pool = std::make_unique<EffectPoolComponent>(&controller);
}

// A module's record changes on another thread while the message thread rebuilds the tree,
// re-derives the flags and shows the module in the panel: the reads go through the records'
// lock (ThreadSanitizer checks it), and the flags end as the record ends.
TEST_F(EffectPool, RecordsChangingDuringRebuildsAreCopiedUnderTheirLock)
{
    VfmEffect* a = ConnectedModel(controller)->effects.GetVfm(kNewA);
    ASSERT_NE(a, nullptr);
    const int32_t statuses[] = { VfmEffect::kOnDevice, VfmEffect::kDeleted, VfmEffect::kNotOnDevice,
                                 VfmEffect::kIncompatible };
    RebuildWhileRecordsChange(
        [&](int i) {
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            a->parseState = VfmEffect::kLoading;
            a->deviceStatus = statuses[i % 4];
            a->text = "Text " + std::to_string(i);
            a->versionText = "1." + std::to_string(i % 100);
            a->parseState = VfmEffect::kParsed;
        },
        [&](int round) {
            if (round % 4 == 0)
                pool->populatePool();
            Select({ static_cast<int>(kNewA) });
            pool->EffectsUpdated();
            EXPECT_TRUE(DispatchPending());
            (void)Render(*pool);
        });

    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        a->deviceStatus = VfmEffect::kDeleted;
    }
    pool->EffectsUpdated();
    EXPECT_TRUE(WaitFor([this] {
        const auto node = Root().getChildWithName("Filter").getChild(0);
        return node.hasProperty("deleted") && !node.hasProperty("new") && !node.hasProperty("incompatible");
    }));
    EXPECT_TRUE(WaitFor([this] { return pool->getInfo().getLoadButton().isEnabled(); }));
}

// A drag from the pool onto the device effect list: the list takes only the pool's items,
// marks itself while one hovers, and the drop loads the selection; a module that left the
// model's list between the selection and the drop is skipped.
TEST_F(EffectPool, DropOnTheListLoadsTheSelectionAndSkipsAModuleGoneMeanwhile)
{
    EffectListComponent list(pool.get(), &controller);
    list.setSize(800, 400);
    const juce::DragAndDropTarget::SourceDetails fromPool { "EffectPoolItem", &pool->getTreeView(), { 10, 10 } };
    EXPECT_TRUE(list.isInterestedInDragSource(fromPool));
    EXPECT_FALSE(list.isInterestedInDragSource({ "IRPoolItem", &pool->getTreeView(), { 10, 10 } }));

    Select({ static_cast<int>(kNewA), static_cast<int>(kNewB) });
    ASSERT_TRUE(ConnectedModel(controller)->effects.RemoveVfm(kNewB));
    list.itemDragEnter(fromPool);
    EXPECT_TRUE(list.isDragOver());
    list.itemDropped(fromPool);
    EXPECT_FALSE(list.isDragOver());
    ASSERT_TRUE(WaitFor([this] { return !pool->isLoading(); }, 20s));
    ASSERT_TRUE(WritesDone());

    const auto onPedal = Files().ReadFile(pedalNames[kNewA]);
    ASSERT_TRUE(onPedal.has_value());
    EXPECT_EQ(*onPedal, localFiles[kNewA]);
    EXPECT_FALSE(Files().ReadFile(pedalNames[kNewB]).has_value());
    // The new module's record (its file name, then its id at byte 19) sits between the
    // start and end tags of a block of its category (7).
    const auto pedalList = PedalList();
    const std::string name = pedalNames[kNewA];
    bool inBlock = false;
    for (size_t start = 0; start + 5 <= pedalList.size() && !inBlock; ++start)
    {
        if (!(pedalList[start] == 0x3E && pedalList[start + 1] == 0x3E && pedalList[start + 2] == 0x3E
              && pedalList[start + 3] == 0x00 && pedalList[start + 4] == 0x07))
            continue;
        for (size_t r = start + 5; r + 26 <= pedalList.size() && !inBlock; ++r)
        {
            if (pedalList[r] == 0x3C && pedalList[r + 1] == 0x3C && pedalList[r + 2] == 0x3C)
                break;
            inBlock = std::equal(name.begin(), name.end(), pedalList.begin() + static_cast<long>(r))
                      && pedalList[r + 19] == 0x01 && pedalList[r + 20] == 0x01 && pedalList[r + 21] == 0x00
                      && pedalList[r + 22] == 0x07;
        }
    }
    EXPECT_TRUE(inBlock);
    // Its row shows once the controller tells the list.
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& row : list.getRows())
            if (row.effectId == kNewA && row.status == VfmEffect::kOnDevice)
                return true;
        return false;
    }, 10s));
}
