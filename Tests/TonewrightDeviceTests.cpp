// The device controller end to end on the virtual pedal: the connect handshake byte for
// byte, the states it announces, the disconnect, the small mode operations and what the
// delegates hear.

#include "Device/Common/Timings.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"
#include "VirtualPedal/Areas/IdentityArea.h"
#include "VirtualPedal/Areas/ModesArea.h"

#include "ControllerSupport.h"
#include "HookedPorts.h"
#include "HexBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace std::chrono_literals;

namespace
{
// Compares whole messages byte for byte, so a longer message that merely contains the wanted bytes
// does not count. A result equal to sent.size() therefore proves that nothing else was sent.
size_t countMatching(const std::vector<std::vector<unsigned char>>& sent, const std::vector<unsigned char>& message)
{
    size_t n = 0;
    for (const auto& m : sent)
        n += m == message ? 1 : 0;
    return n;
}
} // namespace

class TonewrightDevice : public ControllerTest
{
};

TEST_F(TonewrightDevice, AcceptedPedalIsReadInOrderAndAnnouncedLoadingThenConnected)
{
    Build();
    controller->Initialize();
    // The handshake runs on after Initialize returns. Everything below reads its results, so the
    // test stops here if the connection never comes.
    ASSERT_TRUE(WaitFor([this] { return controller->IsConnected(); }));

    // The whole list is compared at once: an extra, missing or reordered message fails the test
    // just as a wrong byte does.
    EXPECT_EQ(Sent(), (std::vector<Bytes> {
                          hex("F0 7E 00 06 01 F7"),             // identity
                          hex("F0 52 00 6E 52 F7"),             // enter the asynchronous mode
                          hex("F0 52 00 6E 50 F7"),             // enter the synchronous mode
                          hex("F0 52 00 6E 64 18 00 00 64 00 F7"), // song-list names 0 to 99
                          hex("F0 52 00 6E 64 42 F7"),          // the IR table
                      }));

    const auto announced = controller->Announcements();
    // An ASSERT, because the next lines index both entries and would read past the end of a
    // shorter list.
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].state, Loading);
    EXPECT_EQ(announced[1].state, Connected);
    // Both lists were in place when Connected was announced.
    EXPECT_EQ(announced[1].songlists, 100u);
    EXPECT_EQ(announced[1].irEntries, 5u);

    const auto version = controller->GetDeviceVersion();
    EXPECT_EQ(version.id, 0x6E002800u);
    EXPECT_EQ(version.firmwareVersion, "1.00");
    const auto data = controller->GetGlobalData();
    EXPECT_EQ(data.songlists[1].number, 1u);
    EXPECT_EQ(data.songlists[1].name, "Friday Gig");
    EXPECT_EQ(data.songlists[99].number, 99u);
    // The slot count is the table's capacity, 50, not the 5 entries that were read into it.
    EXPECT_EQ(data.irSlotCount, 50u);
    EXPECT_EQ(data.irInfo[4].name, "Studio Close Mic");
    EXPECT_EQ(data.irInfo[4].groupWord, 0x1Fu);

    const auto modes = pedal.Area<ModesArea>().Get();
    EXPECT_TRUE(modes.asyncMode);
    EXPECT_TRUE(modes.syncMode);

    // Delegates can hear of a change later than the controller records it, so the notices are
    // compared only once everything has settled.
    ASSERT_TRUE(Settled());
    // The two StateChanged notices match the two announcements, Loading and Connected. The IR data
    // arrives between them.
    EXPECT_EQ(delegate.Notices(), (std::vector<std::string> { "FirmwareVersionChanged", "StateChanged", "IRDataUpdated",
                                                                "StateChanged" }));
}

