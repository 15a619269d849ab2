#include "PatchLibrary/TWUndoableActions.h"

#include "Device/TonewrightDevice.h"
#include "Utils/AppUtils.h"
#include "Utils/FileReplace.h"
#include "Utils/ParsingUtils.h"
#include "Utils/PoolIndex.h"

#include <algorithm>
#include <stdexcept>

bool SerializeAction::undo()
{
    if (target != nullptr)
        target->serialize();
    return true;
}

DeletePoolItemUndoAction::DeletePoolItemUndoAction(const juce::ValueTree& item, juce::File folder)
    : item(item)
    , poolFolder(folder == juce::File() ? AppUtils::getTonewrightRootDirectory().getChildFile("Patches") : std::move(folder))
{
}

juce::File DeletePoolItemUndoAction::getParkingFolder()
{
    return AppUtils::getTonewrightRootDirectory().getChildFile("Temp");
}

bool DeletePoolItemUndoAction::perform()
{
    const auto parking = getParkingFolder();
    if (!parking.isDirectory())
        parking.createDirectory();
    if (item.getNumChildren() == 0)
        park(item, parking);
    else
        for (const auto& child : item)
            park(child, parking);
    return true;
}

void DeletePoolItemUndoAction::park(const juce::ValueTree& node, const juce::File& parking)
{
    const auto name = node.getProperty("filename").toString();
    const auto file = PoolIndex::FileInFolder(poolFolder, name);
    if (file.existsAsFile() && file.moveFileTo(parking.getChildFile(name)))
        movedFileNames.push_back(name);
}

bool DeletePoolItemUndoAction::undo()
{
    const auto parking = getParkingFolder();
    for (const auto& name : movedFileNames)
        parking.getChildFile(name).moveFileTo(poolFolder.getChildFile(name));
    return true;
}

bool DummyFileCreateUndoAction::undo()
{
    file.deleteFile();
    return true;
}

//==============================================================================
DevicePatchUndoAction::DevicePatchUndoAction(TW* d) : device(d != nullptr ? d : TW::Device()) {}

bool DevicePatchUndoAction::beginOnConnection()
{
    connection = device->GetConnectionSerial();
    return device->GetState() == Connected;
}

bool DevicePatchUndoAction::sameConnection() const
{
    return device->GetState() == Connected && device->GetConnectionSerial() == connection;
}

void DevicePatchUndoAction::post(std::function<void()> write)
{
    device->PostPatchWrite([device = device, serial = connection, write = std::move(write)] {
        if (device->GetState() == Connected && device->GetConnectionSerial() == serial)
            write();
    });
}

WritePatchToDeviceUndoAction::WritePatchToDeviceUndoAction(juce::File f, int r, TW* d)
    : DevicePatchUndoAction(d), file(std::move(f)), row(std::max(r, 0))
{
}

bool WritePatchToDeviceUndoAction::perform()
{
    if (!beginOnConnection())
        return true;
    // The slot's patch is taken when the write's turn comes: a write posted before this
    // one may still change it.
    auto into = std::make_shared<Replaced>();
    replaced = into;
    post([device = device, file = file, slot = static_cast<size_t>(row), into] {
        DevicePatch before;
        if (!device->GetPatchCopy(slot, before))
            return;
        try
        {
            device->WritePatch(file, static_cast<unsigned int>(slot), true, 0);
        }
        catch (const std::exception&)
        {
            // The controller reported it; the slot keeps its patch and undo has nothing to do.
            return;
        }
        into->patch = std::move(before);
        into->written = true;
    });
    return true;
}

bool WritePatchToDeviceUndoAction::undo()
{
    if (replaced == nullptr || !sameConnection())
        return true;
    post([device = device, from = replaced] {
        if (!from->written)
            return;
        auto copy = from->patch;
        device->WritePatch(&copy, false, true, 0, true);
    });
    return true;
}

WritePatchesToDeviceUndoAction::WritePatchesToDeviceUndoAction(const std::vector<juce::File>& f, int first, TW* d)
    : DevicePatchUndoAction(d), files(f), startRow(std::max(first, 0))
{
}

