/*
 * Runs a server connection against a local HTTP server and checks what its downloads leave on
 * disk. A test first registers a response under a path, then hands the connection that address and
 * a place below a temporary home. It judges the result by returned paths, thrown text, the files
 * found and how many requests the server saw. The helpers ahead of the fixture collect those
 * results or damage a good archive byte by byte. The later tests start from module records
 * instead, where the connection works out the address and the local path itself.
 */
#include "ServerSupport.h"
#include "TempHome.h"
#include "VfmFixture.h"
#include "Waiting.h"

#include "Server/ServerConnection.h"
#include "Utils/VfmHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace ServerTest;

namespace
{
// The local server is asked by exact path, so both prefixes must match what the connection appends
// to its root address. The request counts below use the same strings.
const std::string kModules = "/archive/TONEWRIGHT/VFMF7_2/";
const std::string kIcons = "/archive/TONEWRIGHT/ColorSvg/";
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\"><rect width=\"24\" height=\"24\"/></svg>";

// What the operation threw, or "" when it returned.
std::string thrownBy(const std::function<void()>& work)
{
    // Only a runtime_error becomes text. An exception of another type passes through and fails the
    // test that called.
    try
    {
        work();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return {};
}

// Every file below the folder, as paths relative to it, sorted.
std::vector<std::string> filesBelow(const juce::File& folder)
{
    std::vector<std::string> names;
    // Hidden files are listed too, so a dot-file that was wrongly written would show up. Folders
    // are not.
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFiles))
        names.push_back(entry.getFile().getRelativePathFrom(folder).toStdString());
    // Directory iteration has no promised order; sorting lets callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Raises the uncompressed size that the archive's directory states for its first entry, so
// that the entry's data ends before the size it claims.
std::string overstateFirstEntry(std::string zip)
{
    // This signature starts a record of the zip's central directory. The uncompressed size is a
    // 32-bit field 24 bytes into that record.
    const std::string signature("PK\x01\x02", 4);
    const size_t central = zip.find(signature);
    EXPECT_NE(central, std::string::npos);
    uint32_t size = 0;
    // The field is little-endian, so it is read from its last byte down: B8 0B 00 00 gives 0x0BB8
    // = 3000, and 3100 is written back. The entry's data is left as it was.
    for (int i = 3; i >= 0; --i)
        size = (size << 8) | static_cast<uint8_t>(zip[central + 24 + static_cast<size_t>(i)]);
    ByteBuilders::put32(zip, central + 24, size + 100);
    return zip;
}

// Puts raw bytes in place of a stretch of an entry's name, in its header and in the
// archive's directory alike, as an archive written by some other tool could have them.
std::string replaceNameBytes(std::string zip, const std::string& from, const std::string& to)
{
    // Equal lengths keep the stored name lengths and all offsets in the archive valid, so that
    // only the name is wrong. The text to replace must not occur elsewhere in the archive, since
    // each match is changed.
    EXPECT_EQ(from.size(), to.size());
    // The search goes on behind the bytes just written, so a replacement that contains the
    // searched text cannot loop.
    for (size_t at = zip.find(from); at != std::string::npos; at = zip.find(from, at + to.size()))
        zip.replace(at, from.size(), to);
    return zip;
}
} // namespace

// The order of the members matters: the connection takes its address from the HTTP server, which
// must therefore be constructed first. On the way out the connection is destroyed before the
// server it talks to.
class ServerArchiveTest : public TempHomeTest
{
protected:
    EngineTest::ScopedTimings timings { FastServerTimings() };
    LocalHttpServer http;
    ServerConnection server { http.Root(), {} };

    std::string Url(const std::string& path) const { return http.Root() + path; }
    juce::File Folder(const std::string& name) const
    {
        // The folder is created at once because an existing directory as local path means "unpack
        // into it", while a path that does not exist yet names the file to write.
        auto folder = home.folder().getChildFile("unpacked").getChildFile(name);
        folder.createDirectory();
        return folder;
    }
};

