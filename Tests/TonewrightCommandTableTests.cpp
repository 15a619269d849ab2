// The controller's command table against the protocol's table, written out here row by row
// from the protocol rather than from the code: ids, names, messages, lists and the run
// settings, and the few rows whose behaviour the table exists for.

#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"

#include "CommandEngineSupport.h"
#include "ControllerSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using namespace Messages;
using Templates = std::vector<const SysExMessage*>;

// Whether a row has a handler at all. Which function is bound is not compared.
enum Handler
{
    kNone,
    kBound
};

// One expected command. The lists hold pointers to the message templates, and expectRows compares
// what they point at, so a command may keep its own copies.
struct Row
{
    uint64_t id;
    std::string name;
    Templates requests;
    Templates replies;
    Handler handler;
};

// The request list, in registration order.
std::vector<Row> requestRows()
{
    const auto H = kBound;
    const auto N = kNone;
    // Position matters: expectRows pairs row i with command i, so a command added to the table
    // needs its row at the same place here, and the total in the distinctness test goes up with
    // it. Several rows are built on the same message and differ by an extra digit in the id:
    // Patch_ChangeParam appears as 0x6403 and, with one more digit, as 0x6403A for scrolling,
    // 0x6403B for editing, 0x6403C for a type change and 0x6403E for the FSW row.
    return {
        { 0x6, "Identity", { &IdentityReq }, { &IdentityResp }, H },
        { 0x52, "Enter Async mode", { &EnterAsyncMode }, { &Respondence }, N },
        { 0x50, "Enter Sync mode", { &EnterSyncMode }, { &Respondence }, N },
        { 0x53, "Exit Async mode", { &ExitAsyncMode }, { &Respondence }, N },
        { 0x51, "Exit Sync mode", { &ExitSyncMode }, { &Respondence }, N },
        { 0x57, "Enable Audio", { &EnableAudioProcess }, { &Respondence }, N },
        { 0x56, "Disable Audio", { &DisableAudioProcess }, { &Respondence }, N },
        { 0x55, "Support VFM", { &SupportVFMReq }, { &SupportVFMRep }, H },
        { 0x48, "Support Patch", { &SupportPatchReq }, { &SupportPatchRep }, H },
        { 0x640F, "Enable UI", { &EnableUI }, { &Respondence }, N },
        { 0x640E, "Disable UI", { &DisableUI }, { &Respondence }, N },
        { 0x6011, "FFS InfoRead", { &FS_InfoReadReq, &FS_Ack }, { &FS_DataSend, &FS_Respondence }, H },
        { 0x6002, "FFS GetDescriptor", { &FS_GetDescriptorReq, &FS_Ack }, { &FS_DataSend, &FS_Respondence }, H },
        { 0x6025, "FFS Find", { &FS_FindFirst, &FS_Ack, &FS_FindClose },
          { &FS_DataSend, &FS_Respondence, &FS_Respondence }, H },
        { 0x6022, "FFS Read", { &FS_Open, &FS_Ack, &FS_Read, &FS_Ack, &FS_Close },
          { &FS_DataSend, &FS_Respondence, &FS_DataSend, &FS_Respondence, &FS_Respondence }, H },
        { 0x6029, "FFS Space", { &FS_Space, &FS_Ack }, { &FS_DataSend, &FS_Respondence }, H },
        { 0x6024, "FFS Unlink", { &FS_Unlink }, { &FS_Respondence }, N },
        { 0x6023, "FFS Write", { &FS_Open, &FS_Ack, &FS_Write, &FS_Ack, &FS_Close },
          { &FS_DataSend, &FS_Respondence, &FS_DataSend, &FS_Respondence, &FS_Respondence }, H },
        { 0x6009, "FFS Flush", { &FS_Flush }, { &FS_Ack }, N },
        { 0x6004, "Rewrite Effects", { &FS_DataSendHw, &FS_Respondence, &FS_DataSendHw, &FS_Respondence, &FS_Respondence },
          { &FS_AckHw, &FS_Write, &FS_AckHw, &FS_Close }, H },
        { 0x6411, "FX Product Info", { &FX_ProductInfoReq }, { &FX_ProductInfoRep }, H },
        { 0x6404, "FX Param Info", { &FX_AllInfoReq, &FX_ParamInfoReq }, { &Respondence, &FX_ParamInfoRep, &FX_AllInfoRep },
          H },
        { 0x640A, "FX Global Data", { &FX_GlobalDataReq }, { &FX_GlobalDataRep }, H },
        { 0x6413, "FX Edit Patch Dump", { &FX_EditPatchDumpReq, &Respondence }, { &FX_EditPatchDumpRep }, H },
        { 0x6402, "FX Display Param", { &FX_DisplayParamReq }, { &FX_DisplayParamRep }, H },
        { 0x44, "Patch Info", { &Patch_AdvancedInfoReq }, { &Patch_AdvancedInfoRep }, H },
        { 0x46, "Patch Load", { &Patch_AdvancedDumpReq }, { &Patch_AdvancedDumpRep }, H },
        { 0x45, "Patch Write", { &DisableAudioProcess, &Patch_AdvancedDumpRep, &EnableAudioProcess },
          { &Respondence, &Respondence, &Respondence }, H },
        { 0x45B, "Patch Write Only", { &Patch_AdvancedDumpRep }, { &Respondence }, H },
        { 0x45A, "Patch Import Clipboard", { &DisableUI, &Patch_AdvancedDumpRep, &EnableUI },
          { &Respondence, &Respondence, &Respondence }, H },
        { 0x28, "Patch Select", { &Patch_SelectPatch }, {}, N },
        { 0x33, "Patch Get Selected", { &Patch_GetSelected },
          { &Patch_SelectedBankMSB, &Patch_SelectedBankLSB, &Patch_SelectedProgram }, H },
        { 0xB0C0, "Patch Select Editor", { &Patch_SelectedBankMSB, &Patch_SelectedBankLSB, &Patch_SelectedProgram },
          { &Patch_SelectedBankMSB, &Patch_SelectedBankLSB, &Patch_SelectedProgram }, H },
        { 0x6403, "Patch Param Change", { &Patch_ChangeParam }, { &FX_EditPatchDumpRep }, H },
        { 0x26403, "Patch Param Change 2", { &Patch_ChangeParam2 }, { &FX_EditPatchDumpRep }, H },
        { 0x6403C, "Patch Param Type Change", { &Patch_ChangeParam, &Patch_ChangeParam }, { &FX_EditPatchDumpRep }, H },
        { 0x26403C, "Patch Param Type Change 2", { &Patch_ChangeParam2, &Patch_ChangeParam2 }, { &FX_EditPatchDumpRep },
          H },
        { 0x6403A, "Patch Param Scroll", { &Patch_ChangeParam }, { &Patch_ChangeParam }, H },
        { 0x26403A, "Patch Param Scroll 2", { &Patch_ChangeParam2 }, { &Patch_ChangeParam2 }, H },
        { 0x6403E, "Patch Param FSW", { &Patch_ChangeParam }, {}, N },
        { 0x26403E, "Patch Param FSW 2", { &Patch_ChangeParam2 }, {}, N },
        { 0x6403B, "Patch Param Edit", { &Patch_ChangeParam, &Patch_ChangeParam }, {}, H },
        { 0x26403B, "Patch Param Edit 2", { &Patch_ChangeParam2, &Patch_ChangeParam2 }, {}, H },
        { 0x640D, "Patch Save", { &Patch_Save },
          { &Patch_AdvancedDumpRep, &Patch_SelectedBankMSB, &Patch_SelectedBankLSB, &Patch_SelectedProgram }, H },
        { 0x640B, "Enter Tuner", { &EnterTuner }, {}, N },
        { 0x640C, "Leave Tuner", { &LeaveTuner }, {}, N },
        { 0x58, "Emulation Model", { &EmulationModelReq }, { &EmulationModelRep }, H },
        { 0x583, "Emulation Model Send", { &EmulationSendModel }, {}, N },
        { 0x584, "Emulation Model Sub Ready", { &EmulationModelSubReady }, { &Respondence }, N },
        { 0x585, "Emulation Model Sub Check", { &EmulationModelSub }, { &EmulationModelSubRep }, H },
        { 0x59, "Reset Maschine", { &ResetMachine }, {}, N },
        { 0x5A, "All Initialize", { &AllInitializeMsg }, {}, N },
        { 0xF00032, "Respondence Send", { &Respondence }, {}, N },
        { 0xF00006, "Version Request", { &VersionReq }, { &VersionRep }, H },
        { 0xF00016, "Enter Startup Mode", { &EnterStartupMode }, { &Respondence }, N },
        { 0xF00017, "Exit Startup Mode", { &ExitStartupMode }, { &Respondence }, N },
        { 0xF00022, "App Screen Change", { &AppScreenChange }, { &Respondence }, N },
        { 0xF00018, "Songlist Name Request", { &SonglistNameReq }, { &SonglistNameRep }, H },
        { 0xF0001A, "IR Info Request", { &IrInfoReq }, { &IrInfoRep }, H },
        { 0xF00042, "AdvancedIR Info Request", { &AdvancedIrInfoReq }, { &AdvancedIrInfoRep }, H },
        { 0xF0004A, "IR Delete", { &IRDelete }, { &Respondence }, H },
        { 0xF00036, "Songlist Name Set", { &SonglistNameRep }, { &Respondence }, H },
        { 0xF00023, "Pedal Calibration", { &SetCalibratePedal }, { &Respondence }, N },
        { 0xF0001F, "Patch Delete", { &PatchDelete }, { &Patch_AdvancedDumpRep }, H },
        { 0xF0001E, "Bank Delete", { &SonglistDelete }, { &SonglistDeleteDone }, N },
        { 0xF00021, "Start IR Load", { &StartLoadIR }, { &Respondence }, N },
        { 0xF00027, "Analyze IR", { &AnalyzeIRLoad }, { &Respondence }, N },
        { 0xF00029, "All Init Done", { &AllInitDone }, { &Respondence }, N },
        { 0xF0642F, "Updater Done", { &UpdateDone }, {}, N },
    };
}

