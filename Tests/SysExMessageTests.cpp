/*
 * Checks that message templates turn into the right MIDI bytes and that replies are recognised and
 * read back correctly. In a template the byte FF marks a placeholder: PrepareMsg fills it, and
 * ProcessMsg accepts what a reply holds there and captures it. The tests work on copies of the
 * shared Messages constants, because a match changes the object it is called on. Captured bytes
 * are then taken out by readers that move a cursor, which undo the 7-bit writers in Utils, or by
 * the Respondence parsers, which give a result code and its text.
 */
#include "Device/Common/Respondence.h"
#include "Device/Common/SysExMessage.h"
#include "Device/TonewrightMessages.h"
#include "Utils/Utils.h"

#include "HexBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <stdexcept>

namespace
{
using Bytes = std::vector<unsigned char>;

// The body is given without the F0 and F7 framing bytes, which JUCE adds here and leaves out again
// in getSysExData.
juce::MidiMessage sysEx(const Bytes& body)
{
    return juce::MidiMessage::createSysExMessage(body.data(), static_cast<int>(body.size()));
}

// The bytes of a produced message: a System Exclusive body, or a channel message's raw bytes.
Bytes sent(const juce::MidiMessage& message)
{
    // Dropping the framing lets the result be compared directly with a template's bytes.
    if (message.isSysEx())
        return Bytes(message.getSysExData(), message.getSysExData() + message.getSysExDataSize());
    // A channel message has no framing; its status byte, such as B0, is part of the template and
    // stays in.
    return Bytes(message.getRawData(), message.getRawData() + message.getRawDataSize());
}

// A message whose bytes are exactly the given ones, for the readers.
SysExMessage withBytes(const std::string& text)
{
    // An FF given here is plain data to the readers, although in a template it would mark a
    // placeholder.
    return SysExMessage(hex(text), false, true);
}

// Runs a read and returns the text of the exception it throws. Only std::runtime_error is caught;
// another type escapes and fails the test.
std::string readerError(const std::function<void()>& read)
{
    try
    {
        read();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    // A read that wrongly succeeds gives this text, which equals none of the expected messages, so
    // the comparison fails and shows why.
    return "(no exception)";
}
} // namespace

// ---------------------------------------------------------------------------------------
// The message table

TEST(MessagesTable, EveryTemplateWithItsBytesAndFlags)
{
    const struct
    {
        const char* name;
        const SysExMessage* message;
        // Stated apart from the bytes, so that a slip in the hexadecimal text shows up as a wrong
        // size.
        size_t length;
        // Whether bytes beyond the template belong to the message: they are appended when filling
        // and captured when matching.
        bool varData;
        bool sysEx;
        // FF stands for a placeholder; the positions expected further down are worked out from
        // this text.
        const char* bytes;
    } table[] = {
        { "Respondence", &Messages::Respondence, 5, false, true, "52 00 6E 00 FF" },
        { "IdentityReq", &Messages::IdentityReq, 4, false, true, "7E FF 06 01" },
        { "IdentityResp", &Messages::IdentityResp, 13, false, true, "7E 00 06 02 52 FF FF FF FF FF FF FF FF" },
        { "EnterAsyncMode", &Messages::EnterAsyncMode, 4, false, true, "52 00 6E 52" },
        { "ExitAsyncMode", &Messages::ExitAsyncMode, 4, false, true, "52 00 6E 53" },
        { "EnterSyncMode", &Messages::EnterSyncMode, 4, false, true, "52 00 6E 50" },
        { "ExitSyncMode", &Messages::ExitSyncMode, 4, false, true, "52 00 6E 51" },
        { "DisableAudioProcess", &Messages::DisableAudioProcess, 4, false, true, "52 00 6E 56" },
        { "EnableAudioProcess", &Messages::EnableAudioProcess, 4, false, true, "52 00 6E 57" },
        { "DisableUI", &Messages::DisableUI, 5, false, true, "52 00 6E 64 0E" },
        { "EnableUI", &Messages::EnableUI, 5, false, true, "52 00 6E 64 0F" },
        { "SupportVFMReq", &Messages::SupportVFMReq, 4, false, true, "52 00 6E 55" },
        { "SupportVFMRep", &Messages::SupportVFMRep, 4, true, true, "52 00 6E 54" },
        { "SupportPatchReq", &Messages::SupportPatchReq, 4, false, true, "52 00 6E 48" },
        { "SupportPatchRep", &Messages::SupportPatchRep, 4, true, true, "52 00 6E 47" },
        { "FS_Ack", &Messages::FS_Ack, 6, false, true, "52 00 6E 60 05 00" },
        { "FS_AckHw", &Messages::FS_AckHw, 6, false, true, "52 FF 6E 60 05 FF" },
        { "FS_Respondence", &Messages::FS_Respondence, 10, false, true, "52 00 6E 60 03 FF FF FF FF FF" },
        { "FS_DataSend", &Messages::FS_DataSend, 8, true, true, "52 FF 6E 60 04 FF FF FF" },
        { "FS_DataSendHw", &Messages::FS_DataSendHw, 5, true, true, "52 00 6E 60 04" },
        { "FS_HwOpen", &Messages::FS_HwOpen, 7, true, true, "52 FF 6E 60 20 FF FF" },
        { "FS_InfoReadReq", &Messages::FS_InfoReadReq, 5, false, true, "52 00 6E 60 11" },
        { "FS_GetDescriptorReq", &Messages::FS_GetDescriptorReq, 5, false, true, "52 00 6E 60 02" },
        { "FS_FindFirst", &Messages::FS_FindFirst, 20, true, true, "52 00 6E 60 25 00 00 FF FF FF FF FF FF FF FF FF FF FF FF FF" },
        { "FS_FindClose", &Messages::FS_FindClose, 5, false, true, "52 00 6E 60 27" },
        { "FS_Open", &Messages::FS_Open, 15, true, true, "52 00 6E 60 20 FF 00 00 00 00 00 00 00 00 00" },
        { "FS_Read", &Messages::FS_Read, 15, false, true, "52 00 6E 60 22 FF FF FF FF FF FF FF FF FF FF" },
        { "FS_Write", &Messages::FS_Write, 5, true, true, "52 00 6E 60 23" },
        { "FS_Close", &Messages::FS_Close, 10, false, true, "52 00 6E 60 21 FF FF FF FF FF" },
        { "FS_Space", &Messages::FS_Space, 5, false, true, "52 00 6E 60 29" },
        { "FS_Unlink", &Messages::FS_Unlink, 18, false, true, "52 00 6E 60 24 FF FF FF FF FF FF FF FF FF FF FF FF FF" },
        { "FS_Flush", &Messages::FS_Flush, 5, false, true, "52 00 6E 60 09" },
        { "FX_ProductInfoReq", &Messages::FX_ProductInfoReq, 5, false, true, "52 00 6E 64 11" },
        { "FX_ProductInfoRep", &Messages::FX_ProductInfoRep, 5, true, true, "52 FF 6E 64 10" },
        { "FX_AllInfoReq", &Messages::FX_AllInfoReq, 5, false, true, "52 00 6E 64 04" },
        { "FX_AllInfoRep", &Messages::FX_AllInfoRep, 5, false, true, "52 FF 6E 64 07" },
        { "FX_ParamInfoReq", &Messages::FX_ParamInfoReq, 5, false, true, "52 00 6E 64 05" },
        { "FX_ParamInfoRep", &Messages::FX_ParamInfoRep, 5, true, true, "52 FF 6E 64 06" },
        { "FX_GlobalDataReq", &Messages::FX_GlobalDataReq, 5, false, true, "52 00 6E 64 0A" },
        { "FX_GlobalDataRep", &Messages::FX_GlobalDataRep, 5, true, true, "52 FF 6E 64 09" },
        { "FX_EditPatchDumpReq", &Messages::FX_EditPatchDumpReq, 5, false, true, "52 00 6E 64 13" },
        { "FX_EditPatchDumpRep", &Messages::FX_EditPatchDumpRep, 5, true, true, "52 FF 6E 64 12" },
        { "FX_DisplayParamReq", &Messages::FX_DisplayParamReq, 8, false, true, "52 FF 6E 64 02 FF FF FF" },
        { "FX_DisplayParamRep", &Messages::FX_DisplayParamRep, 5, true, true, "52 FF 6E 64 01" },
        { "Patch_AdvancedInfoReq", &Messages::Patch_AdvancedInfoReq, 4, false, true, "52 00 6E 44" },
        { "Patch_AdvancedInfoRep", &Messages::Patch_AdvancedInfoRep, 4, true, true, "52 FF 6E 43" },
        { "Patch_AdvancedDumpReq", &Messages::Patch_AdvancedDumpReq, 10, false, true, "52 00 6E 46 FF FF FF FF FF FF" },
        { "Patch_AdvancedDumpRep", &Messages::Patch_AdvancedDumpRep, 4, true, true, "52 00 6E 45" },
        { "Patch_SelectPatch", &Messages::Patch_SelectPatch, 4, true, true, "52 00 6E 28" },
        { "Patch_GetSelected", &Messages::Patch_GetSelected, 4, false, true, "52 00 6E 33" },
        { "Patch_SelectedBankMSB", &Messages::Patch_SelectedBankMSB, 3, false, false, "B0 00 FF" },
        { "Patch_SelectedBankLSB", &Messages::Patch_SelectedBankLSB, 3, false, false, "B0 20 FF" },
        { "Patch_SelectedProgram", &Messages::Patch_SelectedProgram, 2, false, false, "C0 FF" },
        { "Patch_ChangeParam", &Messages::Patch_ChangeParam, 13, false, true, "52 00 6E 64 03 FF FF FF FF FF FF FF FF" },
        { "Patch_ChangeParam2", &Messages::Patch_ChangeParam2, 13, false, true, "52 00 6E 64 20 FF FF FF FF FF FF FF FF" },
        { "Patch_Save", &Messages::Patch_Save, 11, false, true, "52 00 6E 64 0D FF FF FF FF FF FF" },
        { "EnterTuner", &Messages::EnterTuner, 5, false, true, "52 00 6E 64 0B" },
        { "LeaveTuner", &Messages::LeaveTuner, 5, false, true, "52 00 6E 64 0C" },
        { "TunerDataLSB", &Messages::TunerDataLSB, 3, false, false, "B0 62 FF" },
        { "TunerDataMSB", &Messages::TunerDataMSB, 3, false, false, "B0 63 FF" },
        { "EmulationModelRep", &Messages::EmulationModelRep, 9, false, true, "52 FF 6E 58 01 FF FF FF FF" },
        { "EmulationModelReq", &Messages::EmulationModelReq, 5, false, true, "52 00 6E 58 02" },
        { "EmulationSendModel", &Messages::EmulationSendModel, 18, false, true, "52 00 6E 58 03 00 00 00 00 00 00 00 00 00 00 00 00 00" },
        { "EmulationModelSubReady", &Messages::EmulationModelSubReady, 5, false, true, "52 00 6E 58 04" },
        { "EmulationModelSub", &Messages::EmulationModelSub, 5, false, true, "52 00 6E 58 05" },
        { "EmulationModelSubRep", &Messages::EmulationModelSubRep, 6, false, true, "52 00 6E 58 06 FF" },
        { "ResetMachine", &Messages::ResetMachine, 4, false, true, "52 00 6E 59" },
        { "AllInitializeMsg", &Messages::AllInitializeMsg, 4, false, true, "52 00 6E 5A" },
        { "VersionReq", &Messages::VersionReq, 5, false, true, "52 00 6E 64 14" },
        { "VersionRep", &Messages::VersionRep, 5, true, true, "52 00 6E 64 15" },
        { "EnterStartupMode", &Messages::EnterStartupMode, 5, false, true, "52 00 6E 64 16" },
        { "ExitStartupMode", &Messages::ExitStartupMode, 5, false, true, "52 00 6E 64 17" },
        { "SonglistNameReq", &Messages::SonglistNameReq, 9, false, true, "52 00 6E 64 18 FF FF FF FF" },
        { "SonglistNameRep", &Messages::SonglistNameRep, 5, true, true, "52 00 6E 64 19" },
        { "IrInfoReq", &Messages::IrInfoReq, 5, false, true, "52 00 6E 64 1A" },
        { "IrInfoRep", &Messages::IrInfoRep, 5, true, true, "52 00 6E 64 1B" },
        { "PreselectPatch", &Messages::PreselectPatch, 11, false, true, "52 00 6E 64 26 FF FF FF FF FF FF" },
        { "ReturnHome", &Messages::ReturnHome, 3, false, true, "52 00 6E" },
        { "ScanAllPrmInfo", &Messages::ScanAllPrmInfo, 5, false, true, "52 00 6E 64 1C" },
        { "AppScreenChange", &Messages::AppScreenChange, 6, false, true, "52 00 6E 64 22 FF" },
        { "SetCalibratePedal", &Messages::SetCalibratePedal, 9, false, true, "52 00 6E 64 23 FF FF FF FF" },
        { "PatchDelete", &Messages::PatchDelete, 11, false, true, "52 00 6E 64 1F FF FF FF FF FF FF" },
        { "SonglistDelete", &Messages::SonglistDelete, 9, false, true, "52 00 6E 64 1E FF FF FF FF" },
        { "SonglistDeleteDone", &Messages::SonglistDeleteDone, 5, false, true, "52 00 6E 64 28" },
        { "StartLoadIR", &Messages::StartLoadIR, 5, false, true, "52 00 6E 64 21" },
        { "AnalyzeIRLoad", &Messages::AnalyzeIRLoad, 5, true, true, "52 00 6E 64 27" },
        { "RhythmLooperInfo", &Messages::RhythmLooperInfo, 5, true, true, "52 00 6E 64 2B" },
        { "AllInitDone", &Messages::AllInitDone, 5, false, true, "52 00 6E 64 29" },
        { "TapModeEnter", &Messages::TapModeEnter, 5, false, true, "52 00 6E 64 24" },
        { "TapModeExit", &Messages::TapModeExit, 5, false, true, "52 00 6E 64 25" },
        { "HwPowerDown", &Messages::HwPowerDown, 5, false, true, "52 00 6E 64 2C" },
        { "HwPowerDownDone", &Messages::HwPowerDownDone, 5, false, true, "52 00 6E 64 2D" },
        { "ReconnectHw", &Messages::ReconnectHw, 5, false, true, "52 00 6E 64 2A" },
        { "UpdateDone", &Messages::UpdateDone, 5, false, true, "52 00 6E 64 2F" },
        { "AdvancedIrInfoReq", &Messages::AdvancedIrInfoReq, 5, false, true, "52 00 6E 64 42" },
        { "AdvancedIrInfoRep", &Messages::AdvancedIrInfoRep, 5, true, true, "52 00 6E 64 43" },
        { "IRDelete", &Messages::IRDelete, 7, false, true, "52 00 6E 64 4A FF FF" },
    };

    // A new template needs a row above and a higher count here.
    ASSERT_EQ(std::size(table), 97u);
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        const Bytes expected = hex(row.bytes);
        // Checks the row against itself before the template is compared with it.
        ASSERT_EQ(expected.size(), row.length);
        EXPECT_EQ(row.message->bytes, expected);
        EXPECT_EQ(row.message->templateLength, row.length);
        EXPECT_EQ(row.message->hasVarData, row.varData);
        EXPECT_EQ(row.message->isSysEx, row.sysEx);

        // Placeholders are the positions of FF, in ascending order. For FS_DataSend, 52 FF 6E 60
        // 04 FF FF FF, they are 1, 5, 6 and 7.
        std::vector<uint32_t> placeholders;
        for (size_t i = 0; i < expected.size(); ++i)
            if (expected[i] == 0xFF)
                placeholders.push_back(static_cast<uint32_t>(i));
        EXPECT_EQ(row.message->placeholders, placeholders);
    }

