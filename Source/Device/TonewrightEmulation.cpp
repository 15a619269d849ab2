/*
 * Drives the pedal through two long command sequences: one gives it another model's identity and
 * patches, the other returns it to its factory contents. Each drops the controller's patch and
 * module lists before the pedal restarts and fills them again afterwards, from the pedal's replies
 * or from a stored patch file. Delegates are switched off around the restart, so the pages follow
 * progress through the device state. Model records come from the server's shared list, which is
 * read under its mutex and copied where a sequence needs them for longer. A step that fails
 * throws, and the sequence's outer catch turns that into the Error state.
 */
#include "Device/Common/Timings.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "Server/ServerConnection.h"
#include "Utils/Cache.h"
#include "Utils/ParsingUtils.h"
#include "Utils/Utils.h"

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

// Emulation (a pedal taking on another model's identity and patches) and factory
// initialisation. Both run for many seconds on a thread of their own (a follow-up, so the
// destructor waits for them) and restart the pedal, which acknowledges the restart.

namespace
{
constexpr uint64_t kEmulationModelSend = 0x583;
constexpr uint64_t kEmulationModelSubReady = 0x584;
constexpr uint64_t kResetMaschine = 0x59;
constexpr uint64_t kAllInitializeCommand = 0x5A;
constexpr uint64_t kAllInitDone = 0xF00029;
constexpr uint32_t kStepTimeoutMs = 5000;
// Given as a model id, this means the model the pedal has now. GetEmulation and runEmulationSwitch
// replace it with emulationModel before they search.
constexpr uint32_t kCurrentModel = 0xFF;
// The model's name follows the prefix. A switch saves under the name of the model it leaves and
// looks under the name of the one it enters, so both places must build the key alike.
constexpr const char* kPatchBackupPrefix = "_Emulation_Backup_";
constexpr const char* kMetadataBackupPrefix = "_Metadata_Backup_";
constexpr const char* kModelFileOnPedal = "MODEL.VSP";
constexpr const char* kNoModelName = "---";

// The patch backups of every model. They are kept as backups (and looked for among the
// product data too), not in the folder that Cache::GetFilesWithPrefix searches.
void deleteEmulationBackups()
{
    for (const auto type : { Cache::AppData, Cache::PatchBackup, Cache::ProductData })
    {
        // The bare prefix is passed only to learn which folder holds this type of content; the
        // path's parent is all that is used.
        const juce::File folder = Cache::GetFile(kPatchBackupPrefix, type).getParentDirectory();
        if (!folder.isDirectory())
            continue;
        // The search stays in this one folder, without subfolders. Only names starting with the
        // patch prefix are deleted, so the favourites kept under the metadata prefix remain.
        for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles))
            if (entry.getFile().getFileName().startsWith(kPatchBackupPrefix))
                entry.getFile().deleteFile();
    }
}

// The emulation's steps wait longer than ordinary commands.
CommandDescription describe(uint64_t id, uint32_t timeoutMs = kStepTimeoutMs)
{
    return CommandDescription::For(id, timeoutMs);
}

void put32(juce::MemoryOutputStream& out, uint32_t value)
{
    // JUCE writes the four bytes lowest first, so 0x01000010 is stored as 10 00 00 01. Two such
    // values make one 8-byte metadata record.
    out.writeInt(static_cast<int>(value));
}

// A copy of the server's record of that model, taken under the list's lock: the server
// rebuilds its list with every model download.
std::optional<EmulatableModel> copyOfModel(uint32_t modelId)
{
    auto& server = ServerConnection::Shared();
    std::lock_guard<std::mutex> lock(server.emulatableModelsMutex);
    for (const auto& model : server.emulatableModels)
        if (model.modelId == modelId)
            return model;
    // An unknown id is not an error here; setUpEmulation decides what it means and throws.
    return std::nullopt;
}

