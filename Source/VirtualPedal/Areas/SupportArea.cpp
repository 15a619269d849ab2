#include "VirtualPedal/Areas/SupportArea.h"

#include "Device/TonewrightMessages.h"
#include "Utils/Utils.h"

namespace
{
// Ten 7-bit groups, least significant first.
void add64_L7(std::vector<unsigned char>& data, uint64_t value)
{
    for (int i = 0; i < 10; ++i)
        data.push_back(static_cast<unsigned char>((value >> (7 * i)) & 0x7F));
}

std::vector<unsigned char> flagsAndMask(const Support& support)
{
    std::vector<unsigned char> data;
    Utils::Add32_L7(data, support.flags);
    add64_L7(data, support.mask);
    return data;
}
} // namespace

PedalSupport::PedalSupport()
{
    // Two generations of modules and the embedded patch form.
    vfm.flags = 0x6;
    vfm.mask = 0x3;
    vfm.levels[0] = 4;
    vfm.levels[1] = 2;
    vfm.version = 3;
    patch.flags = 0x2;
    patch.mask = 0x1;
    // A patch block's slot-count byte doubles as its support version: the pedal takes
    // patches of up to eleven slots, its own included.
    patch.version = 11;
}

SupportArea::SupportArea() : PedalStateArea("support")
{
    Answer(Messages::SupportVFMReq, [this](const PedalRequest&) { return Replies { VfmReply(state.vfm) }; });
    Answer(Messages::SupportPatchReq, [this](const PedalRequest&) { return Replies { PatchReply(state.patch) }; });
}

juce::MidiMessage SupportArea::VfmReply(const Support& support)
{
    auto data = flagsAndMask(support);
    // The 64 levels as one stream of 512 bits, seven to a byte, least significant first.
    unsigned char packed = 0;
    int bits = 0;
    for (size_t bit = 0; bit < 64 * 8; ++bit)
    {
        if ((support.levels[bit / 8] >> (bit % 8)) & 1)
            packed = static_cast<unsigned char>(packed | (1u << bits));
        if (++bits == 7)
        {
            data.push_back(packed);
            packed = 0;
            bits = 0;
        }
    }
    data.push_back(packed);
    data.push_back(support.version);
    SysExMessage reply(Messages::SupportVFMRep);
    return reply.PrepareMsg(data);
}

juce::MidiMessage SupportArea::PatchReply(const Support& support)
{
    auto data = flagsAndMask(support);
    data.push_back(support.version);
    SysExMessage reply(Messages::SupportPatchRep);
    return reply.PrepareMsg(data);
}