    // Distinct constants that happen to share a shape must still be different templates.
    for (size_t a = 0; a < std::size(table); ++a)
        for (size_t b = a + 1; b < std::size(table); ++b)
            EXPECT_FALSE(*table[a].message == *table[b].message) << table[a].name << " vs " << table[b].name;
}

// ---------------------------------------------------------------------------------------
// Filling requests

TEST(SysExFill, DataFillPutsFirstBytesInPlaceholdersAndAppendsTheRest)
{
    // FS_Open has 15 bytes and one placeholder, at index 5.
    SysExMessage open = Messages::FS_Open;
    Bytes data = hex("01 02 03 04 05 06 07 08 09 0A");
    // The first data byte, 01, goes to index 5 and the other nine follow the template, which makes
    // 15 + 9 = 24 bytes.
    const Bytes body = sent(open.PrepareMsg(data));
    EXPECT_EQ(body, hex("52 00 6E 60 20 01 00 00 00 00 00 00 00 00 00 02 03 04 05 06 07 08 09 0A"));
    EXPECT_EQ(body.size(), 24u);
}

TEST(SysExFill, DataFillZeroesPlaceholdersPastTheData)
{
    // FS_Read has ten placeholders: three take the data and the other seven become 00, so that no
    // FF is left in the message.
    SysExMessage read = Messages::FS_Read;
    Bytes data = hex("11 22 33");
    EXPECT_EQ(sent(read.PrepareMsg(data)), hex("52 00 6E 60 22 11 22 33 00 00 00 00 00 00 00"));

    // Data longer than the placeholders of a template without variable data: the rest is dropped.
    SysExMessage close = Messages::FS_Close;
    // FS_Close has five placeholders and takes no variable data, so 06 and 07 have nowhere to go.
    Bytes longData = hex("01 02 03 04 05 06 07");
    EXPECT_EQ(sent(close.PrepareMsg(longData)), hex("52 00 6E 60 21 01 02 03 04 05"));
}

