#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The application-wide settings: the framework's properties file, whose keys are those
// of PropertyKeys. The object exists from the first call until shutdown closes it, and
// GetAppSettings() never hands out a closed object: it gives null from then on.
//
// Threads other than the message thread read through AppSettings::ReadString and
// ReadBool. Those hold the lock that Close takes, so a read that races shutdown either
// finishes before the object goes or finds it gone and gives its default.
juce::ApplicationProperties* GetAppSettings();

namespace AppSettings
{
// The user-settings value of `key`, or `defaultValue` when the key is absent, when the
// settings have no storage parameters yet, or after Close.
juce::String ReadString(juce::StringRef key, const juce::String& defaultValue);
bool ReadBool(juce::StringRef key, bool defaultValue);

// Stores `value` under `key` and saves the file at once (written whole, then renamed over
// the old one). False without storage parameters, after Close, or when the save failed.
bool Write(juce::StringRef key, const juce::var& value);

// Writes pending changes and deletes the settings object (the last step of shutdown).
void Close();

// Starts again with a new settings object without storage parameters. The application
// never reopens; tests begin each case this way.
void Reopen();
} // namespace AppSettings
