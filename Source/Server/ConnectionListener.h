#pragma once

#include "Server/ServerRecords.h"

#include <juce_data_structures/juce_data_structures.h>

#include <string>

// A listener of the server connection. Every operation has an empty default, so a
// listener overrides only what it needs. The connection calls its listeners on the thread
// that made the change (a worker thread as a rule) and never while it holds a lock of its
// own; a listener moves work to the message thread itself.
class ConnectionListener
{
public:
    virtual ~ConnectionListener() = default;

    // On every change of the status, and once for a listener just added.
    virtual void ServerStatusChanged(ServerStatus status) { (void)status; }
    // A new application-version list was read from the server.
    virtual void AppVersionChanged() {}
    // Not raised in this program.
    virtual void FirmwareVersionChanged() {}
    virtual void AllVfmDownloaded() {}
    virtual void NewsInfoDownloaded(juce::ValueTree newsIndex) { (void)newsIndex; }
    // Asked by ServerConnection::IsEnglish: the listener may overwrite the language code.
    virtual void GetLanguage(std::string& language) { (void)language; }
};
