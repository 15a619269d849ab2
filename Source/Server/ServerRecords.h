#pragma once

#include "Utils/VfmHelper.h"

#include <cstdint>
#include <string>

// The server connection's status. A failed document download throws the value Error.
enum class ServerStatus : int32_t
{
    Initial = 0,     // no network check made yet
    Downloading = 1, // the application-version list is being fetched
    Online = 2,      // the list was fetched and processed, and the controller initialised
    Offline = 3,     // the network check failed
    Error = 4        // a download or its processing failed; the cached copy is used instead
};

// The JSON keys of the application-version list.
namespace AppVersionKeys
{
inline constexpr const char* apps = "apps";
inline constexpr const char* name = "appName";
inline constexpr const char* versionMac = "appVersionMac";
inline constexpr const char* versionWin = "appVersionWin";
} // namespace AppVersionKeys

// One entry of the application-version list.
struct AppVersion
{
    std::string name;
    std::string versionWin;
    std::string versionMac;

    bool operator==(const AppVersion& other) const
    {
        return name == other.name && versionWin == other.versionWin && versionMac == other.versionMac;
    }
    bool operator!=(const AppVersion& other) const { return !(*this == other); }
};

// A model record of the server's model list. Nothing in this program fills that list, so
// only the fields that other code reads are here.
struct TWModel
{
    uint32_t id = 0;
    std::string name;
    uint32_t dspLoad = 0; // copied into IR-module records
    VfmEffects effects;
};

// The JSON keys of the emulatable-model list.
namespace ModelListKeys
{
inline constexpr const char* models = "models";
inline constexpr const char* modelId = "modelId";
inline constexpr const char* modelName = "modelName";
inline constexpr const char* jpegImage = "jpegImage";
inline constexpr const char* identityInfo = "identityInfo";
inline constexpr const char* allPatch = "allPatch";
} // namespace ModelListKeys

// One pedal model offered for emulation.
struct EmulatableModel
{
    uint32_t modelId = 0;
    std::string modelName;
    std::string jpegImage;     // the address of the model's picture
    std::string identityInfo;  // the address of its identity file
    std::string allPatch;      // the address of the zip archive of its patches
    std::string patchFileName; // the last element of allPatch, extension "bin"
    bool valid = true;         // false once a download for the model failed
};
