/*
 * Drives a CommandManager through its public calls and compares the bytes it sends, the states of
 * its commands and the error texts it gives. A test registers commands, sets a reply script, then
 * passes in descriptions with Enqueue, which returns at once, or Execute, which blocks and throws
 * on failure. Requests reach a recording delegate, and the responder feeds the scripted replies
 * back to the manager. Commands have to be registered before a description names their id, as an
 * unknown id throws. Tests of queue behaviour first park the worker on a command whose reply is
 * held, so the queue's content no longer depends on timing.
 */
#include "CommandEngineSupport.h"

#include "Device/Common/CommandManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

using namespace EngineTest;

namespace
{
constexpr uint64_t kAlpha = 0x10; // request 0x10, reply 0x11
constexpr uint64_t kBeta = 0x20;  // request 0x20, reply 0x21
constexpr uint64_t kGate = 0x30;  // request 0x30, reply 0x31, held until released

// What a handler saw, readable from the test thread while the engine runs.
struct Log
{
    // Values copied during the handler call, because the command's state and indexes move on as
    // the run proceeds.
    struct Call
    {
        bool received;
        CommandState state;
        uint32_t replyIndex;
    };

    // Guards calls, which handlers append to on engine threads while a test reads it.
    std::mutex mutex;
    std::vector<Call> calls;

    // Builds a handler that records the call first and runs the optional extra step afterwards, so
    // the record shows the command as the engine passed it, before that step changes an index. It
    // returns false in either case.
    Command::Handler Handler(std::function<void(Command&, bool)> also = nullptr)
    {
        return [this, also](Command& command, bool received) {
            {
                // The inner scope releases the lock before the extra step runs, so that step can
                // take its time, or read this log, without a deadlock.
                std::lock_guard<std::mutex> lock(mutex);
                calls.push_back({ received, command.state.load(), command.replyIndex });
            }
            if (also)
                also(command, received);
            return false;
        };
    }

    // Returns a copy made under the lock, so a caller can loop over it while further calls are
    // still being recorded.
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
};

// The manager with a recording sender and the pedal's stand-in.
struct Rig
{
    // Declaration order matters: the responder is built from the manager, so the manager has to
    // exist first, and the delegate, being declared first, is destroyed after both.
    FakeDelegate delegate;
    std::unique_ptr<CommandManager> manager = std::make_unique<CommandManager>();
    std::unique_ptr<Responder> responder = std::make_unique<Responder>(*manager);

    Rig()
    {
        // The delegate gets its responder before it is registered, so no send can reach it while
        // that pointer is unset.
        delegate.responder = responder.get();
        manager->AddListener(&delegate);
    }

    ~Rig() { Shutdown(); }

    // Takes the rig apart in reverse order of dependence: the delegate stops listening, the
    // responder goes while the manager it refers to still exists, and the manager goes last. A
    // test may call this early; the destructor's second call then finds a null manager and
    // returns.
    void Shutdown()
    {
        if (!manager)
            return;
        manager->RemoveListener(&delegate); // no send reaches the responder from here on
        responder.reset();
        manager.reset();
    }

    // Answers request code c with reply code codes[c], echoing the value byte; the gate's
    // reply is held until ReleaseHeld().
    void Answer(std::map<unsigned char, unsigned char> codes)
    {
        // The map is captured by value because the script runs later, when the caller's temporary
        // map is gone.
        responder->SetScript([codes](const Bytes& request) {
            std::vector<Responder::Reply> replies;
            // A request body has five bytes, with its code at index 3 and its value at index 4.
            // With codes {0x10, 0x11}, the request 52 00 6E 10 07 is answered by code 0x11
            // carrying 07. Other lengths, and codes missing from the map, get no reply, which is
            // how tests provoke a time-out.
            if (request.size() != 5)
                return replies;
            const auto it = codes.find(request[3]);
            if (it != codes.end())
                replies.push_back({ Sx(it->second, request[4]), 0ms, request[3] == kGate });
            return replies;
        });
    }

    // Registers the three commands most tests share. Only Alpha can be given a log; without one
    // its handler is empty.
    void AddStandardCommands(Log* alphaLog = nullptr)
    {
        Command alpha("Alpha", kAlpha, Template(0x10), Template(0x11), alphaLog ? alphaLog->Handler() : nullptr);
        Command beta("Beta", kBeta, Template(0x20), Template(0x21), Command::Handler());
        Command gate("Gate", kGate, Template(0x30), Template(0x31), Command::Handler());
        manager->AddCommand(alpha);
        manager->AddCommand(beta);
        manager->AddCommand(gate);
    }

    // Occupies the worker with the gate command until the gate's reply is released.
    void CloseGate()
    {
        // Needs the gate command registered, or Enqueue throws, and a script that answers 0x30, or
        // releasing held replies has nothing to deliver.
        CommandDescription gate;
        gate.id = kGate;
        // Long enough that the gate does not time out while a test is still filling the queue
        // behind it.
        gate.timeout = 30000;
        manager->Enqueue(gate);
        // Seeing the send proves that the gate has left the queue and is running, so whatever is
        // queued next stays queued. A failed ASSERT here leaves only this helper, not the calling
        // test.
        ASSERT_TRUE(eventually([&] { return delegate.SentCount() >= 1; }));
    }
};

// The value lands in the fifth byte of the request, so a test can tell from the sent bytes which
// description was run. The time-out is in milliseconds.
CommandDescription Describe(uint64_t id, unsigned char value, uint32_t timeout = 5000)
{
    CommandDescription d;
    d.id = id;
    d.params[0] = value;
    d.timeout = timeout;
    return d;
}

// Turns the outcome of a blocking call into text: the message of the exception it threw, or "(no
// error)" when it returned normally.
std::string ExecuteError(CommandManager& manager, const CommandDescription& d)
{
    return ErrorOf([&] { manager.Execute(d); });
}
} // namespace

