#include "Device/TonewrightDevice.h"

#include "Device/Common/Timings.h"
#include "Device/TonewrightCommandIds.h"
#include "Utils/FileReplace.h"
#include "Utils/ParsingUtils.h"
#include "Server/ServerConnection.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

// The pedal's effect-module list file, "FLST_SEQ.VT2": category blocks of 26-byte module
// records. The controller keeps an image of it, edits a copy for each module and stores the
// copy as the image only once the pedal holds the same bytes, so a failed edit never leaves
// an image that the next write would send.
//
// Block: ">>>\0", the category (32 bits), zero bytes, the records, "<<<\0". Record: file
// name (13), version text (4), favourite, present, effect id (little-endian), three bytes
// that are only carried.

namespace
{
using Delegate = TonewrightDeviceDelegate;

constexpr size_t kRecordSize = FileList::kSize;
constexpr unsigned char kEndMark = '<';
constexpr size_t kFavoriteByte = 17;
constexpr size_t kPresentByte = 18;
constexpr size_t kIdByte = 19;
constexpr size_t kCarriedByte = 23;
constexpr uint32_t kListReadTimeoutMs = 60000;

uint32_t idAt(const unsigned char* record)
{
    return ParsingUtils::Uint32at(record + kIdByte);
}

// What an edit found in the image.
struct Place
{
    bool found = false;
    size_t record = 0;     // offset of the record taken
    size_t blockEnd = 0;   // where the walk of its block stopped (its end tag, or the end)
};

// The 78-byte block the controller appends for a category the list lacks: its placeholder
// record holds the id most significant byte first, so no walk by id finds it.
juce::MemoryBlock newCategoryBlock(uint32_t id)
{
    std::vector<unsigned char> b(22, 0);
    b.insert(b.end(), { 0x3E, 0x3E, 0x3E, 0x00, static_cast<unsigned char>(id >> 24), 0x00 });
    b.insert(b.end(), 20, 0);
    std::vector<unsigned char> placeholder(kRecordSize, 0xFF);
    for (size_t i = 0; i < 4; ++i)
        placeholder[kIdByte + i] = static_cast<unsigned char>(id >> (24 - 8 * i));
    b.insert(b.end(), placeholder.begin(), placeholder.end());
    b.insert(b.end(), { 0x3C, 0x3C, 0x3C, 0x00 });
    return juce::MemoryBlock(b.data(), b.size());
}

// Finds the record an edit works on (see TW::writeList).
Place findRecord(juce::MemoryBlock& image, uint32_t id, bool categoryOnly, bool insertFirst)
{
    const size_t size = image.getSize();
    const auto* bytes = static_cast<const unsigned char*>(image.getData());
    const uint32_t category = id >> 24;
    uint32_t start = 0;
    for (;;)
    {
        uint32_t blockCategory = 0;
        uint32_t dataOffset = 0;
        if (ParsingUtils::FindChunk(image, start, ParsingUtils::kCategoryChunk, blockCategory, &dataOffset) == nullptr)
            return {};
        size_t pos = dataOffset;
        while (pos < size && bytes[pos] == 0)
            ++pos;
        start = static_cast<uint32_t>(pos);
        if (size - pos < kRecordSize + 1)
            continue;
        if (categoryOnly && blockCategory != category)
            continue;
        if (insertFirst)
        {
            if (bytes[pos] == kEndMark)
                continue;
            size_t end = pos;
            while (size - end >= kRecordSize + 1 && bytes[end] != kEndMark)
                end += kRecordSize;
            return { true, pos, end };
        }
        for (; size - pos >= kRecordSize + 1 && bytes[pos] != kEndMark; pos += kRecordSize)
        {
            if (idAt(bytes + pos) == id)
            {
                size_t end = pos;
                while (size - end >= kRecordSize + 1 && bytes[end] != kEndMark)
                    end += kRecordSize;
                return { true, pos, end };
            }
        }
        start = static_cast<uint32_t>(pos);
    }
}

std::string upToLastStop(const std::string& name)
{
    const auto stop = name.rfind('.');
    return stop == std::string::npos ? name : name.substr(0, stop);
}

// The fields of a module record that the writer reads, taken under the master lock.
struct ModuleFields
{
    uint32_t id = 0;
    int32_t deviceStatus = 0;
    uint8_t favorite = 0;
    std::string fileName;
    std::string vfmFileName;
    std::string versionText;
    std::string localPath;
    std::string displayName;
    uint64_t version = 0;
    Support support;
};

ModuleFields fieldsOf(const VfmEffect& effect)
{
    std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
    return { effect.id,          effect.deviceStatus, effect.favorite, effect.fileName, effect.GetVfmFileName(),
             effect.versionText, effect.localPath,    effect.displayName, effect.version, effect.support };
}

void setStatus(VfmEffect& effect, int32_t status)
{
    std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
    effect.deviceStatus = status;
}
} // namespace