// The listener list, in registration order.
std::vector<Row> listenerRows()
{
    const auto H = kBound;
    const auto N = kNone;
    // The rows wait for something the pedal sends, so they have replies, a handler and no request.
    // The one exception is "HW Powerdown Done", which has a request, no replies and no handler,
    // yet is registered in this list.
    return {
        { 0x6403D, "Patch Param Change Listen", {}, { &Patch_ChangeParam }, H },
        { 0x26403D, "Patch Param Change 2 Listen", {}, { &Patch_ChangeParam2 }, H },
        { 0x6412, "Patch Change Listen", {}, { &FX_EditPatchDumpRep }, H },
        { 0xB0C0A, "Patch Selection Listen", {},
          { &Patch_SelectedBankMSB, &Patch_SelectedBankLSB, &Patch_SelectedProgram }, H },
        { 0x45C, "Patch Dump", {}, { &Patch_AdvancedDumpRep }, H },
        { 0x640BA, "Enter Tuner Listener", {}, { &EnterTuner }, H },
        { 0x640CA, "Leave Tuner Listener", {}, { &LeaveTuner }, H },
        { 0x6200, "Tuner Data LSB", {}, { &TunerDataLSB }, H },
        { 0x6300, "Tuner Data MSB", {}, { &TunerDataMSB }, H },
        { 0x0, "Respondence", {}, { &Respondence }, H },
        { 0xF1001A, "IR Info Listener", {}, { &IrInfoRep }, H },
        { 0xF10043, "AdvancedIR Info Listener", {}, { &AdvancedIrInfoRep }, H },
        { 0xF00030, "Preselect Patch", {}, { &PreselectPatch }, H },
        { 0xF00034, "Enter Async mode Listener", {}, { &EnterAsyncMode }, H },
        { 0xF00035, "Exit Async mode Listener", {}, { &ExitAsyncMode }, H },
        { 0xF00033, "Scan All Efx Prm Info Listener", {}, { &ScanAllPrmInfo }, H },
        { 0xF0002B, "Rhythm Looper Info", {}, { &RhythmLooperInfo }, H },
        { 0xF00024, "Enter Tap Mode", {}, { &TapModeEnter }, H },
        { 0xF00025, "Exit Tap Mode", {}, { &TapModeExit }, H },
        { 0xF0002C, "HW Powerdown Listener", {}, { &HwPowerDown }, H },
        { 0xF0002D, "HW Powerdown Done", { &HwPowerDownDone }, {}, N },
        { 0xF06020, "f_open", {}, { &FS_HwOpen }, H },
        { 0xF0002A, "Reconnect Hw", {}, { &ReconnectHw }, H },
        { 0x640F1, "Enable UI Listener", {}, { &EnableUI }, H },
        { 0x640E1, "Disable UI Listener", {}, { &DisableUI }, H },
        { 0x2F0642F, "Updater Done Listener", {}, { &UpdateDone }, H },
    };
}

