/*
 * Maps a text key to a file below its content type's cache folder, and reads or replaces that
 * file. Keyed calls get their path from GetFile, which turns a refused key into a default
 * juce::File that the callers treat as no entry. Both Save overloads pass a writer to the private
 * save, and LoadString decodes what LoadData reads. GetFilesWithPrefix takes no key and lists the
 * AppData folder directly.
 */
#include "Utils/Cache.h"

#include "Server/ServerConnection.h"
#include "Utils/FileReplace.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <cstring>
#include <limits>

bool Cache::isSafeKey(const std::string& key)
{
    // A NUL is refused because GetFile passes the path on as a C string, which would end there and
    // name another file than the key checked.
    if (key.empty() || key.front() == '/' || key.find('\0') != std::string::npos)
        return false;
    size_t begin = 0;
    // Compares whole parts between slashes: "a/../b" is refused at its second part, while "a..b"
    // is one part and passes. After the last part `end` is the key's size, so `begin` moves one
    // past it and the loop ends. For "a/" the last part is empty and starts at the size itself,
    // which compare still accepts.
    while (begin <= key.size())
    {
        const size_t end = std::min(key.find('/', begin), key.size());
        if (key.compare(begin, end - begin, "..") == 0)
            return false;
        begin = end + 1;
    }
    return true;
}

juce::File Cache::GetFile(std::string key, ContentType type)
{
    if (!isSafeKey(key))
    {
        Utils::LogMsg("Cache: refused key outside the cache: %s", key.c_str());
        return {};
    }
    // The pieces are joined as they are, so CachePath has to end in a separator.
    const std::string path = ServerConnection::CachePath(type) + kCacheFolderName + key;
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

void Cache::save(std::string key, ContentType type, const std::function<bool(juce::FileOutputStream*)>& writer)
{
    const juce::File file = GetFile(std::move(key), type);
    // GetFile has already logged the refusal.
    if (file == juce::File())
        return;
    if (!FileReplace::Write(file, [&writer](juce::FileOutputStream& stream) { return writer(&stream); }))
        Utils::LogMsg("Cache: could not write %s", file.getFullPathName().toRawUTF8());
}

void Cache::Save(std::string key, const juce::String& text, ContentType type)
{
    save(std::move(key), type, [&text](juce::FileOutputStream* stream) { return stream->writeString(text); });
}

void Cache::Save(std::string key, const juce::MemoryBlock& data, ContentType type)
{
    if (data.isEmpty())
        return;
    save(std::move(key), type, [&data](juce::FileOutputStream* stream) {
        return stream->write(data.getData(), data.getSize());
    });
}

juce::String Cache::LoadString(std::string key, ContentType type)
{
    juce::MemoryBlock bytes;
    // An empty block has no data pointer to search.
    if (!LoadData(std::move(key), bytes, type) || bytes.isEmpty())
        return {};
    const auto* text = static_cast<const char*>(bytes.getData());
    // The search is bounded by the block, since an entry stored as data may hold no zero byte; its
    // whole size is then the text. The bytes "ab" and a zero give length 2.
    const auto* nul = static_cast<const char*>(std::memchr(text, 0, bytes.getSize()));
    const size_t length = nul != nullptr ? static_cast<size_t>(nul - text) : bytes.getSize();
    return juce::String::fromUTF8(text, static_cast<int>(length));
}

bool Cache::LoadData(std::string key, juce::MemoryBlock& data, ContentType type)
{
    const juce::File file = GetFile(std::move(key), type);
    // Also false for the default juce::File of a refused key.
    if (!file.existsAsFile())
        return false;
    // Read the opened file to its end. JUCE's whole-file reads measure the length by path,
    // and a writer may have renamed a new version over that path since the file was opened.
    juce::MemoryBlock contents;
    // Reads into a block of its own, so a failed read leaves the caller's `data` as it was.
    if (Utils::ReadFileUpTo(file, std::numeric_limits<size_t>::max(), contents) != Utils::FileRead::Read)
        return false;
    data.append(contents.getData(), contents.getSize());
    return true;
}

bool Cache::FileExistsForKey(std::string key, ContentType type)
{
    return GetFile(std::move(key), type).existsAsFile();
}

std::vector<juce::File> Cache::GetFilesWithPrefix(std::string prefix)
{
    std::vector<juce::File> files;
    const juce::File folder(juce::String::fromUTF8((ServerConnection::CachePath(AppData) + kCacheFolderName).c_str()));
    if (!folder.isDirectory())
        return files;
    const auto wanted = juce::String::fromUTF8(prefix.data(), static_cast<int>(prefix.size()));
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles))
    {
        const juce::File& file = entry.getFile();
        // An empty prefix matches every file.
        if (file.getFileName().startsWith(wanted))
            files.push_back(file);
    }
    return files;
}
