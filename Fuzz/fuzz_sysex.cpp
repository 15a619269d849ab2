// Feeds arbitrary bytes, as the pedal could send them, to template matching, the field
// readers, the result parsers, the request fills and the 7-bit/CRC codecs.
#include "Device/Common/Respondence.h"
#include "Device/Common/SysExMessage.h"
#include "Device/Common/VelkDevice.h"
#include "Device/TonewrightMessages.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace
{
// Pointers to the shared message constants, so each can also serve as the reference its working
// copy is compared with. The table's size sets the range from which fuzzMatching picks its extra
// template, so adding or removing an entry makes a stored input pick another one.
const SysExMessage* const kTemplates[] = {
    &Messages::Respondence,
    &Messages::IdentityReq,
    &Messages::IdentityResp,
    &Messages::EnterAsyncMode,
    &Messages::ExitAsyncMode,
    &Messages::EnterSyncMode,
    &Messages::ExitSyncMode,
    &Messages::DisableAudioProcess,
    &Messages::EnableAudioProcess,
    &Messages::DisableUI,
    &Messages::EnableUI,
    &Messages::SupportVFMReq,
    &Messages::SupportVFMRep,
    &Messages::SupportPatchReq,
    &Messages::SupportPatchRep,
    &Messages::FS_Ack,
    &Messages::FS_AckHw,
    &Messages::FS_Respondence,
    &Messages::FS_DataSend,
    &Messages::FS_DataSendHw,
    &Messages::FS_HwOpen,
    &Messages::FS_InfoReadReq,
    &Messages::FS_GetDescriptorReq,
    &Messages::FS_FindFirst,
    &Messages::FS_FindClose,
    &Messages::FS_Open,
    &Messages::FS_Read,
    &Messages::FS_Write,
    &Messages::FS_Close,
    &Messages::FS_Space,
    &Messages::FS_Unlink,
    &Messages::FS_Flush,
    &Messages::FX_ProductInfoReq,
    &Messages::FX_ProductInfoRep,
    &Messages::FX_AllInfoReq,
    &Messages::FX_AllInfoRep,
    &Messages::FX_ParamInfoReq,
    &Messages::FX_ParamInfoRep,
    &Messages::FX_GlobalDataReq,
    &Messages::FX_GlobalDataRep,
    &Messages::FX_EditPatchDumpReq,
    &Messages::FX_EditPatchDumpRep,
    &Messages::FX_DisplayParamReq,
    &Messages::FX_DisplayParamRep,
    &Messages::Patch_AdvancedInfoReq,
    &Messages::Patch_AdvancedInfoRep,
    &Messages::Patch_AdvancedDumpReq,
    &Messages::Patch_AdvancedDumpRep,
    &Messages::Patch_SelectPatch,
    &Messages::Patch_GetSelected,
    &Messages::Patch_SelectedBankMSB,
    &Messages::Patch_SelectedBankLSB,
    &Messages::Patch_SelectedProgram,
    &Messages::Patch_ChangeParam,
    &Messages::Patch_ChangeParam2,
    &Messages::Patch_Save,
    &Messages::EnterTuner,
    &Messages::LeaveTuner,
    &Messages::TunerDataLSB,
    &Messages::TunerDataMSB,
    &Messages::EmulationModelRep,
    &Messages::EmulationModelReq,
    &Messages::EmulationSendModel,
    &Messages::EmulationModelSubReady,
    &Messages::EmulationModelSub,
    &Messages::EmulationModelSubRep,
    &Messages::ResetMachine,
    &Messages::AllInitializeMsg,
    &Messages::VersionReq,
    &Messages::VersionRep,
    &Messages::EnterStartupMode,
    &Messages::ExitStartupMode,
    &Messages::SonglistNameReq,
    &Messages::SonglistNameRep,
    &Messages::IrInfoReq,
    &Messages::IrInfoRep,
    &Messages::PreselectPatch,
    &Messages::ReturnHome,
    &Messages::ScanAllPrmInfo,
    &Messages::AppScreenChange,
    &Messages::SetCalibratePedal,
    &Messages::PatchDelete,
    &Messages::SonglistDelete,
    &Messages::SonglistDeleteDone,
    &Messages::StartLoadIR,
    &Messages::AnalyzeIRLoad,
    &Messages::RhythmLooperInfo,
    &Messages::AllInitDone,
    &Messages::TapModeEnter,
    &Messages::TapModeExit,
    &Messages::HwPowerDown,
    &Messages::HwPowerDownDone,
    &Messages::ReconnectHw,
    &Messages::UpdateDone,
    &Messages::AdvancedIrInfoReq,
    &Messages::AdvancedIrInfoRep,
    &Messages::IRDelete,
};

// Each reader at a few positions chosen by the input; running past the end must throw
// std::runtime_error and nothing else.
void readAll(const SysExMessage& message, FuzzedDataProvider& input)
{
    // When the input runs out, the provider gives the lowest value of each range, so the remaining
    // rounds become a zero-length DATA read at position 0.
    for (int round = 0; round < 3; ++round)
    {
        // One choice spans all 32 bits, the other stays near real message sizes. The wide one
        // reaches sums that wrap: start 0xFFFFFFFF with length 2 gives 1 in 32 bits, which a plain
        // end check would accept.
        const uint32_t start = input.ConsumeBool() ? input.ConsumeIntegral<uint32_t>()
                                                   : input.ConsumeIntegralInRange<uint32_t>(0, 64);
        const uint32_t length = input.ConsumeBool() ? input.ConsumeIntegral<uint32_t>()
                                                    : input.ConsumeIntegralInRange<uint32_t>(0, 64);
        const int which = input.ConsumeIntegralInRange<int>(0, 8);
        // A separate copy of start, so the handler below can tell whether a reader moved the
        // position before it threw.
        uint32_t pos = start;
        try
        {
            switch (which)
            {
                case 0:
                {
                    // A length beyond the message's size must throw before touching the destination.
                    std::vector<unsigned char> sink(message.bytes.size() + 1);
                    // The sink is one byte longer than the message. For 10 bytes, a length of 11
                    // still gets a real buffer, while 12 gets a null pointer, so a copy made
                    // before the length check would show at once.
                    message.DATA(pos, length, length <= sink.size() ? sink.data() : nullptr);
                    break;
                }
                case 1: message.STRING(pos, length); break;
                case 2: message.UINT32(pos); break;
                case 3: message.UINT64_L7(pos); break;
                case 4: message.UINT32_L7(pos); break;
                case 5: message.UINT16_L7(pos); break;
                case 6: message.UINT8_L7(pos); break;
                case 7: message.BYTE(pos); break;
                default: message.BYTE_raw(pos); break;
            }
        }
        catch (const std::runtime_error&)
        {
            // A failed read must leave the position where it was. Any other exception type is not
            // caught here and ends the run.
            if (pos != start)
                std::abort();
        }
    }
}

// Offers one SysEx body and one channel message to a fresh copy of each template, then reads,
// parses and refills that copy. The order in which values are taken from the input decides what a
// stored input means, so changing it changes what each one tests.
void fuzzMatching(FuzzedDataProvider& input)
{
    // The body may be shorter than the length drawn, or empty, because the provider hands out no
    // more than it has left.
    const auto body = input.ConsumeBytes<unsigned char>(input.ConsumeIntegralInRange<size_t>(0, 300));
    // JUCE adds the 0xF0 and 0xF7 framing, so ProcessMsg sees a framed message while processData
    // below gets the bare body.
    const auto sysEx = juce::MidiMessage::createSysExMessage(body.data(), static_cast<int>(body.size()));

    // A channel message of the length its status byte calls for.
    const unsigned char status = static_cast<unsigned char>(0x80 | input.ConsumeIntegral<uint8_t>());
    const int data1 = input.ConsumeIntegral<uint8_t>() & 0x7F;
    const int data2 = input.ConsumeIntegral<uint8_t>() & 0x7F;
    // 0xC5 (program change) takes one data byte and 0x90 (note on) takes two. Testing for 0xF0
    // first keeps SysEx status bytes out of the length lookup, which is not meant for them.
    const bool twoBytes = status < 0xF0 && juce::MidiMessage::getMessageLengthFromFirstByte(status) == 2;
    const juce::MidiMessage channel = twoBytes ? juce::MidiMessage(status, data1) : juce::MidiMessage(status, data1, data2);

    // Every matched copy is read, and one more chosen by the input whether it matched or not.
    const size_t alwaysRead = input.ConsumeIntegralInRange<size_t>(0, std::size(kTemplates) - 1);
    for (size_t index = 0; index < std::size(kTemplates); ++index)
    {
        const SysExMessage* constant = kTemplates[index];
        // Work on a copy: the constant must stay unchanged for the comparisons below and for later
        // inputs in the same process.
        SysExMessage copy = *constant;
        bool matched = copy.processData(body.data(), body.size());
        if (matched && copy.bytes.size() < copy.templateLength)
            std::abort();
        // The call stands left of the "||" so that it runs even after an earlier match; swapped,
        // it would be skipped.
        matched = copy.ProcessMsg(sysEx) || matched;
        matched = copy.ProcessMsg(channel) || matched;
        // The copy may now hold received bytes, yet must still equal its template. The check
        // relies on equality that tells templates apart and ignores the values received.
        if (matched && !(copy == *constant))
            std::abort();

        if (matched || index == alwaysRead)
            readAll(copy, input);

        // The parsers run over the reply they are built for.
        if (*constant == Messages::Respondence)
        {
            // Runs whether or not the input matched, so the parser must also cope with a copy that
            // took in no reply. Nothing catches an exception here.
            BasicRespondence basic(copy);
            basic.GetErrorString();
            basic.DidProcessCorrectly();
        }
        if (*constant == Messages::FS_Respondence)
        {
            FsRespondence fs(copy);
            fs.GetErrorString();
            fs.DidProcessCorrectly();
        }

        // Fills of a used copy: the result is the template again with values and data.
        std::vector<unsigned char> data(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(body.size(), 40)));
        // The vector fill may make the message longer than its template. The string and parameter
        // fills after it must end at exactly the template's length, which also shows that no bytes
        // of this fill remain.
        copy.PrepareMsg(data);
        if (copy.bytes.size() < copy.templateLength)
            std::abort();
        copy.PrepareMsg(std::string(data.begin(), data.end()));
        if (copy.bytes.size() != copy.templateLength)
            std::abort();
        // Zeroed first, so parameters beyond a short input have a defined value.
        unsigned char params[SysExMessage::kParameterCount] = {};
        std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), sizeof(params))), params);
        copy.PrepareMsg(params);
        if (copy.bytes.size() != copy.templateLength || !(copy == *constant))
            std::abort();
    }
}