void expectRows(const std::vector<Command>& commands, const std::vector<Row>& rows)
{
    // Checked first so that the index below is valid in both lists. A failed ASSERT returns from
    // this function, which is why it is void; the tests that call it do nothing afterwards.
    ASSERT_EQ(commands.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& command = commands[i];
        const auto& row = rows[i];
        // Puts the row's number and name into each failure reported in this round, since the
        // checks below would otherwise show bare values.
        SCOPED_TRACE("row " + std::to_string(i) + ": " + row.name);
        EXPECT_EQ(command.id, row.id);
        EXPECT_EQ(command.name, row.name);
        // The two length checks protect the loops after them. A row with a different number of
        // messages ends the comparison there, and the rows behind it are not looked at, whereas a
        // wrong id, name or message is reported and the loop goes on.
        ASSERT_EQ(command.requests.size(), row.requests.size());
        for (size_t k = 0; k < row.requests.size(); ++k)
            EXPECT_TRUE(command.requests[k] == *row.requests[k]) << "request " << k;
        ASSERT_EQ(command.replies.size(), row.replies.size());
        for (size_t k = 0; k < row.replies.size(); ++k)
            EXPECT_TRUE(command.replies[k] == *row.replies[k]) << "reply " << k;
        // Asks the handler only whether it is set. A handler bound to the wrong function passes
        // here and has to be caught by tests of the operation itself.
        EXPECT_EQ(static_cast<bool>(command.handler), row.handler == kBound);
    }
}