TEST_F(ServerArchiveTest, EntriesLandFlatInTheFolderUnderTheirBaseNames)
{
    // Four of the nine entries are written. Backslashes separate folders just as slashes do, so
    // "..\..\evil.txt" becomes evil.txt. Folders, dot-files, names that end in nothing or in "..",
    // and empty entries are passed over without an error.
    http.ServeBody("/mixed.zip", MakeZip({
                                     { "a/b/module.vf2", "module" },
                                     { "..\\..\\evil.txt", "backslashes" },
                                     { "../up.txt", "dot-dot" },
                                     { "/abs/root.txt", "absolute" },
                                     { "dir/", "" },
                                     { "dir/.hidden", "dot-file" },
                                     { "x/..", "named dot-dot" },
                                     { "empty.txt", "" },
                                     { "trailing\\", "no name" },
                                 }));
    const auto folder = Folder("mixed");

    const auto written = server.DownloadZipFileContents(Url("/mixed.zip"), folder.getFullPathName().toStdString());

    // The returned paths follow the order of the archive, unlike the sorted listing further down.
    const std::vector<std::string> expected = { "module.vf2", "evil.txt", "up.txt", "root.txt" };
    ASSERT_EQ(written.size(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(written[static_cast<int>(i)], folder.getChildFile(expected[i]).getFullPathName());
    EXPECT_EQ(ReadFile(folder.getChildFile("evil.txt")), "backslashes");
    EXPECT_EQ(ReadFile(folder.getChildFile("module.vf2")), "module");
    // Nothing else below the folder (no temporaries either), and nothing above it.
    EXPECT_EQ(filesBelow(folder), (std::vector<std::string> { "evil.txt", "module.vf2", "root.txt", "up.txt" }));
    // The folder lies two levels below the home, so "../up.txt" or "..\..\evil.txt" taken
    // literally would still land inside the home and raise this count above four.
    EXPECT_EQ(filesBelow(home.folder()).size(), 4u);
}

TEST_F(ServerArchiveTest, ASingleEntryBecomesTheLocalFileWhateverItsName)
{
    http.ServeBody("/one.zip", MakeZip({ { "deep/folder/.odd name.bin", "contents" } }));
    // Only the parent folder exists here, so the path names a file. The entry's own name then
    // plays no part, not even its leading dot, which would rule it out when unpacking into a
    // folder.
    const auto target = Folder("single").getChildFile("PLM_ONE_3.vf2");

    const auto written = server.DownloadZipFileContents(Url("/one.zip"), target.getFullPathName().toStdString());

    EXPECT_EQ(written, juce::StringArray(target.getFullPathName()));
    EXPECT_EQ(ReadFile(target), "contents");

    // Into a folder, one entry keeps the folder and lands in it as several would.
    http.ServeBody("/patch.zip", MakeZip({ { "bank/PATCH01.vptc", "patch" } }));
    const auto folder = Folder("empty");
    const auto intoFolder = server.DownloadZipFileContents(Url("/patch.zip"), folder.getFullPathName().toStdString());
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_EQ(intoFolder, juce::StringArray(folder.getChildFile("PATCH01.vptc").getFullPathName()));
    EXPECT_EQ(ReadFile(folder.getChildFile("PATCH01.vptc")), "patch");
}

TEST_F(ServerArchiveTest, ArchivesThatWriteNothing)
{
    http.ServeBody("/folder-only.zip", MakeZip({ { "only/", "" } }));
    const auto target = Folder("nothing").getChildFile("module.vf2");
    // An archive with nothing but a folder entry is a valid one: the result is empty and nothing
    // is thrown, whereas a body with no zip entries at all is an error in the next test.
    EXPECT_TRUE(server.DownloadZipFileContents(Url("/folder-only.zip"), target.getFullPathName().toStdString()).isEmpty());
    EXPECT_FALSE(target.exists());
}

TEST_F(ServerArchiveTest, FailuresThrowTheirTextAndLeaveNoFile)
{
    struct Case
    {
        const char* what;
        LocalHttpServer::Response response;
        bool intoFolder;
        std::string error; // "<url>" and "<path>" stand for the address and the local path
    };
    const std::string two = MakeZip({ { "a.bin", "first" }, { "b.bin", "second" } });
    // The two UTF-8 cases break the encoding in different ways. F0 9F 8E are the first three bytes
    // of a four-byte character whose last byte is absent. C0 AF spells "/" (2F) in two bytes, a
    // form UTF-8 forbids, which a lenient decoder could turn into a folder separator.
    const std::vector<Case> cases = {
        { "404", { 404, "missing", {}, -1, false }, false, "Unable to download file: <url>" },
        { "transfer cut short", { 200, MakeZip({ { "a.bin", std::string(50000, 'x') } }), {}, 60, false }, false,
          "Unable to download file: <url>" },
        { "not an archive", { 200, "plain text", {}, -1, false }, false, "Unknown format of <url> - 0 zip file entries: 0" },
        { "several entries for one file", { 200, two, {}, -1, false }, false,
          "Multiple (2) entries in <url>. But input path (<path>) isn't a directory!" },
        { "two entries of one base name", { 200, MakeZip({ { "x/dup.bin", "1" }, { "y/dup.bin", "2" } }), {}, -1, false },
          true, "Two entries named dup.bin in <url>" },
        { "an entry shorter than it claims", { 200, overstateFirstEntry(MakeZip({ { "short.bin", std::string(3000, 'y') } })), {}, -1, false },
          false, "Unable to uncompress <url>" },
        { "a name cut inside a character", { 200, replaceNameBytes(MakeZip({ { "nameXYZ", "x" } }), "XYZ", "\xF0\x9F\x8E"), {}, -1, false },
          true, "Unknown format of <url> - an entry name is not UTF-8" },
        { "an overlong slash in a name", { 200, replaceNameBytes(MakeZip({ { "upXY.bin", "x" } }), "XY", "\xC0\xAF"), {}, -1, false },
          true, "Unknown format of <url> - an entry name is not UTF-8" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets its own address and folder, so a file left by one cannot be blamed on
        // another.
        const std::string path = "/fail" + std::to_string(++n) + ".zip";
        http.Serve(path, c.response);
        const auto folder = Folder("fail" + std::to_string(n));
        const std::string local = c.intoFolder ? folder.getFullPathName().toStdString()
                                               : folder.getChildFile("target.bin").getFullPathName().toStdString();
        // The server's address and the temporary folder are known only at run time, hence the
        // placeholders.
        std::string expected = juce::String(c.error).replace("<url>", Url(path)).replace("<path>", local).toStdString();

        EXPECT_EQ(thrownBy([&] { server.DownloadZipFileContents(Url(path), local); }), expected);
        EXPECT_EQ(server.GetLastErrorString(), expected);
        // This also covers the archive with two entries of one name: the first must not stay
        // behind when the second is refused.
        EXPECT_TRUE(filesBelow(folder).empty());
    }
}

TEST_F(ServerArchiveTest, NothingIsFetchedWhileTheServerIsInError)
{
    http.ServeBody("/a.zip", MakeZip({ { "a.bin", "a" } }));
    // The archive is there to be had, so zero requests below show that the refusal comes before
    // any network access.
    server.setStatus(ServerStatus::Error);
    const auto target = Folder("error").getChildFile("a.bin").getFullPathName().toStdString();
    EXPECT_EQ(thrownBy([&] { server.DownloadZipFileContents(Url("/a.zip"), target); }),
              "Unable to download - server is in an error state");
    EXPECT_EQ(http.TotalRequests(), 0);
}

// A module the pedal announces and this computer has not seen: its record loads itself,
// fetching the module archive and its colour icon from the server.
TEST_F(ServerArchiveTest, AModuleIsFetchedAndParsedEndToEnd)
{
    // The record is not handed the fixture's connection; it finds the server through this
    // variable, which must be set before loading starts.
    ScopedEnv address("QUORVA_SERVER_URL", http.Root().c_str());
    ScopedLanguage english("en");
    http.ServeBody(kModules + "E2E_FX.zip", MakeZip({ { "VFM/E2E_FX.VF2", VfmFixture::loadableModule(0x4, 0x0B00C001) } }));
    http.ServeBody(kIcons + "E2E_FX.zip", MakeZip({ { "E2E_FX.svg", kSvg } }));

    VfmEffects view;
    auto* effect = view.CreateVfm("E2E_FX.VF2", 12, nullptr);
    effect->Parse();
    // Waiting for "at least parsed" also ends on any later state, so a wrong outcome is reported
    // by the exact comparison below and not by a timeout.
    ASSERT_TRUE(eventually([&] { return effect->parseState.load() >= VfmEffect::kParsed; }, std::chrono::seconds(10)));
    // Reaching that state does not mean the loading work has let go of the record. The count of
    // shared owners is watched through a weak pointer, which adds none, until at most one remains;
    // only then are the plain fields read.
    ASSERT_TRUE(eventually([&] { return effect->weak_from_this().use_count() <= 1; }, std::chrono::seconds(10)));

    EXPECT_EQ(effect->parseState.load(), VfmEffect::kParsed);
    const std::string local = ServerConnection::VfmFilename("E2E_FX", 12);
    EXPECT_EQ(effect->localPath, local);
    EXPECT_EQ(effect->displayName, "Loaded");
    EXPECT_EQ(effect->text, "About it");
    EXPECT_EQ(effect->id, 0x0B00C001u);
    const std::string svg = ServerConnection::CachePath(Cache::AppData) + "SVG/E2E_FX.svg";
    EXPECT_EQ(effect->icon.svgPath, svg);
    EXPECT_EQ(ReadFile(juce::File(svg)), kSvg);

    // Loaded again (another version's record would fetch its own): the files are local now.
    VfmEffect again;
    again.fileName = "E2E_FX.VF2";
    again.version = 12;
    again.id = 0x0B00C001;
    EXPECT_TRUE(ServerConnection::Shared().DownloadVfmFile(again));
    EXPECT_TRUE(ServerConnection::Shared().DownloadSvg(again));
    // Still one request each, the one made by the first record: the second calls succeeded from
    // the files on disk.
    EXPECT_EQ(http.Requests(kModules + "E2E_FX.zip"), 1);
    EXPECT_EQ(http.Requests(kIcons + "E2E_FX.zip"), 1);
}

TEST_F(ServerArchiveTest, ModuleNamesAreEscapedInAddressesAndOddOnesRefused)
{
    // The suffix is dropped and the rest escaped, so "MY FX#1.VF2" is fetched as MY%20FX%231.zip.
    // A bare "#" would start a fragment and cut the address short. The local file name keeps the
    // unescaped text.
    http.ServeBody(kModules + "MY%20FX%231.zip", MakeZip({ { "x.VF2", VfmFixture::loadableModule(0x2, 0x0B00C002) } }));
    VfmEffect spaced;
    spaced.fileName = "MY FX#1.VF2";
    spaced.version = 1;
    EXPECT_TRUE(server.DownloadVfmFile(spaced));
    EXPECT_EQ(spaced.localPath, ServerConnection::VfmFilename("MY FX#1", 1));

    // Without the suffix these leave "..", "." and an empty name, which as paths mean a folder and
    // not a file.
    for (const char* name : { "...VF2", "..VF2", ".VF2" })
    {
        SCOPED_TRACE(name);
        VfmEffect odd;
        odd.fileName = name;
        odd.version = 1;
        EXPECT_FALSE(server.DownloadVfmFile(odd));
        EXPECT_FALSE(server.DownloadSvg(odd));
        EXPECT_TRUE(odd.icon.svgPath.empty());
    }
    // The single request is the one for the escaped name, so none of the odd names reached the
    // server.
    EXPECT_EQ(http.TotalRequests(), 1);
}

TEST_F(ServerArchiveTest, TheSharedIrIconIsFetchedOnce)
{
    // The 100 ms give the other threads time to ask for the icon while the first fetch is still
    // running.
    LocalHttpServer::Response icon { 200, MakeZip({ { "IR.svg", kSvg } }), std::chrono::milliseconds(100), -1, false };
    http.Serve(kIcons + "IR.zip", icon);
    constexpr int kModulesCount = 8;
    std::vector<std::unique_ptr<VfmEffect>> records;
    for (int i = 0; i < kModulesCount; ++i)
    {
        records.push_back(std::make_unique<VfmEffect>());
        records.back()->fileName = "IR_" + std::to_string(i);
        // Names and ids differ from record to record; what they share is this flag, and it leads
        // them all to the one IR icon.
        records.back()->isIrModule = 1;
        records.back()->id = 0x1B000000u + static_cast<uint32_t>(i);
    }
    // Ints and not bools: vector<bool> packs its elements into shared words, so threads writing
    // neighbours would race. A slot still at -1 was never written.
    std::vector<int> results(kModulesCount, -1);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it. The vectors are
    // captured by reference and must outlive the threads, which the joins ensure.
    for (int i = 0; i < kModulesCount; ++i)
        threads.emplace_back([&, i] { results[static_cast<size_t>(i)] = server.DownloadSvg(*records[static_cast<size_t>(i)]) ? 1 : 0; });
    for (auto& t : threads)
        t.join();

    const std::string svg = ServerConnection::CachePath(Cache::AppData) + "SVG/IR.svg";
    for (int i = 0; i < kModulesCount; ++i)
    {
        EXPECT_EQ(results[static_cast<size_t>(i)], 1) << i;
        EXPECT_EQ(records[static_cast<size_t>(i)]->icon.svgPath, svg) << i;
    }
    EXPECT_EQ(http.Requests(kIcons + "IR.zip"), 1);
    EXPECT_EQ(ReadFile(juce::File(svg)), kSvg);
}

TEST_F(ServerArchiveTest, AFailedModuleLeavesNoFileAndIsFetchedAgainNextTime)
{
    // The first archive holds a file that is no module; the second a good one.
    http.ServeBody(kModules + "RETRY.zip", MakeZip({ { "RETRY.VF2", "not a module" } }));
    VfmEffect first;
    first.fileName = "RETRY.VF2";
    first.version = 4;
    EXPECT_FALSE(server.DownloadVfmFile(first));
    // The archive itself unpacks, but its content is rejected, and the file has to go: left in
    // place, it could be taken for a local copy next time.
    EXPECT_FALSE(juce::File(ServerConnection::VfmFilename("RETRY", 4)).exists());

    http.ServeBody(kModules + "RETRY.zip", MakeZip({ { "RETRY.VF2", VfmFixture::loadableModule(0x2, 0x0B00C003) } }));
    // Same name and version, hence the same local path. Two requests in total show that the
    // failure was not remembered.
    VfmEffect second;
    second.fileName = "RETRY.VF2";
    second.version = 4;
    EXPECT_TRUE(server.DownloadVfmFile(second));
    EXPECT_EQ(http.Requests(kModules + "RETRY.zip"), 2);
}
