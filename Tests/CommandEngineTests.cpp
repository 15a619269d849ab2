/*
 * Drives single commands by hand, in place of the sender and the input routing. PrepareRequest
 * starts a run and gives its first message, ProcessInput offers an incoming message,
 * PrepareNextRequest gives the next request or ends the run, and WaitForCompletion reads the
 * outcome. The command tests run on one thread, so they wait with a limit of 0 and see what has
 * already happened. Recorder keeps the state seen at each handler call, which shows the order of
 * steps. Other tests cover the outcome that copies of a description share and the fixed-size queue
 * that carries descriptions between threads.
 */
#include "CommandEngineSupport.h"

#include "Device/Common/Command.h"
#include "Device/Common/CommandDescription.h"
#include "Device/Common/ThreadSafeQueue.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>
#include <thread>

using namespace EngineTest;

namespace
{
struct Call
{
    bool received;
    CommandState state;
};

// Records the handler's calls; answers `answer`.
struct Recorder
{
    std::vector<Call> calls;
    bool answer = false;
    std::function<void(Command&, bool)> also;

    // The handler keeps a pointer to this recorder, so the recorder must outlive the command and
    // stay where it is.
    Command::Handler Handler()
    {
        return [this](Command& command, bool received) {
            // Recorded before the extra hook runs, so a call that throws from there is still
            // counted, though it never gets to return the answer.
            calls.push_back({ received, command.state.load() });
            if (also)
                also(command, received);
            return answer;
        };
    }
};

CommandDescription WithParam(unsigned char value)
{
    CommandDescription description;
    description.params[0] = value;
    return description;
}
} // namespace

TEST(CommandEngineDescription, DefaultsAreTheProductValues)
{
    CommandDescription d;
    EXPECT_EQ(d.id, 0u);
    EXPECT_EQ(d.param, 0u);
    EXPECT_EQ(d.timeout, 5000u);
    EXPECT_TRUE(d.text.empty());
    EXPECT_EQ(d.value, 0u);
    EXPECT_TRUE(d.data.empty());
    for (auto b : d.params)
        EXPECT_EQ(b, 0);
    EXPECT_TRUE(d.resetScratch);
    EXPECT_FALSE(d.noMerge);
}

TEST(CommandEngineDescription, DefaultTimeOutFollowsTheTimingsSeam)
{
    Timings shorter;
    shorter.commandTimeoutMs = 123;
    // Must be alive when the description is built, since that is when the time-out is read. Its
    // destructor puts the earlier values back for later tests.
    ScopedTimings scoped(shorter);
    EXPECT_EQ(CommandDescription().timeout, 123u);
}

TEST(CommandEngineDescription, CopiesShareOneOutcome)
{
    CommandDescription requester;
    requester.timeout = 5000;
    CommandDescription queued = requester;
    // std::launch::async forces a second thread; a deferred call would run only at setter.get(),
    // after the wait had used up its 5000 ms.
    auto setter = std::async(std::launch::async, [queued]() mutable { return queued.Completed(CommandState::Error); });
    EXPECT_EQ(requester.WaitForCompletion(), CommandState::Error);
    EXPECT_TRUE(setter.get());
}

TEST(CommandEngineDescription, AnOutcomeIsSetOnceAndNeverThrowsOnASecondSet)
{
    CommandDescription d;
    EXPECT_TRUE(d.Completed(CommandState::Completed));
    EXPECT_NO_THROW(EXPECT_FALSE(d.Completed(CommandState::Error)));
    d.timeout = 0;
    EXPECT_EQ(d.WaitForCompletion(), CommandState::Completed) << "an outcome set before the wait is found at once";
    // This is std::future_error and not Timeout: the first wait has used up the one future, so a
    // description can be waited on once.
    EXPECT_THROW(d.WaitForCompletion(), std::future_error) << "the outcome has one waiting side";
}

TEST(CommandEngineDescription, NoOutcomeInTimeGivesTimeout)
{
    CommandDescription d;
    d.timeout = 20;
    EXPECT_EQ(d.WaitForCompletion(), CommandState::Timeout);
}

