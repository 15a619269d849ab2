// The main content and its navigation bar on the virtual pedal: the reaction to each device
// state, eject and reload against the pedal's real handshake, the messages the controller
// raises, and shutdown at awkward moments.

#include "AppFixture.h"
#include "PatchTestSupport.h"

#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"
#include "IRLibrary/IRPageComponent.h"
#include "Shell/TonewrightLookAndFeel.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace
{
bool IsShownChild(juce::Component& parent, juce::Component& child)
{
    return child.getParentComponent() == &parent && child.isVisible();
}

int ModalCount()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

// The dialogs on screen, by their title.
juce::StringArray DialogTitles()
{
    juce::StringArray titles;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::Desktop::getInstance().getComponent(i)))
            titles.add(window->getName());
    return titles;
}

// How many lines of the placeholder the IR list shows over its rows: a line counts when
// the placeholder's grey shows in the place of that line (the no-device placeholder has
// the most lines, and every other one starts with the same first line).
int PlaceholderLinesShown(MainContentComponent& main)
{
    auto* page = dynamic_cast<IRPageComponent*>(main.Page(MainContentComponent::kIRPage));
    if (page == nullptr)
        return -1;
    auto& list = page->getList();
    const auto shot = list.createComponentSnapshot(list.getLocalBounds(), true, 1.0f);
    const auto layout = TonewrightLookAndFeel::layoutDeviceStateInfo(list.getWidth(), list.getHeight(), Offline);
    const juce::Colour grey(166, 166, 166);
    int lines = 0;
    for (const auto& line : layout.texts)
    {
        bool shown = false;
        const auto area = line.area.getIntersection(shot.getBounds());
        for (int y = area.getY(); y < area.getBottom() && !shown; ++y)
            for (int x = area.getX(); x < area.getRight() && !shown; ++x)
                shown = shot.getPixelAt(x, y).withAlpha(1.0f) == grey;
        lines += shown ? 1 : 0;
    }
    return lines;
}
} // namespace

struct StateCase
{
    DeviceState state;
    bool ejectShown;
    bool reloadShown;
    bool indicatorShown;
    int modalWindows;
    int placeholderLines;
};

class MainContentStates : public AppTest, public ::testing::WithParamInterface<StateCase>
{
};

// From a fresh start, one announced state and what the window shows. Reload waits for a
// second notice (see the next test), since Eject starts out enabled.
TEST_P(MainContentStates, EachStateShowsItsButtonsIndicatorAndDialogs)
{
    const auto expected = GetParam();
    BuildDevice(false);
    auto& main = BuildContent();
    device->Announce(expected.state);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(IsShownChild(main, main.LoadingIndicator()), expected.indicatorShown);
    EXPECT_EQ(ModalCount(), expected.modalWindows);
    EXPECT_EQ(main.NavBar().EjectButton().isVisible(), expected.ejectShown);
    EXPECT_EQ(main.NavBar().ReloadButton().isVisible(), expected.reloadShown);
    EXPECT_EQ(main.NavBar().EjectButton().isEnabled(), expected.state == Connected);
    EXPECT_TRUE(main.NavBar().DeviceImage().isVisible());
    // The emulation button belongs to another device identity.
    EXPECT_FALSE(main.NavBar().EmulationButton().isVisible());
    EXPECT_TRUE(main.NavBar().IRButton().isVisible());
    EXPECT_EQ(PlaceholderLinesShown(main), expected.placeholderLines);
}

INSTANTIATE_TEST_SUITE_P(AllStates, MainContentStates,
                         ::testing::Values(StateCase { Offline, false, false, false, 0, 3 },
                                           StateCase { Loading, false, false, true, 0, 1 },
                                           StateCase { UpgradingFx, false, false, false, 1, 0 },
                                           StateCase { Connected, true, false, false, 0, 0 },
                                           StateCase { Disconnected, false, false, false, 0, 3 },
                                           StateCase { Unloading, false, false, false, 0, 0 },
                                           StateCase { Error, false, false, false, 0, 1 },
                                           StateCase { AllInitializing, false, false, false, 0, 1 },
                                           StateCase { FirmwareUpdating, false, false, false, 1, 0 }),
                         [](const auto& info) { return std::string(DeviceStateName(info.param.state)); });

