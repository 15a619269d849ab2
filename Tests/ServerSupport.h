#pragma once

// Helpers for the server connection's tests: a listener and a device link that record what
// they were told, zip archives built in memory, and a connection on the local test server.

#include "Server/ServerConnection.h"

#include "CommandEngineSupport.h"
#include "LocalHttpServer.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ServerTest
{
// Nothing listens on port 1 of the loopback address: every connection is refused at once.
inline const std::string kClosedRoot = "http://127.0.0.1:1";

inline std::string AppVersionPath()
{
    return "/archive/TONEWRIGHT/Quorva_for_PX70QR_Plus/" + APPVERSION;
}

inline std::string AppVersionDocument(const std::vector<AppVersion>& apps)
{
    juce::Array<juce::var> list;
    for (const auto& app : apps)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty(AppVersionKeys::name, juce::String(app.name));
        object->setProperty(AppVersionKeys::versionMac, juce::String(app.versionMac));
        object->setProperty(AppVersionKeys::versionWin, juce::String(app.versionWin));
        list.add(juce::var(object));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty(AppVersionKeys::apps, list);
    return juce::JSON::toString(juce::var(root)).toStdString();
}

// A zip archive of (stored name, contents) entries, deflated.
inline std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& e : entries)
        builder.addEntry(new juce::MemoryInputStream(e.second.data(), e.second.size(), true), 9,
                         juce::String::fromUTF8(e.first.c_str()), juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

inline std::string ReadFile(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return data.isEmpty() ? std::string() : std::string(static_cast<const char*>(data.getData()), data.getSize());
}

// Records every notice of the connection, with a language to answer.
class RecordingListener : public ConnectionListener
{
public:
    explicit RecordingListener(std::string language = {}) : language(std::move(language)) {}

    void ServerStatusChanged(ServerStatus status) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        statuses.push_back(status);
        changed.notify_all();
    }
    void AppVersionChanged() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++appVersionChanges;
        changed.notify_all();
    }
    void GetLanguage(std::string& code) override
    {
        if (!language.empty())
            code = language;
    }

    std::vector<ServerStatus> Statuses()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return statuses;
    }
    int AppVersionChanges()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return appVersionChanges;
    }
    // Whether the status has been told `count` times in all within the limit.
    bool WaitForStatus(ServerStatus status, int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] {
            return std::count(statuses.begin(), statuses.end(), status) >= count;
        });
    }

private:
    const std::string language;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ServerStatus> statuses;
    int appVersionChanges = 0;
};

// Stands in for the device controller: records the port names and the initialisations.
class RecordingDevice
{
public:
    ServerConnection::DeviceLink Link()
    {
        ServerConnection::DeviceLink link;
        link.setMidiPorts = [this](const std::vector<std::string>& names) {
            std::lock_guard<std::mutex> lock(mutex);
            portNames = names;
        };
        link.initialize = [this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++initializations;
            changed.notify_all();
        };
        return link;
    }

    bool WaitInitialized(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [this] { return initializations > 0; });
    }
    std::vector<std::string> PortNames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return portNames;
    }
    int Initializations()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return initializations;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> portNames;
    int initializations = 0;
};

// Waits short enough for a test: the monitor looks every 50 ms, a network check gives up
// after 2 s, and Teardown waits at most 5 s.
inline Timings FastServerTimings()
{
    Timings t = Timings::Get();
    t.serverMonitorPeriodMs = 50;
    t.networkCheckTimeoutMs = 2000;
    t.serverTeardownLimitMs = 5000;
    return t;
}
} // namespace ServerTest
