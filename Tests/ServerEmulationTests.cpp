/*
 * Checks how the server connection builds its list of emulatable models from a JSON document,
 * fetches the files each entry names, and falls back on the cached list when the server cannot be
 * reached. The helpers write the JSON by hand and a local HTTP server delivers it; the results are
 * read through GetValidEmulatableModels, or straight from emulatableModels where entry details
 * matter. Parsing and downloading are separate steps: processModelList alone fills the list, and
 * DownloadEmulations then decides which entries stay valid.
 */
#include "ServerSupport.h"
#include "TempHome.h"

#include "Server/ServerConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace ServerTest;

namespace
{
// The same EMULATABLELIST name ends the request path here and serves as the cache key in the tests
// below.
const std::string kListPath = "/archive/TONEWRIGHT/RTQ/" + EMULATABLELIST;

// The id is inserted as it stands, so a caller can pass a quoted string, a bare number or null.
// The other values are quoted but not escaped, so they must hold no quotes or backslashes.
std::string modelJson(const std::string& id, const std::string& name, const std::string& jpeg, const std::string& identity,
                      const std::string& patches)
{
    return "{\"modelId\":" + id + ",\"modelName\":\"" + name + "\",\"jpegImage\":\"" + jpeg + "\",\"identityInfo\":\""
           + identity + "\",\"allPatch\":\"" + patches + "\"}";
}

std::string modelList(const std::vector<std::string>& models)
{
    std::string text = "{\"models\":[";
    for (size_t i = 0; i < models.size(); ++i)
        text += (i > 0 ? "," : "") + models[i];
    return text + "]}";
}

std::vector<std::string> validNames(ServerConnection& server)
{
    std::vector<std::string> names;
    for (auto* model : server.GetValidEmulatableModels())
        names.push_back(model->modelName);
    return names;
}
} // namespace

class ServerEmulationTest : public TempHomeTest
{
protected:
    // Members are destroyed in reverse order, so http goes before the timings. A ServerConnection
    // is a local of the test body and is gone before both.
    EngineTest::ScopedTimings timings { FastServerTimings() };
    LocalHttpServer http;
};

