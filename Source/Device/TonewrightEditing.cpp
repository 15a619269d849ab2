#include "Device/TonewrightDevice.h"

#include "Device/TonewrightCommandIds.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <stdexcept>

// Editing the patch the pedal plays: the editor's entry and exit, the choice of the edited
// patch, its unedited copy and the edit check, saving and reloading the edit buffer, the
// tuner switch and the display record of one unit.
//
// Lock order: editMutex before dataMutex. The DevicePatch queries ask the controller for
// facts, which take dataMutex: they only ever run on copies, outside that lock.

namespace
{
using Delegate = TonewrightDeviceDelegate;

constexpr uint8_t kAllUnits = 0xFF;
constexpr uint32_t kFxParamInfoTimeoutMs = 30000;
constexpr uint32_t kExitAsyncTimeoutMs = 10000;
constexpr uint32_t kPlaceholderEffectId = 0x0BFFFFF0;


bool bit(uint32_t word, unsigned index)
{
    return index < 32 && ((word >> index) & 1u) != 0;
}

bool unitsDiffer(const UnitParameters& a, const UnitParameters& b)
{
    return a.on != b.on || a.secondOn != b.secondOn || a.params != b.params;
}

// The patch values the edit check compares: 0 to 8, 14 to 18 and 20 to 24.
bool comparedValue(size_t index)
{
    return index <= 8 || (index >= 14 && index <= 18) || (index >= 20 && index <= 24);
}
} // namespace

DevicePatch* TW::GetSelectedPatch()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return selectedPatchLocked();
}

uint8_t TW::GetMaxUnitCount()
{
    return MaxUnitCount();
}

DevicePatch TW::GetUneditedPatch()
{
    std::lock_guard<std::mutex> lock(editMutex);
    return uneditedPatch;
}

void TW::EnterEditorPage()
{
    const bool embedded = IsEmbedded();
    try
    {
        if (!embedded)
            updateUneditedPatch();
        if (!fxParamInfoLoaded.load())
        {
            DisableHwUI(true);
            // The pedal's controls come back whatever the reading did: an embedded pedal
            // would otherwise stay locked until the next sequence that releases it.
            try
            {
                ExecuteCommand(CommandDescription::For(TWCommand::FxParamInfo, kFxParamInfoTimeoutMs));
            }
            catch (...)
            {
                DisableHwUI(false);
                throw;
            }
            fxParamInfoLoaded = true;
            DisableHwUI(false);
        }
        ExecuteCommand(CommandDescription::For(TWCommand::ExitAsyncMode, kExitAsyncTimeoutMs));
        ExecuteCommand(CommandDescription::For(TWCommand::FxEditPatchDump));
        getFxParamStrings(kAllUnits, false, 0);
        editorActive = true;
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("EnterEditorPage: %s", error.what());
    }
}

void TW::LeaveEditorPage()
{
    if (!IsEmbedded())
    {
        // Saving may wait for the pedal: the delegates save on a thread of their own, in
        // turn, each called only while it is still listed.
        startFollowUp([this] { notifyInTurn([](Delegate& d) { d.SaveIfNeeded(); }); });
        try
        {
            executeWithRespondence(CommandDescription::For(TWCommand::EnterAsyncMode));
        }
        catch (const std::exception& error)
        {
            Utils::LogMsg("LeaveEditorPage: %s", error.what());
        }
    }
    editorActive = false;
}

void TW::SelectEditingPatch(DevicePatch* patch, bool import, bool skipSelect)
{
    if (patch == nullptr)
        return;
    const uint32_t number = patch->number;
    int32_t selected = -1;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        selected = patchInfo.selected;
    }
    const bool reload = editorPatchReloadPending.exchange(false);
    if (!reload && !import && selected == static_cast<int32_t>(number))
    {
        notifyAsync([](Delegate& d) { d.EditorDataUpdated(); });
        return;
    }
    uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(selectionOrderMutex);
        ticket = nextSelectionTicket++;
    }
    startFollowUp([this, number, import, skipSelect, ticket] {
        {
            std::unique_lock<std::mutex> lock(selectionOrderMutex);
            selectionTurn.wait(lock, [&] { return servingSelectionTicket == ticket; });
        }
        DevicePatch target;
        target.number = number;
        selectEditingPatch(&target, import, skipSelect);
        {
            std::lock_guard<std::mutex> lock(dataMutex);
            patchInfo.selected = static_cast<int32_t>(number);
            patchInfo.preselected = -1;
        }
        std::lock_guard<std::mutex> lock(selectionOrderMutex);
        ++servingSelectionTicket;
        selectionTurn.notify_all();
    });
}

