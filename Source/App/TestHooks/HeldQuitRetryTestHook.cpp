/*
 * Reads the environment at each call and answers true every time while the variable is exactly 1,
 * printing its line on the first such answer alone.
 */
#include "App/TestHooks/HeldQuitRetryTestHook.h"

#include "App/TestHooks/TestHookOutput.h"

#include <cstdlib>
#include <cstring>

namespace HeldQuitRetryTestHook
{
bool Holding()
{
#if QUORVA_TEST_HOOKS
    const char* value = std::getenv("QUORVA_TEST_HELD_QUIT_RETRY");
    if (value == nullptr || std::strcmp(value, "1") != 0)
        return false;
    // Only the message thread asks.
    static bool said = false;
    if (!said)
        TestHookSay("Quit retry: held");
    said = true;
    return true;
#else
    return false;
#endif
}
} // namespace HeldQuitRetryTestHook