TEST(CommandEngine, ConstructionForms)
{
    struct Case
    {
        const char* form;
        std::function<Command()> make;
        size_t requests, replies;
        bool senderCompletes, lockStep;
    };
    // A form with requests but no replies is completed by its sender and does not run in
    // lock-step. The other forms, even the two without requests, are the reverse.
    const Case cases[] = {
        { "base", [] { return Command("B", 1, Command::Handler()); }, 0, 0, false, true },
        { "send-only", [] { return Command("S", 2, Template(0x10), Command::Handler()); }, 1, 0, true, false },
        { "request and reply", [] { return Command("R", 3, Template(0x10), Template(0x11), Command::Handler()); }, 1, 1,
          false, true },
        { "sequence with replies",
          [] { return Command("Q", 4, { Template(0x10), Template(0x12) }, { Template(0x11) }, Command::Handler()); }, 2,
          1, false, true },
        { "sequence without replies",
          [] { return Command("N", 5, { Template(0x10), Template(0x12) }, {}, Command::Handler()); }, 2, 0, true,
          false },
        { "listener", [] { return Command("L", 6, {}, { Template(0x11) }, Command::Handler()); }, 0, 1, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.form);
        Command command = c.make();
        EXPECT_EQ(command.requests.size(), c.requests);
        EXPECT_EQ(command.replies.size(), c.replies);
        EXPECT_EQ(command.senderCompletes, c.senderCompletes);
        EXPECT_EQ(command.lockStep, c.lockStep);
        EXPECT_EQ(command.restartReplyIndex, -1);
        EXPECT_EQ(command.requestIndex, 0u);
        EXPECT_EQ(command.replyIndex, 0u);
        EXPECT_EQ(command.state.load(), CommandState::Idle);
        EXPECT_EQ(command.writeCursor, 0u);
        EXPECT_FALSE(command.writeAll);
    }
}

