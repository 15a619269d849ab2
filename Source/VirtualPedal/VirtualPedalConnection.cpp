#include "VirtualPedal/VirtualPedal.h"

#include "Device/TonewrightMessages.h"

// What the pedal answers while the host connects: its identity and the remote modes.

void VirtualPedal::addIdentityHandlers()
{
    AddHandler(Messages::IdentityReq, [this](const PedalRequest&) {
        // The device id as four raw bytes, most significant first, then the firmware
        // version as four characters, 0 past its end.
        std::vector<unsigned char> data;
        for (int shift = 24; shift >= 0; shift -= 8)
            data.push_back(static_cast<unsigned char>((state.deviceId >> shift) & 0xFF));
        for (size_t i = 0; i < 4; ++i)
            data.push_back(i < state.firmwareVersion.size() ? static_cast<unsigned char>(state.firmwareVersion[i]) : 0);
        SysExMessage reply(Messages::IdentityResp);
        return std::vector<juce::MidiMessage> { reply.PrepareMsg(data) };
    });
}

void VirtualPedal::addModeHandlers()
{
    // Each mode request is answered with a plain result; the mode changes only on success.
    struct Mode
    {
        const SysExMessage& request;
        bool PedalState::*flag;
        bool value;
    };
    const Mode modes[] = {
        { Messages::EnterAsyncMode, &PedalState::asyncMode, true },
        { Messages::ExitAsyncMode, &PedalState::asyncMode, false },
        { Messages::EnterSyncMode, &PedalState::syncMode, true },
        { Messages::ExitSyncMode, &PedalState::syncMode, false },
        { Messages::EnableAudioProcess, &PedalState::audioEnabled, true },
        { Messages::DisableAudioProcess, &PedalState::audioEnabled, false },
        { Messages::EnableUI, &PedalState::uiEnabled, true },
        { Messages::DisableUI, &PedalState::uiEnabled, false },
    };
    for (const auto& mode : modes)
    {
        AddHandler(mode.request, [this, flag = mode.flag, value = mode.value](const PedalRequest& request) {
            if (request.resultCode == 0)
                state.*flag = value;
            return std::vector<juce::MidiMessage> { Respondence(request.resultCode) };
        });
    }
}
