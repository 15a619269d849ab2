#include "Server/ServerConnection.h"

#include "Server/FileFetchGate.h"

#include "Utils/NestingLimit.h"
#include "Utils/ParsingUtils.h"
#include "Utils/Utils.h"
#include "Utils/VfmHelper.h"

#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace
{
// Module file layout.
constexpr uint64_t kSupportFlagsOffset = 12;
constexpr uint64_t kSupportMaskOffset = 16;
constexpr uint64_t kSupportLevelsOffset = 24;
constexpr uint64_t kSupportVersionOffset = 88;
constexpr uint64_t kIdOffset = 96;
constexpr uint64_t kDisplayNameOffset = 100;
constexpr uint64_t kCategoryNameOffset = 111;
constexpr int kNameFieldLength = 11;
constexpr uint64_t kFileBytesOffset = 122;
constexpr uint64_t kIconSizeOffset = 132;
constexpr uint64_t kIconOffset = 136;
constexpr uint64_t kInfoLength = 20;
constexpr uint64_t kInfoLoadOffset = 16;

// The last path element of a name from the pedal or the server, up to any NUL, so that
// a local path built from it stays in its folder.
std::string localName(const std::string& name)
{
    return Utils::GetFullFileName(name.substr(0, name.find('\0')));
}

// A name that can stand for a file in its folder and in a web address.
bool isUsableName(const std::string& name)
{
    return !name.empty() && name != "." && name != "..";
}

// The name as one element of a web address.
std::string urlElement(const std::string& name)
{
    return juce::URL::addEscapeChars(juce::String::fromUTF8(name.c_str()), false).toStdString();
}

// What a module file gives its record. A record is shared with the lookups of every view
// and with the pages, so the reader fills this first and then publishes it under the
// master lock in one step; a file that fails is published as far as it was read.
struct VfmFileContents
{
    std::vector<VfmParameter> parameters; // appended to the record's
    std::optional<Support> support;
    std::optional<uint32_t> id;
    std::optional<std::string> displayName; // taken only by a record without one
    std::optional<std::string> categoryName;
    std::optional<std::array<uint8_t, 3>> fileBytes;
    bool iconRead = false;
    std::shared_ptr<unsigned char[]> icon;
    uint64_t iconSize = 0;
    std::optional<std::string> text;
    std::optional<uint32_t> infoFlags;
    std::optional<float> dspLoad;

    void PublishTo(VfmEffect& effect) const
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        effect.parameters.insert(effect.parameters.end(), parameters.begin(), parameters.end());
        if (support)
            effect.support = *support;
        if (id)
            effect.id = *id;
        if (displayName && effect.displayName.empty())
            effect.displayName = *displayName;
        if (categoryName)
            effect.categoryName = *categoryName;
        if (fileBytes)
            effect.fileBytes = *fileBytes;
        if (iconRead)
        {
            effect.icon.bmpData = icon;
            effect.icon.bmpSize = iconSize;
        }
        if (text)
            effect.text = *text;
        if (infoFlags)
            effect.infoFlags = *infoFlags;
        if (dspLoad)
            effect.dspLoad = *dspLoad;
    }
};

// What the reader needs of the record it fills.
struct RecordKeys
{
    std::string localPath;
    std::string fileName;
    uint32_t expectedId;
};

// Runs `read` on the record under the master lock, for fields that other threads write.
template <typename Read>
auto underMasterLock(Read read)
{
    std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
    return read();
}
} // namespace

std::string ServerConnection::VfmFilename(std::string name, uint64_t version)
{
    return CachePath(Cache::AppData) + localName(name) + "_" + std::to_string(version) + ".vf2";
}

// Every IR module shares one icon.
std::string ServerConnection::svgName(const VfmEffect& effect)
{
    const uint32_t id = underMasterLock([&] { return effect.id; });
    return (id >> 24) == VfmEffect::kIrCategory ? std::string("IR") : localName(effect.GetFileName({}));
}

std::string ServerConnection::svgFilename(const VfmEffect& effect)
{
    return CachePath(Cache::AppData) + kSvgFolder + juce::File::getSeparatorString().text.getAddress() + svgName(effect) + ".svg";
}