// Uses all the remaining input, first as plain data for a round trip, then as packed data. Output
// buffers have exactly the expected size, so a memory checker can see a single byte written too
// far.
void fuzzCodecs(FuzzedDataProvider& input)
{
    const auto data = input.ConsumeRemainingBytes<unsigned char>();
    const uint64_t n = data.size();

    // One extra byte for each started group of 7: 10 bytes need (10 + 6) / 7 = 2 more, 12 in all.
    std::vector<unsigned char> packed(n + (n + 6) / 7);
    if (VelkDevice::Convert87(packed.data(), data.data(), n) != packed.size())
        std::abort();
    std::vector<unsigned char> unpacked(n);
    if (VelkDevice::Convert78(unpacked.data(), packed.data(), packed.size()) != n || unpacked != data)
        std::abort();

    // The raw input as packed data: every group of up to 8 bytes yields one fewer.
    const uint64_t fromInput = n - (n + 7) / 8;
    // For 10 packed bytes this is 10 - 17 / 8 = 8: seven from the full group and one from the
    // remaining two.
    std::vector<unsigned char> raw(fromInput);
    if (VelkDevice::Convert78(raw.data(), data.data(), n) != fromInput)
        std::abort();

    // An exact-length unpack needs ceil(size / 7) leading bytes plus size data bytes; the
    // first byte also picks wanted lengths up to a group past what the input holds, which
    // must be refused without reading past it.
    const uint64_t wanted = n == 0 ? 0 : (data[0] * (fromInput + 7)) / 255;
    // With n = 10, a first byte of 128 wants 128 * 15 / 255 = 7 bytes, which need 8 and fit; 255
    // wants 15, which need 18 and must be refused. Empty input wants 0, which fits.
    std::vector<unsigned char> exact(wanted);
    const bool fits = wanted + (wanted + 6) / 7 <= n;
    if (VelkDevice::Convert78for_fwrite(exact.data(), data.data(), n, wanted) != fits)
        std::abort();
    // A length that fits is never above fromInput, so raw is long enough for this comparison.
    if (fits && !std::equal(exact.begin(), exact.end(), raw.begin()))
        std::abort();

    // The value is not compared; the call only exercises the read over the data, including an
    // empty one.
    VelkDevice::CalcCrc32(data.data(), n);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // The provider takes numbers from the end of the input and byte runs from the front. An odd
    // last byte therefore selects matching, with the SysEx body starting at the first byte; an
    // empty input goes to the codecs.
    if (input.ConsumeBool())
        fuzzMatching(input);
    else
        fuzzCodecs(input);
    return 0;
}