// Turns the delegate list off for a scope and on again however the scope ends.
class DelegatesOff
{
public:
    // The earlier value is not remembered: the destructor sets true whatever the flag was. These
    // scopes must therefore not be nested, or the inner one would turn the delegates on too early.
    explicit DelegatesOff(std::atomic<bool>& enabled) : enabled(enabled) { enabled.exchange(false); }
    ~DelegatesOff() { enabled.exchange(true); }
    // A copy would switch the delegates on at its own end, while the original scope was still
    // running.
    DelegatesOff(const DelegatesOff&) = delete;
    DelegatesOff& operator=(const DelegatesOff&) = delete;

private:
    std::atomic<bool>& enabled;
};
} // namespace

bool TW::acceptsDevice(uint32_t id) const
{
    return id == kServedDeviceId;
}

// Sends the pedal the identity file of the model it reports, resets it and has its module list
// rebuilt. Throws when the model's record or file is missing, after reporting the error, so a
// caller must be ready for exceptions.
void TW::setUpEmulation()
{
    // The model list and the models' files come while the pedal says which model it is.
    std::future<bool> download = ServerConnection::Shared().DownloadEmulations();
    ExecuteCommand(describe(TWCommand::EmulationModel));
    try
    {
        // Blocks until the download is over and rethrows here whatever it threw. Only then may the
        // model list be searched, as the record could still be on its way.
        download.get();
    }
    catch (const std::exception& error)
    {
        // What the download could not fetch shows below as a missing model or file.
        Utils::LogMsg("Emulation download failed: %s", error.what());
    }

    // emulationModel is read only now, after the EmulationModel command above has completed.
    const std::optional<EmulatableModel> current = copyOfModel(emulationModel.load());
    if (!current)
    {
        const std::string text = "ERROR loading pCurrModel";
        reportError(text);
        throw std::runtime_error(text);
    }
    const std::string identityFile = Utils::GetFullFileName(current->identityInfo);
    juce::MemoryBlock identity;
    if (!Cache::LoadData(identityFile, identity, Cache::AppData))
    {
        const std::string text = "ERROR loading identity data! From: " + identityFile;
        reportError(text);
        throw std::runtime_error(text);
    }
    // The file has the same name on the pedal for every model, so the content alone decides the
    // identity. It has to be written before the reset that follows.
    writeFileToDevice(kModelFileOnPedal, true, false, &identity);
    ExecuteCommand(describe(kResetMaschine));
    // The pedal builds its effect-module list afresh for the model it now is.
    unlinkOnPedal(kHwVfmList);
    // The flush gets the file-write time-out instead of the emulation's usual step time-out.
    ExecuteCommand(CommandDescription::For(TWCommand::FfsFlush, Timings::Get().fileWriteTimeoutMs));
}

// Null for a pedal other than the emulating one and for an id the server does not list. The record
// stays the server's: the pointer leads into its list and is good only until that list is rebuilt,
// so longer work takes a copy as runEmulationSwitch does.
EmulatableModel* TW::GetEmulation(uint32_t modelId)
{
    if (DeviceId() != kEmulatingDeviceId)
        return nullptr;
    if (modelId == kCurrentModel)
        modelId = emulationModel.load();
    auto& server = ServerConnection::Shared();
    std::lock_guard<std::mutex> lock(server.emulatableModelsMutex);
    for (auto& model : server.emulatableModels)
        if (model.modelId == modelId)
            return &model;
    return nullptr;
}

// An emulating pedal is looked up by the name of the model it plays, any other by its device id.
// The emulating pedal falls back to its device id too when its model is not listed or has an empty
// name.
TWModel* TW::ConnectedModelInfo()
{
    auto& server = ServerConnection::Shared();
    const uint32_t id = DeviceId();
    if (id == kEmulatingDeviceId)
    {
        std::string name;
        {
            // Only the name is copied under the lock; ModelInfo is called after the lock is
            // released.
            std::lock_guard<std::mutex> lock(server.emulatableModelsMutex);
            for (const auto& model : server.emulatableModels)
                if (model.modelId == emulationModel.load())
                {
                    name = model.modelName;
                    break;
                }
        }
        if (!name.empty())
            return server.ModelInfo(name);
    }
    return server.ModelInfo(id);
}