juce::MemoryBlock TW::GetHwVfmList()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return hwVfmListData;
}

bool TW::writeList(VfmEffect* effect, FxCmd cmd)
{
    if (effect == nullptr)
        return false;
    const ModuleFields module = fieldsOf(*effect);
    Support offered;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        offered = globalData.supportVfm;
    }
    juce::MemoryBlock image = GetHwVfmList();
    const size_t size0 = image.getSize();
    const bool adding = cmd == kFxAdd || cmd == kFxReplace;
    bool insertFirst = cmd == kFxAdd && module.deviceStatus != VfmEffect::kDeleted;

    if (!isCompatible(module.support, offered))
        return false;

    Place place = findRecord(image, module.id, adding, insertFirst);
    if (!place.found && cmd == kFxAdd && !insertFirst)
    {
        // A removed module that the list no longer names is added as a new one.
        insertFirst = true;
        place = findRecord(image, module.id, true, true);
    }
    if (!place.found)
    {
        uint32_t endOffset = 0;
        if (cmd != kFxAdd || ParsingUtils::FindLastChunk(image, ParsingUtils::kCategoryEndChunk, &endOffset) == nullptr)
            return false;
        // No block of the category holds a record: a new block goes after the last end
        // tag, and the edit takes its placeholder, the only record the search can find.
        const juce::MemoryBlock block = newCategoryBlock(module.id);
        image.insert(block.getData(), block.getSize(), endOffset);
        place = findRecord(image, module.id, true, true);
        if (!place.found)
            return false;
    }

    auto* bytes = static_cast<unsigned char*>(image.getData());
    unsigned char* record = bytes + place.record;
    std::vector<std::string> unlinked;
    switch (cmd)
    {
        case kFxModify:
            record[kFavoriteByte] = module.favorite;
            Utils::LogMsg("Modifying effect %s", ParsingUtils::ReadString(record, 13).c_str());
            break;
        case kFxDelete:
            // The files go once the list no longer announces them (below), so that a
            // failed list write leaves the pedal's list true to its files.
            unlinked = { ParsingUtils::ReadString(record, 13), upToLastStop(module.fileName) + ".QIC" };
            record[kPresentByte] = 0;
            break;
        case kFxAdd:
        case kFxReplace:
        {
            const bool replaceRecord = cmd == kFxReplace || record[0] == 0xFF;
            const bool restore = !insertFirst && record[kPresentByte] == 0 && !replaceRecord;
            size_t insertAt = place.record;
            std::array<unsigned char, 3> carried {};
            std::memcpy(carried.data(), record + kCarriedByte, carried.size());
            if (!restore && !replaceRecord)
            {
                if (idAt(record) == module.id)
                    return false;
                for (size_t pos = place.record; pos < place.blockEnd; pos += kRecordSize)
                {
                    const uint32_t listedId = idAt(bytes + pos);
                    if (listedId == module.id)
                        return false;
                    if (listedId != 0 && listedId < module.id)
                        insertAt = pos + kRecordSize;
                    std::memcpy(carried.data(), bytes + pos + kCarriedByte, carried.size());
                }
            }

            if (ConnectedModelInfo() != nullptr)
                Utils::LogMsg("Adding effect %s (replace: %d, restore: %d) favorite: %d", module.fileName.c_str(),
                              replaceRecord ? 1 : 0, restore ? 1 : 0, static_cast<int>(module.favorite));
            // The served pedal has no model record, which is what names the icon format a
            // pedal takes: so no icon file goes with the module.
            juce::Thread::sleep(static_cast<int>(Timings::Get().moduleListWritePauseMs));
            // The list that names the module grows too (a new record, and a new category's
            // block already in the image): the file goes only when both fit, or it would
            // stay on the pedal unlisted once the list write is refused for space.
            const size_t growth = image.getSize() - size0 + (restore || replaceRecord ? 0 : kRecordSize);
            if (!writeFileToDevice(module.vfmFileName, module.localPath, 0, growth))
                return false;

            bytes = static_cast<unsigned char*>(image.getData());
            record = bytes + place.record;
            if (restore)
            {
                record[kPresentByte] = 1;
            }
            else
            {
                unsigned char fresh[kRecordSize] = {};
                ParsingUtils::WriteString(module.vfmFileName, fresh, 13);
                ParsingUtils::WriteString(module.versionText.substr(0, 4), fresh + 13, 4);
                fresh[kFavoriteByte] = module.favorite;
                fresh[kPresentByte] = 1;
                ParsingUtils::Uint32to(module.id, fresh + kIdByte);
                std::memcpy(fresh + kCarriedByte, carried.data(), carried.size());
                if (replaceRecord)
                    image.removeSection(place.record, kRecordSize);
                image.insert(fresh, kRecordSize, insertAt);
            }
            break;
        }
    }

    if (image.getSize() < size0)
    {
        Utils::LogMsg("Warning! Attempting to write vfm list smaller than on device. This is possibly invalid!");
        return false;
    }
    putListOnDevice(image, size0);
    // The module counts as on the pedal, or gone from it, once its list says so.
    if (cmd == kFxDelete)
    {
        for (const auto& name : unlinked)
            unlinkOnPedal(name);
        setStatus(*effect, VfmEffect::kDeleted);
    }
    else if (adding)
    {
        setStatus(*effect, VfmEffect::kOnDevice);
        std::lock_guard<std::mutex> lock(dataMutex);
        if (fxInfo.effects.GetVfm(module.id) == nullptr)
            fxInfo.effects.CreateVfm(module.fileName, module.version, nullptr);
    }
    return true;
}

