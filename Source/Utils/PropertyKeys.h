#pragma once

// The keys of the application's settings file. The values are the file's keys, so they
// must not change between versions.
namespace PropertyKeys
{
// The language of the running interface, "en" or "ja"; start-up writes it at every launch.
inline constexpr const char* Language = "language";
// The user's choice of language, "en" or "ja"; absent means "follow the system".
inline constexpr const char* SettingLanguage = "settingLanguage";
// Whether to tell the user about a newer application version (boolean).
inline constexpr const char* NewApp = "notifyNewApp";
// Whether to tell the user about newer pedal firmware (boolean).
inline constexpr const char* NewFirmware = "notifyNewFirmware";
} // namespace PropertyKeys