std::string TW::GetModelName()
{
    const TWModel* model = ConnectedModelInfo();
    return model != nullptr ? model->name : kNoModelName;
}

// Returns at once; success or failure shows later in the device state. Passing kCurrentModel loads
// the present model afresh.
void TW::SetEmulation(uint32_t modelId, bool backUp)
{
    startFollowUp([this, modelId, backUp] { runEmulationSwitch(modelId, backUp); });
}

void TW::AllInitialize()
{
    // The exchange sets the flag and tells its earlier value in one step, so of two simultaneous
    // calls only one gets past.
    if (allInitializeRunning.exchange(true))
    {
        Utils::LogMsg("AllInitialize: one is running already");
        return;
    }
    startFollowUp([this] {
        // Exceptions from the steps are caught inside, so the flag is cleared after a failed run
        // as well and another can be started.
        runAllInitialize();
        allInitializeRunning.store(false);
    });
}

// Backs up the old model if asked, empties the lists, uploads the new identity, restarts the
// pedal, writes the new model's patches and restores its favourites. On a pedal that is not the
// emulating one both records stay empty, and the switch ends before the state or any list is
// touched.
void TW::runEmulationSwitch(uint32_t modelId, bool backUp)
{
    // Copies, taken under the list's lock: the server may rebuild its list while the
    // switch runs.
    std::optional<EmulatableModel> current;
    std::optional<EmulatableModel> target;
    if (DeviceId() == kEmulatingDeviceId)
    {
        const uint32_t currentId = emulationModel.load();
        auto& server = ServerConnection::Shared();
        std::lock_guard<std::mutex> lock(server.emulatableModelsMutex);
        for (const auto& model : server.emulatableModels)
        {
            if (!current && model.modelId == currentId)
                current = model;
            // With kCurrentModel both searches use the same id, so current and target are copies
            // of one record.
            if (!target && model.modelId == (modelId == kCurrentModel ? currentId : modelId))
                target = model;
        }
    }
    if (!current || !target)
    {
        Utils::LogMsg("ERROR: emulation not found!");
        return;
    }

    try
    {
        setState(Unloading);
        Utils::LogMsg("Changing emulation from %s to %s", current->modelName.c_str(), target->modelName.c_str());
        // Comes before the backup reads the patch list and before the list is emptied, so writes
        // still under way are not cut off from their entries.
        WaitForListWrites([this] { return shuttingDown.load(); });

        if (backUp)
        {
            // Kept under the name of the model being left: that is the name under which it
            // is looked for when the user comes back to this model.
            const std::string name = current->modelName;
            DevicePatchInfo info = GetPatchInfo();
            juce::MemoryBlock patches;
            for (auto& patch : info.patches)
            {
                patch.UpdateBlock();
                juce::MemoryBlock block = patch.block != nullptr ? *patch.block : juce::MemoryBlock();
                // The restore cuts the file at multiples of patchDataSize, so a short or absent
                // block is filled up with zeros. With a size of 512, a block of 300 bytes gets 212
                // zeros; without them every later patch would be read from the wrong place.
                if (block.getSize() < info.patchDataSize)
                    block.setSize(info.patchDataSize, true);
                patches.append(block.getData(), block.getSize());
            }
            Cache::Save(kPatchBackupPrefix + name, patches, Cache::PatchBackup);
            juce::MemoryOutputStream metadata;
            const auto modules = fxInfo.effects.Effects();
            {
                std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
                for (const VfmEffect* effect : modules)
                {
                    // One record is the id followed by 1 for a favourite or 0 otherwise. Two
                    // modules give 16 bytes, read back at offsets 0 and 8.
                    put32(metadata, effect->id);
                    put32(metadata, effect->favorite != 0 ? 1 : 0);
                }
            }
            Cache::Save(kMetadataBackupPrefix + name, metadata.getMemoryBlock(), Cache::PatchBackup);
        }

        {
            // patchListMutex is taken before dataMutex here and wherever this code holds both; the
            // reverse order could deadlock.
            std::lock_guard<std::mutex> listLock(patchListMutex);
            std::lock_guard<std::mutex> lock(dataMutex);
            patchInfo.patches.clear();
        }
        {
            const auto modules = fxInfo.effects.Effects();
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            // Deletion marks belong to the model being left. They are cleared before
            // fxInfo.effects is replaced below, because the empty list no longer leads to these
            // modules.
            for (VfmEffect* effect : modules)
                if (effect->deviceStatus == VfmEffect::kDeleted)
                    effect->deviceStatus = VfmEffect::kNotOnDevice;
        }
        fxInfo.effects = VfmEffects();

        setState(Loading);
        ExecuteCommand(describe(kEmulationModelSubReady));
        ExecuteCommand(describe(TWCommand::DisableAudio));

        const std::string identityFile = Utils::GetFullFileName(target->identityInfo);
        juce::MemoryBlock identity;
        if (!Cache::LoadData(identityFile, identity, Cache::AppData))
        {
            const std::string text = "ERROR loading identity data! From: " + identityFile;
            reportError(text);
            throw std::runtime_error(text);
        }
        writeFileToDevice(kModelFileOnPedal, true, false, &identity);

        const auto wait = Timings::Get().restartAcknowledgeTimeoutMs;
        {
            // From the upload on the pedal restarts and rebuilds its list: nothing of that
            // is news to the pages until the switch is through.
            DelegatesOff off(enabled);
            // The event must be in place before the command goes out, or an early acknowledgement
            // would find nothing to signal and the wait would run to its time-out.
            SetRespondenceEvent(std::make_shared<SyncEvent>());
            ExecuteCommand(describe(kEmulationModelSend));
            sync("Emulation Model Send timed out!", static_cast<int>(wait));

            // A backup made when this model was last left comes first, then one of the same name
            // among the product data, and last the model's own initial patches.
            const std::string backupKey = kPatchBackupPrefix + target->modelName;
            std::string sourceKey;
            Cache::ContentType sourceType = Cache::AppData;
            if (Cache::FileExistsForKey(backupKey, Cache::PatchBackup))
            {
                sourceKey = backupKey;
                sourceType = Cache::PatchBackup;
            }
            else if (Cache::FileExistsForKey(backupKey, Cache::ProductData))
            {
                sourceKey = backupKey;
                sourceType = Cache::ProductData;
            }
            else if (Cache::FileExistsForKey(target->patchFileName, Cache::AppData)
                     && Cache::GetFile(target->patchFileName, Cache::AppData).getSize() > 0)
            {
                // sourceType keeps its initial AppData here. An empty initial file was ruled out
                // by the size check and counts as missing, which ends the switch below.
                sourceKey = target->patchFileName;
            }
            if (sourceKey.empty())
            {
                const std::string text = "ERROR getting initial patches file: " + Utils::GetFullFileName(target->patchFileName);
                reportError(text);
                throw std::runtime_error(text);
            }

            ExecuteCommand(describe(TWCommand::PatchInfo));
            ExecuteCommand(describe(TWCommand::SupportVfm));
            ExecuteCommand(describe(TWCommand::SupportPatch));

            juce::MemoryBlock data;
            if (!Cache::LoadData(sourceKey, data, sourceType))
            {
                const std::string text = "ERROR loading patch file as data!";
                reportError(text);
                throw std::runtime_error(text);
            }
            // Read only after the PatchInfo request above, so that the file is cut by the size the
            // restarted pedal reports, not by that of the model left behind.
            const size_t blockSize = GetPatchInfo().patchDataSize;
            if (blockSize == 0)
            {
                // The file cannot be cut into patches of no size.
                const std::string text = "ERROR the pedal reported a patch size of 0!";
                reportError(text);
                throw std::runtime_error(text);
            }
            // Rounds up, so a last partial block counts: 1000 bytes at 512 each give (1000 + 511)
            // / 512 = 2 blocks. An empty file gives none.
            const size_t blocks = (data.getSize() + blockSize - 1) / blockSize;
            std::vector<DevicePatch> parsed;
            for (size_t i = 0; i < blocks; ++i)
            {
                // The block starts as zeros and the copy stops at the end of the data. In the
                // example of 1000 bytes, the second block takes 488 bytes and keeps 24 zeros.
                juce::MemoryBlock block(blockSize, true);
                const size_t start = i * blockSize;
                block.copyFrom(static_cast<const char*>(data.getData()) + start, 0, std::min(blockSize, data.getSize() - start));
                DevicePatch patch;
                if (!ParsingUtils::ParsePatchData(block, patch))
                {
                    Utils::LogMsg("ERROR parsing patch data %d (out of %d)", static_cast<int>(i), static_cast<int>(blocks));
                    continue;
                }
                // Numbers follow the patches parsed so far, not the blocks, so a skipped block
                // leaves no gap: if block 1 of 0 to 2 fails, block 2 becomes patch 1.
                // selectEditingPatch relies on an entry's number being its index.
                patch.number = static_cast<uint32_t>(parsed.size());
                parsed.push_back(std::move(patch));
            }
            {
                std::lock_guard<std::mutex> listLock(patchListMutex);
                std::lock_guard<std::mutex> lock(dataMutex);
                // Copied rather than moved, because the loop below still writes each patch from
                // parsed, with neither mutex held.
                patchInfo.patches = parsed;
            }
            for (auto& patch : parsed)
                WritePatch(&patch, false, false, 0, true);
        }

        // Delegates are on again from here, as the scope above has ended.
        ExecuteCommand(describe(TWCommand::FxParamInfo));
        ExecuteCommand(describe(TWCommand::FxProductInfo));
        ExecuteCommand(describe(TWCommand::FxGlobalData));
        ExecuteCommand(describe(TWCommand::EnableAudio));
        ExecuteCommand(describe(kResetMaschine));
        ExecuteCommand(describe(TWCommand::EmulationModel));

        getFxParamInfo(true);
        countFxUsage(false);

        std::vector<VfmEffect*> favourites;
        juce::MemoryBlock metadata;
        // No backup is a normal case, for instance a model that was never left with a backup; the
        // modules then keep the favourites they have.
        if (Cache::LoadData(kMetadataBackupPrefix + target->modelName, metadata, Cache::PatchBackup))
        {
            const auto* bytes = static_cast<const unsigned char*>(metadata.getData());
            // A trailing piece shorter than a record is ignored: 20 bytes are read at offsets 0
            // and 8 only.
            for (size_t at = 0; at + 8 <= metadata.getSize(); at += 8)
            {
                // The backup may name a module that the present list lacks; its record is skipped.
                VfmEffect* effect = fxInfo.effects.GetVfm(ParsingUtils::Uint32at(bytes + at));
                if (effect == nullptr)
                    continue;
                const uint32_t stored = ParsingUtils::Uint32at(bytes + at + 4);
                std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
                if (stored != effect->favorite)
                {
                    effect->favorite = stored != 0 ? 1 : 0;
                    favourites.push_back(effect);
                }
            }
        }

        setState(Connected);
        ExecuteCommand(describe(TWCommand::PatchGetSelected));
        // Only modules whose flag differed from the backup are written, and nothing is sent when
        // none did.
        if (!favourites.empty())
            writeVfmList(favourites, kFxModify, true);

        if (TWModel* model = ConnectedModelInfo())
        {
            const auto modules = model->effects.Effects();
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            for (VfmEffect* effect : modules)
            {
                // Data and size are cleared together, so the size never describes a bitmap that is
                // gone.
                effect->icon.bmpData.reset();
                effect->icon.bmpSize = 0;
            }
        }
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("Emulation switch failed: %s", error.what());
        // The delegates have to be on before the state changes, or the pages could miss the Error.
        enabled.exchange(true);
        setState(Error);
    }
}