void TW::selectEditingPatch(DevicePatch* patch, bool import, bool skipSelect)
{
    if (patch == nullptr)
        return;
    const uint32_t number = patch->number;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        auto& list = patchInfo.patches;
        if (number < list.size() && list[number].number == number)
        {
            name = list[number].name;
            // The entry must be written back once the edit buffer holds it.
            if (import)
                list[number].writePending = 1;
        }
    }
    Utils::LogMsg("selectEditingPatch: %s [%d], import = %d", name.c_str(), static_cast<int>(number), import ? 1 : 0);
    try
    {
        if (import)
        {
            // The import names its patch (number plus one) for the handler.
            auto description = CommandDescription::For(TWCommand::PatchImportClipboard);
            description.param = number + 1;
            ExecuteCommand(description);
        }
        if (!skipSelect)
        {
            auto select = CommandDescription::For(TWCommand::PatchSelectEditor);
            select.param = number;
            select.noMerge = true;
            ExecuteCommand(select);
        }
        ExecuteCommand(CommandDescription::For(TWCommand::FxEditPatchDump));
        if (import)
            countFxUsage(false);
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("selectEditingPatch failed: %s", error.what());
    }
    notifyAsync([](Delegate& d) { d.EditorDataUpdated(); });
}

bool TW::IsPatchEdited()
{
    if ((!IsEmbedded() && !editorActive.load()) || !editCheckEnabled.load())
        return false;
    std::lock_guard<std::mutex> editLock(editMutex);
    if (uneditedPatch.name.empty())
        return false;
    std::lock_guard<std::mutex> dataLock(dataMutex);
    const DevicePatch* current = selectedPatchLocked();
    if (current == nullptr)
        return false;
    const DevicePatch& old = uneditedPatch;
    if (current->name != old.name || current->units.size() != old.units.size() || current->effectIds != old.effectIds)
        return true;
    for (size_t i = 0; i < current->units.size(); ++i)
        if (unitsDiffer(current->units[i], old.units[i]))
            return true;
    for (size_t k = 0; k < DevicePatch::kValueCount; ++k)
        if (comparedValue(k) && current->values[k] != old.values[k])
            return true;
    return false;
}

bool TW::Save(SaveCommand command, int patchNumber)
{
    try
    {
        if (command == kSaveStore)
        {
            DevicePatchInfo numbering;
            {
                std::lock_guard<std::mutex> lock(dataMutex);
                if (patchNumber < 0)
                    patchNumber = patchInfo.selected;
                numbering.patchesPerGroup = patchInfo.patchesPerGroup;
                numbering.patchesPerBank = patchInfo.patchesPerBank;
            }
            // Without a selected patch there is no memory to store into: -1 would be split
            // into an arbitrary group, bank and patch.
            if (patchNumber < 0)
                throw std::runtime_error("no patch selected to save into");
            unsigned group = 0;
            unsigned bank = 0;
            unsigned number = 0;
            if (!numbering.GroupBankPatch(static_cast<unsigned>(patchNumber), &group, &bank, &number))
                throw std::runtime_error("no patch numbering from the pedal");
            auto save = CommandDescription::For(TWCommand::PatchSave);
            std::vector<unsigned char> data;
            Utils::Add14_L7(data, group);
            Utils::Add14_L7(data, bank);
            Utils::Add14_L7(data, number);
            save.data = data;
            // The command completes only once the pedal has sent back the stored patch and
            // its selection; a refusal or silence ends in a time-out, which throws.
            ExecuteCommand(save);
            return true;
        }
        if (command == kSaveReload && patchNumber >= 0)
        {
            ExecuteCommand(CommandDescription::For(TWCommand::FxEditPatchDump));
            getFxParamStrings(kAllUnits, false, 0);
            countFxUsage(false);
            notifyAsync([](Delegate& d) { d.EditorDataUpdated(); });
            return true;
        }
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("Save(%d, %d): %s", static_cast<int>(command), patchNumber, error.what());
    }
    return false;
}

void TW::Tuner(TunerMode mode)
{
    try
    {
        if (mode == kTunerOn)
            EnqueueCommand(CommandDescription::For(TWCommand::EnterTuner));
        else if (mode == kTunerOff)
            EnqueueCommand(CommandDescription::For(TWCommand::LeaveTuner));
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("Tuner(%d): %s", static_cast<int>(mode), error.what());
    }
}