TEST(CommandEngine, CopyTakesTheDefinitionButNeitherScratchNorCallerContext)
{
    Recorder recorder;
    Command original("X", 9, Template(0x10), Template(0x11), recorder.Handler());
    // Each field gets a value other than its default, so that below a copied field can be told
    // from a fresh one.
    original.restartReplyIndex = 0;
    original.replyIndex = 1;
    original.description.param = 5;
    original.scratch.fileName = "f";
    original.writeCursor = 3;
    original.writeAll = true;

    Command copy(original);
    EXPECT_EQ(copy.id, 9u);
    EXPECT_EQ(copy.GetName(), "X");
    EXPECT_EQ(copy.restartReplyIndex, 0);
    EXPECT_EQ(copy.replyIndex, 1u);
    EXPECT_EQ(copy.description.param, 5u);
    // Shared, so an outcome set through the copy also reaches whoever waits on the original
    // description. The completion checked below is the copy's own.
    EXPECT_EQ(copy.description.outcome, original.description.outcome);
    EXPECT_TRUE(copy.scratch.fileName.empty());
    EXPECT_EQ(copy.writeCursor, 0u);
    EXPECT_FALSE(copy.writeAll);
    EXPECT_NE(copy.completion, original.completion);
    ASSERT_TRUE(copy.handler);
    copy.notifyListener(true);
    EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST(CommandEngine, FirstRequestIsFilledFromDataElseParamsElseText)
{
    struct Case
    {
        const char* name;
        Bytes data;
        std::string text;
        Bytes expected;
    };
    const Case cases[] = {
        { "data wins", { 1, 2, 3 }, "AB", { 0x52, 0x00, 0x6E, 0x30, 1, 2, 3 } },
        { "params without text", {}, "", { 0x52, 0x00, 0x6E, 0x30, 7, 8 } },
        { "text", {}, "AB", { 0x52, 0x00, 0x6E, 0x30, 'A', 'B' } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The two 0xFF bytes are the places to fill. Data may be longer than that: three bytes
        // make the message seven bytes long, not six.
        Command command("F", 1, SysExMessage({ 0x52, 0x00, 0x6E, 0x30, 0xFF, 0xFF }, true, true), Command::Handler());
        CommandDescription d;
        d.data = c.data;
        d.text = c.text;
        // Set in each case, so the first and third rows also prove that the parameters are passed
        // over.
        d.params[0] = 7;
        d.params[1] = 8;
        EXPECT_EQ(Body(command.PrepareRequest(d)), c.expected);
    }
}

TEST(CommandEngine, RunStartResetsIndicesStateAndScratchUnlessAskedToKeepIt)
{
    Command command("S", 1, Template(0x10), Command::Handler());
    for (bool reset : { true, false })
    {
        SCOPED_TRACE(reset);
        // Left-overs of an earlier run. The reset takes the total size from param, 77; without it
        // the old 1 stays, while the indices and the state start afresh either way.
        command.scratch.fileName = "left over";
        command.scratch.receivedSize = 9;
        command.scratch.totalSize = 1;
        command.requestIndex = 3;
        command.replyIndex = 2;
        CommandDescription d;
        d.param = 77;
        d.resetScratch = reset;
        command.PrepareRequest(d);
        EXPECT_EQ(command.state.load(), CommandState::Processing);
        EXPECT_EQ(command.requestIndex, 1u);
        EXPECT_EQ(command.replyIndex, 0u);
        EXPECT_EQ(command.scratch.fileName, reset ? "" : "left over");
        EXPECT_EQ(command.scratch.receivedSize, reset ? 0u : 9u);
        EXPECT_EQ(command.scratch.totalSize, reset ? 77u : 1u);
    }
}

TEST(CommandEngine, SendOnlyRunCompletesWhenNoRequestIsLeft)
{
    Command command("S", 1, Template(0x10), Command::Handler());
    auto queued = WithParam(5);
    EXPECT_EQ(Body(command.PrepareRequest(queued)), (Bytes { 0x52, 0x00, 0x6E, 0x10, 5 }));
    bool isLast = false;
    // The run ends inside this call: it finds no request left, sets the state and gives the
    // signal, so the wait below needs no time.
    const auto none = command.PrepareNextRequest(isLast);
    EXPECT_TRUE(none.isSysEx());
    EXPECT_EQ(none.getRawDataSize(), 2) << "the empty message stands for nothing to send";
    EXPECT_EQ(command.state.load(), CommandState::Completed);
    EXPECT_EQ(command.WaitForCompletion(0), CommandState::Completed);
}

TEST(CommandEngine, PrepareCallAtRunStartChoosesTheDescription)
{
    struct Case
    {
        bool answer;
        bool throws;
        unsigned char expected;
    };
    // The handler is asked before the first request goes out. True selects the command's own
    // description, value 9, and false the queued one, value 5. A throw counts as false, and its
    // text is kept as the last error.
    for (const auto& c : { Case { false, false, 5 }, Case { true, false, 9 }, Case { true, true, 5 } })
    {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << " throws " << c.throws);
        Recorder recorder;
        recorder.answer = c.answer;
        if (c.throws)
            recorder.also = [](Command&, bool) { throw std::runtime_error("prepare failed"); };
        Command command("S", 1, Template(0x10), recorder.Handler());
        command.description.params[0] = 9;
        auto queued = WithParam(5);
        EXPECT_EQ(Body(command.PrepareRequest(queued)).back(), c.expected);
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_FALSE(recorder.calls[0].received);
        EXPECT_EQ(command.GetLastErrorString(), c.throws ? "prepare failed" : "-");
    }
}

TEST(CommandEngine, LockStepWithMoreRequestsThanRepliesEndsOnItsLastRequest)
{
    Recorder recorder;
    Command command("L", 1, { Template(0x10), Template(0x12) }, { Template(0x11) }, recorder.Handler());
    auto queued = WithParam(1);
    EXPECT_EQ(Body(command.PrepareRequest(queued))[3], 0x10);
    EXPECT_TRUE(recorder.calls.empty()) << "lock-step runs start without a prepare call";

    // Starts out true so that ProcessInput is seen to clear it.
    bool completed = true;
    EXPECT_TRUE(command.ProcessInput(Sx(0x11, 4), completed));
    // The only reply is in, but the second request has not been sent, so the run goes on.
    EXPECT_FALSE(completed);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_TRUE(recorder.calls[0].received);
    EXPECT_EQ(recorder.calls[0].state, CommandState::Processing);

    // What the routing does next.
    bool isLast = false;
    EXPECT_EQ(Body(command.PrepareNextRequest(isLast))[3], 0x12);
    EXPECT_TRUE(isLast);
    // No reply is left to wait for, so completing falls to the sender once this request is out,
    // although the command was built with a reply.
    EXPECT_TRUE(command.SenderCompletes());
    command.CommandComplete();
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[1].state, CommandState::Completed);
    EXPECT_EQ(command.WaitForCompletion(0), CommandState::Completed);
    EXPECT_FALSE(command.completion->Set(true)) << "the completion was given exactly once";
}