// A lost connection without an eject: the first notice still finds Eject enabled, so
// Reload appears only at the next notice that is neither Offline nor Loading.
TEST_F(AppTest, ReloadAppearsOnlyAtTheNoticeAfterALostConnection)
{
    BuildDevice(false);
    auto& bar = BuildContent().NavBar();
    struct Step
    {
        DeviceState state;
        bool reloadShown;
    };
    for (const Step step : { Step { Connected, false }, Step { Disconnected, false }, Step { Offline, false },
                             Step { Error, true }, Step { Loading, false }, Step { Disconnected, true } })
    {
        device->Announce(step.state);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(bar.ReloadButton().isVisible(), step.reloadShown) << "state " << step.state;
        EXPECT_EQ(bar.EjectButton().isVisible(), step.state == Connected);
    }
}

TEST_F(AppTest, LoadingIndicatorGoesWithTheNextNotice)
{
    BuildDevice(false);
    auto& main = BuildContent();
    device->Announce(Loading);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(IsShownChild(main, main.LoadingIndicator()));
    EXPECT_EQ(main.LoadingIndicator().getBounds(), juce::Rectangle<int>(140, 300, 100, 100));
    device->Announce(Connected);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(main.LoadingIndicator().getParentComponent(), nullptr);
    EXPECT_FALSE(main.LoadingIndicator().isVisible());
}

// The lines of the program's log that say the device state, as written.
class StateLog : public juce::Logger
{
public:
    StateLog() { juce::Logger::setCurrentLogger(this); }
    ~StateLog() override { juce::Logger::setCurrentLogger(nullptr); }

    juce::StringArray Lines()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

private:
    void logMessage(const juce::String& message) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (message.startsWith("Device state: "))
            lines.add(message.fromFirstOccurrenceOf("Device state: ", false, false));
    }

    std::mutex mutex;
    juce::StringArray lines;
};

// States announced while the message thread is busy elsewhere: each reaction still tells
// and shows the state it was raised for, once and in the order reached. A reaction that
// reads the state when it runs told the last one twice.
TEST_F(AppTest, EveryAnnouncedStateIsLoggedOnceInTheOrderReached)
{
    BuildDevice(false);
    auto& main = BuildContent();
    StateLog log;
    for (const auto state : { Loading, Connected, Disconnected, Offline, Loading, Connected })
        device->Announce(state);
    ASSERT_TRUE(DeliveredWhileTheMessageThreadWaits());
    EXPECT_TRUE(log.Lines().isEmpty()) << "the message thread was held";

    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(log.Lines().joinIntoString(" "), "Loading Connected Disconnected Offline Loading Connected");
    EXPECT_EQ(main.LoadingIndicator().getParentComponent(), nullptr) << "the loading indicator went at Connected";
    EXPECT_TRUE(main.NavBar().EjectButton().isVisible());
}

// A reaction posted for a content that has gone before the message thread comes to it
// does nothing.
TEST_F(AppTest, AStateReactionForAContentThatWentDoesNothing)
{
    BuildDevice(false);
    BuildContent();
    StateLog log;
    device->Announce(Loading);
    ASSERT_TRUE(DeliveredWhileTheMessageThreadWaits());
    content.reset();
    ASSERT_TRUE(DispatchPending());
    EXPECT_TRUE(log.Lines().isEmpty());
}

