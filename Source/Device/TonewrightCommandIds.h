/*
 * Names the keys under which commands are registered and asked for, as plain constants with no
 * logic. The command table writes the same numbers as literals, so an id changed here has to be
 * changed there as well, or a lookup by name finds no row. Where one message serves several
 * purposes, each purpose has an id of its own.
 */
#pragma once

#include <cstdint>

// The ids by which the controller's operations and handlers name the commands of its table
// (TonewrightCommands.cpp, where each id appears once with its name and messages). The
// digits follow the bytes of the request each id stands for.
namespace TWCommand
{
constexpr uint64_t Identity = 0x6;
constexpr uint64_t EnterAsyncMode = 0x52;
constexpr uint64_t EnterSyncMode = 0x50;
constexpr uint64_t ExitAsyncMode = 0x53;
constexpr uint64_t ExitSyncMode = 0x51;
constexpr uint64_t SupportVfm = 0x55;
constexpr uint64_t SupportPatch = 0x48;
constexpr uint64_t EnableUI = 0x640F;
constexpr uint64_t DisableUI = 0x640E;
// File system, IR slots and files the pedal sends
constexpr uint64_t FfsInfoRead = 0x6011;
constexpr uint64_t FfsGetDescriptor = 0x6002;
constexpr uint64_t FfsFind = 0x6025;
constexpr uint64_t FfsRead = 0x6022;
constexpr uint64_t FfsSpace = 0x6029;
constexpr uint64_t FfsUnlink = 0x6024;
constexpr uint64_t FfsWrite = 0x6023;
constexpr uint64_t FfsFlush = 0x6009;
constexpr uint64_t RewriteEffects = 0x6004;
constexpr uint64_t StartIrLoad = 0xF00021;
constexpr uint64_t AnalyzeIr = 0xF00027;
constexpr uint64_t IrDelete = 0xF0004A;
constexpr uint64_t FileOpenListener = 0xF06020;
constexpr uint64_t UpdaterDone = 0xF0642F;
// Patches, patch transfer and the parameter changes that the patch handler reads.
constexpr uint64_t EnableAudio = 0x57;
constexpr uint64_t DisableAudio = 0x56;
constexpr uint64_t FxEditPatchDump = 0x6413;
constexpr uint64_t PatchInfo = 0x44;
constexpr uint64_t PatchLoad = 0x46;
// The ids 0x45, 0x45A, 0x45B and 0x45C all carry the same patch dump message; the added digit
// tells apart the full write, the import, the bare write and the incoming dump.
constexpr uint64_t PatchWrite = 0x45;
constexpr uint64_t PatchWriteOnly = 0x45B;
constexpr uint64_t PatchImportClipboard = 0x45A;
constexpr uint64_t PatchSelect = 0x28;
constexpr uint64_t PatchGetSelected = 0x33;
constexpr uint64_t PatchSelectEditor = 0xB0C0;
constexpr uint64_t PatchParamChange = 0x6403;
// The second-generation id puts a 2 in front: 0x6403 becomes 0x26403. The variants below add one
// closing digit to either form, so 0x6403D pairs with 0x26403D.
constexpr uint64_t PatchParamChange2 = 0x26403;
constexpr uint64_t PatchParamChangeListen = 0x6403D;
constexpr uint64_t PatchParamChange2Listen = 0x26403D;
constexpr uint64_t PatchParamTypeChange = 0x6403C;
constexpr uint64_t PatchParamTypeChange2 = 0x26403C;
constexpr uint64_t PatchParamScroll = 0x6403A;
constexpr uint64_t PatchParamScroll2 = 0x26403A;
constexpr uint64_t PatchParamFsw = 0x6403E;
constexpr uint64_t PatchParamFsw2 = 0x26403E;
constexpr uint64_t PatchParamEdit = 0x6403B;
constexpr uint64_t PatchParamEdit2 = 0x26403B;
constexpr uint64_t PatchChangeListen = 0x6412;
constexpr uint64_t PatchSelectionListen = 0xB0C0A;
constexpr uint64_t PatchSave = 0x640D;
constexpr uint64_t PatchDump = 0x45C;
constexpr uint64_t PatchDelete = 0xF0001F;
constexpr uint64_t EnterTuner = 0x640B;
constexpr uint64_t LeaveTuner = 0x640C;
constexpr uint64_t EnterTunerListener = 0x640BA;
constexpr uint64_t LeaveTunerListener = 0x640CA;
constexpr uint64_t TunerDataLsb = 0x6200;
constexpr uint64_t TunerDataMsb = 0x6300;
constexpr uint64_t EmulationModel = 0x58;
constexpr uint64_t EmulationModelSubCheck = 0x585;
// Zero is a real id, that of the listener for incoming acknowledgements. Sending one goes by
// RespondenceSend.
constexpr uint64_t Respondence = 0x0;
constexpr uint64_t RespondenceSend = 0xF00032;
constexpr uint64_t VersionRequest = 0xF00006;
constexpr uint64_t AppScreenChange = 0xF00022;
constexpr uint64_t SonglistNameRequest = 0xF00018;
constexpr uint64_t IrInfoRequest = 0xF0001A;
constexpr uint64_t IrInfoListener = 0xF1001A;
constexpr uint64_t AdvancedIrInfoRequest = 0xF00042;
// Listener ids follow no single pattern: 0xF0001A pairs with 0xF1001A, but 0xF00042 pairs with
// 0xF10043. Use the constants and do not compute one id from another.
constexpr uint64_t AdvancedIrInfoListener = 0xF10043;
constexpr uint64_t PreselectPatch = 0xF00030;
constexpr uint64_t EnterAsyncModeListener = 0xF00034;
constexpr uint64_t ExitAsyncModeListener = 0xF00035;
constexpr uint64_t SonglistNameSet = 0xF00036;
constexpr uint64_t RhythmLooperInfo = 0xF0002B;
constexpr uint64_t EnterTapMode = 0xF00024;
constexpr uint64_t ExitTapMode = 0xF00025;
constexpr uint64_t HwPowerdownListener = 0xF0002C;
constexpr uint64_t HwPowerdownDone = 0xF0002D;
constexpr uint64_t ReconnectHw = 0xF0002A;
// The request 0x640F sends this message and 0x640F1 receives it. They need separate ids because
// they are separate rows with different handlers.
constexpr uint64_t EnableUIListener = 0x640F1;
constexpr uint64_t DisableUIListener = 0x640E1;
constexpr uint64_t UpdaterDoneListener = 0x2F0642F;
// Effect information and the pedal's file system, as the effect code uses them.
constexpr uint64_t FxDisplayParam = 0x6402;
constexpr uint64_t FxParamInfo = 0x6404;
constexpr uint64_t FxGlobalData = 0x640A;
constexpr uint64_t FxProductInfo = 0x6411;
constexpr uint64_t ScanAllPrmInfoListener = 0xF00033;
} // namespace TWCommand