TEST(CommandEngine, HandlerThatSkipsTheFirstRequestSendsOnlyTheSecond)
{
    Recorder recorder;
    // The prepare call comes while requestIndex is still 0, and PrepareRequest reads the index
    // after it, so moving it to 1 drops the first request.
    recorder.also = [](Command& c, bool received) {
        if (!received && c.requestIndex == 0)
            c.requestIndex = 1;
    };
    Command command("N", 1, { Template(0x10), Template(0x12) }, {}, recorder.Handler());
    CommandDescription queued;
    EXPECT_EQ(Body(command.PrepareRequest(queued))[3], 0x12);
    bool isLast = false;
    EXPECT_EQ(command.PrepareNextRequest(isLast).getRawDataSize(), 2);
    EXPECT_EQ(command.state.load(), CommandState::Completed);
    EXPECT_EQ(command.WaitForCompletion(0), CommandState::Completed);
}

TEST(CommandEngine, ListenerWithOneReplyCompletesOnEveryMatchWithoutSignal)
{
    Recorder recorder;
    Command listener("Ln", 1, {}, { Template(0x40) }, recorder.Handler());
    // No run is started; messages are simply offered. After the first match replyIndex stays at 1,
    // past the only reply, yet that reply matches again in the second round, whatever value the
    // first one captured.
    for (int round = 1; round <= 2; ++round)
    {
        bool completed = false;
        EXPECT_TRUE(listener.ProcessInput(Sx(0x40, static_cast<unsigned char>(round)), completed));
        EXPECT_TRUE(completed);
        EXPECT_EQ(listener.state.load(), CommandState::Completed);
        EXPECT_EQ(listener.replyIndex, 1u);
        EXPECT_EQ(recorder.calls.size(), static_cast<size_t>(round));
        EXPECT_EQ(listener.replies[0].bytes[4], round) << "the match captured the value";
    }
    EXPECT_FALSE(listener.completion->IsSet());
}

TEST(CommandEngine, ListenerWithThreeRepliesThenMatchesOnlyItsLastUntilRearmed)
{
    Recorder recorder;
    Command listener("L3", 1, {}, { Template(0x41), Template(0x42), Template(0x43) }, recorder.Handler());
    struct Step
    {
        unsigned char code;
        bool taken, completed;
        uint32_t replyIndex;
    };
    // The third reply completes the listener and leaves replyIndex at 3. From there just the last
    // reply, 0x43, matches again; 0x41 is refused without a handler call, which makes four calls
    // for five messages.
    const Step steps[] = {
        { 0x41, true, false, 1 }, { 0x42, true, false, 2 }, { 0x43, true, true, 3 },
        // A message that matches nothing leaves the index where the completion put it: the
        // caller of a command that has just completed reads it to find the reply.
        { 0x41, false, false, 3 }, { 0x43, true, true, 3 },
    };
    size_t i = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(i++);
        bool completed = false;
        EXPECT_EQ(listener.ProcessInput(Sx(s.code, 0), completed), s.taken);
        EXPECT_EQ(completed, s.completed);
        EXPECT_EQ(listener.replyIndex, s.replyIndex);
    }
    EXPECT_EQ(recorder.calls.size(), 4u);
    listener.replyIndex = 0; // the handler re-arms it
    bool completed = false;
    EXPECT_TRUE(listener.ProcessInput(Sx(0x41, 0), completed));
}