TEST(SysExFill, FillWithoutVariableDataDropsDataOfAnEarlierFill)
{
    // One command copy is reused for every request; the second request must not carry the
    // first one's file data.
    SysExMessage open = Messages::FS_Open;
    // 01 fills the placeholder and 41 42 43 are appended: 15 + 3 = 18 bytes.
    Bytes first = hex("01 41 42 43");
    EXPECT_EQ(sent(open.PrepareMsg(first)).size(), 18u);

    // One byte fills the placeholder and leaves nothing to append, so the message must shrink back
    // to the template's 15 bytes.
    Bytes onlyPlaceholder = hex("07");
    EXPECT_EQ(sent(open.PrepareMsg(onlyPlaceholder)), hex("52 00 6E 60 20 07 00 00 00 00 00 00 00 00 00"));

    // The long fill is repeated so that the text fill also starts from a copy carrying three extra
    // bytes.
    EXPECT_EQ(sent(open.PrepareMsg(first)).size(), 18u);
    EXPECT_EQ(sent(open.PrepareMsg(std::string("\x05"))), hex("52 00 6E 60 20 05 00 00 00 00 00 00 00 00 00"));

    EXPECT_EQ(sent(open.PrepareMsg(first)).size(), 18u);
    // The parameter fill takes a fixed array of kParameterCount bytes. Only the 9 is used, for the
    // single placeholder, and the remaining zeros are not appended.
    const unsigned char params[SysExMessage::kParameterCount] = { 9 };
    EXPECT_EQ(sent(open.PrepareMsg(params)), hex("52 00 6E 60 20 09 00 00 00 00 00 00 00 00 00"));

    // A matched reply in the same copy is dropped by the next fill as well.
    SysExMessage write = Messages::FS_Write;
    // The match leaves 01 02 03 behind the five template bytes of this copy.
    ASSERT_TRUE(write.ProcessMsg(sysEx(hex("52 00 6E 60 23 01 02 03"))));
    Bytes none;
    EXPECT_EQ(sent(write.PrepareMsg(none)), hex("52 00 6E 60 23"));
}