// Gives the tests a controller on the ports of a virtual pedal. The tests here make no connection:
// they read the engine's lists or feed messages to copies of commands by hand.
class TonewrightCommandTable : public ::testing::Test
{
protected:
    // The reference points into the engine's own list and is good as long as the controller lives;
    // a test that feeds input to a command copies it first.
    const Command& command(uint64_t id)
    {
        const Command* found = controller.Engine().GetCommand(id);
        // ASSERT macros need a void function, so a missing id is reported by throwing, which ends
        // the test with the id in the message, in decimal.
        if (found == nullptr)
            throw std::logic_error("no command " + std::to_string(id));
        return *found;
    }

    // Takes the current timings and shortens just the wait after a disconnect to 1 ms. It is
    // static because the member below calls it while the fixture is still being constructed.
    static Timings quickDisconnect()
    {
        auto timings = Timings::Get();
        timings.disconnectSettleMs = 1;
        return timings;
    }

    // The order of these three members matters. The timings come first, so they are in force
    // before the pedal and the controller are constructed and, as destruction runs backwards,
    // until both are gone. The pedal comes before the controller, which is given its ports.
    EngineTest::ScopedTimings timings { quickDisconnect() };
    VirtualPedal pedal;
    ControllerProbe controller { pedal.Ports() };
};
} // namespace

TEST_F(TonewrightCommandTable, RequestListHoldsTheProtocolsRowsInOrder)
{
    // Order is part of what is tested: two commands that swapped places would fail at both
    // positions, even with their contents unchanged.
    expectRows(controller.Engine().RequestCommands(), requestRows());
}

TEST_F(TonewrightCommandTable, ListenerListHoldsTheProtocolsRowsInOrder)
{
    expectRows(controller.Engine().ListenerCommands(), listenerRows());
}

TEST_F(TonewrightCommandTable, IdsAndNamesAreDistinctAcrossBothLists)
{
    // A set drops repeated entries, so each set is as large as the count just when no two commands
    // share the value. Both lists go into the same sets because GetCommand is given an id and no
    // list; with an id in both, one of the two commands could not be reached.
    std::set<uint64_t> ids;
    std::set<std::string> names;
    size_t count = 0;
    // Loops over the addresses of the two lists, which avoids copying them into the initializer
    // list.
    for (const auto* list : { &controller.Engine().RequestCommands(), &controller.Engine().ListenerCommands() })
    {
        for (const auto& c : *list)
        {
            ids.insert(c.id);
            names.insert(c.name);
            ++count;
        }
    }
    // 69 requests and 26 listeners. The fixed number also catches a command that was dropped,
    // which the two comparisons after it would not notice.
    EXPECT_EQ(count, 95u);
    EXPECT_EQ(ids.size(), count);
    EXPECT_EQ(names.size(), count);
}