// The value 7 is followed both ways: out as the last byte of the request, and back through the
// scripted echo into the captured reply. Execute hands out the manager's own command, the same
// pointer GetCommand gives, not a copy.
TEST(CommandManager, ExecuteReturnsTheCommandWithTheCapturedReply)
{
    Rig rig;
    rig.AddStandardCommands();
    rig.Answer({ { 0x10, 0x11 } });
    Command* command = rig.manager->Execute(Describe(kAlpha, 7));
    ASSERT_EQ(command, rig.manager->GetCommand(kAlpha));
    EXPECT_EQ(command->state.load(), CommandState::Completed);
    EXPECT_EQ(command->replies[0].bytes[4], 7);
    EXPECT_EQ(rig.delegate.Sent(), (std::vector<Bytes> { { 0x52, 0x00, 0x6E, 0x10, 7 } }));
}

TEST(CommandManager, GetCommandLooksInRequestCommandsThenListeners)
{
    Rig rig;
    Command first("First", 5, Template(0x10), Command::Handler());
    Command listener("Listener", 5, {}, { Template(0x11) }, Command::Handler());
    Command onlyListener("Only listener", 6, {}, { Template(0x12) }, Command::Handler());
    // The listener with id 5 is registered before the request command with the same id, so finding
    // "First" below shows that the kind of command decides, not the order of registration.
    rig.manager->AddListenerCommand(listener);
    rig.manager->AddCommand(first);
    rig.manager->AddListenerCommand(onlyListener);
    EXPECT_EQ(rig.manager->GetCommand(5)->GetName(), "First");
    EXPECT_EQ(rig.manager->GetCommand(6)->GetName(), "Only listener");
    EXPECT_EQ(rig.manager->GetCommand(7), nullptr);
}

// One description to queue behind the gate. With execute set it goes in through a blocking Execute
// on a background thread, otherwise through Enqueue.
struct MergeStep
{
    char command; // 'A' or 'B'
    bool noMerge;
    bool execute;
};

struct MergeCase
{
    // Also becomes the suffix of the generated test's name, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<MergeStep> steps;
    // The (request code, value) pairs sent after the gate; step i carries the value i + 1.
    std::vector<std::pair<unsigned char, unsigned char>> sent;
};

// GoogleTest finds this overload by argument lookup and uses it to show the parameter; without it
// a failing case would be printed as raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandManagerMerging : public testing::TestWithParam<MergeCase>
{
};

// All steps are queued while the gate occupies the worker, then released together. For AAA the
// steps carry 1, 2 and 3, and only (0x10, 3) goes out, yet all three descriptions must end as
// Completed: a merged one shares in the outcome instead of being left to time out.
TEST_P(CommandManagerMerging, OnlyTheLastOfAdjacentFireAndForgetDescriptionsRuns)
{
    const auto& c = GetParam();
    Rig rig;
    rig.AddStandardCommands();
    rig.Answer({ { 0x10, 0x11 }, { 0x20, 0x21 }, { 0x30, 0x31 } });
    rig.CloseGate();

    std::vector<CommandDescription> queued;
    std::atomic<int> executeFailures { 0 };
    std::optional<Background> executor;
    for (size_t i = 0; i < c.steps.size(); ++i)
    {
        const auto& step = c.steps[i];
        auto d = Describe(step.command == 'A' ? kAlpha : kBeta, static_cast<unsigned char>(i + 1));
        d.noMerge = step.noMerge;
        if (step.execute)
        {
            // Only a first step can be a waiting one: an empty queue tells when it is in.
            ASSERT_EQ(i, 0u);
            // The description is captured by value because the loop's own d ends with this
            // iteration while the background call still uses it.
            executor.emplace([&rig, &executeFailures, d] {
                if (ExecuteError(*rig.manager, d) != "(no error)")
                    ++executeFailures;
            });
            // Without this wait the next step could enter the queue ahead of the background
            // thread's description, and the expected order would not hold.
            ASSERT_TRUE(eventually([&] { return !rig.manager->queue.IsEmpty(); }));
        }
        else
        {
            ASSERT_TRUE(rig.manager->Enqueue(d));
            // Keeps a copy to wait on later. That works because copies of a description share one
            // outcome.
            queued.push_back(d);
        }
    }
    rig.responder->ReleaseHeld();

    for (auto& d : queued)
        EXPECT_EQ(d.WaitForCompletion(), CommandState::Completed);
    if (executor)
        executor->Join();
    EXPECT_EQ(executeFailures, 0);

    std::vector<std::pair<unsigned char, unsigned char>> sent;
    const auto all = rig.delegate.Sent();
    // Starts at 1 because entry 0 is the gate's own request.
    for (size_t i = 1; i < all.size(); ++i)
        sent.emplace_back(all[i][3], all[i][4]);
    EXPECT_EQ(sent, c.sent);
}