TEST(SysExFill, TextFill)
{
    // FS_Unlink has 13 placeholders: A and B take two, and the other eleven are zeroed.
    SysExMessage unlink = Messages::FS_Unlink;
    EXPECT_EQ(sent(unlink.PrepareMsg(std::string("AB"))),
              hex("52 00 6E 60 24 41 42 00 00 00 00 00 00 00 00 00 00 00"));

    // Characters beyond the last placeholder are ignored.
    EXPECT_EQ(sent(unlink.PrepareMsg(std::string("ABCDEFGHIJKLMNOP"))),
              hex("52 00 6E 60 24 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D"));
}

TEST(SysExFill, ParameterFill)
{
    // The FF in IdentityReq is a placeholder like any other, so zero parameters send 00 in that
    // position.
    SysExMessage identity = Messages::IdentityReq;
    const unsigned char zeros[SysExMessage::kParameterCount] = {};
    EXPECT_EQ(sent(identity.PrepareMsg(zeros)), hex("7E 00 06 01"));

    SysExMessage read = Messages::FS_Read;
    const unsigned char params[SysExMessage::kParameterCount] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    EXPECT_EQ(sent(read.PrepareMsg(params)), hex("52 00 6E 60 22 01 02 03 04 05 06 07 08 09 0A"));

    // A template without placeholders is sent unchanged.
    SysExMessage flush = Messages::FS_Flush;
    EXPECT_EQ(sent(flush.PrepareMsg(params)), hex("52 00 6E 60 09"));
}

TEST(SysExFill, ParameterFillOfMoreThanTenPlaceholdersReadsOnlyTenBytes)
{
    // Exactly ten bytes on the heap: reading an eleventh would be caught by the sanitizer.
    auto params = std::make_unique<unsigned char[]>(SysExMessage::kParameterCount);
    // The values 10 to 19 in hexadecimal are distinct and not zero, so a shifted or skipped
    // parameter would be visible in the result.
    for (size_t i = 0; i < SysExMessage::kParameterCount; ++i)
        params[i] = static_cast<unsigned char>(0x10 + i);

    // FS_FindFirst has 13 placeholders, starting at index 7. Ten take parameters and the last
    // three become 00.
    SysExMessage findFirst = Messages::FS_FindFirst;
    EXPECT_EQ(sent(findFirst.PrepareMsg(params.get())),
              hex("52 00 6E 60 25 00 00 10 11 12 13 14 15 16 17 18 19 00 00 00"));
}

TEST(SysExFill, ChannelMessages)
{
    // These templates include their status byte, so their single placeholder is the last byte of a
    // two or three byte MIDI message.
    const struct
    {
        const SysExMessage* message;
        unsigned char value;
        const char* expected;
    } cases[] = {
        { &Messages::Patch_SelectedBankMSB, 0x05, "B0 00 05" },
        { &Messages::Patch_SelectedBankLSB, 0x02, "B0 20 02" },
        { &Messages::Patch_SelectedProgram, 0x33, "C0 33" },
        { &Messages::TunerDataLSB, 0x40, "B0 62 40" },
    };
    for (const auto& c : cases)
    {
        // Filling needs an object that can be changed, while the table points at constants.
        SysExMessage copy = *c.message;
        const unsigned char params[SysExMessage::kParameterCount] = { c.value };
        const auto message = copy.PrepareMsg(params);
        // This also settles which branch sent takes below: the raw bytes, status included.
        EXPECT_FALSE(message.isSysEx()) << c.expected;
        EXPECT_EQ(sent(message), hex(c.expected));
        EXPECT_EQ(message.getTimeStamp(), 0.0);
    }
}

TEST(SysExFill, ConstantsStayUntouched)
{
    // The copy must own its bytes: if it shared them with the constant, one fill would alter the
    // template for all later users.
    SysExMessage copy = Messages::FS_Open;
    Bytes data = hex("01 02 03");
    copy.PrepareMsg(data);
    EXPECT_EQ(Messages::FS_Open.bytes, hex("52 00 6E 60 20 FF 00 00 00 00 00 00 00 00 00"));
}

// ---------------------------------------------------------------------------------------
// Matching replies

