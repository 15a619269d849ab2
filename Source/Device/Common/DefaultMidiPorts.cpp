/*
 * Keeps one process-wide choice of MIDI ports behind a mutex.
 */
#include "Device/Common/MidiPorts.h"

#include <mutex>

namespace
{
std::mutex defaultMutex;
std::shared_ptr<MidiPorts> installed;
} // namespace

std::shared_ptr<MidiPorts> DefaultMidiPorts()
{
    {
        std::lock_guard<std::mutex> lock(defaultMutex);
        if (installed != nullptr)
            return installed;
    }
    // Runs after the lock is released; the result is not stored in `installed`.
    return CreateSystemMidiPorts();
}

void SetDefaultMidiPorts(std::shared_ptr<MidiPorts> ports)
{
    std::lock_guard<std::mutex> lock(defaultMutex);
    installed = std::move(ports);
}
