#include "Shell/AppSettings.h"

#include <memory>
#include <mutex>

namespace
{
// Readers on any thread and Close on the message thread meet here. Holding the mutex
// guarantees that `settings` is not deleted during a read; the properties file guards
// its own values with its own lock.
struct SettingsHolder
{
    std::mutex mutex;
    std::unique_ptr<juce::ApplicationProperties> settings = std::make_unique<juce::ApplicationProperties>();
};

SettingsHolder& holder()
{
    static SettingsHolder instance;
    return instance;
}

// Without storage parameters the framework would invent a file name from an empty
// application name, so such settings count as absent. Called with the mutex held.
juce::PropertiesFile* userSettingsLocked(SettingsHolder& h)
{
    if (h.settings == nullptr || h.settings->getStorageParameters().applicationName.isEmpty())
        return nullptr;
    return h.settings->getUserSettings();
}
} // namespace

juce::ApplicationProperties* GetAppSettings()
{
    auto& h = holder();
    const std::lock_guard<std::mutex> lock(h.mutex);
    return h.settings.get();
}

namespace AppSettings
{
juce::String ReadString(juce::StringRef key, const juce::String& defaultValue)
{
    auto& h = holder();
    const std::lock_guard<std::mutex> lock(h.mutex);
    if (auto* user = userSettingsLocked(h))
        return user->getValue(key, defaultValue);
    return defaultValue;
}

bool ReadBool(juce::StringRef key, bool defaultValue)
{
    auto& h = holder();
    const std::lock_guard<std::mutex> lock(h.mutex);
    if (auto* user = userSettingsLocked(h))
        return user->getBoolValue(key, defaultValue);
    return defaultValue;
}

bool Write(juce::StringRef key, const juce::var& value)
{
    auto& h = holder();
    const std::lock_guard<std::mutex> lock(h.mutex);
    auto* user = userSettingsLocked(h);
    if (user == nullptr)
        return false;
    user->setValue(key, value);
    // At once rather than on the file's timer: the properties file replaces itself through
    // a temporary file, so a crash never leaves half a settings file.
    return user->saveIfNeeded();
}

void Close()
{
    std::unique_ptr<juce::ApplicationProperties> closing;
    {
        auto& h = holder();
        const std::lock_guard<std::mutex> lock(h.mutex);
        closing = std::move(h.settings);
        // Saved under the lock so that no reader sees a half-closed file.
        if (closing != nullptr && closing->getStorageParameters().applicationName.isNotEmpty())
            closing->saveIfNeeded();
    }
}

void Reopen()
{
    auto fresh = std::make_unique<juce::ApplicationProperties>();
    auto& h = holder();
    const std::lock_guard<std::mutex> lock(h.mutex);
    h.settings = std::move(fresh);
}
} // namespace AppSettings
