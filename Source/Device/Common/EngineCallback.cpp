/*
 * Counts nested scopes per thread, so one thread's callback never marks another.
 */
#include "Device/Common/EngineCallback.h"

namespace
{
thread_local int depth = 0;
}

namespace EngineCallback
{
bool IsInside()
{
    return depth > 0;
}

Scope::Scope()
{
    ++depth;
}

Scope::~Scope()
{
    --depth;
}
} // namespace EngineCallback
