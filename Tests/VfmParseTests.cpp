#include "TempHome.h"
#include "VfmFixture.h"
#include "Waiting.h"

#include "Server/ServerConnection.h"
#include "Utils/VfmHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace VfmFixture;

namespace
{
// Loading runs on threads of its own that read and parse module files; they get longer
// than the usual wait.
constexpr std::chrono::seconds kLoadDeadline { 10 };

Bytes moduleFile(uint32_t supportFlags, uint32_t id)
{
    return loadableModule(supportFlags, id);
}

std::string svgFile(const std::string& name)
{
    return ServerConnection::CachePath(Cache::AppData) + "SVG/" + name + ".svg";
}

// Waits until no loading thread holds the record any more: the master list is then its
// only owner.
bool loadingThreadsDone(const std::weak_ptr<VfmEffect>& record)
{
    return eventually([&] { return record.use_count() <= 1; }, kLoadDeadline);
}
} // namespace

class VfmParse : public TempHomeTest
{
};

TEST_F(VfmParse, LoadsModulesThatAreOnDisk)
{
    struct Case
    {
        const char* what;
        std::string fileName;
        std::optional<Bytes> localFile; // placed where the module's version is kept
        uint8_t isIrModule;
        uint32_t presetId;
        std::optional<std::string> svg; // name of an icon already in the cache
        int32_t state;
        bool localFileAfter;
        std::string svgPathName; // the icon's name when it is used, else empty
    };
    const std::vector<Case> cases = {
        { "module on disk", "PLM_GOOD.VF2", moduleFile(0x2, 0x0B00D001), 0, 0, std::nullopt, VfmEffect::kParsed, true, "" },
        { "module file that does not parse", "PLM_BAD.VF2", Bytes("VFMF"), 0, 0, std::nullopt, VfmEffect::kFailed, false, "" },
        // The default server address resolves nowhere: a module that is not on disk
        // cannot be loaded.
        { "module not on disk", "PLM_MISSING.VF2", std::nullopt, 0, 0, std::nullopt, VfmEffect::kFailed, false, "" },
        { "colour-icon module with its icon", "PLM_COLOUR.VF2", moduleFile(0x4, 0x0B00D002), 0, 0, "PLM_COLOUR",
          VfmEffect::kParsed, true, "PLM_COLOUR" },
        { "first-generation module beside an icon", "PLM_MONO.VF2", moduleFile(0x3, 0x0B00D003), 0, 0, "PLM_MONO",
          VfmEffect::kParsed, true, "" },
        // IR modules have no module file; all of them share the "IR" icon.
        { "IR module", "IR_SLOT1", std::nullopt, 1, 0x1B000010, "IR", VfmEffect::kParsed, false, "IR" },
    };

    ScopedLanguage english("en");
    VfmEffects view;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* effect = view.CreateVfm(c.fileName, 100, nullptr);
        effect->isIrModule = c.isIrModule;
        effect->id = c.presetId;
        const std::string local = ServerConnection::VfmFilename(effect->GetFileName(""), 100);
        if (c.localFile)
            writeFile(juce::File(local), *c.localFile);
        if (c.svg)
            writeFile(juce::File(svgFile(*c.svg)), "<svg/>");

        effect->Parse();
        ASSERT_TRUE(eventually([&] { return effect->parseState.load() >= VfmEffect::kParsed; }, kLoadDeadline));
        EXPECT_EQ(effect->parseState.load(), c.state);
        EXPECT_EQ(juce::File(local).existsAsFile(), c.localFileAfter);
        EXPECT_EQ(effect->icon.svgPath, c.svgPathName.empty() ? "" : svgFile(c.svgPathName));
        if (c.state == VfmEffect::kParsed && c.localFileAfter)
        {
            EXPECT_EQ(effect->localPath, local);
            EXPECT_EQ(effect->displayName, "Loaded");
            EXPECT_EQ(effect->text, "About it");
            EXPECT_EQ(effect->parameters.size(), 1u);
        }
        ASSERT_TRUE(loadingThreadsDone(effect->weak_from_this()));
    }
}