// Eject and Reload against the pedal: the real handshake, the real disconnect.
TEST_F(AppTest, EjectReleasesThePedalAndReloadConnectsAgain)
{
    auto& main = BuildContent();
    auto& bar = main.NavBar();
    ASSERT_TRUE(WaitForState(Connected));
    ASSERT_TRUE(WaitFor([&] { return bar.EjectButton().isVisible() && bar.EjectButton().isEnabled(); }));
    // The reaction to Loading may already show the connection; the one to Connected must
    // not come after the click and enable Eject again.
    ASSERT_TRUE(Settle());

    bar.EjectButton().triggerClick();
    ASSERT_TRUE(DispatchPending());
    EXPECT_FALSE(bar.EjectButton().isEnabled());
    EXPECT_TRUE(bar.ReloadButton().isEnabled());
    ASSERT_TRUE(WaitForState(Disconnected));
    EXPECT_TRUE(WaitFor([&] { return !bar.EjectButton().isVisible() && bar.ReloadButton().isVisible(); }));
    // The poll does not reconnect by itself after the user's eject.
    EXPECT_FALSE(WaitFor([&] { return device->GetState() != Disconnected; }, 300ms));

    bar.ReloadButton().triggerClick();
    ASSERT_TRUE(DispatchPending());
    EXPECT_FALSE(bar.ReloadButton().isEnabled());
    ASSERT_TRUE(WaitForState(Connected));
    EXPECT_TRUE(WaitFor([&] { return bar.EjectButton().isVisible() && !bar.ReloadButton().isVisible(); }));
}

// Each click starts a thread; a user who clicks on and on must not pile up threads that
// are only joined when the window goes (each keeps its stack until then).
TEST_F(AppTest, EjectAndReloadThreadsAreJoinedAsTheyFinish)
{
    BuildDevice(false);
    auto& bar = BuildContent().NavBar();
    const int before = ThreadCount();
    auto& listener = static_cast<juce::Button::Listener&>(bar);
    for (int click = 0; click < 50; ++click)
        listener.buttonClicked(click % 2 == 0 ? &bar.EjectButton() : &bar.ReloadButton());
    EXPECT_TRUE(WaitForState(Disconnected));
    EXPECT_TRUE(WaitFor([&] { return bar.UnjoinedWorkers() <= 1; })) << bar.UnjoinedWorkers() << " threads not joined";
    // The controller's notices of the disconnect run on short-lived threads of their own.
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= before + 1; })) << ThreadCount() << " threads, " << before << " before";
}

// A click while an earlier thread still works returns at once: only finished threads are
// joined on the way.
TEST_F(AppTest, ClickWhileAnEarlierThreadStillWorksDoesNotWaitForIt)
{
    // The host's time-out for the held answer is a minute: only a hang detector.
    EngineTest::ScopedTimings slowTimings(EngineTest::WhileAnswersAreHeld(fast()));
    auto& bar = BuildContent().NavBar();
    ASSERT_TRUE(WaitForState(Connected));
    ASSERT_TRUE(WaitFor([&] { return bar.EjectButton().isEnabled(); }));
    // The pedal keeps its answer to leaving its remote mode until the test lets it go: the
    // eject's thread waits for it, and can end no sooner than its time-out (a minute).
    PedalReaction held;
    held.hold = true;
    held.times = 1;
    pedal.Script(Messages::ExitAsyncMode, held);
    auto& listener = static_cast<juce::Button::Listener&>(bar);
    listener.buttonClicked(&bar.EjectButton());
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::ExitAsyncMode, 5s));
    const auto start = std::chrono::steady_clock::now();
    listener.buttonClicked(&bar.ReloadButton());
    // A click that joined the eject's thread would have waited out its time-out and found
    // one worker left; this one returns with both still there, the answer still held.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "hang detector";
    EXPECT_EQ(bar.UnjoinedWorkers(), 2u);
    // The pedal has handled the request and holds its answer by now.
    ASSERT_TRUE(pedal.WaitUntilIdle(20s));
    EXPECT_EQ(pedal.ReleaseHeld(), 1u);
    EXPECT_TRUE(WaitFor([&] { return bar.UnjoinedWorkers() <= 1; }, 10s)) << bar.UnjoinedWorkers();
}