TEST(SysExMatch, LengthRulesForSysEx)
{
    // Each row gives a template, a reply and what the template must hold afterwards, so that a
    // refused reply is also checked for leaving no partly captured bytes behind.
    const struct
    {
        const SysExMessage* message;
        const char* body;
        bool matches;
        const char* after; // the template's bytes afterwards
    } cases[] = {
        // Without variable data the length must be exact.
        { &Messages::Respondence, "52 00 6E 00 08", true, "52 00 6E 00 08" },
        { &Messages::Respondence, "52 00 6E 00 08 01", false, "52 00 6E 00 FF" },
        { &Messages::Respondence, "52 00 6E 00", false, "52 00 6E 00 FF" },
        // With variable data, longer bodies match and the extra bytes are captured.
        { &Messages::VersionRep, "52 00 6E 64 15 31", true, "52 00 6E 64 15 31" },
        { &Messages::VersionRep, "52 00 6E 64 15", true, "52 00 6E 64 15" },
        { &Messages::VersionRep, "52 00 6E 64", false, "52 00 6E 64 15" },
        // A differing fixed byte: no match, template unchanged.
        { &Messages::FS_Respondence, "52 00 6E 60 04 01 02 03 04 05", false, "52 00 6E 60 03 FF FF FF FF FF" },
        { &Messages::FS_Respondence, "52 01 6E 60 03 01 02 03 04 05", false, "52 00 6E 60 03 FF FF FF FF FF" },
        // A device placeholder accepts any device byte.
        { &Messages::FX_AllInfoRep, "52 05 6E 64 07", true, "52 05 6E 64 07" },
        // A template without placeholders compares all its bytes.
        { &Messages::FS_Ack, "52 00 6E 60 05 00", true, "52 00 6E 60 05 00" },
        { &Messages::FS_Ack, "52 00 6E 60 05 01", false, "52 00 6E 60 05 00" },
        // The template's own System Exclusive flag is not consulted for a System Exclusive message.
        { &Messages::Patch_SelectedBankMSB, "B0 00 05", true, "B0 00 05" },
        // An empty System Exclusive message matches nothing with bytes.
        { &Messages::ReturnHome, "", false, "52 00 6E" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.body));
        // A fresh copy for each row, since a match overwrites the placeholders and would change
        // what the next row starts from.
        SysExMessage copy = *c.message;
        EXPECT_EQ(copy.ProcessMsg(sysEx(hex(c.body))), c.matches);
        // For a match this is the reply itself; for a refusal it is the untouched template, FF
        // bytes included.
        EXPECT_EQ(copy.bytes, hex(c.after));
    }
}

TEST(SysExMatch, CapturesPlaceholdersAndVariableData)
{
    // The template has 8 bytes with placeholders at 1, 5, 6 and 7.
    SysExMessage dataSend = Messages::FS_DataSend;
    ASSERT_TRUE(dataSend.ProcessMsg(sysEx(hex("52 00 6E 60 04 01 02 03 0A 0B"))));
    // 00 is captured at index 1, 01 02 03 at 5 to 7, and 0A 0B are kept behind the template, 10
    // bytes in all.
    EXPECT_EQ(dataSend.bytes, hex("52 00 6E 60 04 01 02 03 0A 0B"));
    EXPECT_EQ(dataSend.bytes.size(), 10u);

    // A later shorter match cuts the size back.
    ASSERT_TRUE(dataSend.ProcessMsg(sysEx(hex("52 07 6E 60 04 04 05 06 0C"))));
    // Index 1 held 00 from the first reply and now accepts 07: a placeholder stays one after it
    // has been filled. The size drops from 10 to 9.
    EXPECT_EQ(dataSend.bytes, hex("52 07 6E 60 04 04 05 06 0C"));

    // A failed match afterwards leaves the captured values alone.
    EXPECT_FALSE(dataSend.ProcessMsg(sysEx(hex("52 07 6E 60 05 04 05 06 0C"))));
    EXPECT_EQ(dataSend.bytes, hex("52 07 6E 60 04 04 05 06 0C"));
}

TEST(SysExMatch, ChannelMessages)
{
    // The status byte holds the channel as well as the kind of message, so B1, the same controller
    // on the next channel, must not match B0.
    SysExMessage bank = Messages::Patch_SelectedBankMSB;
    EXPECT_FALSE(bank.ProcessMsg(juce::MidiMessage(0xB1, 0x00, 0x05)));
    EXPECT_FALSE(bank.ProcessMsg(juce::MidiMessage(0xC0, 0x05)));
    // Neither refusal may leave a value behind, so the placeholder is still FF.
    EXPECT_EQ(bank.bytes, hex("B0 00 FF"));
    EXPECT_TRUE(bank.ProcessMsg(juce::MidiMessage(0xB0, 0x00, 0x05)));
    EXPECT_EQ(bank.bytes, hex("B0 00 05"));

    SysExMessage program = Messages::Patch_SelectedProgram;
    EXPECT_TRUE(program.ProcessMsg(juce::MidiMessage(0xC0, 0x2A)));
    EXPECT_EQ(program.bytes, hex("C0 2A"));

    // A channel message longer than its template matches; its extra bytes are not captured.
    SysExMessage programRaw = Messages::Patch_SelectedProgram;
    // The bytes go straight to processData, because JUCE gives a program change its standard
    // length of two bytes.
    const Bytes longer = hex("C0 11 22");
    // This is looser than for System Exclusive, where a template without variable data needs the
    // exact length. Here three bytes match the two-byte template C0 FF.
    EXPECT_TRUE(programRaw.processData(longer.data(), longer.size()));
    EXPECT_EQ(programRaw.bytes, hex("C0 11"));

    // System Exclusive templates never match channel messages.
    SysExMessage respondence = Messages::Respondence;
    EXPECT_FALSE(respondence.ProcessMsg(juce::MidiMessage(0xB0, 0x00, 0x05)));
}

TEST(SysExMatch, ShortRawDataNeverMatches)
{
    // Respondence needs five bytes. Its fixed ones, 52 00 6E 00, all agree with the data, so only
    // the length check can refuse it.
    SysExMessage respondence = Messages::Respondence;
    const Bytes shortData = hex("52 00 6E 00");
    EXPECT_FALSE(respondence.processData(shortData.data(), shortData.size()));
    // With a length of 0 the null pointer must not be read, so the length has to be checked first.
    EXPECT_FALSE(respondence.processData(nullptr, 0));
    EXPECT_EQ(respondence.bytes, Messages::Respondence.bytes);
}

