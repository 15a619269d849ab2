/*
 * Fills the command manager with one row per command: a name, an id, the messages sent, the
 * messages expected back and the member function that takes the replies. Rows go either to the
 * request list or to the listener list, the latter for messages that the pedal sends unasked.
 * Small helpers change single settings on a copy of a row before it is registered. Several
 * messages appear in more than one row, so the id, not the message, tells what an exchange is for.
 */
#include "Device/TonewrightDevice.h"

#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"

#include <utility>
#include <vector>

namespace
{
using M = std::vector<SysExMessage>;
} // namespace

// The whole protocol, registered once while the controller is built and never changed
// afterwards. Rows keep the order in which the pedal's protocol lists them; each list keeps
// the order of registration.
void TW::createCommands()
{
    using namespace Messages;

    // The handlers are bound once and shared by the rows, so the choice of handler decides which
    // part of the controller sees a reply.
    const Command::Handler common = bindHandler(&TW::commandReceived);
    const Command::Handler fileSystem = bindHandler(&TW::filesystemCommandReceived);
    const Command::Handler fx = bindHandler(&TW::fxCommandReceived);
    const Command::Handler patch = bindHandler(&TW::patchCommandReceived);
    const Command::Handler host = bindHandler(&TW::linuxCommandReceived);
    // A default-constructed handler, for rows whose replies no member function has to read.
    const Command::Handler none;

    auto request = [this](Command command) { commandManager.AddCommand(command); };
    // Listener rows normally pass an empty first list, because they wait and send nothing.
    auto listener = [this](Command command) { commandManager.AddListenerCommand(command); };
    // Settings that differ from what the constructor gives.
    auto restartAt = [](Command command, int32_t index) {
        // The index counts from 0 in the row's reply list. Adding or removing a reply in front of
        // that place means changing the index too.
        command.restartReplyIndex = index;
        return command;
    };
    // Like the other helpers it takes the row by value and returns the changed copy, so helpers
    // can be nested; each sets a different field, and the order of nesting makes no difference.
    auto noLockStep = [](Command command) {
        command.lockStep = false;
        return command;
    };

    // Connection, modes, support and pedal screen
    request(Command("Identity", 0x6, IdentityReq, IdentityResp, common));
    // EnterAsyncMode is the message from Messages here, not the id of the same name in TWCommand.
    // Importing both namespaces would make such names ambiguous, so the few ids used by name are
    // written with TWCommand in front.
    request(Command("Enter Async mode", 0x52, EnterAsyncMode, Respondence, none));
    request(Command("Enter Sync mode", 0x50, EnterSyncMode, Respondence, none));
    request(Command("Exit Async mode", 0x53, ExitAsyncMode, Respondence, none));
    request(Command("Exit Sync mode", 0x51, ExitSyncMode, Respondence, none));
    request(Command("Enable Audio", 0x57, EnableAudioProcess, Respondence, none));
    request(Command("Disable Audio", 0x56, DisableAudioProcess, Respondence, none));
    request(Command("Support VFM", 0x55, SupportVFMReq, SupportVFMRep, common));
    request(Command("Support Patch", 0x48, SupportPatchReq, SupportPatchRep, common));
    request(Command("Enable UI", 0x640F, EnableUI, Respondence, none));
    request(Command("Disable UI", 0x640E, DisableUI, Respondence, none));

    // File system
    request(Command("FFS InfoRead", 0x6011, M { FS_InfoReadReq, FS_Ack }, M { FS_DataSend, FS_Respondence },
                    fileSystem));
    request(Command("FFS GetDescriptor", 0x6002, M { FS_GetDescriptorReq, FS_Ack }, M { FS_DataSend, FS_Respondence },
                    fileSystem));
    // Index 1 is the first FS_Respondence, the one that follows the data and comes before the
    // answer to FS_FindClose.
    request(restartAt(Command("FFS Find", 0x6025, M { FS_FindFirst, FS_Ack, FS_FindClose },
                              M { FS_DataSend, FS_Respondence, FS_Respondence }, fileSystem),
                      1));
    // Read alternately, the two lists give the exchange: open, data, acknowledge, respondence,
    // then the same four steps for the read, and close with its respondence. Index 3 is therefore
    // the respondence that ends the read step, not the one that ends the open step at index 1.
    request(restartAt(Command("FFS Read", 0x6022, M { FS_Open, FS_Ack, FS_Read, FS_Ack, FS_Close },
                              M { FS_DataSend, FS_Respondence, FS_DataSend, FS_Respondence, FS_Respondence },
                              fileSystem),
                      3));
    request(Command("FFS Space", 0x6029, M { FS_Space, FS_Ack }, M { FS_DataSend, FS_Respondence }, fileSystem));
    request(Command("FFS Unlink", 0x6024, FS_Unlink, FS_Respondence, none));
    // Has the same replies as the read row but restarts at index 1, the respondence after the open
    // step, so the two indices are not interchangeable.
    request(restartAt(Command("FFS Write", 0x6023, M { FS_Open, FS_Ack, FS_Write, FS_Ack, FS_Close },
                              M { FS_DataSend, FS_Respondence, FS_DataSend, FS_Respondence, FS_Respondence },
                              fileSystem),
                      1));
    request(Command("FFS Flush", 0x6009, FS_Flush, FS_Ack, none));
    {
        // The pedal writes a file on the host: its messages are the replies, ours the requests.
        Command rewrite("Rewrite Effects", 0x6004,
                        M { FS_DataSendHw, FS_Respondence, FS_DataSendHw, FS_Respondence, FS_Respondence },
                        M { FS_AckHw, FS_Write, FS_AckHw, FS_Close }, fileSystem);
        // Both settings must be made before the row is handed over, since request takes a copy and
        // later changes would not reach the table.
        rewrite.senderCompletes = true;
        rewrite.restartReplyIndex = 3;
        request(rewrite);
    }

    // Effects
    request(Command("FX Product Info", 0x6411, FX_ProductInfoReq, FX_ProductInfoRep, fx));
    // Index 2 is FX_AllInfoRep, the last of the three replies; the parameter records come in the
    // reply before it.
    request(restartAt(Command("FX Param Info", 0x6404, M { FX_AllInfoReq, FX_ParamInfoReq },
                              M { Respondence, FX_ParamInfoRep, FX_AllInfoRep }, fx),
                      2));
    request(Command("FX Global Data", 0x640A, FX_GlobalDataReq, FX_GlobalDataRep, fx));
    // Two messages go out for one that comes back: the request, and a Respondence that
    // acknowledges the dump.
    request(Command("FX Edit Patch Dump", 0x6413, M { FX_EditPatchDumpReq, Respondence }, M { FX_EditPatchDumpRep },
                    fx));
    request(Command("FX Display Param", 0x6402, FX_DisplayParamReq, FX_DisplayParamRep, fx));

    // Patches and parameter edits
    request(Command("Patch Info", 0x44, Patch_AdvancedInfoReq, Patch_AdvancedInfoRep, patch));
    request(Command("Patch Load", 0x46, Patch_AdvancedDumpReq, Patch_AdvancedDumpRep, patch));
    // A write that ends early still switches the audio (or the pedal's controls) back on.
    auto closedBy = [](Command command, uint64_t closing) {
        // Holds the id of another row, so the command named here has to be registered as well;
        // both ids used below are.
        command.closingCommand = closing;
        return command;
    };
    // The dump is sent between switching the audio off and on, and each of the three steps is
    // answered by a Respondence. Index 2 is the answer to the last step, EnableAudioProcess.
    request(closedBy(restartAt(Command("Patch Write", 0x45, M { DisableAudioProcess, Patch_AdvancedDumpRep, EnableAudioProcess },
                                       M { Respondence, Respondence, Respondence }, patch),
                               2),
                     TWCommand::EnableAudio));
    // Patch_AdvancedDumpRep is what the pedal answers to Patch Load, and it is also what is sent
    // to write a patch. This row sends it alone, so the caller takes care of the audio.
    request(Command("Patch Write Only", 0x45B, Patch_AdvancedDumpRep, Respondence, patch));
    // Brackets the dump with the pedal's UI instead of its audio, and its closing command differs
    // to match.
    request(closedBy(Command("Patch Import Clipboard", 0x45A, M { DisableUI, Patch_AdvancedDumpRep, EnableUI },
                             M { Respondence, Respondence, Respondence }, patch),
                     TWCommand::EnableUI));
    request(Command("Patch Select", 0x28, Patch_SelectPatch, none));
    // One request brings three messages, as the selection is split into two bank parts and a
    // program.
    request(Command("Patch Get Selected", 0x33, M { Patch_GetSelected },
                    M { Patch_SelectedBankMSB, Patch_SelectedBankLSB, Patch_SelectedProgram }, patch));
    request(noLockStep(Command("Patch Select Editor", 0xB0C0,
                               M { Patch_SelectedBankMSB, Patch_SelectedBankLSB, Patch_SelectedProgram },
                               M { Patch_SelectedBankMSB, Patch_SelectedBankLSB, Patch_SelectedProgram }, patch)));
    // The answer is a dump of the edited patch and not a bare acknowledgement. The paste code
    // relies on this: after deleting empty slots with this command it takes a fresh copy of the
    // selected patch.
    request(Command("Patch Param Change", 0x6403, Patch_ChangeParam, FX_EditPatchDumpRep, patch));
    request(Command("Patch Param Change 2", 0x26403, Patch_ChangeParam2, FX_EditPatchDumpRep, patch));
    // The same message as in the rows above, but coming from the pedal when a parameter is changed
    // there.
    listener(Command("Patch Param Change Listen", 0x6403D, M {}, M { Patch_ChangeParam }, patch));
    listener(Command("Patch Param Change 2 Listen", 0x26403D, M {}, M { Patch_ChangeParam2 }, patch));
    // Sends two parameter changes for a single dump in return, so the two lists cannot be paired
    // one to one and lockStep is off.
    request(noLockStep(Command("Patch Param Type Change", 0x6403C, M { Patch_ChangeParam, Patch_ChangeParam },
                               M { FX_EditPatchDumpRep }, patch)));
    request(noLockStep(Command("Patch Param Type Change 2", 0x26403C, M { Patch_ChangeParam2, Patch_ChangeParam2 },
                               M { FX_EditPatchDumpRep }, patch)));
    // The reply is the same kind of message as the request, not a dump as in Patch Param Change.
    request(Command("Patch Param Scroll", 0x6403A, Patch_ChangeParam, Patch_ChangeParam, patch));
    request(Command("Patch Param Scroll 2", 0x26403A, Patch_ChangeParam2, Patch_ChangeParam2, patch));
    request(Command("Patch Param FSW", 0x6403E, Patch_ChangeParam, none));
    request(Command("Patch Param FSW 2", 0x26403E, Patch_ChangeParam2, none));
    // The reply list is empty, so nothing is awaited after the two changes.
    request(Command("Patch Param Edit", 0x6403B, M { Patch_ChangeParam, Patch_ChangeParam }, M {}, patch));
    request(Command("Patch Param Edit 2", 0x26403B, M { Patch_ChangeParam2, Patch_ChangeParam2 }, M {}, patch));
    // Takes dumps that arrive without a request. The same message also answers the parameter
    // changes above, which is why both go to the patch handler.
    listener(Command("Patch Change Listen", 0x6412, M {}, M { FX_EditPatchDumpRep }, patch));
    listener(Command("Patch Selection Listen", 0xB0C0A, M {},
                     M { Patch_SelectedBankMSB, Patch_SelectedBankLSB, Patch_SelectedProgram }, patch));
    // One request is followed by four replies: the stored patch, then the three selection
    // messages.
    request(Command("Patch Save", 0x640D, M { Patch_Save },
                    M { Patch_AdvancedDumpRep, Patch_SelectedBankMSB, Patch_SelectedBankLSB, Patch_SelectedProgram },
                    patch));
    listener(Command("Patch Dump", 0x45C, M {}, M { Patch_AdvancedDumpRep }, patch));

    // Tuner
    request(Command("Enter Tuner", 0x640B, EnterTuner, none));
    request(Command("Leave Tuner", 0x640C, LeaveTuner, none));
    // Requests and listeners use the same two tuner messages in opposite directions, so entering
    // the tuner on either side is covered.
    listener(Command("Enter Tuner Listener", 0x640BA, M {}, M { EnterTuner }, common));
    listener(Command("Leave Tuner Listener", 0x640CA, M {}, M { LeaveTuner }, common));
    // The tuner reading arrives in two messages with a row each, so the handler gets the halves in
    // separate calls.
    listener(Command("Tuner Data LSB", 0x6200, M {}, M { TunerDataLSB }, common));
    listener(Command("Tuner Data MSB", 0x6300, M {}, M { TunerDataMSB }, common));

    // Emulation, reset and factory initialisation
    request(Command("Emulation Model", 0x58, EmulationModelReq, EmulationModelRep, common));
    request(Command("Emulation Model Send", 0x583, EmulationSendModel, none));
    request(Command("Emulation Model Sub Ready", 0x584, EmulationModelSubReady, Respondence, none));
    request(Command("Emulation Model Sub Check", 0x585, EmulationModelSub, EmulationModelSubRep, common));
    request(Command("Reset Maschine", 0x59, ResetMachine, none));
    request(Command("All Initialize", 0x5A, AllInitializeMsg, none));

    // Acknowledgements and host-side commands
    listener(Command("Respondence", 0x0, M {}, M { Respondence }, common));
    // The same message as the listener above, sent instead of awaited, and therefore under its own
    // id.
    request(Command("Respondence Send", 0xF00032, Respondence, none));
    request(Command("Version Request", 0xF00006, VersionReq, VersionRep, common));
    request(Command("Enter Startup Mode", 0xF00016, EnterStartupMode, Respondence, none));
    request(Command("Exit Startup Mode", 0xF00017, ExitStartupMode, Respondence, none));
    request(Command("App Screen Change", 0xF00022, AppScreenChange, Respondence, none));
    request(Command("Songlist Name Request", 0xF00018, SonglistNameReq, SonglistNameRep, host));
    request(Command("IR Info Request", 0xF0001A, IrInfoReq, IrInfoRep, host));
    // IrInfoRep also answers the request above. Both rows use the host handler, so it reads the
    // slots the same way whether they were asked for or not.
    listener(Command("IR Info Listener", 0xF1001A, M {}, M { IrInfoRep }, host));
    request(Command("AdvancedIR Info Request", 0xF00042, AdvancedIrInfoReq, AdvancedIrInfoRep, host));
    listener(Command("AdvancedIR Info Listener", 0xF10043, M {}, M { AdvancedIrInfoRep }, host));
    request(Command("IR Delete", 0xF0004A, IRDelete, Respondence, host));
    listener(Command("Preselect Patch", 0xF00030, M {}, M { PreselectPatch }, host));
    listener(Command("Enter Async mode Listener", 0xF00034, M {}, M { EnterAsyncMode }, host));
    listener(Command("Exit Async mode Listener", 0xF00035, M {}, M { ExitAsyncMode }, host));
    listener(Command("Scan All Efx Prm Info Listener", 0xF00033, M {}, M { ScanAllPrmInfo }, host));
    // Sends the message that is the reply in Songlist Name Request, so names are written in the
    // form in which they are read.
    request(Command("Songlist Name Set", 0xF00036, SonglistNameRep, Respondence, host));
    request(Command("Pedal Calibration", 0xF00023, SetCalibratePedal, Respondence, none));
    // Answered by a patch dump, which goes to the patch handler, and not by a Respondence.
    request(Command("Patch Delete", 0xF0001F, PatchDelete, Patch_AdvancedDumpRep, patch));
    request(Command("Bank Delete", 0xF0001E, SonglistDelete, SonglistDeleteDone, none));
    request(Command("Start IR Load", 0xF00021, StartLoadIR, Respondence, none));
    request(Command("Analyze IR", 0xF00027, AnalyzeIRLoad, Respondence, none));
    listener(Command("Rhythm Looper Info", 0xF0002B, M {}, M { RhythmLooperInfo }, host));
    request(Command("All Init Done", 0xF00029, AllInitDone, Respondence, none));
    listener(Command("Enter Tap Mode", 0xF00024, M {}, M { TapModeEnter }, host));
    listener(Command("Exit Tap Mode", 0xF00025, M {}, M { TapModeExit }, host));
    listener(Command("HW Powerdown Listener", 0xF0002C, M {}, M { HwPowerDown }, host));
    // Only ever sent, by id; in the listener list it never matches anything.
    listener(Command("HW Powerdown Done", 0xF0002D, HwPowerDownDone, none));
    // Goes to the host handler, although the transfer rows for files use the file system handler.
    listener(Command("f_open", 0xF06020, M {}, M { FS_HwOpen }, host));
    listener(Command("Reconnect Hw", 0xF0002A, M {}, M { ReconnectHw }, host));
    // The request row for this message has no handler, while the incoming one must reach the host
    // handler. The same holds for the DisableUI and UpdateDone pairs.
    listener(Command("Enable UI Listener", 0x640F1, M {}, M { EnableUI }, host));
    listener(Command("Disable UI Listener", 0x640E1, M {}, M { DisableUI }, host));
    request(Command("Updater Done", 0xF0642F, UpdateDone, none));
    listener(Command("Updater Done Listener", 0x2F0642F, M {}, M { UpdateDone }, host));
}