TEST_F(ServerEmulationTest, ModelListDocument)
{
    struct Case
    {
        const char* what;
        std::string id; // as written in the JSON
        bool kept;
        uint32_t modelId;
    };
    // The id is read as hexadecimal up to the first other character: "12xyz" gives 0x12, which is
    // 18, and the bare number 255 gives 0x255, which is 597. Entries that yield no digit are
    // dropped.
    const std::vector<Case> cases = {
        { "eight hexadecimal digits", "\"6E001000\"", true, 0x6E001000u },
        { "lower case", "\"6e001a00\"", true, 0x6E001A00u },
        { "digits then other text", "\"12xyz\"", true, 0x12u },
        { "a JSON number is read as its text, in hexadecimal", "255", true, 0x255u },
        { "no hexadecimal digit", "\"zz\"", false, 0 },
        { "empty", "\"\"", false, 0 },
        { "missing", "null", false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ServerConnection server(kClosedRoot, {});
        server.processModelList(juce::String(modelList({ modelJson(c.id, "M", "", "", "http://h/p/ALL_PATCH.zip") })));
        // The list is read directly here, so its mutex is held for the checks.
        std::lock_guard<std::mutex> lock(server.emulatableModelsMutex);
        // This must be an ASSERT: with an empty list the index 0 below would be out of range.
        ASSERT_EQ(server.emulatableModels.size(), c.kept ? 1u : 0u);
        if (c.kept)
        {
            EXPECT_EQ(server.emulatableModels[0].modelId, c.modelId);
            // The file name is the last part of the patch URL with .zip replaced by .bin.
            EXPECT_EQ(server.emulatableModels[0].patchFileName, "ALL_PATCH.bin");
            // Parsing alone marks an entry valid, even with no picture and no identity.
            EXPECT_TRUE(server.emulatableModels[0].valid);
        }
    }

    ServerConnection server(kClosedRoot, {});
    // Without an extension to replace, .bin is simply appended.
    server.processModelList(juce::String(modelList({ modelJson("\"1\"", "NoExt", "", "", "http://h/p/PATCHES") })));
    EXPECT_EQ(server.emulatableModels.at(0).patchFileName, "PATCHES.bin");
    // An object where an array is expected counts as an empty list and removes the entry parsed
    // before.
    server.processModelList("{\"models\": {}}");
    EXPECT_TRUE(server.emulatableModels.empty());
    EXPECT_THROW(server.processModelList({}), ServerStatus);
}

TEST_F(ServerEmulationTest, OnlineEachModelIsValidOnlyWhenAllItsFilesCame)
{
    const std::string root = http.Root();
    http.ServeBody("/m/a.jpg", "jpeg A");
    http.ServeBody("/m/a.id", "identity A");
    // The cached file is named after the archive, A_PATCH.bin, and not after the entry all.bin
    // inside it.
    http.ServeBody("/m/A_PATCH.zip", MakeZip({ { "patches/all.bin", "patches A" } }));
    http.ServeBody("/m/b.jpg", "jpeg B");
    http.ServeBody("/m/b.id", "identity B");
    // B's patch archive is missing; C's picture points at a local file.
    http.ServeBody(kListPath, modelList({
                                  modelJson("\"6E001000\"", "A", root + "/m/a.jpg", root + "/m/a.id", root + "/m/A_PATCH.zip"),
                                  modelJson("\"6E001100\"", "B", root + "/m/b.jpg", root + "/m/b.id", root + "/m/B_PATCH.zip"),
                                  modelJson("\"6E001200\"", "C", "file:///etc/hostname", root + "/m/a.id", root + "/m/A_PATCH.zip"),
                              }));
    ServerConnection server(root, {});

    // The run as a whole succeeds although two of the three models end up invalid.
    EXPECT_TRUE(server.DownloadEmulations().get());

    EXPECT_EQ(validNames(server), std::vector<std::string> { "A" });
    const auto cache = juce::File(ServerConnection::CachePath(Cache::AppData) + kCacheFolderName);
    EXPECT_EQ(ReadFile(cache.getChildFile("a.jpg")), "jpeg A");
    EXPECT_EQ(ReadFile(cache.getChildFile("a.id")), "identity A");
    EXPECT_EQ(ReadFile(cache.getChildFile("A_PATCH.bin")), "patches A");
    EXPECT_FALSE(cache.getChildFile("hostname").exists());
    EXPECT_TRUE(Cache::FileExistsForKey(EMULATABLELIST, Cache::AppData));

    // A second run fetches the identity again but not the picture.
    EXPECT_TRUE(server.DownloadEmulations().get());
    // The counts cover both runs. Model C names a.id as well, yet the total is 2, one per run.
    EXPECT_EQ(http.Requests("/m/a.jpg"), 1);
    EXPECT_EQ(http.Requests("/m/a.id"), 2);
}

TEST_F(ServerEmulationTest, OfflineTheCachedListCountsAsValid)
{
    ServerConnection offline(kClosedRoot, {});
    // With neither a server nor a cached list there is nothing to fall back on.
    EXPECT_FALSE(offline.DownloadEmulations().get());

    Cache::Save(EMULATABLELIST,
                juce::String(modelList({ modelJson("\"6E001000\"", "A", "http://h/a.jpg", "http://h/a.id", "http://h/A.zip"),
                                         modelJson("\"6E001100\"", "B", "http://h/b.jpg", "http://h/b.id", "http://h/B.zip") })),
                Cache::AppData);
    EXPECT_TRUE(offline.DownloadEmulations().get());
    // None of the files named in the cached list was ever fetched; offline, being listed is
    // enough.
    EXPECT_EQ(validNames(offline), (std::vector<std::string> { "A", "B" }));
}

TEST_F(ServerEmulationTest, AFailedListKeepsThePreviousOne)
{
    http.ServeBody(kListPath, "", 404);
    ServerConnection server(http.Root(), {});
    // The list is put straight into the connection and not into the cache, so only the copy in
    // memory can survive the 404.
    server.processModelList(juce::String(modelList({ modelJson("\"1\"", "Kept", "", "", "") })));
    EXPECT_FALSE(server.DownloadEmulations().get());
    EXPECT_EQ(validNames(server), std::vector<std::string> { "Kept" });
}