TEST_F(TonewrightCommandTable, OnlyTheListedRowsChangeTheConstructorsSettings)
{
    // The run settings the test compares. A restart of -1 is what a command has when its row sets
    // none.
    struct Settings
    {
        int32_t restart;
        bool senderCompletes;
        bool lockStep;
    };
    // Rows that depart from the constructors in at least one setting. The last three have replies
    // but run without lock-step; "Rewrite Effects" has replies and still completes on sending; the
    // other five differ in the restart index alone. Each index from 0 up lies within its row's
    // reply list, such as 3 among the five replies of "FFS Read". A misspelt name would not go
    // unnoticed: the real row would then be held to the constructor's values and fail.
    const std::map<std::string, Settings> changed = {
        { "Rewrite Effects", { 3, true, true } },
        { "FFS Read", { 3, false, true } },
        { "FFS Find", { 1, false, true } },
        { "FFS Write", { 1, false, true } },
        { "FX Param Info", { 2, false, true } },
        { "Patch Write", { 2, false, true } },
        { "Patch Select Editor", { -1, false, false } },
        { "Patch Param Type Change", { -1, false, false } },
        { "Patch Param Type Change 2", { -1, false, false } },
    };
    for (const auto* list : { &controller.Engine().RequestCommands(), &controller.Engine().ListenerCommands() })
    {
        for (const auto& c : *list)
        {
            SCOPED_TRACE(c.name);
            // A row that is not in the map is worked out from its replies. "Patch Select" has
            // none, so it is expected as { -1, true, false }; "Identity" has one and is expected
            // as { -1, false, true }.
            const auto it = changed.find(c.name);
            // What the constructors give: replies mean lock-step and no completion on send.
            const Settings expected = it != changed.end() ? it->second
                                                          : Settings { -1, c.replies.empty(), !c.replies.empty() };
            EXPECT_EQ(c.restartReplyIndex, expected.restart);
            EXPECT_EQ(c.senderCompletes, expected.senderCompletes);
            EXPECT_EQ(c.lockStep, expected.lockStep);
        }
    }
}

TEST_F(TonewrightCommandTable, TheOperationsIdsNameTheirRows)
{
    // The named constants are what the operations use to find a command, so a constant with a
    // wrong value would run a different row. The pairs to watch are those that share a message in
    // both directions, such as EnableUI, which sends it, and EnableUIListener, which hears it from
    // the pedal.
    const std::vector<std::pair<uint64_t, std::string>> named = {
        { TWCommand::Identity, "Identity" },
        { TWCommand::EnterAsyncMode, "Enter Async mode" },
        { TWCommand::EnterSyncMode, "Enter Sync mode" },
        { TWCommand::ExitAsyncMode, "Exit Async mode" },
        { TWCommand::ExitSyncMode, "Exit Sync mode" },
        { TWCommand::SupportVfm, "Support VFM" },
        { TWCommand::SupportPatch, "Support Patch" },
        { TWCommand::EnableUI, "Enable UI" },
        { TWCommand::DisableUI, "Disable UI" },
        { TWCommand::EnterTunerListener, "Enter Tuner Listener" },
        { TWCommand::LeaveTunerListener, "Leave Tuner Listener" },
        { TWCommand::TunerDataLsb, "Tuner Data LSB" },
        { TWCommand::TunerDataMsb, "Tuner Data MSB" },
        { TWCommand::EmulationModel, "Emulation Model" },
        { TWCommand::EmulationModelSubCheck, "Emulation Model Sub Check" },
        { TWCommand::Respondence, "Respondence" },
        { TWCommand::RespondenceSend, "Respondence Send" },
        { TWCommand::VersionRequest, "Version Request" },
        { TWCommand::AppScreenChange, "App Screen Change" },
        { TWCommand::SonglistNameRequest, "Songlist Name Request" },
        { TWCommand::IrInfoRequest, "IR Info Request" },
        { TWCommand::IrInfoListener, "IR Info Listener" },
        { TWCommand::AdvancedIrInfoRequest, "AdvancedIR Info Request" },
        { TWCommand::AdvancedIrInfoListener, "AdvancedIR Info Listener" },
        { TWCommand::PreselectPatch, "Preselect Patch" },
        { TWCommand::EnterAsyncModeListener, "Enter Async mode Listener" },
        { TWCommand::ExitAsyncModeListener, "Exit Async mode Listener" },
        { TWCommand::SonglistNameSet, "Songlist Name Set" },
        { TWCommand::RhythmLooperInfo, "Rhythm Looper Info" },
        { TWCommand::EnterTapMode, "Enter Tap Mode" },
        { TWCommand::ExitTapMode, "Exit Tap Mode" },
        { TWCommand::HwPowerdownListener, "HW Powerdown Listener" },
        { TWCommand::HwPowerdownDone, "HW Powerdown Done" },
        { TWCommand::ReconnectHw, "Reconnect Hw" },
        { TWCommand::EnableUIListener, "Enable UI Listener" },
        { TWCommand::DisableUIListener, "Disable UI Listener" },
        { TWCommand::UpdaterDoneListener, "Updater Done Listener" },
    };
    // The lookup throws on an id that is in neither list, so the test ends at the first such
    // constant; a constant that finds the wrong row is reported and the loop goes on.
    for (const auto& [id, name] : named)
        EXPECT_EQ(command(id).name, name);
}

