/*
 * Answers the host's effect requests from one PedalEffects state. The handlers registered in the
 * constructor gather their data bytes, and the reply helper puts the device byte in front and
 * fills the message pattern. The parameter information depends on order: an all-info request
 * rewinds nextModule, and the requests after it move it on. StoreGlobalParam writes into the same
 * bytes that the global-data reply sends, so a stored setting shows in the next such reply and in
 * Tempo.
 */
#include "VirtualPedal/Areas/FxArea.h"

#include "Device/TonewrightMessages.h"
#include "Utils/Utils.h"
#include "VirtualPedal/VirtualPedal.h"

namespace
{
constexpr uint8_t kTempoParameter = 2;

// The effect replies carry the device byte as their first placeholder.
juce::MidiMessage reply(const SysExMessage& pattern, std::vector<unsigned char> data)
{
    // data is a copy, so the byte inserted here never ends up in state.globalData, which one
    // handler passes in directly.
    data.insert(data.begin(), 0x00);
    SysExMessage message(pattern);
    return message.PrepareMsg(data);
}
} // namespace

PedalEffects::PedalEffects()
{
    // 120 BPM, no pedal resources, 440 Hz, chromatic tuner, auto-save on, tuner muting,
    // monitor balance 50, recording gain 6, loopback off.
    globalData = { 120 & 0x7F, 120 >> 7, 0, 0, 5, 0, 0, 1, 0, 50, 6, 0 };
    modules = {
        { "COMP.VF2", {}, 1, { { 10, 0, 0, 0 }, { 100, 50, 0, 1 }, { 30, 10, 0, 2 } } },
        { "OD_PLUS.VF2", {}, 2, { { 10, 0, 0, 0 }, { 150, 70, 1, 3 } } },
        { "IR_SLOT01", {}, 0, { { 10, 0, 0, 0 } } },
    };
    displayTexts[0] = { { 0, 0, "1" }, { 2, 1, "THRSH" }, { 2, 0, "12" }, { 3, 1, "LEVEL" }, { 3, 0, "80" } };
    displayTexts[1] = { { 0, 0, "1" }, { 2, 1, "GAIN" }, { 2, 0, "40" } };
}

FxArea::FxArea() : PedalStateArea("effects")
{
    Answer(Messages::FX_ProductInfoReq, [this](const PedalRequest&) {
        std::vector<unsigned char> data;
        Utils::Add14_L7(data, state.dspCapacity);
        data.push_back(state.productCode);
        data.push_back(state.lcdUnitCount);
        data.push_back(state.instrumentType);
        return Replies { reply(Messages::FX_ProductInfoRep, data) };
    });
    Answer(Messages::FX_GlobalDataReq, [this](const PedalRequest&) {
        return Replies { reply(Messages::FX_GlobalDataRep, state.globalData) };
    });
    Answer(Messages::FX_AllInfoReq, [this](const PedalRequest& request) {
        // The rewind lets a host that broke off halfway start again at the first module; it
        // happens even when the answer carries a non-zero result code.
        nextModule = 0;
        return Replies { VirtualPedal::Respondence(request.resultCode) };
    });
    Answer(Messages::FX_ParamInfoReq, [this](const PedalRequest&) {
        // nextModule stays at the end, so with the three default modules the fourth and later
        // requests get the all-info reply until the next rewind.
        if (nextModule >= state.modules.size())
        {
            return Replies { reply(Messages::FX_AllInfoRep, {}) };
        }
        return Replies { ModuleReply(state.modules[nextModule++]) };
    });
    Answer(Messages::FX_DisplayParamReq, [this](const PedalRequest& request) {
        // The request's placeholders: device byte, first slot, last slot, a zero byte.
        const auto& bytes = request.message.bytes;
        const uint8_t first = bytes[5];
        const uint8_t last = bytes[6];
        std::vector<std::pair<uint8_t, PedalDisplayText>> records;
        // Both ends of the range count, and the map yields the slots in ascending order. With
        // first above last nothing matches and the reply carries no texts.
        for (const auto& [slot, texts] : state.displayTexts)
            if (slot >= first && slot <= last)
                for (const auto& text : texts)
                    records.push_back({ slot, text });
        return Replies { DisplayReply(records) };
    });
}

void FxArea::StoreGlobalParam(uint8_t parameter, uint32_t value)
{
    if (parameter == kTempoParameter)
    {
        Change([&](PedalEffects& effects) {
            if (effects.globalData.size() >= 2)
            {
                // 200 BPM is stored as 72 and 1, since 200 = 1 * 128 + 72.
                effects.globalData[0] = static_cast<unsigned char>(value & 0x7F);
                effects.globalData[1] = static_cast<unsigned char>((value >> 7) & 0x7F);
            }
        });
        return;
    }
    // This also keeps parameter - 10u from wrapping around below.
    if (parameter < 10 || parameter > 19)
        return;
    Change([&](PedalEffects& effects) {
        // Parameter 10 lands at index 2 and 19 at index 11, the last of the twelve default bytes.
        const size_t index = 2u + (parameter - 10u);
        if (index < effects.globalData.size())
            effects.globalData[index] = static_cast<unsigned char>(value & 0x7F);
    });
}

uint16_t FxArea::Tempo() const
{
    // The mutex is not recursive, so a handler that already holds it must read state instead of
    // calling Tempo.
    std::lock_guard<std::mutex> lock(mutex);
    if (state.globalData.size() < 2)
        return 0;
    return static_cast<uint16_t>((state.globalData[0] & 0x7F) | ((state.globalData[1] & 0x7F) << 7));
}

juce::MidiMessage FxArea::ModuleReply(const PedalModuleInfo& module)
{
    std::vector<unsigned char> data;
    // The name takes exactly 14 bytes, cut or filled with zeros, so the first group starts 31
    // bytes into the data (14 + 16 + 1).
    for (size_t i = 0; i < 14; ++i)
        data.push_back(i < module.fileName.size() ? static_cast<unsigned char>(module.fileName[i]) : 0);
    data.insert(data.end(), module.deviceInfo.begin(), module.deviceInfo.end());
    data.push_back(module.deviceInfoByte);
    for (const auto& group : module.groups)
    {
        Utils::Add14_L7(data, group.maxValue);
        Utils::Add14_L7(data, group.value2);
        Utils::Add14_L7(data, group.value3);
        Utils::Add32_L7(data, group.flags);
    }
    return reply(Messages::FX_ParamInfoRep, data);
}

juce::MidiMessage FxArea::DisplayReply(const std::vector<std::pair<uint8_t, PedalDisplayText>>& records)
{
    std::vector<unsigned char> data;
    for (const auto& [slot, text] : records)
    {
        // Each record is 14 bytes, four here and ten of text: "THRSH" is followed by five zeros.
        data.insert(data.end(), { slot, text.param, text.flags, 0 });
        for (size_t i = 0; i < 10; ++i)
            data.push_back(i < text.text.size() ? static_cast<unsigned char>(text.text[i]) : 0);
    }
    return reply(Messages::FX_DisplayParamRep, data);
}