TEST(SysExMatch, TemplateEquality)
{
    // Equality compares templates and not contents, so a filled copy can still be recognised as
    // the constant it came from.
    SysExMessage matched = Messages::FS_DataSend;
    ASSERT_TRUE(matched.ProcessMsg(sysEx(hex("52 00 6E 60 04 01 02 03 0A 0B"))));
    // The captured values and the two extra bytes play no part, although one side now has 10 bytes
    // and the other 8.
    EXPECT_TRUE(matched == Messages::FS_DataSend);
    EXPECT_TRUE(Messages::FS_DataSend == matched);

    // A placeholder is no wildcard here: FS_AckHw has FF at indexes 1 and 5 where FS_Ack has the
    // fixed value 00, and that makes them different.
    EXPECT_FALSE(Messages::FS_Ack == Messages::FS_AckHw);
    EXPECT_FALSE(Messages::EnterAsyncMode == Messages::ExitAsyncMode);
    EXPECT_FALSE(Messages::VersionReq == Messages::VersionRep);
    // The two flags are left out of the comparison; the same bytes are enough.
    EXPECT_TRUE(SysExMessage(hex("52 00"), true, true) == SysExMessage(hex("52 00"), false, false));
}

// VarIndex gives the position of the n-th placeholder, counted from 0, and VarDataIndex the
// position where a reply's data begins.
TEST(SysExMessage, PlaceholderPositions)
{
    // The placeholders of FS_DataSend are at 1, 5, 6 and 7, so number 0 is at 1 and number 3 at 7.
    EXPECT_EQ(Messages::FS_DataSend.VarIndex(0), 1u);
    EXPECT_EQ(Messages::FS_DataSend.VarIndex(3), 7u);
    // A number out of range, negative ones included, gives 0. None of the templates in the table
    // has a placeholder at index 0, so 0 can stand for "none".
    EXPECT_EQ(Messages::FS_DataSend.VarIndex(4), 0u);
    EXPECT_EQ(Messages::FS_DataSend.VarIndex(-1), 0u);
    EXPECT_EQ(Messages::FS_Flush.VarIndex(0), 0u);

    EXPECT_EQ(Messages::FS_DataSend.VarDataIndex(), 8u); // variable data: templateLength
    // Without variable data the data begins at the first placeholder, here right after 52 00 6E 60
    // 03.
    EXPECT_EQ(Messages::FS_Respondence.VarDataIndex(), 5u); // first placeholder
    EXPECT_EQ(Messages::FS_Flush.VarDataIndex(), 0u); // neither
}

// ---------------------------------------------------------------------------------------
// Readers

TEST(SysExReaders, Values)
{
    // The readers take the cursor by reference and move it past what they read, so fields can be
    // read one after another.
    uint32_t pos = 0;
    const auto text = withBytes("41 42 00 43");
    // The text ends at the 00, but the cursor still moves by the full width of 4, past the 43 that
    // follows.
    EXPECT_EQ(text.STRING(pos, 4), "AB");
    EXPECT_EQ(pos, 4u);
    pos = 0;
    // With no 00 inside the width, the text is simply the first three characters.
    EXPECT_EQ(withBytes("41 42 43 44").STRING(pos, 3), "ABC");
    EXPECT_EQ(pos, 3u);

    pos = 1;
    // UINT32 reads four full bytes, the highest first; the byte before the cursor is left alone.
    EXPECT_EQ(withBytes("00 12 34 56 78").UINT32(pos), 0x12345678u);
    EXPECT_EQ(pos, 5u);
    pos = 0;
    EXPECT_EQ(withBytes("FF FE FD FC").UINT32(pos), 0xFFFEFDFCu);

    pos = 0;
    // Five groups of 7 bits, the lowest first: four times 7F fill bits 0 to 27 and 0F fills bits
    // 28 to 31, so all 32 bits are set, which is -1 when signed.
    EXPECT_EQ(static_cast<int32_t>(withBytes("7F 7F 7F 7F 0F").UINT32_L7(pos)), -1);
    EXPECT_EQ(pos, 5u);
    pos = 0;
    EXPECT_EQ(withBytes("7F 7F 7F 7F 7F").UINT32_L7(pos), 0xFFFFFFFFu); // upper bits of b4 ignored
    pos = 0;
    // Different values in all five positions expose a wrong order: 1 + 256 + 49152 + 8388608 +
    // 1342177280 = 1350615297.
    EXPECT_EQ(withBytes("01 02 03 04 05").UINT32_L7(pos), 1u | 2u << 7 | 3u << 14 | 4u << 21 | 5u << 28);

    pos = 0;
    // Nine groups of 7 bits cover bits 0 to 62, and the lowest bit of the tenth byte supplies bit
    // 63.
    EXPECT_EQ(withBytes("7F 7F 7F 7F 7F 7F 7F 7F 7F 01").UINT64_L7(pos), UINT64_MAX);
    EXPECT_EQ(pos, 10u);
    pos = 0;
    // 7E has its lowest bit clear, so bit 63 stays 0; its other bits lie beyond 64 and are
    // dropped.
    EXPECT_EQ(withBytes("7F 7F 7F 7F 7F 7F 7F 7F 7F 7E").UINT64_L7(pos), UINT64_MAX >> 1);

    pos = 0;
    // 2C is 44 and 02 counts 128 each, so 44 + 2 * 128 = 300.
    EXPECT_EQ(withBytes("2C 02").UINT16_L7(pos), 300);
    EXPECT_EQ(pos, 2u);
    pos = 0;
    // The top bit of both bytes is masked off, which leaves 14 set bits.
    EXPECT_EQ(withBytes("FF FF").UINT16_L7(pos), 0x3FFF);

    pos = 0;
    const auto raw = withBytes("9A 9B");
    // UINT8_L7 clears the top bit, turning 9A into 1A, while BYTE below returns 9B whole.
    EXPECT_EQ(raw.UINT8_L7(pos), 0x1A);
    EXPECT_EQ(raw.BYTE(pos), 0x9B);
    EXPECT_EQ(pos, 2u);
    // BYTE_raw takes a plain position instead of a cursor and so moves nothing.
    EXPECT_EQ(raw.BYTE_raw(0), 0x9A);

    pos = 1;
    unsigned char copied[3] = {};
    // Copies three bytes starting at index 1 into the caller's buffer, which must have room for
    // them.
    withBytes("00 01 02 03").DATA(pos, 3, copied);
    EXPECT_EQ(Bytes(copied, copied + 3), hex("01 02 03"));
    EXPECT_EQ(pos, 4u);
}