TEST(CommandEngine, DueAndRestartReplies)
{
    struct Case
    {
        const char* name;
        int32_t restart;
        uint32_t requestIndex;
        unsigned char code;
        bool taken, completed;
        uint32_t replyIndex;
        size_t handlerCalls;
    };
    // With replyIndex at 1, 0x51 is due. A restart index of 3 lets 0x53 in as well and moves
    // replyIndex to 4, one past it. That completes the run only when all four requests are out,
    // and then the handler is called a second time.
    const Case cases[] = {
        { "due reply", 3, 2, 0x51, true, false, 2, 1 },
        { "restart reply", 3, 2, 0x53, true, false, 4, 1 },
        { "restart reply with all requests sent", 3, 4, 0x53, true, true, 4, 2 },
        { "neither", 3, 2, 0x52, false, false, 1, 0 },
        { "restart reply without a restart index", -1, 2, 0x53, false, false, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        Command command("R", 1, { Template(0x10), Template(0x11), Template(0x12), Template(0x13) },
                        { Template(0x50), Template(0x51), Template(0x52), Template(0x53) }, recorder.Handler());
        command.restartReplyIndex = c.restart;
        // The command is put in the middle of a run by hand, since PrepareRequest would set
        // replyIndex back to 0.
        command.state = CommandState::Processing;
        command.replyIndex = 1;
        command.requestIndex = c.requestIndex;
        bool completed = false;
        EXPECT_EQ(command.ProcessInput(Sx(c.code, 0), completed), c.taken);
        EXPECT_EQ(completed, c.completed);
        EXPECT_EQ(command.replyIndex, c.replyIndex);
        EXPECT_EQ(command.requestIndex, c.requestIndex);
        EXPECT_EQ(recorder.calls.size(), c.handlerCalls);
    }
}

TEST(CommandEngine, CommandWithoutRepliesTakesNothing)
{
    Command command("S", 1, Template(0x10), Command::Handler());
    bool completed = true;
    // Even the code of its own request is refused, and completed is cleared although nothing was
    // taken.
    EXPECT_FALSE(command.ProcessInput(Sx(0x10, 0), completed));
    EXPECT_FALSE(completed);
}

TEST(CommandEngine, WaitWithoutSignalTimesOutAndASecondWaitInOneRunFails)
{
    Command command("R", 1, Template(0x10), Template(0x11), Command::Handler());
    CommandDescription queued;
    command.PrepareRequest(queued);
    // A run's signal can be waited for once. The time-out uses that up, so the second wait gives
    // Error at once, until PrepareRequest starts a new run.
    EXPECT_EQ(command.WaitForCompletion(0), CommandState::Timeout);
    EXPECT_EQ(command.state.load(), CommandState::Timeout);
    EXPECT_EQ(command.WaitForCompletion(0), CommandState::Error);
    EXPECT_EQ(command.state.load(), CommandState::Error);

    command.PrepareRequest(queued); // a new run has a fresh signal
    bool completed = false;
    EXPECT_TRUE(command.ProcessInput(Sx(0x11, 0), completed));
    EXPECT_EQ(command.WaitForCompletion(0), CommandState::Completed);
}

TEST(CommandEngine, StateTexts)
{
    const std::pair<int32_t, const char*> cases[] = {
        { 0, "Idle" }, { 1, "Processing" }, { 2, "Completed" }, { 3, "Timeout" }, { 4, "Error" }, { 7, "" }, { -1, "" },
    };
    Command command("T", 1, Command::Handler());
    for (const auto& c : cases)
    {
        // 7 and -1 lie outside the named states and must give an empty text.
        command.state = static_cast<CommandState>(c.first);
        EXPECT_EQ(command.GetStateString(), c.second) << c.first;
    }
}

TEST(CommandEngine, HandlerThatThrowsOnTheFinalReplyEndsTheRunInError)
{
    Recorder recorder;
    recorder.also = [](Command& c, bool received) {
        // The state is already Completed when the handler throws, so the error has to replace it
        // before the waiting side gets its answer.
        if (received && c.state == CommandState::Completed)
            throw std::runtime_error("malformed reply");
    };
    Command command("R", 1, Template(0x10), Template(0x11), recorder.Handler());
    CommandDescription queued;
    command.PrepareRequest(queued);
    bool completed = false;
    // The exception stays inside ProcessInput, which still reports the message as taken and the
    // run as over.
    EXPECT_TRUE(command.ProcessInput(Sx(0x11, 0), completed));
    EXPECT_TRUE(completed);
    EXPECT_EQ(command.state.load(), CommandState::Error);
    EXPECT_EQ(command.WaitForCompletion(0), CommandState::Error) << "the run ends at once, not by time-out";
    EXPECT_EQ(command.GetLastErrorString(), "malformed reply");
}

TEST(CommandEngine, ErrorAfterTheRunHasEndedOnlySetsTheState)
{
    Command command("R", 1, Template(0x10), Template(0x11), Command::Handler());
    CommandDescription queued;
    command.PrepareRequest(queued);
    bool completed = false;
    command.ProcessInput(Sx(0x11, 0), completed);
    ASSERT_TRUE(command.completion->IsSet());
    // The final reply has already given the signal, so a late CommandError must leave it alone,
    // however often it is called.
    EXPECT_NO_THROW(command.CommandError());
    EXPECT_NO_THROW(command.CommandError());
    EXPECT_EQ(command.state.load(), CommandState::Error);
}

TEST(CommandEngineQueue, HoldsOneLessThanItsSlots)
{
    ThreadSafeQueue<CommandDescription, 256> queue;
    EXPECT_TRUE(queue.IsEmpty());
    for (uint64_t i = 0; i < 255; ++i)
    {
        CommandDescription d;
        d.id = i;
        ASSERT_TRUE(queue.Push(d)) << i;
    }
    // WaitFor returns false when the event was signalled and true when the time ran out. The 255
    // pushes leave a single signal, and this wait uses it up.
    EXPECT_FALSE(queue.event.WaitFor(0)) << "pushes signal the event";
    CommandDescription refused;
    refused.id = 999;
    EXPECT_FALSE(queue.Push(refused));
    EXPECT_TRUE(queue.event.WaitFor(0)) << "a refused push gives no signal";

    CommandDescription out;
    ASSERT_TRUE(queue.Peek(out));
    EXPECT_EQ(out.id, 0u);
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.id, 0u);
    ASSERT_TRUE(queue.Peek(out));
    EXPECT_EQ(out.id, 1u);
    // Takes the room made by the pop, so 999 comes out last, after 1 to 254.
    EXPECT_TRUE(queue.Push(refused)) << "one pop makes room for one more";
    EXPECT_FALSE(queue.Push(refused));

    for (uint64_t expected = 1; expected < 255; ++expected)
    {
        ASSERT_TRUE(queue.Pop(out));
        EXPECT_EQ(out.id, expected);
    }
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.id, 999u);
    out.id = 5;
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(out.id, 5u) << "an empty pop leaves the output alone";
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(CommandEngineQueue, SeveralProducersLoseNothingAndKeepEachOnesOrder)
{
    constexpr int producers = 4;
    constexpr int perProducer = 5000;
    // 20000 items pass through room for 255, so the slots are reused many times over.
    ThreadSafeQueue<CommandDescription, 256> queue;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
    {
        threads.emplace_back([&queue, p] {
            for (int i = 0; i < perProducer; ++i)
            {
                CommandDescription d;
                // id names the producer and param counts its pushes, which lets the consumer check
                // each producer's order by itself. The order between producers is left open.
                d.id = static_cast<uint64_t>(p);
                d.param = static_cast<uint32_t>(i);
                d.text = std::to_string(i); // a slot must be whole when it is popped
                while (!queue.Push(d))
                    std::this_thread::yield();
            }
        });
    }
    std::vector<uint32_t> next(producers, 0);
    int received = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (received < producers * perProducer && std::chrono::steady_clock::now() < deadline)
    {
        CommandDescription d;
        if (!queue.Pop(d))
        {
            // The wait is bounded and its result ignored. Pop is tried again either way, so a
            // missed signal costs a short delay and no hang.
            queue.event.WaitFor(10);
            continue;
        }
        // Counted before the check on id, so a damaged item still brings the loop nearer its end.
        // The check itself keeps such an id from indexing past the end of next.
        ++received;
        if (d.id >= static_cast<uint64_t>(producers))
        {
            ADD_FAILURE() << "no producer pushed id " << d.id;
            continue;
        }
        EXPECT_EQ(d.param, next[d.id]);
        EXPECT_EQ(d.text, std::to_string(d.param));
        // Goes on from the item received, not from the one expected, so a single lost item gives a
        // single failure.
        next[d.id] = d.param + 1;
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(received, producers * perProducer);
}