TEST_F(TonewrightDevice, AnotherDeviceIsRefusedSilentlyAndTriedAgainEachCycle)
{
    // This id has the same top byte, 6E, as the accepted 0x6E002800 and differs only below it, so
    // the refusal has to look at more than that byte.
    pedal.Area<IdentityArea>().Set({ 0x6E001000, "2.00" });
    // The test keeps its own reference to the ports so that it can still read their open counter
    // after handing them to the controller.
    auto ports = std::make_shared<HookedPorts>(pedal.Ports());
    Build(ports);
    controller->Initialize();
    ASSERT_TRUE(WaitFor([&] { return controller->CountAnnounced(Disconnected) >= 3; }));
    // Stops the poll before anything is compared. Otherwise a further attempt could add messages
    // and port openings between the checks below.
    controller->Shutdown();

    for (auto s : controller->Announced())
        EXPECT_EQ(s, Disconnected);
    // Every attempt asked for the identity on freshly opened ports, and nothing else.
    const auto sent = Sent();
    EXPECT_GE(sent.size(), 3u);
    EXPECT_EQ(countMatching(sent, hex("F0 7E 00 06 01 F7")), sent.size());
    EXPECT_GE(ports->opens.load(), 2 * static_cast<int>(sent.size())); // input and output each time
    EXPECT_EQ(controller->GetLastErrorString(), "-"); // a refusal is no error
}

TEST_F(TonewrightDevice, IdentityWithoutAnswerRestoresTheStateThenErrorsAndRetries)
{
    // A copy: changing it has no effect until ScopedTimings installs it, which is done before the
    // controller is built.
    auto timings = Timings::Get();
    timings.commandTimeoutMs = 100;
    EngineTest::ScopedTimings shortWait(timings);
    pedal.Script(Messages::IdentityReq, Silent());
    Build();
    controller->Initialize();
    // A second identity request means that the first attempt is over, so its two announcements are
    // already recorded.
    ASSERT_TRUE(WaitFor([&] { return countMatching(Sent(), hex("F0 7E 00 06 01 F7")) >= 2; }));
    controller->Shutdown();

    const auto announced = controller->Announced();
    ASSERT_GE(announced.size(), 2u);
    EXPECT_EQ(announced[0], Offline); // the state before the attempt
    EXPECT_EQ(announced[1], Error);
    // Loading is announced only after the pedal has been accepted, and without an answer the
    // attempt never gets that far.
    EXPECT_EQ(controller->CountAnnounced(Loading), 0u);
}

TEST_F(TonewrightDevice, AsyncModeRefusedByThePedalEndsInErrorWithItsText)
{
    auto timings = Timings::Get();
    timings.pollPeriodMs = 60000; // no retry clears the error list
    EngineTest::ScopedTimings noRetry(timings);
    // Code 13 is the refusal that the controller reports as "Not PC MODE" in the text checked
    // below.
    pedal.Script(Messages::EnterAsyncMode, Refusing(13));
    Build();
    controller->Initialize();
    ASSERT_TRUE(WaitFor([&] { return controller->GetState() == Error; }));

    std::vector<std::string> errors;
    controller->GetErrorList(errors);
    EXPECT_EQ(errors, std::vector<std::string> { "ERROR in command response : Enter Async mode - Error: Not PC MODE" });
    // Here the identity was accepted, so Loading comes first. The failure then puts back the state
    // from before the attempt, Offline, and only after that announces Error.
    EXPECT_EQ(controller->Announced(), (std::vector<DeviceState> { Loading, Offline, Error }));
}

TEST_F(TonewrightDevice, UnpluggedPedalIsDisconnectedWithoutLeavingItsModes)
{
    ASSERT_TRUE(Connect());
    pedal.Unplug();
    ASSERT_TRUE(WaitFor([&] { return controller->GetState() == Disconnected; }));

    EXPECT_EQ(controller->Announced(), (std::vector<DeviceState> { Loading, Connected, Disconnected }));
    // Asks the commands themselves whether they were run, since a message meant for an unplugged
    // pedal need not turn up in its transcript.
    EXPECT_EQ(controller->Engine().GetCommand(TWCommand::ExitAsyncMode)->state.load(), CommandState::Idle);
    EXPECT_EQ(controller->Engine().GetCommand(TWCommand::ExitSyncMode)->state.load(), CommandState::Idle);
    EXPECT_EQ(controller->GetDeviceVersion().id, 0u);
}