void TW::putListOnDevice(juce::MemoryBlock image, size_t oldSize)
{
    // The write unlinks the old file first: it must not go before the new one is known
    // to fit.
    if (freeSpaceOnPedal() + oldSize < image.getSize())
    {
        notifyAsync([](Delegate& d) { d.HwError(Delegate::kHwErrorNoSpace); });
        throw std::runtime_error("ERROR no space on the pedal for the effect list");
    }
    juce::Thread::sleep(static_cast<int>(Timings::Get().moduleListWritePauseMs));
    if (writeBlock(kHwVfmList, true, false, &image, 0).outOfSpace)
        throw std::runtime_error("ERROR writing the effect list: the pedal ran out of space");
    std::lock_guard<std::mutex> lock(dataMutex);
    hwVfmListData = std::move(image);
}

void TW::runWithTimeout(uint64_t id, uint32_t timeoutMs)
{
    ExecuteCommand(CommandDescription::For(id, timeoutMs));
}

int32_t TW::writeVfmList(std::vector<VfmEffect*> effects, FxCmd cmd, bool synchronous)
{
    if (synchronous)
    {
        std::lock_guard<std::mutex> lock(vfmListMutex);
        return runListWrite(effects, cmd);
    }
    ++pendingVfmListWrites;
    try
    {
        startFollowUp([this, effects = std::move(effects), cmd] {
            {
                std::lock_guard<std::mutex> lock(vfmListMutex);
                bProcessing = true;
                runListWrite(effects, cmd);
                bProcessing = false;
            }
            listWriteEnded();
        });
    }
    catch (const std::exception& error)
    {
        listWriteEnded();
        Utils::LogMsg("Unable to write VFM list: %s", error.what());
    }
    return 0;
}

