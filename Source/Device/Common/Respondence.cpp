/*
 * Reads a result code from a reply and looks up its text in a table that each subclass fills in
 * its constructor. DidProcessCorrectly and GetErrorString go through the virtual GetResultCode, so
 * a subclass with another encoding overrides only that. Code 0 counts as success.
 */
#include "Device/Common/Respondence.h"

RespondenceParser::RespondenceParser(const SysExMessage& matchedReply) : reply(matchedReply)
{
}

RespondenceParser::~RespondenceParser() = default;

int32_t RespondenceParser::GetResultCode()
{
    // Without a placeholder VarIndex gives 0, so the first byte is read; BYTE_raw throws when
    // there are no bytes.
    return reply.BYTE_raw(reply.VarIndex(0));
}

bool RespondenceParser::DidProcessCorrectly()
{
    return GetResultCode() == 0;
}

std::string RespondenceParser::GetErrorString()
{
    // Uses find because operator[] would add an empty text for an unknown code.
    const auto found = codeTexts.find(GetResultCode());
    return found != codeTexts.end() ? found->second : std::string("Unknown response code!");
}

BasicRespondence::BasicRespondence(const SysExMessage& matchedReply) : RespondenceParser(matchedReply)
{
    codeTexts = {
        { 0, "Correctly processed" },
        { 1, "Error: Erasing flash -- defect of flash (not mounted, etc.)" },
        { 2, "Error: Erasing flash -- incorrectly erased (values other than 0xFFFF were found)" },
        { 3, "Error: Writing flash -- defect of flash (not mounted, etc.)" },
        { 4, "Error: Writing flash -- memory incorrectly erased" },
        { 5, "Error: Timeout" },
        { 6, "Error: Illegal flash memory address" },
        { 7, "Error: Illegal data size" },
        { 8, "Error: CRC32 isn't correct" },
        { 9, "Error: Communications error" },
        { 10, "Error: Illegal patch number" },
        { 11, "Error: Impossible to upgrade" },
        { 12, "Error: EfxErase invalid data" },
        { 13, "Error: Not PC MODE" },
        { 14, "Error: Invalid IR data format" },
        { 15, "Error: IR data size is too large" },
        { 16, "Error: No Empty Patch" },
    };
}

FsRespondence::FsRespondence(const SysExMessage& matchedReply) : RespondenceParser(matchedReply)
{
    codeTexts = {
        { 0, "Correctly processed" },
        { -1, "Error: Status" },
        { -2, "Error: Parameter" },
        { -3, "Error: Disk access" },
        { -4, "Error: Not enough disk space" },
        { -5, "Error: Invalid format" },
        { -6, "Error: File not found" },
        { -7, "Error: Already" },
        { -8, "Error: End of file" },
        { -100, "Error: CRC" },
        { -101, "Error: Too large size" },
    };
}

int32_t FsRespondence::GetResultCode()
{
    // The groups come lowest first: 7A 7F 7F 7F 0F decodes to 0xFFFFFFFA, which the cast turns
    // into -6, the code for a missing file.
    uint32_t pos = reply.VarIndex(0);
    return static_cast<int32_t>(reply.UINT32_L7(pos));
}