TEST(SysExReaders, ReadingPastTheEndThrowsAndKeepsTheCursor)
{
    // Ten bytes, so 10 is the highest end position a read may reach.
    const auto ten = withBytes("00 01 02 03 04 05 06 07 08 09");
    // Much smaller than the lengths near UINT32_MAX asked for below, so DATA has to refuse before
    // it copies anything.
    unsigned char sink[16];
    const struct
    {
        const char* name;
        uint32_t start;
        std::function<void(uint32_t&)> read;
        // The position in the message is where the read would have ended, not where it began:
        // UINT32 at 8 reports 8 + 4 = 12. For UINT32 at 4294967294 it is 4294967298; in 32 bits
        // that sum would wrap to 2 and seem to lie inside the data.
        const char* expected;
    } cases[] = {
        { "UINT32", 8, [&](uint32_t& p) { ten.UINT32(p); },
          "ERROR: Fetching uint32_t from message at pos: 12, data size: 10" },
        { "DATA", 5, [&](uint32_t& p) { ten.DATA(p, 6, sink); },
          "ERROR: Fetching DATA from message at pos: 11, data size: 10" },
        { "STRING", 9, [&](uint32_t& p) { ten.STRING(p, 2); },
          "ERROR: Fetching STRING from message at pos: 11, data size: 10" },
        { "UINT64_L7", 1, [&](uint32_t& p) { ten.UINT64_L7(p); },
          "ERROR: Fetching UINT64_L7 from message at pos: 11, data size: 10" },
        { "UINT32_L7", 6, [&](uint32_t& p) { ten.UINT32_L7(p); },
          "ERROR: Fetching UINT32_L7 from message at pos: 11, data size: 10" },
        { "UINT16_L7", 9, [&](uint32_t& p) { ten.UINT16_L7(p); },
          "ERROR: Fetching UINT16_L7 from message at pos: 11, data size: 10" },
        { "UINT8_L7", 10, [&](uint32_t& p) { ten.UINT8_L7(p); },
          "ERROR: Fetching UINT8_L7 from message at pos: 11, data size: 10" },
        { "BYTE", 10, [&](uint32_t& p) { ten.BYTE(p); },
          "ERROR: Fetching BYTE from message at pos: 11, data size: 10" },
        { "BYTE_raw", 10, [&](uint32_t& p) { ten.BYTE_raw(p); },
          "ERROR: Fetching BYTE_raw from message at pos: 11, data size: 10" },
        // Positions and lengths near the top of 32 bits must not wrap around into range.
        { "UINT32 at UINT32_MAX", UINT32_MAX - 1, [&](uint32_t& p) { ten.UINT32(p); },
          "ERROR: Fetching uint32_t from message at pos: 4294967298, data size: 10" },
        { "BYTE at UINT32_MAX", UINT32_MAX, [&](uint32_t& p) { ten.BYTE(p); },
          "ERROR: Fetching BYTE from message at pos: 4294967296, data size: 10" },
        { "UINT64_L7 near UINT32_MAX", UINT32_MAX - 5, [&](uint32_t& p) { ten.UINT64_L7(p); },
          "ERROR: Fetching UINT64_L7 from message at pos: 4294967300, data size: 10" },
        { "DATA of UINT32_MAX bytes", 2, [&](uint32_t& p) { ten.DATA(p, UINT32_MAX, sink); },
          "ERROR: Fetching DATA from message at pos: 4294967297, data size: 10" },
        { "STRING of UINT32_MAX width", 1, [&](uint32_t& p) { ten.STRING(p, UINT32_MAX); },
          "ERROR: Fetching STRING from message at pos: 4294967296, data size: 10" },
    };
    for (const auto& c : cases)
    {
        uint32_t pos = c.start;
        EXPECT_EQ(readerError([&] { c.read(pos); }), c.expected) << c.name;
        // A failed read leaves the cursor where it was, so the caller's position still means
        // something after the exception.
        EXPECT_EQ(pos, c.start) << c.name;
    }

    // Reads that end exactly at the end succeed.
    uint32_t pos = 6;
    // 6 + 4 = 10 equals the size, which is still allowed.
    EXPECT_NO_THROW(ten.UINT32(pos));
    EXPECT_EQ(pos, 10u);
    pos = 9;
    EXPECT_EQ(ten.BYTE(pos), 9);
    pos = 10;
    // A width of 0 needs no byte, so even a cursor at the very end is accepted.
    EXPECT_EQ(ten.STRING(pos, 0), "");
}

TEST(SysExReaders, ReadCapturedVariableData)
{
    // The template has five bytes and the reply adds eight: two text fields of four bytes.
    SysExMessage version = Messages::VersionRep;
    ASSERT_TRUE(version.ProcessMsg(sysEx(hex("52 00 6E 64 15 31 2E 30 30 31 2E 31 00"))));
    // VersionRep takes variable data, so this is its template length, 5.
    uint32_t pos = version.VarDataIndex();
    EXPECT_EQ(version.STRING(pos, 4), "1.00");
    // The second field is 31 2E 31 00, a shorter text padded with 00. Reading its whole width
    // takes the cursor to 13, the end of the message.
    EXPECT_EQ(version.STRING(pos, 4), "1.1");
    // A third field would end at 17, past the 13 bytes there are.
    EXPECT_THROW(version.STRING(pos, 4), std::runtime_error);
}

// ---------------------------------------------------------------------------------------
// 7-bit writers