// The table covers what stops a merge: another command in between (ABA), noMerge on the earlier
// description, and an earlier description that a requester is waiting on. In the last two, both
// values 1 and 2 are sent although the commands are the same and adjacent.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandManagerMerging,
    testing::Values(MergeCase { "AA", { { 'A', false, false }, { 'A', false, false } }, { { 0x10, 2 } } },
                    MergeCase { "AAA", { { 'A', false, false }, { 'A', false, false }, { 'A', false, false } }, { { 0x10, 3 } } },
                    MergeCase { "ABA",
                                { { 'A', false, false }, { 'B', false, false }, { 'A', false, false } },
                                { { 0x10, 1 }, { 0x20, 2 }, { 0x10, 3 } } },
                    MergeCase { "A_noMerge_then_A", { { 'A', true, false }, { 'A', false, false } }, { { 0x10, 1 }, { 0x10, 2 } } },
                    MergeCase { "Execute_A_then_A", { { 'A', false, true }, { 'A', false, false } }, { { 0x10, 1 }, { 0x10, 2 } } }),
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(CommandManager, AFullQueueRefusesTheNextDescriptionWhichNeverGetsAnOutcome)
{
    Rig rig;
    rig.AddStandardCommands();
    rig.Answer({ { 0x10, 0x11 }, { 0x30, 0x31 } });
    rig.CloseGate();

    std::vector<CommandDescription> accepted;
    // The queue takes 255 descriptions while the gate runs outside it; the next one has to be
    // refused.
    for (int i = 0; i < 255; ++i)
    {
        // Values stay within 0 to 99, so 0x7F (127) can mark the refused description alone.
        auto d = Describe(kAlpha, static_cast<unsigned char>(i % 100));
        // Without this flag the adjacent Alpha descriptions would merge and the queue would never
        // fill.
        d.noMerge = true;
        ASSERT_TRUE(rig.manager->Enqueue(d)) << i;
        accepted.push_back(d);
    }
    // The short time-out matters because nothing will ever set this description's outcome: the
    // wait below runs its full 50 ms and reports Timeout.
    auto refused = Describe(kAlpha, 0x7F, 50);
    EXPECT_FALSE(rig.manager->Enqueue(refused));

    rig.responder->ReleaseHeld();
    for (auto& d : accepted)
        ASSERT_EQ(d.WaitForCompletion(), CommandState::Completed);
    EXPECT_EQ(refused.WaitForCompletion(), CommandState::Timeout);
    const auto sent = rig.delegate.Sent();
    // The gate plus the 255 accepted descriptions make 256.
    EXPECT_EQ(sent.size(), 256u);
    for (const auto& body : sent)
        EXPECT_NE(body[4], 0x7F) << "the refused description was sent";
}

TEST(CommandManager, NoReplyFailsTheRequesterWhileTheRunIsStillProcessing)
{
    Rig rig;
    rig.AddStandardCommands();
    // The worker starts waiting only after the requester has given up, as it does when the
    // description waited in the queue or the send took a while.
    std::atomic<bool> requesterDone { false };
    // Holds the worker inside the send until the requester's 100 ms are over. The requester
    // therefore finds the command still in Processing, and that state is what its message names.
    // No reply script is set, so once released the worker waits in vain and the state becomes
    // Timeout.
    rig.delegate.SetBeforeSend([&](const juce::MidiMessage&) { eventually([&] { return requesterDone.load(); }); });

    const std::string expected = "ERROR executing command : Alpha - Processing";
    EXPECT_EQ(ExecuteError(*rig.manager, Describe(kAlpha, 1, 100)), expected);
    requesterDone = true;
    EXPECT_EQ(rig.manager->GetLastErrorString(), expected);
    Command* alpha = rig.manager->GetCommand(kAlpha);
    EXPECT_TRUE(eventually([&] { return alpha->state.load() == CommandState::Timeout; }));
}

TEST(CommandManager, UnknownIdIsReportedAndThrownAndNothingIsQueued)
{
    struct Case
    {
        uint64_t id;
        bool execute;
        const char* expected;
    };
    // The ids show that the message prints them as unsigned decimals: 0xF0002D gives 15728685, and
    // the largest 64-bit value appears in full instead of as -1. Both entry points, Enqueue and
    // Execute, are covered.
    const Case cases[] = {
        { 7, false, "ERROR enqueuing: unknown command - 7" },
        { 0xF0002D, true, "ERROR enqueuing: unknown command - 15728685" },
        { 0xFFFFFFFFFFFFFFFFull, false, "ERROR enqueuing: unknown command - 18446744073709551615" },
    };
    Rig rig;
    rig.AddStandardCommands();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        std::string what;
        try
        {
            if (c.execute)
                rig.manager->Execute(Describe(c.id, 0));
            else
                rig.manager->Enqueue(Describe(c.id, 0));
        }
        catch (const std::runtime_error& e)
        {
            what = e.what();
        }
        EXPECT_EQ(what, c.expected);
        EXPECT_EQ(rig.manager->GetLastErrorString(), c.expected);
        // The id is checked before anything is queued, so a rejected description leaves no trace
        // in the queue.
        EXPECT_TRUE(rig.manager->queue.IsEmpty());
    }
    EXPECT_EQ(rig.delegate.SentCount(), 0u);
}

TEST(CommandManager, TheRunningCommandTakesItsReplyBeforeAnyListener)
{
    Rig rig;
    Log listenerLog;
    rig.AddStandardCommands();
    // Accepts the same reply code as Alpha, so the 0x11 reply could go to either. A count of zero
    // shows that the running command consumed it.
    Command listener("Same reply", 0x99, {}, { Template(0x11) }, listenerLog.Handler());
    rig.manager->AddListenerCommand(listener);
    rig.Answer({ { 0x10, 0x11 } });
    rig.manager->Execute(Describe(kAlpha, 1));
    EXPECT_EQ(listenerLog.Count(), 0u);
}