TEST_F(VfmParse, ReloadingStartsFromAnEmptyParameterList)
{
    ScopedLanguage english("en");
    VfmEffects view;
    auto* effect = view.CreateVfm("PRL_FX.VF2", 7, nullptr);
    writeFile(juce::File(ServerConnection::VfmFilename("PRL_FX", 7)), moduleFile(0x2, 0x0B00E001));
    for (int round = 0; round < 2; ++round)
    {
        effect->parseState = VfmEffect::kNotParsed;
        effect->Parse();
        ASSERT_TRUE(eventually([&] { return effect->parseState.load() == VfmEffect::kParsed; }, kLoadDeadline));
        ASSERT_TRUE(loadingThreadsDone(effect->weak_from_this()));
        EXPECT_EQ(effect->parameters.size(), 1u);
    }
}

TEST_F(VfmParse, OnlyAQueuedRecordIsLoaded)
{
    struct Case
    {
        int32_t before;
        int32_t after;
        int loads;
    };
    const std::vector<Case> cases = {
        { VfmEffect::kNotParsed, VfmEffect::kParsed, 1 },
        { VfmEffect::kLoading, VfmEffect::kLoading, 0 },
        { VfmEffect::kParsed, VfmEffect::kParsed, 0 },
        { VfmEffect::kFailed, VfmEffect::kFailed, 0 },
    };
    VfmEffects view;
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.before);
        ScopedLanguage english("en"); // counts the module files read
        const std::string name = "OQR_" + std::to_string(n++);
        auto* effect = view.CreateVfm(name + ".VF2", 1, nullptr);
        writeFile(juce::File(ServerConnection::VfmFilename(name, 1)), moduleFile(0x2, 0x0B00F000u + static_cast<uint32_t>(n)));
        effect->parseState = c.before;
        effect->Parse();
        ASSERT_TRUE(loadingThreadsDone(effect->weak_from_this()));
        EXPECT_EQ(effect->parseState.load(), c.after);
        EXPECT_EQ(english.Asked(), c.loads);
    }
}

TEST_F(VfmParse, ConcurrentCallsLoadOnce)
{
    ScopedLanguage english("en", true);
    VfmEffects view;
    auto* effect = view.CreateVfm("CCL_FX.VF2", 2, nullptr);
    writeFile(juce::File(ServerConnection::VfmFilename("CCL_FX", 2)), moduleFile(0x2, 0x0B00F101));

    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([effect] { effect->Parse(); });
    for (auto& t : callers)
        t.join();
    // One loader is inside the reader, held there; the other threads found the record
    // taken and ended.
    ASSERT_TRUE(english.WaitAsked(1));
    ASSERT_TRUE(eventually([&] { return effect->weak_from_this().use_count() == 2; }, kLoadDeadline));
    EXPECT_EQ(effect->parseState.load(), VfmEffect::kLoading);
    english.Open();
    ASSERT_TRUE(loadingThreadsDone(effect->weak_from_this()));
    EXPECT_EQ(effect->parseState.load(), VfmEffect::kParsed);
    EXPECT_EQ(english.Asked(), 1);
    EXPECT_EQ(effect->parameters.size(), 1u);
}

TEST_F(VfmParse, RecordOutlivesTheLastViewWhileLoading)
{
    ScopedLanguage english("en", true);
    std::weak_ptr<VfmEffect> record;
    {
        VfmEffects view;
        auto* effect = view.CreateVfm("ROL_FX.VF2", 3, nullptr);
        writeFile(juce::File(ServerConnection::VfmFilename("ROL_FX", 3)), moduleFile(0x4, 0x0B00F201));
        record = effect->weak_from_this();
        effect->Parse();
        ASSERT_TRUE(english.WaitAsked(1));
    }
    // The last view is gone and the master list is empty, but the loading thread still
    // holds the record; it finishes writing into it (the sanitizer build would catch a
    // write into freed memory) and only then frees it.
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        EXPECT_TRUE(VfmEffects::mMasterEffectsList.empty());
    }
    EXPECT_FALSE(record.expired());
    english.Open();
    EXPECT_TRUE(eventually([&] { return record.expired(); }, kLoadDeadline));
    // Its colour icon could not be fetched: the default server address resolves nowhere.
    // Reading the error under the list's lock also orders the thread's last report before
    // the list is destroyed at exit.
    EXPECT_EQ(ServerConnection::Shared().GetLastErrorString(),
              "Unable to download file: " + ServerConnection::Shared().Urls().BASE_SVG_URL + "ROL_FX.zip");
}

