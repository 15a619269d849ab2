#pragma once

#include "Utils/Cache.h"

#include <string>

// The connection to the maker's download server. For now it holds only the rule that maps
// a cache type to its folder, which the cache and the downloads share.
class ServerConnection
{
public:
    // The full path of the type's folder, ending in a separator: below the user's
    // Documents folder for PatchBackup, below the application-data folder otherwise.
    static std::string CachePath(Cache::ContentType type);
};
