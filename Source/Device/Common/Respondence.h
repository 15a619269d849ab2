#pragma once

#include "Device/Common/SysExMessage.h"

#include <cstdint>
#include <map>
#include <string>

// Turns a captured result reply into a result code and its text.
class RespondenceParser
{
public:
    explicit RespondenceParser(const SysExMessage& matchedReply);
    virtual ~RespondenceParser();

    // The byte at the reply's first placeholder (0..255).
    virtual int32_t GetResultCode();
    virtual bool DidProcessCorrectly();
    // The code's text, or "Unknown response code!" for a code the table lacks.
    std::string GetErrorString();

protected:
    SysExMessage reply;
    std::map<int32_t, std::string> codeTexts;
};

// Result of a general command (a matched Messages::Respondence).
class BasicRespondence : public RespondenceParser
{
public:
    explicit BasicRespondence(const SysExMessage& matchedReply);
};

// Result of a file-system command (a matched Messages::FS_Respondence): a signed 32-bit
// code in five 7-bit groups.
class FsRespondence : public RespondenceParser
{
public:
    explicit FsRespondence(const SysExMessage& matchedReply);

    int32_t GetResultCode() override;
};