TEST(CommandManager, WithoutARunningCommandOnlyTheFirstMatchingListenerTakesAMessage)
{
    Rig rig;
    Log first, second, other;
    Command l1("First", 0x91, {}, { Template(0x60) }, first.Handler());
    Command l2("Second", 0x92, {}, { Template(0x60) }, second.Handler());
    Command l3("Other", 0x93, {}, { Template(0x61) }, other.Handler());
    for (auto* l : { &l1, &l2, &l3 })
        rig.manager->AddListenerCommand(*l);

    // Injected messages answer no request, so no command is running and routing falls to the
    // listeners. Both 0x60 messages go to the listener registered first, and 0x61 passes over the
    // two that do not match.
    rig.responder->Inject({ Sx(0x60, 1) });
    rig.responder->Inject({ Sx(0x61, 2) });
    rig.responder->Inject({ Sx(0x60, 3) });
    // Waiting for all three deliveries gives the zero count below its meaning; checked earlier, it
    // would hold simply because nothing had arrived yet.
    ASSERT_TRUE(eventually([&] { return rig.responder->Delivered() == 3; }));
    EXPECT_EQ(first.Count(), 2u);
    EXPECT_EQ(second.Count(), 0u);
    EXPECT_EQ(other.Count(), 1u);
    EXPECT_EQ(rig.manager->GetCommand(0x91)->state.load(), CommandState::Completed);
}

TEST(CommandManager, AReplyAfterItsRunTimedOutGoesToTheListeners)
{
    Rig rig;
    Log alphaLog, listenerLog;
    rig.AddStandardCommands(&alphaLog);
    Command listener("Same reply", 0x99, {}, { Template(0x11) }, listenerLog.Handler());
    rig.manager->AddListenerCommand(listener);
    rig.responder->SetScript([](const Bytes& request) {
        std::vector<Responder::Reply> replies;
        if (request[3] == 0x10)
            replies.push_back({ Sx(0x11, request[4]), 0ms, true }); // held: it comes late
        else if (request[3] == 0x20)
            replies.push_back({ Sx(0x21, request[4]) });
        return replies;
    });

    // The reply is held, so this run ends by time-out after 100 ms, but the requester may return
    // slightly before the worker has finished with the run.
    EXPECT_NE(ExecuteError(*rig.manager, Describe(kAlpha, 1, 100)), "(no error)");
    // Once a later description has run, the timed-out run is over for the worker too.
    rig.manager->Execute(Describe(kBeta, 2));
    rig.responder->ReleaseHeld();
    ASSERT_TRUE(eventually([&] { return listenerLog.Count() == 1; }));
    // The late reply must neither call Alpha's handler nor turn its Timeout into Completed.
    EXPECT_EQ(alphaLog.Count(), 0u);
    EXPECT_EQ(rig.manager->GetCommand(kAlpha)->state.load(), CommandState::Timeout);
}

TEST(CommandManager, MidiClockIsIgnoredWithAndWithoutARunningCommand)
{
    Rig rig;
    Log clockLog;
    rig.AddStandardCommands();
    // This listener's template is the clock byte itself, so it would be called if clock messages
    // were passed on to listeners at all.
    Command clockListener("Clock", 0x98, {}, { SysExMessage({ 0xF8 }, false, false) }, clockLog.Handler());
    rig.manager->AddListenerCommand(clockListener);
    rig.responder->SetScript([](const Bytes& request) {
        std::vector<Responder::Reply> replies;
        if (request[3] == 0x10)
        {
            replies.push_back({ juce::MidiMessage::midiClock() });
            replies.push_back({ Sx(0x11, request[4]) });
        }
        return replies;
    });
    rig.manager->Execute(Describe(kAlpha, 1));
    rig.responder->Inject({ juce::MidiMessage::midiClock() });
    // Three deliveries are the clock and the reply during Alpha's run, plus the clock injected
    // afterwards. Waiting for them makes sure that the second clock has been handled before the
    // count is checked.
    ASSERT_TRUE(eventually([&] { return rig.responder->Delivered() == 3; }));
    EXPECT_EQ(clockLog.Count(), 0u);
}

