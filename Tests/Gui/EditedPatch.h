#pragma once

#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightDevice.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <cstdint>

// Gives a connected controller an edited patch as the pedal does: the support records and
// the patch list are read (as the pages ask for them), then the patch is selected on the
// pedal, whose edit buffer the controller reads. Wait for GetPatchInfo().selected to follow.
inline void SelectOnPedal(TW& controller, VirtualPedal& pedal, uint32_t number)
{
    for (const uint64_t id : { TWCommand::SupportVfm, TWCommand::SupportPatch, TWCommand::PatchInfo })
    {
        CommandDescription description;
        description.id = id;
        controller.ExecuteCommand(description);
    }
    controller.loadPatches();
    // The pedal plays the selected patch: its edit buffer becomes that patch.
    pedal.Area<PatchArea>().Change([number](PedalPatches& patches) { patches.editBuffer = patches.memory.at(number); });
    for (const auto& message : pedal.Area<PatchArea>().SelectionNotice(number))
        pedal.SendNotice(message);
}

// Adds to the controller's module list a module that the pedal holds, with eight parameters
// running to 100; the caller removes it again (fxInfo.effects.Remove).
inline VfmEffect* AddModuleOnPedal(TW& controller, const char* fileName, uint32_t id, const char* category,
                                   float dspLoad = 0.0f)
{
    auto* effect = controller.fxInfo.effects.CreateVfm(fileName, 100, nullptr);
    if (effect == nullptr)
        return nullptr;
    effect->id = id;
    effect->displayName = fileName;
    effect->categoryName = category;
    effect->dspLoad = dspLoad;
    effect->deviceStatus = VfmEffect::kOnDevice;
    effect->paramInfos.assign(8, EffectParamInfo { 100, 0, 0, 0 });
    return effect;
}
