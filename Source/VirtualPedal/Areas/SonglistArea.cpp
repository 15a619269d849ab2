#include "VirtualPedal/Areas/SonglistArea.h"

#include "Device/TonewrightMessages.h"
#include "Utils/Utils.h"

#include <algorithm>

PedalSonglists::PedalSonglists() : names(100)
{
    names[0] = "Rehearsal";
    names[1] = "Friday Gig";
    names[2] = "Studio Takes";
}

SonglistArea::SonglistArea() : PedalStateArea("song lists")
{
    Answer(Messages::SonglistNameReq, [this](const PedalRequest& request) {
        // The request: first number and count, each 14 bits, low seven bits first.
        const auto& b = request.message.bytes;
        const unsigned first = static_cast<unsigned>(b[5] | (b[6] << 7));
        const unsigned count = static_cast<unsigned>(b[7] | (b[8] << 7));
        const unsigned available = first < state.names.size() ? static_cast<unsigned>(state.names.size()) - first : 0;
        const unsigned sent = std::min(count, available);

        // The reply: flag, first and last number, name width, the names. An empty range
        // is sent as a first number above the last.
        std::vector<unsigned char> data { static_cast<unsigned char>(state.flag ? 1 : 0) };
        Utils::Add14_L7(data, sent > 0 ? first : 1u);
        Utils::Add14_L7(data, sent > 0 ? first + sent - 1 : 0u);
        data.push_back(state.nameWidth);
        for (unsigned k = 0; k < sent; ++k)
        {
            const auto& name = state.names[first + k];
            for (size_t i = 0; i < state.nameWidth; ++i)
                data.push_back(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
        }
        SysExMessage reply(Messages::SonglistNameRep);
        return Replies { reply.PrepareMsg(data) };
    });
}
