#pragma once

#include <string>

// Where the download server lives and what it holds.
//
// The server's address (scheme, host and port, e.g. "https://downloads.example.com" or
// "http://127.0.0.1:8080") is a build setting, QUORVA_SERVER_URL in CMake, which the
// environment variable of the same name overrides at run time. The build's default names
// no host that resolves, so a build without configuration is simply offline. The paths and
// file names below are the server's own and do not change with the address.
namespace ServerAddress
{
// The address in force: the environment's QUORVA_SERVER_URL when set and not empty, else
// the build's. Any trailing "/" is removed. Read at every call.
std::string Root();
// The build's default, whatever the environment says.
std::string BuildDefault();
} // namespace ServerAddress

// The web addresses below one server root; every one ends with "/".
struct ServerUrls
{
    std::string BASE_URL;             // the application's documents
    std::string BASE_PING_URL;        // the root page, for the network check
    std::string BASE_UPDATER_URL;     // firmware updates (nothing reads it)
    std::string DEFAULT_BASE_VMF_URL; // effect-module archives
    std::string BASE_SVG_URL;         // colour icon archives
    std::string BASE_RTQ_URL;         // the emulatable-model list

    static ServerUrls For(const std::string& root);
};

inline const std::string APPVERSION = "AppVersion.lst";
// This application's name in the application-version list.
inline const std::string APPNAME = "Pedalbay";
inline const std::string EMULATABLELIST = "EmulatableModel7_1.lst";
// Documents of the server that nothing here reads.
inline const std::string ALLVFM = "AllVFM7_2.lst";
inline const std::string NEWS_NAV_EN = "news/TW3Newsnav_e.txt";
inline const std::string NEWS_NAV_JP = "news/TW3Newsnav_j.txt";
inline const std::string MIDIPORTS = "TonewrightMIDIPortName7.json";
inline const std::string MODELVERSION = "ModelVersion7_2.lst";
