#include "VirtualPedal/Areas/IdentityArea.h"

#include "Device/TonewrightMessages.h"

IdentityArea::IdentityArea() : PedalStateArea("identity")
{
    Answer(Messages::IdentityReq, [this](const PedalRequest&) {
        // The device id as four raw bytes, most significant first, then the firmware
        // version as four characters, 0 past its end.
        std::vector<unsigned char> data;
        for (int shift = 24; shift >= 0; shift -= 8)
            data.push_back(static_cast<unsigned char>((state.deviceId >> shift) & 0xFF));
        for (size_t i = 0; i < 4; ++i)
            data.push_back(i < state.firmwareVersion.size() ? static_cast<unsigned char>(state.firmwareVersion[i]) : 0);
        SysExMessage reply(Messages::IdentityResp);
        return Replies { reply.PrepareMsg(data) };
    });
}
