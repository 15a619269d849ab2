#pragma once

#include "Utils/Cache.h"
#include "Utils/Errors.h"

#include <juce_core/juce_core.h>

#include <string>

class VfmEffect;

// A listener of the server connection. Every operation has an empty default, so a
// listener overrides only what it needs.
class ConnectionListener
{
public:
    virtual ~ConnectionListener() = default;

    // Asked by ServerConnection::IsEnglish: the listener may overwrite the language code.
    virtual void GetLanguage(std::string& language) { (void)language; }
};

// The connection to the maker's download server, the one place that fetches and reads
// effect-module files. Failures are recorded in its error list as well as thrown.
class ServerConnection : public ErrorReporter, public ThreadSafeBroadcaster<ConnectionListener*>
{
public:
    // The one object, built on first use from any thread.
    static ServerConnection& Shared();

    ~ServerConnection() override = default;

    // Whether the interface language is English: starting from "en", every listener may
    // rewrite the language code in turn, and the result is "en" or not.
    bool IsEnglish();

    // --- Effect-module files. ---

    // Reads the file at the record's localPath and parses it into the record; throws
    // std::runtime_error on failure.
    void parseVfmFile(VfmEffect& effect);
    // Parses a module file held in memory into the record; with `setParsed` it also
    // marks the record parsed. What the file gives is published into the record under the
    // master lock in one step. Throws std::runtime_error on failure, leaving the record
    // as far as it was filled. A parameter text nested deeper than
    // NestingLimit::kMaxDepth counts as a missing one.
    void ParseVfmFile(juce::MemoryBlock& data, VfmEffect& effect, bool setParsed);

    // Makes the module's file local and parses it; false (and no local file) on failure.
    bool DownloadVfmFile(VfmEffect& effect);
    // Makes the module's colour icon local and stores its path in the record's icon.
    bool DownloadSvg(VfmEffect& effect);
    // The local path of a module version's file: "<name>_<version>.vf2" in the
    // application-data folder. Only the last path element of the name is used, so a name
    // from the pedal or the server never leads out of that folder.
    static std::string VfmFilename(std::string name, uint64_t version);

    // The full path of the type's folder, ending in a separator: below the user's
    // Documents folder for PatchBackup, below the application-data folder otherwise.
    static std::string CachePath(Cache::ContentType type);

    // --- Archive downloads. ---

    // The server's folders of zip archives.
    enum class ArchiveFolder
    {
        Modules, // effect-module files
        Icons    // colour icons
    };

    // The seam of the archive client: fetches the named zip archive from the server
    // folder and unpacks it to `localFile`, returning the files written. The archive
    // client is not part of this build yet, so this reports and throws: a module or icon
    // without a local file cannot be loaded.
    juce::StringArray FetchArchive(ArchiveFolder folder, const std::string& archiveName, const std::string& localFile);

private:
    ServerConnection() = default;

    // The name of a module's colour icon, and the local path of its file.
    static std::string svgName(const VfmEffect& effect);
    static std::string svgFilename(const VfmEffect& effect);
};