// The first request carries the description's value 1, while the later ones carry the 2 stored in
// the command itself, hence the sent values 1, 2, 2. In the second case no reply template is left
// after 0x71, so sending 0x72 completes the run, and the handler gets its Completed call without a
// further matching reply.
TEST(CommandManager, LockStepSendsEachFurtherRequestAfterAReply)
{
    struct Case
    {
        const char* name;
        std::vector<SysExMessage> requests, replies;
        std::vector<Bytes> sent;
        std::vector<CommandState> handlerStates;
    };
    const Case cases[] = {
        { "three requests, three replies",
          { Template(0x70), Template(0x72), Template(0x74) },
          { Template(0x71), Template(0x73), Template(0x75) },
          { { 0x52, 0, 0x6E, 0x70, 1 }, { 0x52, 0, 0x6E, 0x72, 2 }, { 0x52, 0, 0x6E, 0x74, 2 } },
          { CommandState::Processing, CommandState::Processing, CommandState::Completed } },
        { "two requests, one reply: ends on sending",
          { Template(0x70), Template(0x72) },
          { Template(0x71) },
          { { 0x52, 0, 0x6E, 0x70, 1 }, { 0x52, 0, 0x6E, 0x72, 2 } },
          { CommandState::Processing, CommandState::Completed } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        Log log;
        Command command("Steps", 0x70, c.requests, c.replies, log.Handler());
        command.description.params[0] = 2; // the further requests are filled from here
        rig.manager->AddCommand(command);
        rig.Answer({ { 0x70, 0x71 }, { 0x72, 0x73 }, { 0x74, 0x75 } });
        rig.manager->Execute(Describe(0x70, 1));
        // Compares against the expected number first, so that a request still on its way out is
        // given time to be recorded.
        ASSERT_TRUE(eventually([&] { return rig.delegate.SentCount() == c.sent.size(); }));
        EXPECT_EQ(rig.delegate.Sent(), c.sent);
        std::vector<CommandState> states;
        for (const auto& call : log.Calls())
        {
            EXPECT_TRUE(call.received);
            states.push_back(call.state);
        }
        EXPECT_EQ(states, c.handlerStates);
    }
}

TEST(CommandManager, RestartReplyLetsTheHandlerRepeatARequest)
{
    Rig rig;
    Log log;
    // The pedal answers the second request with the first reply once ("again"); the handler
    // then rewinds so that the second request goes out once more.
    Command command("Chunks", 0x80, { Template(0x80), Template(0x82), Template(0x84) },
                    { Template(0x81), Template(0x83), Template(0x85) },
                    log.Handler([](Command& c, bool received) {
                        // Picks out the repeated 0x81: the first reply has just been matched, but
                        // two requests are already out. Setting requestIndex back to 1 makes 0x82
                        // the next request again. On the first 0x81 only one request has been
                        // sent, so nothing is rewound.
                        if (received && c.replyIndex == 1 && c.requestIndex == 2)
                            c.requestIndex = 1;
                    }));
    // Lets a reply matching template 0 be taken again in mid-run; the second 0x81 would otherwise
    // not fit, as 0x83 is due.
    command.restartReplyIndex = 0;
    rig.manager->AddCommand(command);
    std::atomic<int> secondRequests { 0 };
    rig.responder->SetScript([&](const Bytes& request) {
        std::vector<Responder::Reply> replies;
        switch (request[3])
        {
            case 0x80:
                replies.push_back({ Sx(0x81, 0) });
                break;
            case 0x82:
                // The pre-increment makes the first 0x82 return 0x81 and each later one 0x83, so
                // the handler rewinds once and the run can end.
                replies.push_back({ Sx(++secondRequests == 1 ? 0x81 : 0x83, 0) });
                break;
            case 0x84:
                replies.push_back({ Sx(0x85, 0) });
                break;
        }
        return replies;
    });
    rig.manager->Execute(Describe(0x80, 0));
    std::vector<int> codes;
    for (const auto& body : rig.delegate.Sent())
        codes.push_back(body[3]);
    EXPECT_EQ(codes, (std::vector<int> { 0x80, 0x82, 0x82, 0x84 }));
    // Four replies arrive, 0x81 twice, then 0x83 and 0x85, and each gives one handler call.
    EXPECT_EQ(log.Count(), 4u);
}

TEST(CommandManager, DisconnectEndsAWaitingRunAtOnceInError)
{
    Rig rig;
    rig.AddStandardCommands();
    rig.manager->Disconnect(); // nothing runs: nothing happens

    std::string error;
    // No reply script is set, so the run can end only by the disconnect or after 20 s. The 10 s
    // bound below tells the two apart.
    Background requester([&] { error = ExecuteError(*rig.manager, Describe(kAlpha, 1, 20000)); });
    ASSERT_TRUE(eventually([&] { return rig.delegate.SentCount() == 1; }));
    rig.manager->Disconnect();
    EXPECT_TRUE(requester.WaitFinished(10s)) << "the requester waits out its time-out";
    requester.Join();
    EXPECT_EQ(error, "ERROR executing command : Alpha - Error");
    EXPECT_EQ(rig.manager->GetCommand(kAlpha)->state.load(), CommandState::Error);
}

TEST(CommandManager, ARunEndingEarlyQueuesItsClosingCommandUnlessItsLastRequestWentOut)
{
    constexpr uint64_t kBracket = 0x40; // requests 0x40, 0x42, 0x44; replies 0x41, 0x43, 0x45
    constexpr uint64_t kUndo = 0x50;    // request 0x50, reply 0x51
    struct Case
    {
        const char* what;
        std::map<unsigned char, unsigned char> answers;
        bool disconnect;
        std::vector<unsigned char> sent;
    };
    // The closing command 0x50 is expected only where the run stops with requests still unsent.
    // Once 0x44 is out, answered or not, nothing is left to close, and after a disconnect it is
    // not sent either.
    const Case cases[] = {
        { "it completes", { { 0x40, 0x41 }, { 0x42, 0x43 }, { 0x44, 0x45 } }, false, { 0x40, 0x42, 0x44 } },
        { "its middle request is never answered", { { 0x40, 0x41 }, { 0x44, 0x45 } }, false, { 0x40, 0x42, 0x50 } },
        { "its opening request is never answered", { { 0x42, 0x43 }, { 0x44, 0x45 } }, false, { 0x40, 0x50 } },
        { "its last request went out unanswered", { { 0x40, 0x41 }, { 0x42, 0x43 } }, false, { 0x40, 0x42, 0x44 } },
        { "a disconnect ends it: the ports are closed", { { 0x40, 0x41 }, { 0x44, 0x45 } }, true, { 0x40, 0x42 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Rig rig;
        Command bracket("Bracket", kBracket, std::vector<SysExMessage> { Template(0x40), Template(0x42), Template(0x44) },
                        std::vector<SysExMessage> { Template(0x41), Template(0x43), Template(0x45) }, Command::Handler());
        bracket.closingCommand = kUndo;
        rig.manager->AddCommand(bracket);
        Command undo("Undo", kUndo, Template(0x50), Template(0x51), Command::Handler());
        rig.manager->AddCommand(undo);
        rig.AddStandardCommands();
        auto answers = c.answers;
        // The closing command and the marker are answered in every case, so neither adds a
        // time-out of its own.
        answers[0x50] = 0x51;
        answers[0x20] = 0x21;
        rig.Answer(answers);

        // Several cases are meant to fail, so ErrorOf absorbs the exception; its text is not
        // checked. The 300 ms time-out keeps the unanswered cases short.
        Background requester([&] { ErrorOf([&] { rig.manager->ExecuteToEnd(Describe(kBracket, 1, 300)); }); });
        if (c.disconnect)
        {
            ASSERT_TRUE(eventually([&] { return rig.delegate.SentCount() == 2; }));
            rig.manager->Disconnect();
        }
        requester.Join();
        // A closing command is queued before the run's outcome is set, so before this marker.
        rig.manager->Execute(Describe(kBeta, 2));
        std::vector<unsigned char> codes;
        for (const auto& message : rig.delegate.Sent())
            codes.push_back(message[3]);
        ASSERT_FALSE(codes.empty());
        // The marker must come last. It is then removed, so that what remains is the bracket's own
        // traffic with any closing request.
        EXPECT_EQ(codes.back(), 0x20);
        codes.pop_back();
        EXPECT_EQ(codes, c.sent);
    }
}

TEST(CommandManager, DisconnectFailsEveryQueuedDescriptionAtOnce)
{
    Rig rig;
    rig.AddStandardCommands();
    rig.Answer({ { 0x10, 0x11 }, { 0x20, 0x21 }, { 0x30, 0x31 } });
    CommandDescription gate = Describe(kGate, 0, 30000);
    rig.manager->Enqueue(gate);
    // Both conditions are needed: the gate has to be running, and the queue has to be empty, so
    // that a filled queue below can only mean the requester's description.
    ASSERT_TRUE(eventually([&] { return rig.delegate.SentCount() == 1 && rig.manager->queue.IsEmpty(); }));

    // A requester first (the queue is empty until its description is in), then queued work.
    std::string executeError;
    Background requester([&] { executeError = ExecuteError(*rig.manager, Describe(kAlpha, 9, 30000)); });
    ASSERT_TRUE(eventually([&] { return !rig.manager->queue.IsEmpty(); }));
    std::vector<CommandDescription> queued;
    for (int i = 0; i < 4; ++i)
    {
        // Even rounds take Beta and odd ones Alpha, so no two neighbours are the same command and
        // none of them can merge.
        queued.push_back(Describe(i % 2 ? kAlpha : kBeta, static_cast<unsigned char>(i), 30000));
        ASSERT_TRUE(rig.manager->Enqueue(queued.back()));
    }

    rig.manager->Disconnect();
    // Failed by the time Disconnect returns: a wait of no time finds each outcome set.
    for (auto d : queued)
    {
        d.timeout = 0;
        EXPECT_EQ(d.WaitForCompletion(), CommandState::Error);
    }
    EXPECT_TRUE(rig.manager->queue.IsEmpty());
    EXPECT_TRUE(requester.WaitFinished(10s));
    requester.Join();
    EXPECT_EQ(executeError, "ERROR executing command : Alpha - Error");
    EXPECT_EQ(gate.WaitForCompletion(), CommandState::Error) << "the running command fails too";

    // Nothing of the old queue went out, and what is queued afterwards runs at once.
    EXPECT_EQ(rig.delegate.SentCount(), 1u);
    // Shows that the disconnect is not a lasting state: the worker takes new work without being
    // restarted.
    EXPECT_EQ(ExecuteError(*rig.manager, Describe(kBeta, 5, 5000)), "(no error)");
    EXPECT_EQ(rig.delegate.Sent().back(), (Bytes { 0x52, 0x00, 0x6E, 0x20, 5 }));
}

// A handler runs on a thread the engine itself needs, so waiting there for another command would
// hold up the very replies or sends it waits for. The call must therefore be refused at once. The
// same handler serves all three commands, and each case triggers it at one place.
TEST(CommandManager, ABlockingExecuteInsideAHandlerFailsAtOnceAndInputKeepsFlowing)
{
    enum class Where
    {
        ReplyOnInputThread,
        PrepareOnWorker,
        ListenerOnInputThread,
    };
    const struct
    {
        const char* name;
        Where where;
    } cases[] = {
        { "a reply's handler on the MIDI input thread", Where::ReplyOnInputThread },
        { "a prepare call on the worker", Where::PrepareOnWorker },
        { "a listener on the MIDI input thread", Where::ListenerOnInputThread },
    };
    const std::string expected = "ERROR executing command : Beta - blocking call inside an engine callback";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.AddStandardCommands();
        rig.Answer({ { 0x10, 0x11 }, { 0x20, 0x21 }, { 0x40, 0x41 } });

        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> errors;
        // Would hold up the engine for a minute if it waited.
        auto executeBeta = [&] {
            // The nested call is made before the lock is taken, and its exception is turned into
            // text here. It never leaves the handler, which is why the outer command still
            // succeeds.
            const std::string error = ExecuteError(*rig.manager, Describe(kBeta, 1, 60000));
            std::lock_guard<std::mutex> lock(mutex);
            errors.push_back(error);
            changed.notify_all();
        };
        Command::Handler handler = [&](Command& command, bool received) {
            // The prepare call is the one with received false. For the reply and the listener, the
            // call in state Completed is chosen, so the nested Execute is tried once per case.
            const bool wanted = c.where == Where::PrepareOnWorker ? !received : command.state == CommandState::Completed;
            if (wanted)
                executeBeta();
            return false;
        };
        Command reply("Reply", 0x40, Template(0x40), Template(0x41), handler);
        Command prepare("Prepare", 0x50, Template(0x50), handler);
        Command listener("Listener", 0x60, {}, { Template(0x61) }, handler);
        rig.manager->AddCommand(reply);
        rig.manager->AddCommand(prepare);
        rig.manager->AddListenerCommand(listener);

        switch (c.where)
        {
            case Where::ReplyOnInputThread:
                EXPECT_EQ(ExecuteError(*rig.manager, Describe(0x40, 1, 5000)), "(no error)");
                break;
            case Where::PrepareOnWorker:
                EXPECT_EQ(ExecuteError(*rig.manager, Describe(0x50, 1, 5000)), "(no error)");
                break;
            case Where::ListenerOnInputThread:
                rig.responder->Inject({ Sx(0x61, 1) });
                break;
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Inject does not wait for the listener to run, so the test has to wait for the
            // recorded error. The 5 s bound is far below the nested call's 60 s time-out, so a
            // call that really blocked would fail here.
            EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return !errors.empty(); }));
            EXPECT_EQ(errors, std::vector<std::string> { expected });
        }
        EXPECT_EQ(rig.manager->GetLastErrorString(), expected);
        for (const auto& body : rig.delegate.Sent())
            EXPECT_NE(body[3], 0x20) << "the refused call queued nothing";

        // The engine goes on: a reply is routed and a blocking call from outside succeeds.
        EXPECT_EQ(ExecuteError(*rig.manager, Describe(kBeta, 2, 5000)), "(no error)");
    }
}

