#include "VirtualPedal/Areas/IrArea.h"

#include "Device/TonewrightMessages.h"
#include "Utils/Utils.h"

PedalIrSlots::PedalIrSlots()
{
    names = { "Vintage 4x12", "Open Back 1x12", "Bass 8x10", "Room Ambience", "Studio Close Mic" };
    groupWords[0] = 0x1F; // the first five slots
}

IrArea::IrArea() : PedalStateArea("IR slots")
{
    Answer(Messages::IrInfoReq, [this](const PedalRequest&) { return Replies { Reply(state, false) }; });
    Answer(Messages::AdvancedIrInfoReq, [this](const PedalRequest&) { return Replies { Reply(state, true) }; });
}

juce::MidiMessage IrArea::Notice(bool advanced) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return Reply(state, advanced);
}

juce::MidiMessage IrArea::Reply(const PedalIrSlots& slots, bool advanced)
{
    // Flag, entry count and slot count (each as low seven bits, then the rest), the group
    // words, then twenty bytes per name.
    const auto entries = static_cast<uint32_t>(slots.names.size());
    std::vector<unsigned char> data { static_cast<unsigned char>(slots.flag ? 1 : 0),
                                      static_cast<unsigned char>(entries & 0x7F),
                                      static_cast<unsigned char>((entries >> 7) & 0x7F),
                                      static_cast<unsigned char>(slots.slotCount & 0x7F),
                                      static_cast<unsigned char>((slots.slotCount >> 7) & 0x7F) };
    const size_t words = advanced ? 16 : 7;
    for (size_t i = 0; i < words; ++i)
        Utils::Add32_L7(data, slots.groupWords[i]);
    for (const auto& name : slots.names)
        for (size_t i = 0; i < 20; ++i)
            data.push_back(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    SysExMessage reply(advanced ? Messages::AdvancedIrInfoRep : Messages::IrInfoRep);
    return reply.PrepareMsg(data);
}
