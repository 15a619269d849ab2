// Any bytes as a downloaded archive, an application-version list or an emulatable-model
// list. The first byte chooses which. An archive is unpacked into a folder (or, with one
// entry, into a file there): whatever its entry names, nothing is written anywhere else,
// and every file it reports lies directly in that folder. The documents must neither crash
// nor recurse without bound, and throw only the status value for an empty text.
#include "Server/ServerConnection.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The fuzzer's own folder, holding the archive and the folder it is unpacked into.
juce::File base()
{
    // Never destroyed, so the exit handler that removes the folder can still name it.
    static const juce::File* folder = [] {
        auto* f = new juce::File(juce::File::getSpecialLocation(juce::File::tempDirectory)
                                     .getChildFile("fuzz_server_" + juce::String(static_cast<int>(getpid()))));
        std::atexit([] { base().deleteRecursively(); });
        return f;
    }();
    return *folder;
}

ServerConnection& server()
{
    // Nothing listens on port 1: the documents and archives never come from the network here.
    static auto* connection = new ServerConnection("http://127.0.0.1:1", {});
    return *connection;
}

void unpack(const uint8_t* data, size_t size, bool intoFolder)
{
    const juce::File archive = base().getChildFile("archive.zip");
    const juce::File out = base().getChildFile("out");
    out.deleteRecursively();
    check(out.createDirectory().wasOk());
    check(archive.replaceWithData(data, size) || size == 0);

    const juce::File single = out.getChildFile("single.bin");
    const juce::File target = intoFolder ? out : single;
    juce::StringArray written;
    try
    {
        written = server().unpackArchive(archive, "fuzz.zip", target.getFullPathName().toStdString());
    }
    catch (const std::runtime_error&)
    {
    }
    for (const auto& path : written)
    {
        const juce::File file(path);
        check(intoFolder ? file.getParentDirectory() == out : file == single);
        check(!file.getFileName().startsWithChar('.'));
    }
    // Nothing beside the archive and the folder, and only plain files in the folder.
    for (const auto& entry : juce::RangedDirectoryIterator(base(), false, "*", juce::File::findFilesAndDirectories))
        check(entry.getFile() == archive || entry.getFile() == out);
    for (const auto& entry : juce::RangedDirectoryIterator(out, false, "*", juce::File::findFilesAndDirectories))
        check(!entry.isDirectory() && !entry.getFile().getFileName().startsWithChar('.'));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t* payload = data + 1;
    const size_t length = size - 1;
    const auto text = juce::String::fromUTF8(reinterpret_cast<const char*>(payload), static_cast<int>(length));
    try
    {
        switch (mode % 4)
        {
        case 0:
        case 1:
            unpack(payload, length, mode % 4 == 0);
            break;
        case 2:
            server().processAppVersion(text, true);
            (void)server().GetVersion();
            break;
        default:
            server().processModelList(text);
            (void)server().GetValidEmulatableModels();
            break;
        }
    }
    catch (ServerStatus status)
    {
        check(status == ServerStatus::Error && text.isEmpty());
    }
    return 0;
}