TEST_F(AppTest, OnlyTheIRButtonIsOnTheBarCentredAndSelected)
{
    BuildDevice(false);
    auto& main = BuildContent();
    main.setSize(1280, 700);
    auto& bar = main.NavBar();
    EXPECT_EQ(bar.getBounds(), juce::Rectangle<int>(0, 0, 1280, 98));
    EXPECT_EQ(bar.IRButton().getBounds(), juce::Rectangle<int>(604, 24, 72, 72));
    EXPECT_EQ(bar.GetSelectedPage(), MainContentComponent::kIRPage);
    int pageButtons = 0;
    for (auto* child : bar.getChildren())
        pageButtons += juce::StringArray({ "Effect", "Patch", "Editor", "News", "IR" }).contains(child->getName()) ? 1 : 0;
    EXPECT_EQ(pageButtons, 1);

    // Clicking the selected page again broadcasts nothing.
    struct Counter : juce::ChangeListener
    {
        int calls = 0;
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++calls; }
    } counter;
    bar.addChangeListener(&counter);
    bar.IRButton().triggerClick();
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(counter.calls, 0);
    // The home tab switches at once, and only once.
    bar.SwitchToHomeTab();
    bar.SwitchToHomeTab();
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(bar.GetSelectedPage(), MainContentComponent::kEffectPage);
    bar.removeChangeListener(&counter);
}

TEST_F(AppTest, CommandsAreRegisteredAndTheDeviceOnesStayInactive)
{
    BuildDevice(false);
    BuildContent();
    auto& commands = MainWindow::getApplicationCommandManager();
    struct Row
    {
        int id;
        const char* name;
        bool active;
    };
    for (const Row row : { Row { 0x2100, "Version", true }, Row { 0x2101, "Preferences ", true },
                           Row { 0x2103, "Device Settings...", false }, Row { 0x2105, "ALL Initialize...", false } })
    {
        juce::ApplicationCommandInfo info(row.id);
        EXPECT_NE(commands.getCommandForID(row.id), nullptr) << row.name;
        content->getCommandInfo(row.id, info);
        EXPECT_EQ(info.shortName, row.name);
        EXPECT_EQ((info.flags & juce::ApplicationCommandInfo::isDisabled) == 0, row.active) << row.name;
    }
    const auto keys = commands.getKeyMappings()->getKeyPressesAssignedToCommand(0x2101);
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys[0], juce::KeyPress(',', juce::ModifierKeys::commandModifier, 0));
}

TEST_F(AppTest, MainWindowMenuHoldsTheApplicationItems)
{
    BuildDevice(false);
    MainWindow window("Quorva for PX-70QR+", std::make_unique<MainContentComponent>(*device, *server));
    auto* main = dynamic_cast<MainContentComponent*>(window.getContentComponent());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getWidth(), 1280);
    EXPECT_EQ(main->getHeight(), 700);
    ASSERT_EQ(window.getMenuBarNames().size(), 1);
    const auto menu = window.getMenuForIndex(0, window.getMenuBarNames()[0]);
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (!it.getItem().isSeparator)
            items.add(it.getItem().text);
    // Quit joins them when the application object runs the window.
    EXPECT_EQ(items, juce::StringArray({ "Preferences ", "Version" }));
}

struct UpgradeCase
{
    int count;
    int height;
    bool listed;
};

class UpgradedEffects : public ::testing::TestWithParam<UpgradeCase>
{
};