void TW::listWriteEnded()
{
    {
        std::lock_guard<std::mutex> lock(listWritesMutex);
        --pendingVfmListWrites;
    }
    listWritesDone.notify_all();
}

void TW::WaitForListWrites(const std::function<bool()>& giveUp)
{
    std::unique_lock<std::mutex> lock(listWritesMutex);
    // Woken at once by the last write; the short period only re-checks `giveUp`.
    while (pendingVfmListWrites.load() != 0 && !giveUp())
        listWritesDone.wait_for(lock, std::chrono::milliseconds(100));
}

int32_t TW::runListWrite(const std::vector<VfmEffect*>& effects, FxCmd cmd, std::vector<size_t>* written)
{
    int32_t count = 0;
    try
    {
        for (size_t i = 0; i < effects.size(); ++i)
        {
            VfmEffect* effect = effects[i];
            if (effect == nullptr)
                continue;
            if (cmd == kFxAdd)
            {
                const ModuleFields module = fieldsOf(*effect);
                VfmEffect* listed = nullptr;
                {
                    std::lock_guard<std::mutex> lock(dataMutex);
                    listed = fxInfo.effects.GetVfm(module.id);
                }
                if (listed != nullptr && fieldsOf(*listed).deviceStatus == VfmEffect::kOnDevice)
                    continue;
            }
            // Only what reached the pedal counts: a caller announces these.
            if (!writeList(effect, cmd))
                continue;
            ++count;
            if (written != nullptr)
                written->push_back(i);
        }
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("Unable to write VFM list: %s", error.what());
    }

    try
    {
        runWithTimeout(TWCommand::FfsFlush, Timings::Get().fileWriteTimeoutMs);
        runWithTimeout(TWCommand::FfsSpace, 0);
        if (state.load() != Unloading)
            countFxUsage(false);
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("Effect list written, its aftermath failed: %s", error.what());
    }
    return count;
}

void TW::FX_Add(VfmEffect* effect)
{
    fxParamInfoLoaded = false;
    writeVfmList({ effect }, kFxAdd, false);
}

void TW::FX_Add(std::vector<VfmEffect*> effects)
{
    fxParamInfoLoaded = false;
    const bool synchronous = !effects.empty();
    writeVfmList(std::move(effects), kFxAdd, synchronous);
}

void TW::FX_SetFavorite(uint32_t id, bool favorite)
{
    VfmEffect* effect = nullptr;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        effect = fxInfo.effects.GetVfm(id);
    }
    if (effect == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        effect->favorite = favorite ? 1 : 0;
    }
    writeVfmList({ effect }, kFxModify, false);
}

void TW::FX_ToggleFavorite(uint32_t id)
{
    VfmEffect* effect = nullptr;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        effect = fxInfo.effects.GetVfm(id);
    }
    if (effect != nullptr)
        FX_SetFavorite(id, fieldsOf(*effect).favorite == 0);
}

void TW::FX_Delete(uint32_t id)
{
    fxParamInfoLoaded = false;
    VfmEffect* effect = nullptr;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        effect = fxInfo.effects.GetVfm(id);
    }
    if (effect != nullptr)
        writeVfmList({ effect }, kFxDelete, false);
}

Command* TW::findOnPedal(const std::string& name)
{
    CommandDescription find;
    find.id = TWCommand::FfsFind;
    find.text = name;
    return ExecuteCommand(find);
}

Command* TW::readPedalFile(const std::string& name, uint32_t timeoutMs)
{
    Command* found = findOnPedal(name);
    const std::string foundName = found->scratch.fileName;
    const uint32_t size = found->scratch.totalSize;

    CommandDescription read;
    read.id = TWCommand::FfsRead;
    read.data.push_back(2);
    for (size_t i = 0; i < 13; ++i)
        read.data.push_back(i < foundName.size() ? static_cast<unsigned char>(foundName[i]) : 0);
    read.param = size;
    if (timeoutMs != 0)
        read.timeout = timeoutMs;
    return ExecuteCommand(read);
}