bool ServerConnection::DownloadVfmFile(VfmEffect& effect)
{
    const std::string name = localName(effect.GetFileName({}));
    const std::string archive = name + ".zip";
    const std::string localFile = VfmFilename(name, effect.version);
    const bool irModule = underMasterLock([&] {
        effect.parameters.clear();
        return effect.isIrModule != 0;
    });
    if (!irModule && !isUsableName(name))
        return false;
    auto setLocalPath = [&effect](const std::string& path) { underMasterLock([&] { effect.localPath = path; }); };
    FileFetchGate::Scope only(*fetchGate, localFile);
    try
    {
        if (juce::File(localFile).existsAsFile())
        {
            setLocalPath(localFile);
        }
        else if (!irModule)
        {
            const auto files = DownloadZipFileContents(Urls().DEFAULT_BASE_VMF_URL + urlElement(archive), localFile,
                                                       DownloadCaps::kModuleArchiveBytes);
            if (!files.isEmpty())
                setLocalPath(files[files.size() - 1].toStdString());
            else
                Utils::LogMsg("WARNING: no files found in: %s", archive.c_str());
        }
        if (!irModule)
            parseVfmFile(effect);
        return true;
    }
    catch (...)
    {
        // A file that does not parse is removed, so the next load fetches it afresh.
        juce::File(localFile).deleteFile();
        return false;
    }
}

bool ServerConnection::DownloadSvg(VfmEffect& effect)
{
    const std::string name = svgName(effect);
    const std::string localFile = svgFilename(effect);
    auto setSvgPath = [&effect](const std::string& path) { underMasterLock([&] { effect.icon.svgPath = path; }); };
    if (!isUsableName(name))
    {
        setSvgPath({});
        return false;
    }
    FileFetchGate::Scope only(*fetchGate, localFile);
    try
    {
        if (juce::File(localFile).existsAsFile())
        {
            setSvgPath(localFile);
            return true;
        }
        const auto files = DownloadZipFileContents(Urls().BASE_SVG_URL + urlElement(name + ".zip"), localFile,
                                                   DownloadCaps::kIconArchiveBytes);
        if (!files.isEmpty())
            setSvgPath(files[files.size() - 1].toStdString());
        return true;
    }
    catch (...)
    {
        juce::File(localFile).deleteFile();
        setSvgPath({});
        return false;
    }
}

void ServerConnection::parseVfmFile(VfmEffect& effect)
{
    const std::string localPath = underMasterLock([&] { return effect.localPath; });
    const auto file = Utils::FileAt(localPath);
    std::unique_ptr<juce::FileInputStream> stream;
    if (file.existsAsFile())
        stream = file.createInputStream();
    if (stream == nullptr || !stream->openedOk())
    {
        const std::string text = "parseVfmFile: Unable to create input stream for file " + file.getFullPathName().toStdString();
        reportError(text);
        throw std::runtime_error(text);
    }
    juce::MemoryBlock data;
    stream->readIntoMemoryBlock(data);
    if (data.getSize() == 0)
    {
        const std::string text = "VFM file: " + localPath + " - zero length!";
        reportError(text);
        throw std::runtime_error(text);
    }
    ParseVfmFile(data, effect, false);
}