TEST(CommandManager, HandlerThatThrowsOnTheFinalReplyFailsTheRun)
{
    Rig rig;
    // The exception comes after the state has already become Completed, so the run must be turned
    // back into a failure. The requester gets the general Error text, while the exception's own
    // message stays on the command.
    Command alpha("Alpha", kAlpha, Template(0x10), Template(0x11), [](Command& c, bool received) -> bool {
        if (received && c.state == CommandState::Completed)
            throw std::runtime_error("malformed reply");
        return false;
    });
    rig.manager->AddCommand(alpha);
    rig.Answer({ { 0x10, 0x11 } });
    EXPECT_EQ(ExecuteError(*rig.manager, Describe(kAlpha, 1)), "ERROR executing command : Alpha - Error");
    EXPECT_EQ(rig.manager->GetCommand(kAlpha)->GetLastErrorString(), "malformed reply");
}

TEST(CommandManager, DisconnectRacingTheLastReplyNeverThrowsOutOfAnyThread)
{
    Rig rig;
    rig.AddStandardCommands();
    rig.Answer({ { 0x10, 0x11 } });
    std::atomic<bool> stop { false };
    // Disconnects without pause, so that some calls land just as a reply is completing a run. An
    // exception escaping from a std::thread would end the whole process, so surviving the rounds
    // is itself part of the check.
    std::thread disconnecter([&] {
        while (!stop)
        {
            rig.manager->Disconnect();
            std::this_thread::yield();
        }
    });
    int completed = 0;
    for (int i = 0; i < 300; ++i)
    {
        const auto error = ExecuteError(*rig.manager, Describe(kAlpha, 1, 5000));
        if (error == "(no error)")
            ++completed;
        else
            EXPECT_EQ(error, "ERROR executing command : Alpha - Error") << "round " << i;
    }
    // The thread has to be stopped first, or the final Execute could be cut off by a disconnect
    // and throw.
    stop = true;
    disconnecter.join();
    rig.manager->Execute(Describe(kAlpha, 2)); // the engine is still whole
    // Recorded but not checked, as the number of rounds that win the race depends on scheduling.
    RecordProperty("completed", completed);
}