Command* TW::readVfm(VfmEffect* effect)
{
    if (effect == nullptr)
        return nullptr;
    try
    {
        Command* command = readPedalFile(fieldsOf(*effect).vfmFileName, 0);
        ServerConnection::Shared().ParseVfmFile(command->scratch.data, *effect, true);
        return command;
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("Reading a module from the pedal failed: %s", error.what());
        return nullptr;
    }
}

void TW::getFxParamInfo(bool disableHwUI)
{
    if (disableHwUI)
        DisableHwUI(true);
    std::vector<VfmEffect*> upgrades;
    std::vector<std::string> upgradedFrom;
    {
        // No list write may store its image while the list is read afresh.
        std::lock_guard<std::mutex> listLock(vfmListMutex);
        readModuleList(upgrades, upgradedFrom);
    }
    if (upgrades.empty())
        return;
    const DeviceState kept = state.load();
    setState(UpgradingFx);
    // The synchronous form of writeVfmList, telling which modules were written: one that
    // did not fit stays in its old version and is not announced.
    std::vector<size_t> written;
    {
        std::lock_guard<std::mutex> lock(vfmListMutex);
        runListWrite(upgrades, kFxReplace, &written);
    }
    std::vector<Delegate::FxUpgradeInfo> upgraded;
    for (const size_t i : written)
        upgraded.push_back({ upgrades[i]->GetDisplayName(true), upgradedFrom[i], fieldsOf(*upgrades[i]).versionText });
    if (!upgraded.empty())
        notifyAsync([upgraded](Delegate& d) { d.EffectsUpgraded(upgraded); });
    setState(kept);
}

void TW::readModuleList(std::vector<VfmEffect*>& upgrades, std::vector<std::string>& upgradedFrom)
{
    juce::MemoryBlock contents = readPedalFile(kHwVfmList, kListReadTimeoutMs)->scratch.data;

    const auto records = ParsingUtils::ParseHwFileList(contents);
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        hwVfmListData = contents;
    }
    Support offered;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        offered = globalData.supportVfm;
    }

    for (const FileList& record : records)
    {
        const uint32_t id = ParsingUtils::Uint32at(record.data.data() + kIdByte);
        const std::string versionText = record.Version();
        const uint64_t version = Utils::VersionNumberFromString(versionText);
        const bool present = record.data[kPresentByte] != 0;

        VfmEffect* effect = nullptr;
        VfmEffect* anyVersion = nullptr;
        {
            std::lock_guard<std::mutex> lock(dataMutex);
            effect = fxInfo.effects.GetVfm(id, version, true);
            if (effect == nullptr)
                anyVersion = fxInfo.effects.GetVfm(id, 0, true);
        }
        if (effect != nullptr)
        {
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            effect->version = version;
            effect->versionText = versionText;
        }
        else if (anyVersion != nullptr)
        {
            effect = anyVersion;
            const ModuleFields known = fieldsOf(*effect);
            if (present && known.version > version && isCompatible(known.support, offered))
            {
                upgrades.push_back(effect);
                upgradedFrom.push_back(versionText);
            }
        }
        else
        {
            const std::string name = record.FileName();
            if (!isPlainModuleName(name))
                continue;
            {
                std::lock_guard<std::mutex> lock(dataMutex);
                effect = fxInfo.effects.CreateVfm(name, version, nullptr);
            }
            bool cached = false;
            if (Command* command = readVfm(effect))
            {
                const std::string path = ServerConnection::VfmFilename(upToLastStop(name), version);
                const juce::MemoryBlock& data = command->scratch.data;
                cached = FileReplace::Write(Utils::FileAt(path), [&data](juce::FileOutputStream& out) {
                    return out.write(data.getData(), data.getSize());
                });
                if (cached)
                {
                    std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
                    effect->localPath = path;
                }
            }
            if (!cached)
            {
                std::lock_guard<std::mutex> lock(dataMutex);
                fxInfo.effects.Remove(effect);
                continue;
            }
        }
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        effect->favorite = record.data[kFavoriteByte] != 0 ? 1 : 0;
        effect->deviceStatus = present ? VfmEffect::kOnDevice : VfmEffect::kDeleted;
    }
}
