#include "TempHome.h"
#include "VfmFixture.h"
#include "Waiting.h"

#include "Utils/ServerConnection.h"
#include "Utils/VfmHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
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
    Fields s;
    s.supportFlags = supportFlags;
    s.id = id;
    s.displayName = "Loaded";
    s.icon = readFixture("vfm/icon3_1bit.bmp");
    s.chunks = chunk("TXE1", "About it") + chunk("INFO", info(1, 2.0f))
               + chunk("PRME", "{\"Parameters\":[{\"name\":\"P1\"}]}");
    return build(s);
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
        // No archive client yet: a module that is not on disk cannot be loaded.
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
}
