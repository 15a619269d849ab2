/*
 * Settles the server root, taken from the environment or else the build, and derives the download
 * addresses by appending fixed paths to it.
 */
#include "Server/ServerDefines.h"

#include <cstdlib>

#ifndef QUORVA_SERVER_URL
#define QUORVA_SERVER_URL "http://server.invalid"
#endif

namespace
{
std::string withoutTrailingSlashes(std::string root)
{
    // Testing for empty first keeps back() valid when the root is nothing but slashes.
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}
} // namespace

std::string ServerAddress::BuildDefault()
{
    return withoutTrailingSlashes(QUORVA_SERVER_URL);
}

std::string ServerAddress::Root()
{
    const char* value = std::getenv("QUORVA_SERVER_URL");
    if (value != nullptr && *value != '\0')
        return withoutTrailingSlashes(value);
    return BuildDefault();
}

ServerUrls ServerUrls::For(const std::string& root)
{
    // Trimmed here too, since ServerConnection may pass its own fixedRoot, which skips Root();
    // "x//" gives "x/" as BASE_PING_URL.
    const std::string r = withoutTrailingSlashes(root);
    ServerUrls urls;
    urls.BASE_URL = r + "/archive/TONEWRIGHT/Quorva_for_PX70QR_Plus/";
    urls.BASE_PING_URL = r + "/";
    urls.BASE_UPDATER_URL = r + "/archive/TONEWRIGHT/FirmwareUpdate/";
    urls.DEFAULT_BASE_VMF_URL = r + "/archive/TONEWRIGHT/VFMF7_2/";
    urls.BASE_SVG_URL = r + "/archive/TONEWRIGHT/ColorSvg/";
    urls.BASE_RTQ_URL = r + "/archive/TONEWRIGHT/RTQ/";
    return urls;
}