TEST_F(TonewrightDevice, UserDisconnectLeavesTheRemoteModesUnlessTheEditorIsActive)
{
    struct Case
    {
        bool editorActive;
        std::vector<Bytes> sent;
    };
    // With the editor inactive both messages go out, 53 before 51. With it active, 53 is left out
    // and 51 is still sent.
    const Case cases[] = {
        { false, { hex("F0 52 00 6E 53 F7"), hex("F0 52 00 6E 51 F7") } },
        { true, { hex("F0 52 00 6E 51 F7") } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.editorActive ? "editor active" : "editor not active");
        // Connect leaves the handshake out of what Sent() returns, so the comparison below sees
        // just the messages of the disconnect.
        ASSERT_TRUE(Connect());
        controller->editorActive = c.editorActive;
        controller->Disconnect();

        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(controller->GetState(), Disconnected);
        EXPECT_EQ(controller->Announced().back(), Disconnected);
        EXPECT_EQ(pedal.Ports()->OpenInputCount(), 0u);
        EXPECT_TRUE(controller->GetDeviceVersion().firmwareVersion.empty());

        // Once disconnected, a second disconnect does nothing at all.
        const auto announced = controller->Announced().size();
        controller->Disconnect();
        EXPECT_EQ(controller->Announced().size(), announced);
        EXPECT_EQ(Sent(), c.sent);
        // The controller goes before the transcript is cleared, so nothing it might still send can
        // leak into the next case.
        controller.reset();
        pedal.Transcript().Clear();
    }
}

TEST_F(TonewrightDevice, DisconnectDuringALongCommandEndsInBoundedTime)
{
    ASSERT_TRUE(Connect());
    // The pedal leaves flushes unanswered; the first runs, the others queue behind it. Their
    // time-out lies far past the bound below, so that only a disconnect that ends them is in
    // time, however slow the machine.
    pedal.Script(Messages::FS_Flush, Silent());
    std::vector<CommandDescription> flushes(3, Describe(0x6009));
    for (auto& flush : flushes)
    {
        flush = Describe(0x6009);
        // Ten minutes in milliseconds, ten times the 60-second bound below. A disconnect that
        // waited for even one flush to time out would fail the test.
        flush.timeout = 600000;
        // Keeps the three equal flushes as separate commands, so that there really is a queue
        // behind the running one.
        flush.noMerge = true;
        controller->EnqueueCommand(flush);
    }
    // Disconnecting before the pedal has the first flush would test only waiting commands, not one
    // that is already running.
    ASSERT_TRUE(pedal.Transcript().WaitFor(Messages::FS_Flush, 5s));

    const auto started = std::chrono::steady_clock::now();
    controller->Disconnect();
    const auto took = std::chrono::steady_clock::now() - started;

    // Two refused leave-mode requests, the drain limit, and no more (a few seconds): far
    // less than the flushes' own time-out, which the bound tells apart whatever the load.
    EXPECT_LT(took, 60s);
    EXPECT_EQ(controller->GetState(), Disconnected);
    // The first flush was running and the last was still queued. Both must end in Error, or
    // whoever waits for them would hang.
    EXPECT_EQ(flushes[0].WaitForCompletion(), CommandState::Error);
    EXPECT_EQ(flushes[2].WaitForCompletion(), CommandState::Error);
}

