#include "Device/TonewrightDevice.h"

#include "Device/TonewrightCommandIds.h"
#include "Utils/Utils.h"

#include <array>

// The pedal's identity, versions, support blocks, emulation, tuner readings and plain
// acknowledgements. Each reader takes every field of its reply before it stores anything,
// so a reply that is too short (the readers throw) changes nothing; the engine records the
// throw and fails the run.

const SysExMessage* TW::lastReply(const Command& command)
{
    if (command.replyIndex == 0 || command.replyIndex > command.replies.size())
        return nullptr;
    return &command.replies[command.replyIndex - 1];
}

bool TW::commandReceived(Command& command, bool /*received*/)
{
    const SysExMessage* reply = lastReply(command);
    if (reply == nullptr)
        return true;

    switch (command.id)
    {
        case TWCommand::Identity:
            readIdentity(*reply);
            break;
        case TWCommand::VersionRequest:
            readVersions(*reply);
            break;
        case TWCommand::SupportPatch:
            readSupportPatch(*reply);
            break;
        case TWCommand::SupportVfm:
            readSupportVfm(*reply);
            break;
        case TWCommand::EmulationModel:
        {
            uint32_t pos = 5;
            emulationModel = reply->UINT32(pos);
            Utils::LogMsg("Emulated model is 0x%X", emulationModel.load());
            break;
        }
        case TWCommand::EmulationModelSubCheck:
        {
            uint32_t pos = 5;
            // The pedal lost its model: it gets the same one again. The switch runs on a
            // thread of its own, so this handler returns at once.
            if (reply->BYTE(pos) == 1)
                SetEmulation(emulationModel.load(), false);
            else
                Utils::LogMsg("Current emulation is correctly set");
            break;
        }
        case TWCommand::TunerDataLsb:
        {
            uint32_t pos = reply->VarDataIndex();
            globalData.tuner.tunerDataLsb.exchange(reply->BYTE(pos));
            break;
        }
        case TWCommand::TunerDataMsb:
        {
            uint32_t pos = reply->VarDataIndex();
            globalData.tuner.tunerDataMsb.exchange(reply->BYTE(pos));
            notifyAsync([](TonewrightDeviceDelegate& d) { d.TunerUpdated(TonewrightDeviceDelegate::kTunerReading); });
            break;
        }
        case TWCommand::EnterTunerListener:
            notifyAsync([](TonewrightDeviceDelegate& d) { d.TunerUpdated(TonewrightDeviceDelegate::kTunerOn); });
            break;
        case TWCommand::LeaveTunerListener:
            notifyAsync([](TonewrightDeviceDelegate& d) { d.TunerUpdated(TonewrightDeviceDelegate::kTunerOff); });
            break;
        case TWCommand::Respondence:
            signalRespondence();
            break;
        default:
            break;
    }
    return true;
}

void TW::readIdentity(const SysExMessage& reply)
{
    uint32_t pos = 5;
    const uint32_t id = reply.UINT32(pos);
    const std::string firmware = reply.STRING(pos, 4);
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        deviceVersion.id = id;
        deviceVersion.firmwareVersion = firmware;
    }
    Utils::LogMsg("Firmware version: %s | Device ID: %08X", firmware.c_str(), id);
    notifyAsync([](TonewrightDeviceDelegate& d) { d.FirmwareVersionChanged(); });
}

void TW::readVersions(const SysExMessage& reply)
{
    uint32_t pos = reply.VarDataIndex();
    const std::string system = reply.STRING(pos, 4);
    const std::string preset = reply.STRING(pos, 4);
    const std::string panel = reply.STRING(pos, 4);
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        deviceVersion.firmwareVersion = system;
        deviceVersion.presetVersion = preset;
        deviceVersion.panelVersion = panel;
    }
    Utils::LogMsg("System version: %s | Preset version: %s | Panel version: %s", system.c_str(), preset.c_str(),
                  panel.c_str());
    notifyAsync([](TonewrightDeviceDelegate& d) { d.FirmwareVersionChanged(); });
}

void TW::readSupportPatch(const SysExMessage& reply)
{
    uint32_t pos = reply.VarDataIndex();
    const uint32_t flags = reply.UINT32_L7(pos);
    const uint64_t mask = reply.UINT64_L7(pos);
    const uint8_t version = reply.BYTE(pos);
    std::lock_guard<std::mutex> lock(dataMutex);
    // The levels stay as they are: this reply carries none.
    globalData.supportPatch.flags = flags;
    globalData.supportPatch.mask = mask;
    globalData.supportPatch.version = version;
}

void TW::readSupportVfm(const SysExMessage& reply)
{
    uint32_t pos = reply.VarDataIndex();
    Support support;
    support.flags = reply.UINT32_L7(pos);
    support.mask = reply.UINT64_L7(pos);

    // The 64 level bytes travel as one stream of 512 bits, seven to a byte, least
    // significant bit first: 74 bytes, the last of them holding a single bit.
    constexpr size_t kLevelBits = 64 * 8;
    constexpr size_t kPackedBytes = (kLevelBits + 6) / 7;
    std::array<uint8_t, kPackedBytes> packed {};
    for (auto& byte : packed)
        byte = reply.UINT8_L7(pos);
    for (size_t bit = 0; bit < kLevelBits; ++bit)
    {
        if ((packed[bit / 7] >> (bit % 7)) & 1)
            support.levels[bit / 8] = static_cast<uint8_t>(support.levels[bit / 8] | (1u << (bit % 8)));
    }
    // The version is the message's last byte, whatever lies between.
    support.version = reply.bytes.back();

    std::lock_guard<std::mutex> lock(dataMutex);
    globalData.supportVfm = support;
}