TEST(CommandManager, LateAndDuplicateRepliesNeverRaceTheNextRunOfTheSameCommand)
{
    Rig rig;
    rig.AddStandardCommands();
    std::mt19937 random(12345);
    std::mutex randomMutex;
    rig.responder->SetScript([&](const Bytes& request) {
        std::vector<Responder::Reply> replies;
        if (request[3] != 0x10)
            return replies;
        std::lock_guard<std::mutex> lock(randomMutex);
        // Delays run from 0 to 11 ms against a time-out of 6 ms, so replies fall on both sides of
        // it, and a late one can arrive during the next run of Alpha.
        const auto delay = std::chrono::milliseconds(random() % 12);
        replies.push_back({ Sx(0x11, request[4]), delay });
        // About a third of the requests get a second, identical reply 0 to 4 ms after the first,
        // by when the run may already be over.
        if (random() % 3 == 0)
            replies.push_back({ Sx(0x11, request[4]), delay + std::chrono::milliseconds(random() % 5) });
        // This body has four bytes and lacks the value, so it carries Alpha's reply code but is
        // too short for the template.
        if (random() % 4 == 0)
            replies.push_back({ Sx(Bytes { 0x52, 0x00, 0x6E, 0x11 }), delay }); // truncated
        return replies;
    });
    for (int i = 0; i < 150; ++i)
    {
        // The mask keeps the value a valid MIDI data byte: round 127 sends 127 and round 128
        // starts again at 0.
        const auto error = ExecuteError(*rig.manager, Describe(kAlpha, static_cast<unsigned char>(i & 0x7F), 6));
        // A time-out, whatever state the requester found (a description still queued
        // shows the previous run's); never a failed run.
        if (error != "(no error)")
        {
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix and leaves the state at the end of the message open.
            EXPECT_EQ(error.rfind("ERROR executing command : Alpha - ", 0), 0u) << error;
            EXPECT_NE(error, "ERROR executing command : Alpha - Error");
        }
    }
    rig.Answer({ { 0x10, 0x11 } });
    // Replies delayed by the old script may still be under way, so the run is repeated until one
    // succeeds.
    ASSERT_TRUE(eventually([&] {
        return ExecuteError(*rig.manager, Describe(kAlpha, 1, 1000)) == "(no error)";
    }));
    // An exception in a run would have left its message here, so "-" shows that none was recorded
    // during all the rounds.
    EXPECT_EQ(rig.manager->GetCommand(kAlpha)->GetLastErrorString(), "-");
}