// An embedded pedal stays connected and has its data read again step by step; any other goes
// through a whole new Connect. Runs on the follow-up thread that AllInitialize starts, one at a
// time.
void TW::runAllInitialize()
{
    // Set before the delegates are switched off below, so that the start can still be announced.
    setState(AllInitializing);
    try
    {
        const bool embedded = IsEmbedded();
        {
            DelegatesOff off(enabled);
            if (embedded)
            {
                DisableHwUI(true);
                ExecuteCommand(describe(TWCommand::DisableAudio));
            }
            {
                // The same pedal comes back with its factory patches: each slot keeps its
                // entry id, as a list read again does.
                std::lock_guard<std::mutex> listLock(patchListMutex);
                std::lock_guard<std::mutex> lock(dataMutex);
                dropListKeepingIdsLocked();
            }
            fxInfo.effects = VfmEffects();
            if (!embedded)
                deleteEmulationBackups();
            SetRespondenceEvent(std::make_shared<SyncEvent>());
            ExecuteCommand(describe(kAllInitializeCommand));
            sync("All Initialize timed out!", static_cast<int>(Timings::Get().restartAcknowledgeTimeoutMs));
        }

        if (!embedded)
        {
            // The final state comes from the completion. During a shutdown it is left alone.
            Connect([this](bool connected) {
                if (!shuttingDown)
                    setState(connected ? Connected : Error);
            });
            // A connect that gave up before its completion (the ports went, or another
            // pedal answered) must not leave the initialisation looking unfinished.
            if (state.load() == AllInitializing && !shuttingDown)
                setState(Error);
            return;
        }

        // From here on only an embedded pedal is served: the lists dropped above are filled again
        // over the connection it kept.
        ExecuteCommand(describe(TWCommand::PatchInfo));
        loadPatches();
        ExecuteCommand(describe(TWCommand::FxGlobalData));
        ExecuteCommand(describe(TWCommand::PatchGetSelected));
        const uint32_t id = DeviceId();
        // Two device ids take the older impulse-response request; the others take the advanced
        // one.
        const bool olderIr = id == kOlderIrDeviceIdA || id == kOlderIrDeviceIdB;
        ExecuteCommand(describe(olderIr ? TWCommand::IrInfoRequest : TWCommand::AdvancedIrInfoRequest));
        getSonglistNames(0, 100);
        ExecuteCommand(describe(TWCommand::FxEditPatchDump));
        ExecuteCommand(describe(TWCommand::EnableAudio));
        DisableHwUI(false);
        getFxParamStrings(0xFF, false, 0);
        // Stays null when the index is negative or past the end, such as 5 in a list of 5 patches,
        // and the selection below is then skipped.
        DevicePatch* selected = nullptr;
        {
            std::lock_guard<std::mutex> lock(dataMutex);
            const int32_t index = patchInfo.selected;
            if (index >= 0 && static_cast<size_t>(index) < patchInfo.patches.size())
                selected = &patchInfo.patches[static_cast<size_t>(index)];
        }
        // Already on a follow-up thread, so this calls the worker itself instead of queueing
        // through SelectEditingPatch. With both flags false it selects the patch on the pedal,
        // reads the edit buffer and tells the editor.
        if (selected != nullptr)
            selectEditingPatch(selected, false, false);
        executeWithRespondence(describe(kAllInitDone));
        // The pedal is back with its factory contents: the pages hear of the new state
        // rather than an initialisation that never seems to end.
        if (!shuttingDown)
            setState(Connected);
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("AllInitialize failed: %s", error.what());
        enabled.exchange(true);
        if (!shuttingDown)
            setState(Error);
    }
}