bool TW::UpdateEffect(UIEffect& effect, unsigned slot, int patchIndex)
{
    DevicePatch patch;
    std::vector<Unit> displayUnits;
    uint16_t tempo = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        if (patchIndex == -1)
            patchIndex = patchInfo.selected;
        if (patchIndex < 0 || static_cast<size_t>(patchIndex) >= patchInfo.patches.size())
        {
            Utils::LogMsg("Error in GetEffect: invalid patch index [%d]", patchIndex);
            return false;
        }
        patch = patchInfo.patches[static_cast<size_t>(patchIndex)];
        displayUnits = fxInfo.units;
        tempo = globalData.tempo;
    }
    const auto s = static_cast<uint8_t>(slot);
    // The slots of the patch asked about, not of the selected one: the two may differ in
    // where their two-slot units lie.
    const uint8_t u = unitOfSlot(patch, s);
    if (u >= patch.units.size())
    {
        Utils::LogMsg("Error in GetEffect: <patch.unitParams.size() [%d] <= effectIx [%d]>",
                      static_cast<int>(patch.units.size()), static_cast<int>(u));
        return false;
    }
    // The unit's own id names its module: the patch's list of module records leaves out the
    // ones the controller does not know, so its entry u may be a later unit's.
    const VfmEffect* found = DevicePatch::DeviceEffectOf(patch.units[u].effectId);
    if (found == nullptr)
    {
        Utils::LogMsg("Error in GetEffect: no module record for unit [%d]", static_cast<int>(u));
        return false;
    }
    const VfmEffect& module = *found;
    uint32_t infoFlags = 0;
    std::vector<EffectParamInfo> descriptors;
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        effect.categoryName = module.categoryName;
        effect.effectId = module.id;
        infoFlags = module.infoFlags;
        descriptors = module.paramInfos;
    }
    effect.name = module.GetDisplayName(false);
    effect.category = effect.effectId >> 24;
    effect.unitIndex = u;
    effect.slotIndex = slot;
    effect.valid = 1;

    const UnitParameters& record = patch.units[u];
    effect.on = record.on;
    effect.secondOn = record.secondOn;

    // Slot 0 has no unit before it to continue: a damaged patch that marks it as a second
    // slot would otherwise send the looper lookup below to entry -1 of the display texts.
    const bool second = s > 0 && patch.IsSlaveUnit(s);
    uint32_t flags = 0;
    if (bit(infoFlags, 0))
        flags |= UIEffect::kInfoFlag0;
    if (bit(infoFlags, 2))
        flags |= UIEffect::kInfoFlag2;
    if (patch.IsBypassUnit(s))
        flags |= UIEffect::kBypass;
    if (patch.isBitSet(s, patch.values[DevicePatch::kTempoUnits]))
        flags |= UIEffect::kTempoSync;
    if (patch.isBitSet(s, patch.values[DevicePatch::kLooperUnits]))
        flags |= UIEffect::kLooper;
    if (effect.effectId == kPlaceholderEffectId)
        flags |= UIEffect::kPlaceholder;
    if (second && patch.isBitSet(static_cast<uint8_t>(s - 1), patch.values[DevicePatch::kLooperUnits]))
        flags |= UIEffect::kLooper;
    if (patch.isBitSet(s, patch.values[0]))
        flags |= UIEffect::kPatchValue0;
    if (patch.isBitSet(s, patch.values[1]))
        flags |= UIEffect::kPatchValue1;
    if (patch.IsPedalResourceFull(s))
        flags |= UIEffect::kPedalResourceFull;
    if (patch.isBitSet(s, patch.values[2]))
        flags |= UIEffect::kPatchValue2;
    effect.flags = flags;

    const unsigned k = second ? 1 : 0;
    const bool hasDisplay = slot < displayUnits.size();
    if (hasDisplay)
        effect.looperState = displayUnits[slot - k].state;
    effect.secondOff = static_cast<uint8_t>(record.secondOn ^ 1u);
    if ((flags & UIEffect::kLooper) != 0)
    {
        const int32_t looper = effect.looperState;
        effect.on = (looper == 0 || looper == 1 || looper == 8) ? 0 : 1;
    }

    size_t bit12 = 0;
    bool any15 = false;
    int first15or16 = -1;
    for (size_t d = 0; d < descriptors.size(); ++d)
    {
        const uint32_t f = descriptors[d].flags;
        bit12 += bit(f, 12) ? 1 : 0;
        any15 = any15 || bit(f, 15);
        if (first15or16 < 0 && (bit(f, second ? 16 : 15)))
            first15or16 = static_cast<int>(d);
    }
    for (unsigned i = 0; i < 4; ++i)
    {
        if (effect.parameters.size() <= i)
            effect.parameters.emplace_back();
        UIParameter& p = effect.parameters[i];
        int q = static_cast<int>(i + 4 * k);
        if ((flags & UIEffect::kInfoFlag2) != 0 && record.secondOn == 1)
            q += static_cast<int>(bit12);
        if (second && any15)
            q -= 1;
        if (i == 3 && first15or16 >= 0)
            q = first15or16;
        const auto qn = static_cast<uint8_t>(q);
        p.paramNumber = qn;
        if (hasDisplay && i < displayUnits[slot].params.size())
        {
            const EffectParameter& text = displayUnits[slot].params[i];
            p.name = text.name;
            p.valueText = text.valueText;
            p.noteCode = text.noteCode;
            p.noteMultiplier = text.noteMultiplier;
            p.attrA = text.attrA;
            p.attrB = text.attrB;
            p.attrC = text.attrC;
        }
        p.isTempoParam = patch.IsBpmParam(s, qn) ? 1 : 0;
        if (q >= 0 && static_cast<size_t>(q) < descriptors.size())
        {
            p.info = descriptors[static_cast<size_t>(q)];
            if (p.isTempoParam != 0)
            {
                p.value = tempo;
                p.valueText = std::to_string(tempo);
            }
            else if (static_cast<size_t>(q) < record.params.size())
            {
                p.value = record.params[static_cast<size_t>(q)];
            }
        }
        else
        {
            p.name = "Dummy";
        }
    }
    return true;
}