TEST_F(TonewrightCommandTable, PowerdownDoneIsFoundInTheListenerListAndNeverMatches)
{
    const auto& listeners = controller.Engine().ListenerCommands();
    const Command* done = controller.Engine().GetCommand(TWCommand::HwPowerdownDone);
    // Must stop the test on null, because the command is copied through this pointer further down.
    ASSERT_NE(done, nullptr);
    // GetCommand returns a pointer to the element itself and not to a copy, so its address tells
    // which list it came from: it has to lie between the first listener and the end of that
    // vector.
    EXPECT_GE(done, listeners.data());
    EXPECT_LT(done, listeners.data() + listeners.size());

    // Even its own message, coming from the pedal, is no reply to it.
    Command copy = *done;
    bool completed = false;
    // The command has no replies, so there is nothing for an incoming message to match, and
    // ProcessInput answers false.
    EXPECT_FALSE(copy.ProcessInput(EngineTest::Sx(EngineTest::Bytes { 0x52, 0x00, 0x6E, 0x64, 0x2D }), completed));
}

TEST_F(TonewrightCommandTable, PatchSelectionListenTakesItsThreeMessagesInOrder)
{
    // A copy, because ProcessInput moves the command along its replies; the engine's own entry
    // stays at its first message.
    Command listen = command(0xB0C0A);
    // In MIDI, controller 0 is the high part of the bank number and controller 32 the low part;
    // the program change then picks the entry within the bank. All three are sent on channel 1.
    const auto msb = juce::MidiMessage::controllerEvent(1, 0, 0);
    const auto lsb = juce::MidiMessage::controllerEvent(1, 32, 1);
    const auto program = juce::MidiMessage::programChange(1, 5);
    bool completed = false;

    EXPECT_FALSE(listen.ProcessInput(lsb, completed)); // not its first message
    // Refused like the LSB before it: with no message taken yet, the command accepts nothing but
    // the MSB.
    EXPECT_FALSE(listen.ProcessInput(program, completed));
    EXPECT_TRUE(listen.ProcessInput(msb, completed));
    // One of three messages has been taken, so the command matches but is not complete.
    EXPECT_FALSE(completed);
    EXPECT_FALSE(listen.ProcessInput(program, completed)); // the LSB is due
    // The program change that came too early was refused without losing the progress made: the LSB
    // is still accepted here, with no need to start again from the MSB.
    EXPECT_TRUE(listen.ProcessInput(lsb, completed));
    EXPECT_TRUE(listen.ProcessInput(program, completed));
    // The third message completes the command. A handler that ran on an earlier one would not yet
    // have the whole selection.
    EXPECT_TRUE(completed);
}

TEST_F(TonewrightCommandTable, AnUnknownIdIsRefusedByEitherPath)
{
    CommandDescription description;
    // An id that stands in neither list. The error text gives it in decimal, as 15794175, because
    // std::to_string has no other form.
    description.id = 0xF0FFFF;
    const std::string expected = "ERROR enqueuing: unknown command - " + std::to_string(0xF0FFFF);
    // Queuing a command and running one directly have to refuse with the same words, including
    // "enqueuing" for the direct call. The fixture has not connected to the pedal, so the id is
    // expected to be looked up before a missing connection can matter.
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller.Engine().Enqueue(description); }), expected);
    EXPECT_EQ(EngineTest::ErrorOf([&] { controller.ExecuteCommand(description); }), expected);
}
