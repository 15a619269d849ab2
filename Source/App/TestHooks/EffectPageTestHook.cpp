/*
 * Puts a made-up model record into the shared server connection, then listens to the device. The
 * first notice that finds it connected starts one reader thread, which queries the pedal and then
 * posts the page work to the message thread. That work shows the page, fills and opens the pool,
 * and half a second later prints positions and rows. The posted callbacks hold a shared state
 * object and not the hook, so they can still run after the hook is gone.
 */
#include "App/TestHooks/EffectPageTestHook.h"

#include "Device/Common/CommandDescription.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "App/TestHooks/TestHookOutput.h"
#include "App/TestHooks/TestHookReading.h"
#include "EffectLibrary/EffectPageComponent.h"
#include "Server/ServerConnection.h"
#include "Server/ServerRecords.h"
#include "Utils/MessageThreadPosts.h"
#include "VirtualPedal/DemoEffects.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

// Each posted callback keeps its own shared_ptr to this, so it lasts as long as the last of them.
// The page pointer becomes null when the component is deleted, which is why the callbacks test it
// first.
struct EffectPageTestHookState
{
    juce::Component::SafePointer<EffectPageComponent> page;
    std::function<void()> showPage;
};

namespace
{
#if QUORVA_TEST_HOOKS
// Only the exact value 1 turns the hook on; an unset or empty variable, or a word such as true,
// does not.
bool requested()
{
    const char* value = std::getenv("QUORVA_TEST_EFFECT_PAGE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The model record: the modules only the server offers, their files in the test's home.
TWModel demoModel(TW& device)
{
    TWModel model;
    model.id = TW::kServedDeviceId;
    model.name = "Test model";
    const auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("quorva-test-modules");
    folder.createDirectory();
    Support support;
    support.flags = 0x2;
    support.mask = 0x1;
    support.levels[0] = 1;
    support.version = 1;
    for (const auto& module : DemoEffects::NewModules())
    {
        const auto bytes = DemoEffects::ModuleFile(module);
        const auto file = folder.getChildFile(module.fileName);
        // The bytes go to a real file because the effect's localPath below points at it.
        file.replaceWithData(bytes.data(), bytes.size());
        VfmEffect* effect = model.effects.CreateVfm(module.fileName, 100, nullptr);
        // A module for which no effect was created is left out of the record; its file has been
        // written by then.
        if (effect == nullptr)
            continue;
        // Taken afresh for each module and released at the end of the pass, so CreateVfm is called
        // without this lock held.
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        effect->id = module.id;
        effect->displayName = module.name;
        effect->categoryName = module.category;
        effect->versionText = "1.00";
        effect->text = module.text;
        effect->dspLoad = module.load;
        effect->fileBytes = { module.red, module.green, module.blue };
        effect->deviceStatus = VfmEffect::kNotOnDevice;
        effect->support = support;
        effect->localPath = file.getFullPathName().toStdString();
        effect->parseState = VfmEffect::kParsed;
    }
    (void)device;
    return model;
}

void printRows(EffectPageComponent& page)
{
    for (const auto& row : page.getList().getRows())
        TestHookSay("Effect row: " + juce::String::fromUTF8(row.name.c_str()) + " [" + juce::String(row.status) + "]");
}

// Where each new module of the pool and the list are, in screen coordinates.
void printPositions(EffectPageComponent& page)
{
    // The tree has two levels below its root, categories and then modules. Passing true gives a
    // position relative to the tree view's own corner, so the view can convert it: with the view
    // at 100, 50 on an unscaled screen, a centre of 40, 30 is printed as 140 80.
    auto& tree = page.getPool().getTreeView();
    if (auto* root = tree.getRootItem())
        for (int c = 0; c < root->getNumSubItems(); ++c)
        {
            auto* category = root->getSubItem(c);
            for (int m = 0; m < category->getNumSubItems(); ++m)
            {
                auto* item = category->getSubItem(m);
                const auto centre = tree.localPointToGlobal(item->getItemPosition(true).getCentre());
                TestHookSay("Effect pool item: " + item->getUniqueName() + " at " + juce::String(centre.x) + " "
                    + juce::String(centre.y));
            }
        }
    auto& list = page.getList();
    const auto centre = list.localPointToGlobal(list.getLocalBounds().getCentre());
    TestHookSay("Effect list at " + juce::String(centre.x) + " " + juce::String(centre.y));
}
#endif
} // namespace

std::unique_ptr<EffectPageTestHook> EffectPageTestHook::Create(TW& device, EffectPageComponent& page,
                                                               std::function<void()> showPage)
{
#if QUORVA_TEST_HOOKS
    if (requested())
    {
        // The record goes in before the hook is constructed and starts to listen, so it is in
        // place before StateChanged can react to a connection.
        AddServerModelForTests(ServerConnection::Shared(), demoModel(device));
        return std::unique_ptr<EffectPageTestHook>(new EffectPageTestHook(device, page, std::move(showPage)));
    }
#endif
    (void)device;
    (void)page;
    (void)showPage;
    return nullptr;
}

EffectPageTestHook::EffectPageTestHook(TW& d, EffectPageComponent& page, std::function<void()> showPage)
    : device(d)
    , state(std::make_shared<EffectPageTestHookState>())
{
    state->page = &page;
    state->showPage = std::move(showPage);
    // Registered last, so that a notice finds the shared state already filled.
    device.AddListener(this);
}

EffectPageTestHook::~EffectPageTestHook()
{
    // The order matters: with the listener gone no notice should start a new reader, the flag then
    // tells a running read to stop, and the join keeps the members alive until the thread, which
    // uses this, has ended.
    device.RemoveListener(this);
    stopping = true;
    if (reader.joinable())
        reader.join();
}

void EffectPageTestHook::StateChanged()
{
#if QUORVA_TEST_HOOKS
    // The connection is tested first, so that earlier states do not use up the single run. The
    // exchange lets one caller through, and a later reconnection does not read again.
    if (device.GetState() != DeviceState::Connected || started.exchange(true))
        return;
    reader = std::thread([this, shared = state] {
        // What a model switch reads of the pedal before the Effect page has anything to show.
        const bool read = ReadWhileConnected(
            device, stopping,
            [this] {
                device.ExecuteCommand(CommandDescription::For(TWCommand::SupportVfm));
                device.ExecuteCommand(CommandDescription::For(TWCommand::FxProductInfo));
                device.getFxParamInfo(false);
                device.countFxUsage(false);
            },
            [this](const std::exception& error) {
                const auto space = device.GetFileSystemSpace();
                TestHookSay(juce::String("Effect page test hook: reading the module list failed: ") + error.what()
                            + " (space " + juce::String(space.free) + " of " + juce::String(space.total) + ")");
            });
        // Without a completed read the page is not shown and the ready line is not printed.
        if (!read)
            return;
        // Components belong to the message thread, so the reader touches none of them itself. The
        // call captures only the shared state, since the hook may be destroyed before it runs.
        MessageThreadPosts::Post([shared] {
            if (shared->page == nullptr)
                return;
            shared->showPage();
            auto& pool = shared->page->getPool();
            pool.populatePool();
            // Only the items of open categories are laid out, and printPositions needs their
            // places.
            if (auto* root = pool.getTreeView().getRootItem())
                for (int c = 0; c < root->getNumSubItems(); ++c)
                    root->getSubItem(c)->setOpen(true);
            shared->page->getList().updateData();
            // Once the opened tree is laid out and painted.
            juce::Timer::callAfterDelay(500, [shared] {
                // The page can be deleted during the delay, so it is tested again.
                if (shared->page == nullptr)
                    return;
                printPositions(*shared->page);
                printRows(*shared->page);
                // Printed last, so that whoever waits for this line already has the positions and
                // rows.
                TestHookSay("Effect page ready");
            });
        });
    });
#endif
}

void EffectPageTestHook::EffectsUpdated()
{
#if QUORVA_TEST_HOOKS
    // After the list's own rebuild, which was asked for first.
    MessageThreadPosts::Post([shared = state] {
        // Each notice starts its own delay, so two in quick succession print the rows twice.
        juce::Timer::callAfterDelay(200, [shared] {
            if (shared->page != nullptr)
                printRows(*shared->page);
        });
    });
#endif
}