// The file comes from the server or the pedal: every offset and size is checked against
// the bytes actually there before it is used.
void ServerConnection::ParseVfmFile(juce::MemoryBlock& data, VfmEffect& effect, bool setParsed)
{
    const auto record
        = underMasterLock([&] { return RecordKeys { effect.localPath, effect.fileName, effect.expectedId }; });
    VfmFileContents read;
    auto fail = [&](const std::string& text) {
        read.PublishTo(effect);
        reportError(text);
        throw std::runtime_error(text);
    };
    const std::string invalid = "Invalid VFM file: " + record.localPath + " (" + record.fileName + ")";
    const uint64_t size = data.getSize();
    const auto* bytes = static_cast<const unsigned char*>(data.getData());

    uint32_t chunkSize = 0;
    if (ParsingUtils::FindChunk(data, 0, ParsingUtils::MakeTag("VFMF"), chunkSize) == nullptr)
        fail(invalid);

    // A parameter text nested deeper than any module's would exhaust the stack of JUCE's
    // parser; it is no parameter text.
    const bool english = IsEnglish();
    const auto json = ParsingUtils::GetJsonChunk(data, english ? ParsingUtils::MakeTag("PRME") : ParsingUtils::MakeTag("PRMJ"));
    if (json.isEmpty() || !NestingLimit::JsonWithin(json))
        fail("PRMx chunk not found in " + record.localPath + " (" + record.fileName + ")");

    const auto parsed = juce::JSON::parse(json);
    if (const auto* list = parsed.getProperty(VfmKeys::parameters, juce::var()).getArray())
    {
        for (const auto& element : *list)
        {
            VfmParameter parameter;
            parameter.name = element.getProperty(VfmKeys::name, juce::var()).toString().toStdString();
            parameter.explanation = element.getProperty(VfmKeys::explanation, juce::var()).toString().toStdString();
            parameter.blackback = static_cast<bool>(element.getProperty(VfmKeys::blackback, false));
            parameter.pedal = static_cast<bool>(element.getProperty(VfmKeys::pedal, false));
            read.parameters.push_back(std::move(parameter));
        }
    }

    if (size < kIconOffset)
        fail(invalid);
    Support support;
    support.flags = ParsingUtils::Uint32at(bytes + kSupportFlagsOffset);
    support.mask = ParsingUtils::Uint64at(bytes + kSupportMaskOffset);
    std::memcpy(support.levels.data(), bytes + kSupportLevelsOffset, support.levels.size());
    support.version = bytes[kSupportVersionOffset];
    read.support = support;
    read.id = ParsingUtils::Uint32at(bytes + kIdOffset);
    if (record.expectedId != 0 && record.expectedId != *read.id)
        fail("Invalid VFM effect ID of " + record.fileName);

    read.displayName = ParsingUtils::ReadString(bytes + kDisplayNameOffset, kNameFieldLength);
    read.categoryName = ParsingUtils::ReadString(bytes + kCategoryNameOffset, kNameFieldLength);
    std::array<uint8_t, 3> fileBytes {};
    std::memcpy(fileBytes.data(), bytes + kFileBytesOffset, fileBytes.size());
    read.fileBytes = fileBytes;

    const uint64_t iconSize = ParsingUtils::Uint32at(bytes + kIconSizeOffset);
    if (iconSize > size - kIconOffset)
        fail(invalid);
    if (iconSize > 0)
    {
        read.icon.reset(new unsigned char[iconSize]);
        std::memcpy(read.icon.get(), bytes + kIconOffset, iconSize);
    }
    read.iconSize = iconSize;
    read.iconRead = true;

    // A chunk whose stated size runs past the end of the file is a truncated one.
    uint32_t textSize = 0;
    uint32_t textOffset = 0;
    const auto* textData = ParsingUtils::FindChunk(data, static_cast<uint32_t>(kIconOffset + iconSize),
                                                   english ? ParsingUtils::MakeTag("TXE1") : ParsingUtils::MakeTag("TXJ1"),
                                                   textSize, &textOffset);
    if (textData == nullptr || textSize > size - textOffset)
        fail("TEXT chunk not found in " + record.localPath);
    const auto* nul = static_cast<const unsigned char*>(std::memchr(textData, 0, textSize));
    const std::string raw(reinterpret_cast<const char*>(textData), nul != nullptr ? static_cast<size_t>(nul - textData) : textSize);
    read.text = ParsingUtils::convertString(raw, true);

    uint32_t infoSize = 0;
    uint32_t infoOffset = 0;
    const auto* info = ParsingUtils::FindChunk(data, static_cast<uint32_t>(kIconOffset + textSize), ParsingUtils::MakeTag("INFO"),
                                               infoSize, &infoOffset);
    if (info == nullptr || size - infoOffset < kInfoLength)
        fail("INFO chunk not found in " + record.localPath);
    read.infoFlags = ParsingUtils::Uint32at(info);
    const uint32_t loadBits = ParsingUtils::Uint32at(info + kInfoLoadOffset);
    float load = 0.0f;
    std::memcpy(&load, &loadBits, sizeof(loadBits));
    read.dspLoad = load;

    read.PublishTo(effect);
    if (setParsed)
        effect.parseState.store(VfmEffect::kParsed);
}