bool WritePatchesToDeviceUndoAction::perform()
{
    if (!beginOnConnection())
        return true;
    const auto list = device->GetPatchInfo().patches;
    std::vector<juce::File> toWrite;
    std::vector<unsigned int> slots;
    for (size_t k = 0; k < files.size(); ++k)
    {
        const size_t row = static_cast<size_t>(startRow) + k;
        if (row >= list.size())
            break;
        // A file that cannot be read would stop the controller's whole list write.
        DevicePatch readable;
        if (!ParsingUtils::ParsePatchFile(files[k], readable))
            continue;
        savedPatches.push_back(list[row]);
        toWrite.push_back(files[k]);
        slots.push_back(static_cast<unsigned int>(row));
    }
    if (!toWrite.empty())
        device->WritePatch(toWrite, slots);
    return true;
}

bool WritePatchesToDeviceUndoAction::undo()
{
    if (savedPatches.empty() || !sameConnection())
        return true;
    auto copies = savedPatches;
    device->WritePatch(copies);
    return true;
}

WritePatchToFileUndoAction::WritePatchToFileUndoAction(juce::File f, DevicePatch p)
    : file(std::move(f)), patch(std::move(p))
{
}

bool WritePatchToFileUndoAction::perform()
{
    if (patch.block == nullptr || patch.block->getSize() == 0)
        return true;
    DevicePatch previous;
    const bool hadPatch = ParsingUtils::ParsePatchFile(file, previous);
    const auto& block = *patch.block;
    const bool replaced = FileReplace::Write(file, [&block](juce::FileOutputStream& out) {
        return out.write(block.getData(), block.getSize());
    });
    if (!replaced)
        return true;
    // With nothing readable to bring back, the next swap leaves the file alone.
    patch = hadPatch ? std::move(previous) : DevicePatch();
    return true;
}

ChangeDevicePatchNameComment::ChangeDevicePatchNameComment(int r, juce::String n, juce::String c, bool only, TW* d)
    : DevicePatchUndoAction(d), row(r), name(std::move(n)), comment(std::move(c)), nameOnly(only)
{
}

bool ChangeDevicePatchNameComment::perform()
{
    if (beginOnConnection())
        exchange();
    return true;
}

bool ChangeDevicePatchNameComment::undo()
{
    if (sameConnection())
        exchange();
    return true;
}

bool ChangeDevicePatchNameComment::exchange()
{
    DevicePatch patch;
    if (row < 0 || !device->GetPatchCopy(static_cast<size_t>(row), patch))
        return false;
    const auto oldName = juce::String::fromUTF8(patch.name.c_str());
    const auto oldComment = juce::String::fromUTF8(patch.memo.c_str());
    // The entry takes the texts now, and only them, so that the list and the next step see
    // them while the write waits for its turn (the name-only form would leave the entry
    // alone).
    const auto memo = comment.toStdString();
    if (!device->RenamePatchEntry(static_cast<size_t>(row), name.toStdString(), &memo, &patch))
        return false;
    post([device = device, patch, nameOnly = nameOnly]() mutable { device->WritePatch(&patch, nameOnly, true, 0, true); });
    name = oldName;
    comment = oldComment;
    return true;
}

ReplaceAllDevicePatchesUndoAction::ReplaceAllDevicePatchesUndoAction(const std::vector<DevicePatch>& patches, TW* d)
    : DevicePatchUndoAction(d), newPatches(patches)
{
}

bool ReplaceAllDevicePatchesUndoAction::perform()
{
    if (!beginOnConnection())
        return true;
    auto saved = device->GetPatchInfo().patches;
    if (saved.size() != newPatches.size())
        return true;
    for (size_t i = 0; i < saved.size(); ++i)
        saved[i].number = newPatches[i].number;
    if (!device->ReplacePatchList(newPatches))
        return true;
    savedPatches = std::move(saved);
    post([device = device] { device->WritePatch(nullptr, false, true, 0, true); });
    return true;
}

bool ReplaceAllDevicePatchesUndoAction::undo()
{
    if (savedPatches.empty() || !sameConnection() || !device->ReplacePatchList(savedPatches))
        return true;
    post([device = device] { device->WritePatch(nullptr, false, true, 0, true); });
    return true;
}

namespace SharedUndo
{
namespace
{
std::vector<Serializable*>& pools()
{
    static std::vector<Serializable*> registered;
    return registered;
}
} // namespace

void AddPool(Serializable* pool)
{
    pools().push_back(pool);
}

void RemovePool(Serializable* pool)
{
    auto& list = pools();
    list.erase(std::remove(list.begin(), list.end(), pool), list.end());
}

void UndoAndSave(juce::UndoManager* undoManager)
{
    undoManager->undo();
    for (auto* pool : std::vector<Serializable*>(pools()))
        pool->serialize();
}
} // namespace SharedUndo
