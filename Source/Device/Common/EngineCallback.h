#pragma once

// Whether the calling thread is inside a callback of the command engine: a command's
// handler (on the worker or on the MIDI input thread) or the delivery of an incoming MIDI
// message to its listeners.
//
// Such a thread holds the engine up while it runs: the replies that a blocking call waits
// for are routed on the MIDI input thread, the worker runs one command at a time, and
// closing the input waits for the delivery in progress, which may itself wait for the
// command whose handler is running. So the engine's rules hold by construction: a blocking
// CommandManager::Execute fails there at once, and a disconnect, a shutdown or a change of
// the ports is handed to another thread (DeferredCalls) and happens after the callback has
// returned.
namespace EngineCallback
{
bool IsInside();

// Marks the calling thread as inside an engine callback while it lives. Scopes nest.
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};
} // namespace EngineCallback