TEST(CommandManager, TheLastLockStepRequestIsNeverOvertakenByTheNextCommand)
{
    Rig rig;
    rig.AddStandardCommands();
    // Two requests but one reply template: the run completes on sending 0x72, with no reply to
    // wait for. That is the moment at which the worker could move on to Beta while 0x72 is still
    // on its way out.
    Command steps("Steps", 0x70, { Template(0x70), Template(0x72) }, { Template(0x71) }, Command::Handler());
    rig.manager->AddCommand(steps);
    Command* beta = rig.manager->GetCommand(kBeta);
    // The last request is slow to go out: it waits until the next command has started its
    // run, so that command's first request is ready to overtake it.
    rig.delegate.SetBeforeSend([beta](const juce::MidiMessage& message) {
        if (Body(message)[3] == 0x72)
            eventually([beta] { return beta->state.load() == CommandState::Processing; });
    });
    rig.Answer({ { 0x70, 0x71 }, { 0x20, 0x21 } });
    auto first = Describe(0x70, 1);
    auto next = Describe(kBeta, 2);
    rig.manager->Enqueue(first);
    rig.manager->Enqueue(next);
    EXPECT_EQ(first.WaitForCompletion(), CommandState::Completed);
    EXPECT_EQ(next.WaitForCompletion(), CommandState::Completed);
    std::vector<int> codes;
    for (const auto& body : rig.delegate.Sent())
        codes.push_back(body[3]);
    EXPECT_EQ(codes, (std::vector<int> { 0x70, 0x72, 0x20 }));
}

TEST(CommandManager, SeveralRequestersAtOnceAllGetTheirOwnRuns)
{
    Rig rig;
    rig.AddStandardCommands();
    rig.Answer({ { 0x10, 0x11 }, { 0x20, 0x21 } });
    std::atomic<int> failures { 0 };
    std::vector<std::thread> requesters;
    for (int t = 0; t < 4; ++t)
    {
        // The thread number is captured by value, since the loop changes its variable while the
        // threads run.
        requesters.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i)
            {
                if (ExecuteError(*rig.manager, Describe(t % 2 ? kAlpha : kBeta, static_cast<unsigned char>(t), 10000))
                    != "(no error)")
                    ++failures;
            }
        });
    }
    for (auto& t : requesters)
        t.join();
    EXPECT_EQ(failures, 0);
    // Four threads with 40 calls each make 160 requests. Fewer would mean that a waiting
    // requester's description had been merged into a neighbour.
    EXPECT_EQ(rig.delegate.SentCount(), 160u) << "waited-on descriptions are never merged";
}

TEST(CommandManager, DestroyingTheManagerDoesNotWaitOutARunningCommand)
{
    // The idle worker's wait and the command's time-out lie far beyond the bound below,
    // which only tells a shutdown that wakes the worker from one that waits them out.
    Timings patient;
    patient.queueIdleWaitMs = 60000;
    // Declared outside the loop, so these timings are still in force when each rig is built and
    // shut down.
    ScopedTimings product { patient };
    struct Case
    {
        const char* name;
        bool running;
    };
    for (const auto& c : { Case { "idle", false }, Case { "waiting for a reply", true } })
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.AddStandardCommands();
        auto d = Describe(kAlpha, 1, 60000);
        if (c.running)
        {
            rig.manager->Enqueue(d);
            ASSERT_TRUE(eventually([&] { return rig.delegate.SentCount() == 1; }));
        }
        else
        {
            // Let the worker reach its idle wait.
            ASSERT_TRUE(eventually([&] { return rig.manager->queue.IsEmpty(); }));
        }
        // Both waits last 60 s, so finishing within 20 s requires that the shutdown wakes the
        // worker. The rig's destructor later calls Shutdown again, which then does nothing.
        EXPECT_TRUE(FinishesWithin(20s, [&] { rig.Shutdown(); }));
        if (c.running)
        {
            // The description outlives the manager. With no time to wait, it shows that the
            // outcome was set before the shutdown returned.
            d.timeout = 0;
            EXPECT_EQ(d.WaitForCompletion(), CommandState::Error);
        }
    }
}

TEST(CommandManager, NoExceptionEndsTheWorker)
{
    Rig rig;
    rig.AddStandardCommands();
    // Not a std::exception, thrown from the prepare call on the worker.
    Command odd("Odd", 0x40, Template(0x40), [](Command&, bool received) -> bool {
        if (!received)
            throw 42;
        return false;
    });
    rig.manager->AddCommand(odd);
    rig.Answer({ { 0x10, 0x11 } });
    rig.delegate.SetBeforeSend([](const juce::MidiMessage& message) {
        // The value 0x66 selects the one send that fails, so the last Alpha call below goes
        // through the same hook undisturbed.
        if (Body(message)[4] == 0x66)
            throw std::runtime_error("output closed");
    });

    EXPECT_EQ(ExecuteError(*rig.manager, Describe(0x40, 1)), "ERROR executing command : Odd - Error");
    EXPECT_EQ(ExecuteError(*rig.manager, Describe(kAlpha, 0x66)), "ERROR executing command : Alpha - Error");
    std::vector<std::string> errors;
    rig.manager->GetErrorList(errors);
    // The requester sees only the general Error text; the cause thrown by the send is kept in the
    // manager's error list.
    EXPECT_NE(std::find(errors.begin(), errors.end(), "output closed"), errors.end());
    // Succeeds only if the worker has survived both the thrown int and the failed send.
    EXPECT_EQ(ExecuteError(*rig.manager, Describe(kAlpha, 1)), "(no error)");
}