TEST_P(UpgradedEffects, MessageListsUpToTenModulesAndCountsMore)
{
    const auto expected = GetParam();
    std::vector<TonewrightDeviceDelegate::FxUpgradeInfo> upgraded;
    for (int i = 0; i < expected.count; ++i)
        upgraded.push_back({ "FX" + std::to_string(i), "1.0", "1.1" });
    const auto message = MainContentComponent::UpgradedEffectsMessage(upgraded);
    EXPECT_EQ(message.second, expected.height);
    if (expected.listed)
        EXPECT_TRUE(message.first.startsWith("FX0: version 1.0 to 1.1\n\n")) << message.first;
    else
        EXPECT_EQ(message.first, juce::String(expected.count) + " Effects were successfully updated.");
}

INSTANTIATE_TEST_SUITE_P(Counts, UpgradedEffects,
                         ::testing::Values(UpgradeCase { 0, 124, false }, UpgradeCase { 1, 124, true },
                                           UpgradeCase { 2, 124, true }, UpgradeCase { 3, 164, true },
                                           UpgradeCase { 10, 444, true }, UpgradeCase { 11, 124, false }),
                         [](const auto& info) { return "entries_" + std::to_string(info.param.count); });

TEST_F(AppTest, StorageFullErrorIsShownAsAnErrorDialog)
{
    BuildDevice(false);
    BuildContent();
    device->AsyncForEachListener([](TonewrightDeviceDelegate*& d) { d->HwError(TonewrightDeviceDelegate::kHwErrorNoSpace); });
    EXPECT_TRUE(WaitFor([] { return DialogTitles().contains("Error"); }));
    EXPECT_EQ(ModalCount(), 1);
}

// Shutdown at awkward moments: nothing crashes (the sanitizer builds check), the content
// goes in bounded time, and once the controller is gone too no thread of theirs is left.
TEST_F(AppTest, ShutdownWhileThePedalIsConnecting)
{
    const int before = ThreadCount();
    // The host waits a minute for the unanswered request: a content that waited for the
    // connect thread would outlast the hang detector below by far.
    EngineTest::ScopedTimings slowTimings(EngineTest::WhileAnswersAreHeld(fast()));
    // The pedal keeps the handshake's first request unanswered: the connect thread waits.
    const auto identity = pedal.Expect(Messages::IdentityReq);
    BuildContent();
    ASSERT_TRUE(identity->Wait(20s));
    const auto start = std::chrono::steady_clock::now();
    content.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "hang detector";
    // The content went while the connect thread still waited for the pedal.
    EXPECT_NE(device->GetState(), Connected);
    server.reset();
    device.reset();
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= before; })) << ThreadCount() << " threads, " << before << " before";
}

TEST_F(AppTest, ShutdownWhileNoticesAreInFlight)
{
    const int before = ThreadCount();
    BuildDevice(false);
    BuildContent();
    std::atomic<bool> stop { false };
    std::atomic<bool> announced { false };
    // The message loop takes every posted call in one go while more keep coming, and looks
    // at the wait's condition only between such runs: an announcer faster than the
    // reactions (a busy machine) held the wait below until all 20,000 had been reacted to,
    // 453 s in one loaded run. So while the wait runs, the announcer goes at most one burst
    // ahead of its looks, and a burst of odd length ends on Loading and on Error in turn, so
    // that the reactions of each run leave the indicator the other way round.
    std::atomic<int> looks { 0 };
    std::atomic<bool> waited { false };
    std::thread announcer([&] {
        for (int i = 0; !stop && i < 20000; ++i)
        {
            device->Announce(i % 2 == 0 ? Loading : Error);
            device->AsyncForEachListener([](TonewrightDeviceDelegate*& d) { d->EffectsUpdated(); });
            if (i % 25 == 24)
            {
                const int seen = looks;
                while (!stop && !waited && looks == seen)
                    std::this_thread::sleep_for(1ms);
            }
        }
        announced = true;
    });
    // Some reactions have run, more are posted, more are queued on the controller's list.
    struct Shown : juce::ComponentListener
    {
        int times = 0;
        void componentVisibilityChanged(juce::Component& c) override { times += c.isVisible() ? 1 : 0; }
    } shown;
    content->LoadingIndicator().addComponentListener(&shown);
    WaitFor([&] {
        ++looks;
        return shown.times >= 3 || announced;
    });
    // From here on the announcer runs free, so that notices are in flight while the content goes.
    waited = true;
    content->LoadingIndicator().removeComponentListener(&shown);
    content.reset();
    stop = true;
    announcer.join();
    // Reactions posted before the content went find it gone.
    EXPECT_TRUE(DispatchPending());
    server.reset();
    device.reset();
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= before; })) << ThreadCount() << " threads, " << before << " before";
}

