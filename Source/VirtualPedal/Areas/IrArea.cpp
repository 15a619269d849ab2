/*
 * Keeps the pedal's table of impulse response slots, a list of names beside a bit set of slots in
 * use, and reports it to the host. A load takes its audio from the file system area: analyze reads
 * the stored SOURCE.WAV, has AnalysisResult check its structure, and on success enters the name
 * and sets the bit. remove undoes both. Either may send the whole table after its result, and
 * Reply builds that table for requests and notices alike.
 */
#include "VirtualPedal/Areas/IrArea.h"

#include "Device/TonewrightMessages.h"
#include "Utils/Utils.h"
#include "VirtualPedal/Areas/FileSystemArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <cstring>

namespace
{
constexpr int kAnalysedCorrectly = 0;
constexpr int kInvalidIrFormat = 14;
constexpr int kIrTooLarge = 15;

// The caller makes sure that four bytes exist from at onwards; the chunk loop does so with its at
// + 8 check.
uint32_t littleEndian32(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8
           | static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The length check comes first, so a file too short for the tag gives false instead of a read past
// its end.
bool tagAt(const std::vector<uint8_t>& bytes, size_t at, const char* tag)
{
    return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

// The low seven bits come first: bytes 5 and 1 give slot 5 + 128 = 133.
uint32_t slotOf(const SysExMessage& request)
{
    return static_cast<uint32_t>(request.bytes[5] & 0x7F) | static_cast<uint32_t>(request.bytes[6] & 0x7F) << 7;
}
} // namespace

PedalIrSlots::PedalIrSlots()
{
    names = { "Vintage 4x12", "Open Back 1x12", "Bass 8x10", "Room Ambience", "Studio Close Mic" };
    // The set bits must match the names above: 0x1F has bits 0 to 4 set.
    groupWords[0] = 0x1F; // the first five slots
}

IrArea::IrArea(FileSystemArea& fileSystem) : PedalStateArea("IR slots"), files(fileSystem)
{
    Answer(Messages::IrInfoReq, [this](const PedalRequest&) { return Replies { Reply(state, false) }; });
    Answer(Messages::AdvancedIrInfoReq, [this](const PedalRequest&) { return Replies { Reply(state, true) }; });
    Answer(Messages::StartLoadIR,
           [](const PedalRequest& request) { return Replies { VirtualPedal::Respondence(request.resultCode) }; });
    Answer(Messages::AnalyzeIRLoad, [this](const PedalRequest& request) { return analyze(request); });
    Answer(Messages::IRDelete, [this](const PedalRequest& request) { return remove(request); });
}

int IrArea::AnalysisResult(const std::vector<uint8_t>& wav)
{
    if (wav.size() > kMaxIrBytes)
        return kIrTooLarge;
    if (!tagAt(wav, 0, "RIFF") || !tagAt(wav, 8, "WAVE"))
        return kInvalidIrFormat;
    // The chunks follow the WAVE tag, each with its tag, a size and its bytes (padded to an
    // even count). A file cut short may end inside its data chunk.
    bool format = false;
    // The position is 64 bits wide so that a chunk size near 4 GiB cannot wrap it back into the
    // file; it runs past the end and stops the loop.
    for (uint64_t at = 12; at + 8 <= wav.size();)
    {
        const uint32_t size = littleEndian32(wav, static_cast<size_t>(at) + 4);
        if (tagAt(wav, static_cast<size_t>(at), "fmt "))
            format = true;
        else if (tagAt(wav, static_cast<size_t>(at), "data"))
            return format ? kAnalysedCorrectly : kInvalidIrFormat;
        // A 16-byte chunk at 12 puts the next one at 36; one of 17 bytes takes 26 with its header
        // and pad byte.
        at += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    return kInvalidIrFormat;
}

PedalArea::Replies IrArea::analyze(const PedalRequest& request)
{
    const auto& bytes = request.message.bytes;
    // Bytes 5 and 6 hold the slot and bytes 7 to 26 the name, so 27 bytes are the least that can
    // be read.
    if (bytes.size() < 27)
        return { VirtualPedal::Respondence(kInvalidIrFormat) };
    const auto source = files.ReadFile("SOURCE.WAV");
    int code = source ? AnalysisResult(*source) : kInvalidIrFormat;
    // A scripted code wins over the analysis, so a refusal leaves the table unchanged even when
    // the file is good.
    if (request.resultCode != 0)
        code = request.resultCode;
    if (code != kAnalysedCorrectly)
        return { VirtualPedal::Respondence(code) };

    const uint32_t slot = slotOf(request.message);
    // Loading into slot 9 with five names makes the list ten long, with empty names for slots 5 to
    // 8.
    if (state.names.size() <= slot)
        state.names.resize(slot + 1);
    state.names[slot] = std::string(bytes.begin() + 7, bytes.begin() + 27);
    setInUse(slot, true);
    return withNotice(VirtualPedal::Respondence(kAnalysedCorrectly));
}

PedalArea::Replies IrArea::remove(const PedalRequest& request)
{
    if (request.resultCode != 0)
        return { VirtualPedal::Respondence(request.resultCode) };
    const uint32_t slot = slotOf(request.message);
    // The name is emptied, not erased, because erasing would shift the later names to other slots.
    // A slot past the list still gets result 0.
    if (slot < state.names.size())
        state.names[slot].clear();
    setInUse(slot, false);
    return withNotice(VirtualPedal::Respondence(0));
}

PedalArea::Replies IrArea::withNotice(const juce::MidiMessage& result) const
{
    // Callers change state before they come here, since the notice is built from it at this point.
    if (!state.announceChanges)
        return { result };
    return { result, Reply(state, true) };
}

void IrArea::setInUse(uint32_t slot, bool inUse)
{
    // Slot 37 is bit 5 of group 1.
    const uint32_t group = slot / 32;
    if (group >= state.groupWords.size())
        return;
    const uint32_t bit = 1u << (slot % 32);
    state.groupWords[group] = inUse ? (state.groupWords[group] | bit) : (state.groupWords[group] & ~bit);
}

juce::MidiMessage IrArea::Notice(bool advanced) const
{
    // Takes the lock for callers outside the handlers; withNotice, which runs inside one, calls
    // Reply directly.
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
    // At 32 slots per word, the short form covers 224 slots and the advanced one 512; both list
    // all the names.
    const size_t words = advanced ? 16 : 7;
    for (size_t i = 0; i < words; ++i)
        Utils::Add32_L7(data, slots.groupWords[i]);
    for (const auto& name : slots.names)
        for (size_t i = 0; i < 20; ++i)
            data.push_back(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    SysExMessage reply(advanced ? Messages::AdvancedIrInfoRep : Messages::IrInfoRep);
    return reply.PrepareMsg(data);
}
