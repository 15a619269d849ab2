#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Every cache entry lies in this sub-folder of its type's folder.
inline constexpr const char* kCacheFolderName = "cache/";

// Files stored and read back by a text key. A key is a file name or a relative path with
// "/" separators (nested folders below "cache/"); a key that is empty, absolute or holds a
// ".." part would reach outside the cache and is refused: nothing is written, and reads
// find nothing. Writes replace an entry whole, through a temporary file beside it, so a
// reader never sees half an entry and a failed write keeps the old one.
class Cache
{
public:
    enum ContentType : int32_t
    {
        AppData = 0,     // server downloads and the device image
        PatchBackup = 1, // backups made while emulation is switched
        ProductData = 2  // a further place where emulation looks for a backup
    };

    // A text entry: the text as UTF-8 followed by one zero byte. Always written, also
    // for an empty text.
    static void Save(std::string key, const juce::String& text, ContentType type);
    // A data entry: the bytes unchanged. An empty block writes nothing and leaves an
    // existing entry as it was.
    static void Save(std::string key, const juce::MemoryBlock& data, ContentType type);

    // The entry's text up to its first zero byte; empty when the entry cannot be read.
    static juce::String LoadString(std::string key, ContentType type);
    // Appends the entry's bytes to the block; true when the entry was read whole.
    static bool LoadData(std::string key, juce::MemoryBlock& data, ContentType type);
    static bool FileExistsForKey(std::string key, ContentType type);
    // The entry's file whether or not it exists; a default juce::File for a refused key.
    static juce::File GetFile(std::string key, ContentType type);

    // The plain files directly inside the "cache/" folder of type AppData whose names
    // begin with the prefix (case-sensitive), hidden ones included, in directory order.
    static std::vector<juce::File> GetFilesWithPrefix(std::string prefix);

private:
    // The writer returns whether the stream took every byte: a partial write must not
    // replace a good entry.
    static void save(std::string key, ContentType type, const std::function<bool(juce::FileOutputStream*)>& writer);
    static bool isSafeKey(const std::string& key);
};