TEST_F(TonewrightDevice, ChangeAppScreenTellsThePedalOnlyWhatItShould)
{
    Build();
    // Built but never initialized, so there is no connection. The call still returns true, because
    // having nothing to tell the pedal is not a failure.
    EXPECT_TRUE(controller->ChangeAppScreen(static_cast<AppScreen>(3), false)); // not connected
    EXPECT_TRUE(Sent().empty());
    controller.reset();

    ASSERT_TRUE(Connect());
    EXPECT_TRUE(controller->ChangeAppScreen(kAppScreenNone, true));
    EXPECT_TRUE(controller->ChangeAppScreen(kAppScreenPatchLibrary, true)); // no embedded form: nothing
    EXPECT_TRUE(controller->ChangeAppScreen(static_cast<AppScreen>(3), false));
    // The call with false need not wait for the pedal, so its message is awaited here before the
    // next screen change is sent.
    ASSERT_TRUE(pedal.Transcript().WaitForCount(1, 5s));
    EXPECT_TRUE(controller->ChangeAppScreen(static_cast<AppScreen>(5), true));
    // Four calls, two messages: the calls for no screen and for the patch library sent nothing.
    EXPECT_EQ(Sent(), (std::vector<Bytes> { hex("F0 52 00 6E 64 22 03 F7"), hex("F0 52 00 6E 64 22 05 F7") }));
    EXPECT_EQ(pedal.Area<ModesArea>().Get().appScreen, 5);

    pedal.Script(Messages::AppScreenChange, Refusing(13, 1));
    // With true the call waits for the pedal's answer, and a refusal comes back as false rather
    // than as an exception.
    EXPECT_FALSE(controller->ChangeAppScreen(static_cast<AppScreen>(6), true));

    // A pedal with the embedded patch form enters its asynchronous mode for the library
    // pages, and its refusal reaches the caller.
    controller->ExecuteCommand(Describe(TWCommand::SupportPatch));
    ASSERT_TRUE(controller->IsEmbedded());
    pedal.Transcript().Clear();
    EXPECT_TRUE(controller->ChangeAppScreen(kAppScreenIRLibrary, false));
    EXPECT_EQ(Sent(), std::vector<Bytes> { hex("F0 52 00 6E 52 F7") });
    pedal.Script(Messages::EnterAsyncMode, Refusing(13, 1));
    // On this path the refusal is thrown with its text, unlike the plain screen change above,
    // which returns false.
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->ChangeAppScreen(kAppScreenEffectLibrary, false); }),
              "ERROR in command response : Enter Async mode - Error: Not PC MODE");
}

TEST_F(TonewrightDevice, TwoThreadsRunningOneCommandEachReadTheirOwnAnswer)
{
    // Leaving a page and the poll's handshake step may run the same acknowledged command at
    // once: each must read its own run's answer, not the next run's fresh start.
    ASSERT_TRUE(Connect());
    constexpr int kRuns = 300;
    // Atomic because both threads may count a failure at the same moment.
    std::atomic<int> failures { 0 };
    auto changeScreens = [&] {
        for (int i = 0; i < kRuns; ++i)
            if (!controller->ChangeAppScreen(static_cast<AppScreen>(5), true))
                ++failures;
    };
    std::thread first(changeScreens);
    std::thread second(changeScreens);
    first.join();
    second.join();

    EXPECT_EQ(failures.load(), 0) << controller->GetLastErrorString();
    // 2 x 300 = 600 messages: each call must reach the pedal itself. Two calls sharing one run
    // would leave the count short.
    EXPECT_EQ(countMatching(Sent(), hex("F0 52 00 6E 64 22 05 F7")), 2u * kRuns);
}

TEST_F(TonewrightDevice, SyncWaitsForTheNextAcknowledgement)
{
    ASSERT_TRUE(Connect());
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->sync("no event", 5000); }), "no event");
    EXPECT_EQ(controller->GetLastErrorString(), "no event");

    // The event has to be in place before the notice is sent, or the acknowledgement would have
    // nothing to signal.
    controller->SetRespondenceEvent(std::make_shared<SyncEvent>());
    pedal.SendNotice(VirtualPedal::Respondence(0));
    // The notice may arrive before this wait begins, so the event must hold its signal until
    // someone waits for it.
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->sync("no acknowledgement", 5000); }), "(no error)");
    // The signal was used up by that wait.
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->sync("no acknowledgement", 20); }), "no acknowledgement");
}

