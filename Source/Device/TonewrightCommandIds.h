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
constexpr uint64_t EnterTunerListener = 0x640BA;
constexpr uint64_t LeaveTunerListener = 0x640CA;
constexpr uint64_t TunerDataLsb = 0x6200;
constexpr uint64_t TunerDataMsb = 0x6300;
constexpr uint64_t EmulationModel = 0x58;
constexpr uint64_t EmulationModelSubCheck = 0x585;
constexpr uint64_t Respondence = 0x0;
constexpr uint64_t RespondenceSend = 0xF00032;
constexpr uint64_t VersionRequest = 0xF00006;
constexpr uint64_t AppScreenChange = 0xF00022;
constexpr uint64_t SonglistNameRequest = 0xF00018;
constexpr uint64_t IrInfoRequest = 0xF0001A;
constexpr uint64_t IrInfoListener = 0xF1001A;
constexpr uint64_t AdvancedIrInfoRequest = 0xF00042;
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
constexpr uint64_t EnableUIListener = 0x640F1;
constexpr uint64_t DisableUIListener = 0x640E1;
constexpr uint64_t UpdaterDoneListener = 0x2F0642F;
} // namespace TWCommand