TEST_F(AppTest, ShutdownWhileTheBarIsBeingUpdated)
{
    const int before = ThreadCount();
    auto& bar = BuildContent().NavBar();
    ASSERT_TRUE(WaitForState(Connected));
    ASSERT_TRUE(WaitFor([&] { return bar.EjectButton().isEnabled(); }));
    // Eject starts its disconnect thread; the content goes while it runs and while the
    // bar's reactions to it are still posted.
    bar.EjectButton().triggerClick();
    ASSERT_TRUE(DispatchPending());
    content.reset();
    EXPECT_TRUE(DispatchPending());
    server.reset();
    device.reset();
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= before; })) << ThreadCount() << " threads, " << before << " before";
}

// The quit's first step on the message thread: it never waits for the pedal. A list write
// that the pedal stores slowly ends first, every patch of it on the pedal, while the message
// loop goes on (a timer keeps firing, as the window keeps painting); then the quit may go on.
TEST_F(AppTest, QuitLetsASlowListWriteEndWhileTheMessageThreadGoesOn)
{
    using namespace PatchTestBlocks;
    BuildContent();
    ASSERT_TRUE(WaitForState(Connected));
    for (const uint64_t id : { TWCommand::SupportPatch, TWCommand::PatchInfo })
        device->ExecuteCommand(CommandDescription::For(id));
    device->loadPatches();

    const std::vector<uint32_t> slots { 40, 41, 42 };
    std::vector<DevicePatch> list;
    for (uint32_t slot : slots)
        list.push_back(Decoded(Make("Closing " + std::to_string(slot), "", 0x02000070 + slot), slot));
    EngineTest::ScopedTimings patientTimings { EngineTest::WhileAnswersAreHeld(Timings::Get()) };
    // The pedal keeps its answer to the list's first patch until the test lets it go.
    PedalReaction held;
    held.hold = true;
    held.times = 1;
    pedal.Script(Messages::Patch_AdvancedDumpRep, held);
    device->WritePatch(list);
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::Patch_AdvancedDumpRep, 10s).has_value());

    auto retried = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(content->ReadyToQuit([retried] { retried->store(true); }));
    // A call posted after the quit's first step runs while the write still waits for the
    // pedal: the message loop goes on.
    auto ranDuringTheWrite = std::make_shared<std::optional<bool>>();
    juce::MessageManager::callAsync([ranDuringTheWrite, retried] { *ranDuringTheWrite = !retried->load(); });
    EXPECT_TRUE(WaitFor([&] { return ranDuringTheWrite->has_value(); }));
    EXPECT_EQ(*ranDuringTheWrite, std::optional<bool>(true));
    EXPECT_FALSE(retried->load());
    // The pedal has handled the request and holds its answer by now.
    ASSERT_TRUE(pedal.WaitUntilIdle(20s));
    EXPECT_EQ(pedal.ReleaseHeld(), 1u);
    ASSERT_TRUE(WaitFor([&] { return retried->load(); }, 60s));
    EXPECT_TRUE(content->ReadyToQuit([] {}));

    const auto memory = pedal.Area<PatchArea>().Get().memory;
    for (uint32_t slot : slots)
        EXPECT_EQ(memory[slot], Vec(Make("Closing " + std::to_string(slot), "", 0x02000070 + slot))) << slot;
    EXPECT_EQ(device->GetState(), Disconnected);
}