TEST(SevenBitWriters, KnownAnswersAndRoundTrips)
{
    Bytes out;
    // The low 7 bits of -100 are 1C and all higher ones are set. The fifth byte is 7F because the
    // sign fills it up, whereas the unsigned value below gives 0F; UINT32_L7 ignores the
    // difference.
    Utils::Add32_L7<int>(out, -100);
    EXPECT_EQ(out, hex("1C 7F 7F 7F 7F"));

    out.clear();
    Utils::Add32_L7<unsigned int>(out, 0xFFFFFFFFu);
    EXPECT_EQ(out, hex("7F 7F 7F 7F 0F"));

    out.clear();
    // 300 = 2 * 128 + 44, written low group first as 2C 02, the same bytes UINT16_L7 reads above.
    Utils::Add14_L7<unsigned int>(out, 300u);
    EXPECT_EQ(out, hex("2C 02"));
    out.clear();
    Utils::Add14_L7<unsigned short>(out, static_cast<unsigned short>(0xFFFF)); // bits above 13 dropped
    EXPECT_EQ(out, hex("7F 7F"));

    // Both ends of the range, values around zero and around the 7-bit edge, and one with mixed
    // groups.
    const int32_t signedValues[] = { 0, 1, -1, -100, 127, -128, INT32_MAX, INT32_MIN, 0x12345678 };
    for (auto value : signedValues)
    {
        Bytes bytes;
        Utils::Add32_L7<int>(bytes, value);
        // The length is five bytes whatever the value, so the fields after it keep their
        // positions.
        ASSERT_EQ(bytes.size(), 5u);
        // MIDI data bytes must stay below 80 hexadecimal; a set top bit would be taken for a
        // status byte.
        for (auto b : bytes)
            EXPECT_LT(b, 0x80) << value;
        uint32_t pos = 0;
        EXPECT_EQ(static_cast<int32_t>(SysExMessage(bytes, false, true).UINT32_L7(pos)), value);
    }
    // 7F and 80 lie on either side of the first group's limit. 0FFFFFFF is the largest value that
    // fits in four groups, and 10000000 the first that needs the fifth.
    const uint32_t unsignedValues[] = { 0u, 0x7Fu, 0x80u, 0x0FFFFFFFu, 0x10000000u, 0xDEADBEEFu, UINT32_MAX };
    for (auto value : unsignedValues)
    {
        Bytes bytes;
        Utils::Add32_L7<unsigned int>(bytes, value);
        // Four groups carry 28 bits, so only 4 of the 32 are left for the last byte: at most 0F.
        EXPECT_LE(bytes[4], 0x0F) << value;
        uint32_t pos = 0;
        EXPECT_EQ(SysExMessage(bytes, false, true).UINT32_L7(pos), value);
    }
}

// ---------------------------------------------------------------------------------------
// Result parsers

TEST(Respondence, BasicResultCodes)
{
    // The rows include 16, which still has a text of its own, 17, which has none, and 7F, the
    // largest value a MIDI data byte can hold.
    const struct
    {
        unsigned char code;
        bool ok;
        const char* text;
    } cases[] = {
        { 0, true, "Correctly processed" },
        { 1, false, "Error: Erasing flash -- defect of flash (not mounted, etc.)" },
        { 2, false, "Error: Erasing flash -- incorrectly erased (values other than 0xFFFF were found)" },
        { 8, false, "Error: CRC32 isn't correct" },
        { 13, false, "Error: Not PC MODE" },
        { 16, false, "Error: No Empty Patch" },
        { 17, false, "Unknown response code!" },
        { 0x7F, false, "Unknown response code!" },
    };
    for (const auto& c : cases)
    {
        SysExMessage reply = Messages::Respondence;
        // The code is captured by the template's only placeholder, at index 4.
        ASSERT_TRUE(reply.ProcessMsg(sysEx({ 0x52, 0x00, 0x6E, 0x00, c.code })));
        BasicRespondence result(reply);
        // A code without a text is still returned unchanged; only its description falls back to
        // the general one.
        EXPECT_EQ(result.GetResultCode(), c.code);
        EXPECT_EQ(result.DidProcessCorrectly(), c.ok);
        EXPECT_EQ(result.GetErrorString(), c.text);
    }
}

TEST(Respondence, FileSystemResultCodes)
{
    // File system results are signed: 0 is success and the known errors are negative, so 1 is as
    // unknown as -9.
    const struct
    {
        int32_t code;
        const char* text;
    } cases[] = {
        { 0, "Correctly processed" },        { -1, "Error: Status" },
        { -4, "Error: Not enough disk space" }, { -8, "Error: End of file" },
        { -100, "Error: CRC" },              { -101, "Error: Too large size" },
        { -9, "Unknown response code!" },    { 1, "Unknown response code!" },
    };
    for (const auto& c : cases)
    {
        Bytes body = hex("52 00 6E 60 03");
        // Five fixed bytes plus five for the code make exactly the 10 that FS_Respondence
        // requires. For -100 the appended bytes are 1C 7F 7F 7F 7F.
        Utils::Add32_L7<int>(body, c.code);
        SysExMessage reply = Messages::FS_Respondence;
        ASSERT_TRUE(reply.ProcessMsg(sysEx(body)));
        FsRespondence result(reply);
        EXPECT_EQ(result.GetResultCode(), c.code);
        EXPECT_EQ(result.DidProcessCorrectly(), c.code == 0);
        EXPECT_EQ(result.GetErrorString(), c.text);
    }

    SysExMessage reply = Messages::FS_Respondence;
    // Here the fifth byte is 0F, where Add32_L7 for int would write 7F; both forms of -1 must give
    // the same code.
    ASSERT_TRUE(reply.ProcessMsg(sysEx(hex("52 00 6E 60 03 7F 7F 7F 7F 0F"))));
    EXPECT_EQ(FsRespondence(reply).GetResultCode(), -1);
    // Through the base: the override is used.
    FsRespondence fs(reply);
    // Callers may hold only the base type. The code has to come from the five-byte field there
    // too, so the call must reach the derived class.
    RespondenceParser& base = fs;
    EXPECT_EQ(base.GetResultCode(), -1);
}
