/*
 * Scripts the application's virtual pedal to hold its answer to an IR delete, and does nothing
 * unless the variable is exactly 1 and such a pedal exists.
 */
#include "App/TestHooks/HeldIrDeleteTestHook.h"

#include "Device/TonewrightMessages.h"
#include "VirtualPedal/PortSelection.h"
#include "VirtualPedal/VirtualPedal.h"

#include <cstdlib>
#include <cstring>

namespace HeldIrDeleteTestHook
{
void Install()
{
#if QUORVA_TEST_HOOKS
    const char* value = std::getenv("QUORVA_TEST_HELD_IR_DELETE");
    auto* pedal = ApplicationVirtualPedal();
    if (value == nullptr || std::strcmp(value, "1") != 0 || pedal == nullptr)
        return;
    PedalReaction held;
    held.hold = true;
    pedal->Script(Messages::IRDelete, held);
#endif
}
} // namespace HeldIrDeleteTestHook