TEST_F(TonewrightDevice, AnEventReplacedWhileAcknowledgementsArriveIsNeverUsedAfterItWent)
{
    ASSERT_TRUE(Connect());
    // Each round removes the event while the notice may still be on its way to it. There is no
    // value to compare: using a destroyed event would show as a crash or in a memory checker.
    for (int i = 0; i < 200; ++i)
    {
        controller->SetRespondenceEvent(std::make_shared<SyncEvent>());
        pedal.SendNotice(VirtualPedal::Respondence(0));
        controller->SetRespondenceEvent(nullptr);
    }
    // Lets the remaining notices be handled while the controller still exists.
    EXPECT_TRUE(pedal.WaitUntilIdle(5s));
}

TEST_F(TonewrightDevice, NoStateChangedReachesADelegateAfterShutdown)
{
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Settled());
    const auto before = delegate.Count("StateChanged");
    // One for Loading and one for Connected.
    EXPECT_EQ(before, 2u);

    controller->Shutdown();
    EXPECT_EQ(controller->GetState(), Disconnected);
    // Waits for notices already on their way. Without this an unchanged count could simply mean
    // that a late one had not arrived yet.
    ASSERT_TRUE(DeliveredSoFar(*controller, delegate));
    EXPECT_EQ(delegate.Count("StateChanged"), before);
}

TEST_F(TonewrightDevice, IsTheDeviceFactsProviderWhileItLives)
{
    auto ask = [] {
        // 0xDEAD is the fallback that Ask returns when there is no provider, which is how the test
        // tells whether a controller is registered.
        return DeviceFacts::Ask<uint32_t>([](DeviceFacts& facts) { return facts.DeviceId(); }, 0xDEAD);
    };
    auto units = [] { return DeviceFacts::Ask<uint8_t>([](DeviceFacts& facts) { return facts.MaxUnitCount(); }, 0xEE); };
    EXPECT_EQ(ask(), 0xDEADu);
    ASSERT_TRUE(Connect());
    EXPECT_EQ(ask(), 0x6E002800u);
    EXPECT_EQ(units(), 9);
    controller->ExecuteCommand(Describe(TWCommand::SupportPatch)); // the pedal reports the embedded form
    // The answer changes from 9 to 11 on a live connection, so it follows what the pedal has
    // reported and is not fixed when connecting.
    EXPECT_EQ(units(), 11);
    controller.reset();
    EXPECT_EQ(ask(), 0xDEADu);
}

TEST_F(TonewrightDevice, InitializeStartsThePollOnlyOnce)
{
    Build();
    controller->Initialize();
    ASSERT_TRUE(WaitFor([this] { return controller->IsConnected(); }));
    controller->Initialize();
    EXPECT_TRUE(controller->initialized);
    // A second poll would have run its own handshake and sent another identity request.
    EXPECT_EQ(countMatching(Sent(), hex("F0 7E 00 06 01 F7")), 1u);
}

TEST_F(TonewrightDevice, DisableHwUIOnlyForAPedalWithTheEmbeddedFormAndSwallowsARefusal)
{
    ASSERT_TRUE(Connect());
    controller->DisableHwUI(true);
    // Until the pedal has reported the embedded form, the request is dropped without a message.
    EXPECT_TRUE(Sent().empty());

    controller->ExecuteCommand(Describe(TWCommand::SupportPatch));
    pedal.Transcript().Clear();
    controller->DisableHwUI(true);
    EXPECT_FALSE(pedal.Area<ModesArea>().Get().uiEnabled);
    controller->DisableHwUI(false);
    EXPECT_TRUE(pedal.Area<ModesArea>().Get().uiEnabled);
    pedal.Script(Messages::DisableUI, Refusing(13));
    // "(no error)" is what ErrorOf gives when nothing was thrown, so the refusal stayed inside the
    // call.
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller->DisableHwUI(true); }), "(no error)");
    // The third message is the refused one: it did go out, and only its failure was swallowed.
    EXPECT_EQ(Sent(), (std::vector<Bytes> { hex("F0 52 00 6E 64 0E F7"), hex("F0 52 00 6E 64 0F F7"),
                                            hex("F0 52 00 6E 64 0E F7") }));
}
