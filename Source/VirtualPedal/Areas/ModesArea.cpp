/*
 * Registers one handler per mode message with the base area and keeps the outcome in the shared
 * mode state. The eight on/off messages are driven by one table, and the page change has a handler
 * of its own. A request that arrives with a nonzero result code leaves the state alone and gets
 * that code back.
 */
#include "VirtualPedal/Areas/ModesArea.h"

#include "Device/TonewrightMessages.h"
#include "VirtualPedal/VirtualPedal.h"

ModesArea::ModesArea() : PedalStateArea("modes")
{
    struct Mode
    {
        const SysExMessage& request;
        bool PedalModes::*flag;
        bool value;
    };
    const Mode modes[] = {
        { Messages::EnterAsyncMode, &PedalModes::asyncMode, true },
        { Messages::ExitAsyncMode, &PedalModes::asyncMode, false },
        { Messages::EnterSyncMode, &PedalModes::syncMode, true },
        { Messages::ExitSyncMode, &PedalModes::syncMode, false },
        { Messages::EnableAudioProcess, &PedalModes::audioEnabled, true },
        { Messages::DisableAudioProcess, &PedalModes::audioEnabled, false },
        { Messages::EnableUI, &PedalModes::uiEnabled, true },
        { Messages::DisableUI, &PedalModes::uiEnabled, false },
    };
    for (const auto& mode : modes)
    {
        // The flag and value are captured by copy because the table is local to the constructor,
        // while the handlers run after it has returned.
        Answer(mode.request, [this, flag = mode.flag, value = mode.value](const PedalRequest& request) {
            if (request.resultCode == 0)
                state.*flag = value;
            return Replies { VirtualPedal::Respondence(request.resultCode) };
        });
    }
    Answer(Messages::AppScreenChange, [this](const PedalRequest& request) {
        if (request.resultCode == 0)
            state.appScreen = request.message.bytes[5];
        return Replies { VirtualPedal::Respondence(request.resultCode) };
    });
}