TEST_F(VfmParse, ReadersSeeWholeRecordsWhileTheyLoad)
{
    // Loading threads fill records while other threads look them up by id and name, ask
    // their names and icons, and read their fields under the master lock, as the pages do.
    // A reader sees a record either before its file was read or after all of it was; the
    // sanitizer build catches any field written outside the lock.
    constexpr int kRecords = 12;
    ScopedLanguage english("en");
    VfmEffects view;
    std::vector<VfmEffect*> records;
    for (int i = 0; i < kRecords; ++i)
    {
        const std::string name = "RSW_" + std::to_string(i);
        records.push_back(view.CreateVfm(name + ".VF2", 5, nullptr));
        writeFile(juce::File(ServerConnection::VfmFilename(name, 5)), moduleFile(0x2, 0x0B00A000u + static_cast<uint32_t>(i)));
    }

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::atomic<int> seenLoaded { 0 };
    auto lookups = [&] {
        while (!done)
            for (int i = 0; i < kRecords; ++i)
            {
                const VfmEffect* byId = view.GetVfm(0x0B00A000u + static_cast<uint32_t>(i), 0, false);
                if (byId != nullptr && byId != records[static_cast<size_t>(i)])
                    ++torn;
                view.GetVfm("RSW_" + std::to_string(i), 5);
                records[static_cast<size_t>(i)]->GetDisplayName(true);
            }
    };
    auto fields = [&] {
        while (!done)
            for (auto* e : records)
            {
                std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
                const bool loaded = e->id != 0;
                if (loaded != !e->text.empty() || loaded != (e->icon.bmpSize > 0) || loaded != (e->parameters.size() == 1)
                    || loaded != (e->displayName == "Loaded"))
                    ++torn;
                if (loaded)
                    ++seenLoaded;
            }
    };
    auto icons = [&] {
        while (!done)
            for (auto* e : records)
                e->icon.GetBitmapImage();
    };
    std::vector<std::thread> readers;
    readers.emplace_back(lookups);
    readers.emplace_back(lookups);
    readers.emplace_back(fields);
    readers.emplace_back(icons);

    // One load at a time: JUCE's parser counts its objects in statics of its own that
    // ThreadSanitizer cannot see initialised, and the readers are what this is about.
    bool allLoaded = true;
    for (auto* e : records)
    {
        e->Parse();
        allLoaded = allLoaded && eventually([&] { return e->parseState.load() >= VfmEffect::kParsed; }, kLoadDeadline);
    }
    // Let the readers see the finished records too before they stop.
    const int before = seenLoaded.load();
    const bool sawMore = eventually([&] { return seenLoaded.load() > before + kRecords; }, kLoadDeadline);
    done = true;
    for (auto& t : readers)
        t.join();

    ASSERT_TRUE(allLoaded);
    EXPECT_TRUE(sawMore);
    EXPECT_EQ(torn.load(), 0);
    for (int i = 0; i < kRecords; ++i)
    {
        auto* e = records[static_cast<size_t>(i)];
        EXPECT_EQ(e->parseState.load(), VfmEffect::kParsed);
        EXPECT_EQ(view.GetVfm(0x0B00A000u + static_cast<uint32_t>(i), 0, false), e);
        ASSERT_TRUE(loadingThreadsDone(e->weak_from_this()));
    }
}
