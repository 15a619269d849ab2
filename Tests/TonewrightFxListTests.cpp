// The effect-module list on the pedal: reading it into records, adding, deleting, marking
// and replacing modules, byte for byte in the pedal's "FLST_SEQ.VT2", and the writes that
// must not overlap or lose the pedal's list.

#include "Utils/ParsingUtils.h"
#include "Utils/Utils.h"
#include "VirtualPedal/Areas/FileSystemArea.h"

#include "FxListFile.h"
#include "FxSupport.h"
#include "LocalHttpServer.h"
#include "ServerSupport.h"
#include "TempHome.h"
#include "VfmFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace
{
using namespace FxListFile;

constexpr const char* kList = FxListFile::kName;

// The block the controller appends for a category the list lacks, once its record is in.
File newBlock(const File& realRecord)
{
    File b(22, 0);
    append(b, { 0x3E, 0x3E, 0x3E, 0x00 });
    append(b, { static_cast<uint8_t>(realRecord[22]), 0x00 });
    b.insert(b.end(), 20, 0);
    append(b, realRecord);
    append(b, { 0x3C, 0x3C, 0x3C, 0x00 });
    return b;
}

// Whether the controller's own list has a record of that file name.
bool listed(TW& controller, const std::string& fileName)
{
    for (VfmEffect* effect : controller.fxInfo.effects.Effects())
        if (effect->fileName == fileName)
            return true;
    return false;
}

constexpr uint32_t kA = 0x05000010;
constexpr uint32_t kC = 0x05000030;
constexpr uint32_t kOther = 0x08000001;
} // namespace

class TonewrightFxList : public FxTest
{
protected:
    // The image the tests start from: a block of category 5 with the modules a and c, and
    // a block of category 8.
    File StartList()
    {
        return concat({ block(0x05, { record("FXA.VF2", "1.00", 0, 1, kA), record("FXC.VF2", "1.00", 1, 1, kC) }),
                        block(0x08, { record("OTH.VF2", "2.00", 0, 1, kOther, { 1, 2, 3 }) }) });
    }

    FileSystemArea& Files() { return pedal.Area<FileSystemArea>(); }

    // Connects, puts the list and its module files on the pedal, and reads it.
    void ReadPedalList(const File& list)
    {
        Files().PutFile(kList, list);
        Files().PutFile("FXA.VF2", module(kA));
        Files().PutFile("FXC.VF2", module(kC));
        Files().PutFile("OTH.VF2", module(kOther));
        ASSERT_TRUE(ConnectWithSupport(true));
        ASSERT_EQ(EngineTest::ErrorOf([&] { controller->getFxParamInfo(false); }), "(no error)");
    }

    // A module of the library (not of the pedal's list) with a local file to write.
    VfmEffect* LibraryModule(const std::string& name, uint32_t id, const std::string& version = "1.00")
    {
        VfmEffect* effect = library.CreateVfm(name + ".VF2", Utils::VersionNumberFromString(version), nullptr);
        const auto file = home.folder().getChildFile("library").getChildFile(name + ".vf2");
        const File bytes = module(id);
        VfmFixture::writeFile(file, ByteBuilders::Bytes(bytes.begin(), bytes.end()));
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        effect->id = id;
        effect->versionText = version;
        effect->localPath = file.getFullPathName().toStdString();
        effect->support = Compatible();
        return effect;
    }

    static Support Compatible() { return compatibleSupport(); }

    bool WritesDone()
    {
        return WaitFor([this] { return controller->pendingVfmListWrites.load() == 0; }, 10s) && Settled();
    }

    File PedalList() { return Files().ReadFile(kList).value_or(File {}); }

    static int32_t Status(VfmEffect* effect)
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        return effect->deviceStatus;
    }

    TempHome home;
    VfmEffects library;
};

TEST_F(TonewrightFxList, TheListIsReadIntoRecordsAndUnknownModulesFromThePedal)
{
    File list = StartList();
    list[26 + 8 + 4 + 18] = 0; // c is listed as removed
    ReadPedalList(list);
    EXPECT_EQ(controller->GetHwVfmList().getSize(), list.size());

    auto& effects = controller->fxInfo.effects;
    VfmEffect* a = effects.GetVfm(kA);
    VfmEffect* c = effects.GetVfm(kC);
    VfmEffect* other = effects.GetVfm(kOther);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(other, nullptr);
    std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
    EXPECT_EQ(a->fileName, "FXA.VF2");
    EXPECT_EQ(a->version, 100u);
    EXPECT_EQ(a->displayName, "Loaded"); // parsed from the file read from the pedal
    EXPECT_EQ(a->deviceStatus, VfmEffect::kOnDevice);
    EXPECT_EQ(a->favorite, 0);
    EXPECT_EQ(c->favorite, 1);
    EXPECT_EQ(c->deviceStatus, VfmEffect::kDeleted);
    EXPECT_EQ(other->version, 200u);
    // The file read from the pedal is kept in the cache.
    EXPECT_EQ(a->localPath, ServerConnection::VfmFilename("FXA", 100));
    juce::MemoryBlock cached;
    ASSERT_TRUE(juce::File(a->localPath).loadFileAsData(cached));
    EXPECT_EQ(File(static_cast<const uint8_t*>(cached.getData()), static_cast<const uint8_t*>(cached.getData()) + cached.getSize()),
              module(kA));
}

TEST_F(TonewrightFxList, AModuleThePedalCannotGiveIsLeftOutAndAMissingListFails)
{
    Files().PutFile(kList, StartList());
    Files().PutFile("FXA.VF2", module(kA));
    Files().PutFile("FXC.VF2", File { 1, 2, 3 }); // not a module
    ASSERT_TRUE(ConnectWithSupport(true));
    ASSERT_EQ(EngineTest::ErrorOf([&] { controller->getFxParamInfo(false); }), "(no error)");
    EXPECT_NE(controller->fxInfo.effects.GetVfm(kA), nullptr);
    EXPECT_FALSE(listed(*controller, "FXC.VF2"));
    EXPECT_FALSE(listed(*controller, "OTH.VF2"));

    Files().RemoveFile(kList);
    const auto before = controller->GetHwVfmList();
    EXPECT_NE(EngineTest::ErrorOf([&] { controller->getFxParamInfo(false); }), "(no error)");
    EXPECT_EQ(controller->GetHwVfmList(), before);
}

TEST_F(TonewrightFxList, AddingPutsTheRecordInIdOrderAndTheModuleFileOnThePedal)
{
    struct Case
    {
        const char* what;
        uint32_t id;
        File expected;
    };
    const File a = record("FXA.VF2", "1.00", 0, 1, kA);
    const File c = record("FXC.VF2", "1.00", 1, 1, kC);
    const File other = block(0x08, { record("OTH.VF2", "2.00", 0, 1, kOther, { 1, 2, 3 }) });
    // The new record carries the three bytes of the last record of its block.
    const Case cases[] = {
        { "between", 0x05000020, concat({ block(0x05, { a, record("NEW.VF2", "1.20", 0, 1, 0x05000020), c }), other }) },
        { "below", 0x05000001, concat({ block(0x05, { record("NEW.VF2", "1.20", 0, 1, 0x05000001), a, c }), other }) },
        { "above", 0x05000040, concat({ block(0x05, { a, c, record("NEW.VF2", "1.20", 0, 1, 0x05000040) }), other }) },
        { "new category", 0x0B000001,
          concat({ block(0x05, { a, c }), other, newBlock(record("NEW.VF2", "1.20", 0, 1, 0x0B000001, { 0xFF, 0xFF, 0xFF })) }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        controller.reset();
        ReadPedalList(StartList());
        Files().RemoveFile("NEW.VF2");
        VfmEffect* added = LibraryModule("NEW", c.id, "1.20");
        controller->FX_Add(added);
        ASSERT_TRUE(WritesDone());
        EXPECT_EQ(PedalList(), c.expected);
        EXPECT_EQ(controller->GetHwVfmList().getSize(), c.expected.size());
        EXPECT_EQ(Files().ReadFile("NEW.VF2"), module(c.id));
        EXPECT_EQ(Status(added), VfmEffect::kOnDevice);
        EXPECT_EQ(controller->fxInfo.effects.GetVfm(c.id), added);
        EXPECT_FALSE(controller->fxParamInfoLoaded.load());
        EXPECT_GE(fx.Count("EffectsUpdated"), 1u);
        library.Remove(added);
    }
}

TEST_F(TonewrightFxList, AddsThatChangeNothing)
{
    ReadPedalList(StartList());
    const File start = StartList();

    // Already listed in its block: nothing is written.
    VfmEffect* listedAgain = LibraryModule("FXA2", kA);
    controller->writeList(listedAgain, TW::kFxAdd);
    EXPECT_EQ(PedalList(), start);
    EXPECT_FALSE(Files().ReadFile("FXA2.VF2").has_value());

    // A module the pedal cannot run.
    VfmEffect* incompatible = LibraryModule("NOPE", 0x05000050);
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        incompatible->support.mask = 0x100;
    }
    controller->writeVfmList({ incompatible }, TW::kFxAdd, true);
    EXPECT_EQ(PedalList(), start);
    EXPECT_FALSE(Files().ReadFile("NOPE.VF2").has_value());

    // A module already on the pedal is skipped by the batch add.
    VfmEffect* a = controller->fxInfo.effects.GetVfm(kA);
    EXPECT_EQ(controller->writeVfmList({ a }, TW::kFxAdd, true), 0);
}

TEST_F(TonewrightFxList, AnEmptyBlockIsPassedOverAndASecondBlockOfTheCategoryAppended)
{
    const File empty = block(0x05, {}, 30);
    ReadPedalList(concat({ empty, block(0x08, { record("OTH.VF2", "2.00", 0, 1, kOther) }) }));
    VfmEffect* added = LibraryModule("NEW5", 0x05000005);
    controller->FX_Add(std::vector<VfmEffect*> { added });
    EXPECT_EQ(PedalList(), concat({ empty, block(0x08, { record("OTH.VF2", "2.00", 0, 1, kOther) }),
                                    newBlock(record("NEW5.VF2", "1.00", 0, 1, 0x05000005, { 0xFF, 0xFF, 0xFF })) }));
}

TEST_F(TonewrightFxList, DeletingKeepsTheRecordAndUnlinksTheFiles)
{
    ReadPedalList(StartList());
    Files().PutFile("FXC.QIC", File { 9 });
    VfmEffect* c = controller->fxInfo.effects.GetVfm(kC);
    ASSERT_NE(c, nullptr);
    controller->FX_Delete(kC);
    ASSERT_TRUE(WritesDone());

    File expected = StartList();
    expected[8 + 4 + 26 + 18] = 0;
    EXPECT_EQ(PedalList(), expected);
    EXPECT_FALSE(Files().ReadFile("FXC.VF2").has_value());
    EXPECT_FALSE(Files().ReadFile("FXC.QIC").has_value());
    EXPECT_EQ(Status(c), VfmEffect::kDeleted);
    EXPECT_EQ(controller->fxInfo.effects.GetVfm(kC), c); // the record stays

    // Adding it again restores the record in place.
    controller->FX_Add(c);
    ASSERT_TRUE(WritesDone());
    EXPECT_EQ(PedalList(), StartList());
    EXPECT_TRUE(Files().ReadFile("FXC.VF2").has_value());
    EXPECT_EQ(Status(c), VfmEffect::kOnDevice);

    // Ids the list does not hold change nothing.
    controller->FX_Delete(0x7F000000);
    controller->FX_SetFavorite(0x7F000000, true);
    ASSERT_TRUE(WritesDone());
    EXPECT_EQ(PedalList(), StartList());
}

TEST_F(TonewrightFxList, FavouritesRewriteTheirByte)
{
    ReadPedalList(StartList());
    controller->FX_SetFavorite(kA, true);
    ASSERT_TRUE(WritesDone());
    File expected = StartList();
    expected[8 + 4 + 17] = 1;
    EXPECT_EQ(PedalList(), expected);

    controller->FX_ToggleFavorite(kC);
    ASSERT_TRUE(WritesDone());
    expected[8 + 4 + 26 + 17] = 0;
    EXPECT_EQ(PedalList(), expected);
}

TEST_F(TonewrightFxList, ANewerKnownVersionReplacesTheRecordInPlace)
{
    // The library knows a 1.20 of a and of c; the pedal lists a 1.10 and a removed c 1.00.
    VfmEffect* newerA = LibraryModule("FXA", kA, "1.20");
    LibraryModule("FXC", kC, "1.20");
    File list = concat({ block(0x05, { record("FXA.VF2", "1.10", 1, 1, kA, { 7, 8, 9 }), record("FXC.VF2", "1.00", 0, 0, kC) }),
                         block(0x08, { record("OTH.VF2", "2.00", 0, 1, kOther, { 1, 2, 3 }) }) });
    ReadPedalList(list);

    File expected = list;
    const File replaced = record("FXA.VF2", "1.20", 1, 1, kA, { 7, 8, 9 });
    std::copy(replaced.begin(), replaced.end(), expected.begin() + 12);
    EXPECT_EQ(PedalList(), expected);
    EXPECT_EQ(Files().ReadFile("FXA.VF2"), module(kA));
    ASSERT_TRUE(WaitFor([this] { return fx.Count("EffectsUpgraded") == 1; }));
    const auto upgrades = fx.Upgrades();
    ASSERT_EQ(upgrades[0].size(), 1u);
    EXPECT_EQ(upgrades[0][0].oldVersion, "1.10");
    EXPECT_EQ(upgrades[0][0].newVersion, "1.20");
    EXPECT_EQ(upgrades[0][0].displayName, newerA->GetDisplayName(true));
    EXPECT_EQ(controller->GetState(), Connected);
    EXPECT_EQ(controller->CountAnnounced(UpgradingFx), 1u);
}

TEST_F(TonewrightFxList, OutOfSpaceKeepsTheOldList)
{
    ReadPedalList(StartList());
    const File start = StartList();
    const auto image = controller->GetHwVfmList();

    // Room for the module file but not for the longer list.
    const File moduleFile = module(0x05000020);
    Files().SetCapacity(Files().Capacity() - Files().FreeSpace() + static_cast<uint32_t>(moduleFile.size()) + 10);
    VfmEffect* added = LibraryModule("NEW", 0x05000020);
    controller->writeVfmList({ added }, TW::kFxAdd, true);
    EXPECT_EQ(PedalList(), start);
    EXPECT_EQ(controller->GetHwVfmList(), image);

    // No room for the module file: nothing else is tried.
    Files().RemoveFile("NEW.VF2");
    Files().SetCapacity(Files().Capacity() - Files().FreeSpace() + 10);
    controller->writeVfmList({ added }, TW::kFxAdd, true);
    EXPECT_EQ(PedalList(), start);
    EXPECT_EQ(controller->GetHwVfmList(), image);

    // With room again the same add succeeds.
    Files().SetCapacity(FileSystemArea::kDefaultCapacity);
    controller->writeVfmList({ added }, TW::kFxAdd, true);
    EXPECT_EQ(PedalList().size(), start.size() + 26);
}

TEST_F(TonewrightFxList, AModuleGoesOnlyWhenTheLongerListFitsBesideIt)
{
    // The list grows by one 26-byte record, or by a 78-byte block for a category it lacks.
    struct Case
    {
        const char* what;
        uint32_t id;
        uint32_t growth;
        int32_t spare; // bytes free beyond the module file and the list's growth
    };
    const Case cases[] = {
        { "record, only the file fits", 0x05000020, 26, -26 },
        { "record, one byte short", 0x05000020, 26, -1 },
        { "record, exactly", 0x05000020, 26, 0 },
        { "new category, only the file fits", 0x0B000001, 78, -78 },
        { "new category, one byte short", 0x0B000001, 78, -1 },
        { "new category, a record's worth short", 0x0B000001, 78, -26 },
        { "new category, exactly", 0x0B000001, 78, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        controller.reset();
        fx.Clear();
        Files().SetCapacity(FileSystemArea::kDefaultCapacity);
        ReadPedalList(StartList());
        Files().RemoveFile("NEW.VF2");
        const File start = PedalList();
        const auto image = controller->GetHwVfmList();
        const auto free = static_cast<int64_t>(module(c.id).size()) + c.growth + c.spare;
        Files().SetCapacity(Files().Capacity() - Files().FreeSpace() + static_cast<uint32_t>(free));

        VfmEffect* added = LibraryModule("NEW", c.id);
        {
            // The master list keeps the record of an earlier case.
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            added->deviceStatus = VfmEffect::kNotOnDevice;
        }
        const bool fits = c.spare >= 0;
        EXPECT_EQ(controller->writeVfmList({ added }, TW::kFxAdd, true), fits ? 1 : 0);
        if (fits)
        {
            EXPECT_EQ(PedalList().size(), start.size() + c.growth);
            EXPECT_EQ(Files().ReadFile("NEW.VF2"), module(c.id));
            EXPECT_EQ(Status(added), VfmEffect::kOnDevice);
        }
        else
        {
            // Nothing is left on the pedal that its list does not name, and the user is
            // told that the pedal is full.
            EXPECT_EQ(PedalList(), start);
            EXPECT_EQ(controller->GetHwVfmList(), image);
            EXPECT_FALSE(Files().ReadFile("NEW.VF2").has_value());
            EXPECT_NE(Status(added), VfmEffect::kOnDevice);
            EXPECT_TRUE(WaitFor([this] { return fx.Count("NoSpace") == 1; }));
        }
        library.Remove(added);
    }
}

// Upgrades on a pedal with ten bytes free. The pedal lists a 1.10 and c 1.10; the library
// knows an a 1.20 too big for the pedal even once the old file is gone, and (when asked
// for) a c 1.20 of the old size. Each test has a master list of its own: a record of an
// earlier case would change which upgrades the check finds.
class TonewrightFxListSpace : public TonewrightFxList
{
protected:
    const File list = concat({ block(0x05, { record("FXA.VF2", "1.10", 0, 1, kA), record("FXC.VF2", "1.10", 0, 1, kC) }),
                               block(0x08, { record("OTH.VF2", "2.00", 0, 1, kOther) }) });

    void UpgradeWithLittleSpace(bool alsoC)
    {
        VfmEffect* newerA = LibraryModule("FXA", kA, "1.20");
        File bigger = module(kA);
        bigger.resize(bigger.size() + 200, 0);
        VfmFixture::writeFile(juce::File(newerA->localPath), ByteBuilders::Bytes(bigger.begin(), bigger.end()));
        if (alsoC)
            LibraryModule("FXC", kC, "1.20");

        Files().PutFile(kList, list);
        Files().PutFile("FXA.VF2", module(kA));
        Files().PutFile("FXC.VF2", module(kC));
        Files().PutFile("OTH.VF2", module(kOther));
        Files().SetCapacity(Files().Capacity() - Files().FreeSpace() + 10);
        ASSERT_TRUE(ConnectWithSupport(true));
        ASSERT_EQ(EngineTest::ErrorOf([&] { controller->getFxParamInfo(false); }), "(no error)");
        ASSERT_TRUE(Settled());
        EXPECT_EQ(controller->GetState(), Connected);
    }
};

TEST_F(TonewrightFxListSpace, AnUpgradeThatDoesNotFitKeepsTheOldModuleAndIsNotAnnounced)
{
    UpgradeWithLittleSpace(false);
    EXPECT_EQ(Files().ReadFile("FXA.VF2"), module(kA));
    EXPECT_EQ(PedalList(), list);
    EXPECT_EQ(fx.Count("EffectsUpgraded"), 0u);
}

TEST_F(TonewrightFxListSpace, OnlyTheUpgradesThatReachedThePedalAreAnnounced)
{
    UpgradeWithLittleSpace(true);
    EXPECT_EQ(Files().ReadFile("FXA.VF2"), module(kA));
    EXPECT_EQ(PedalList(), concat({ block(0x05, { record("FXA.VF2", "1.10", 0, 1, kA), record("FXC.VF2", "1.20", 0, 1, kC) }),
                                    block(0x08, { record("OTH.VF2", "2.00", 0, 1, kOther) }) }));
    const auto upgrades = fx.Upgrades();
    ASSERT_EQ(upgrades.size(), 1u);
    ASSERT_EQ(upgrades[0].size(), 1u);
    EXPECT_EQ(upgrades[0][0].displayName, controller->fxInfo.effects.GetVfm(kC)->GetDisplayName(true));
    EXPECT_EQ(upgrades[0][0].oldVersion, "1.10");
    EXPECT_EQ(upgrades[0][0].newVersion, "1.20");
}

TEST_F(TonewrightFxList, OverlappingWritesRunOneAtATimeAndAllApply)
{
    ReadPedalList(StartList());
    std::vector<VfmEffect*> added;
    for (uint32_t i = 0; i < 4; ++i)
        added.push_back(LibraryModule("ASYNC" + std::to_string(i), 0x05000011 + i));
    VfmEffect* batch = LibraryModule("BATCH", 0x05000031);

    for (VfmEffect* effect : added)
        controller->FX_Add(effect);
    // A synchronous write meanwhile waits its turn.
    std::thread synchronous([&] { controller->FX_Add(std::vector<VfmEffect*> { batch }); });
    synchronous.join();
    ASSERT_TRUE(WritesDone());

    const File bytes = PedalList();
    juce::MemoryBlock image(bytes.data(), bytes.size());
    const auto list = ParsingUtils::ParseHwFileList(image);
    std::vector<uint32_t> ids;
    for (const auto& r : list)
        ids.push_back(ParsingUtils::Uint32at(r.data.data() + 19));
    EXPECT_EQ(ids, (std::vector<uint32_t> { kA, 0x05000011, 0x05000012, 0x05000013, 0x05000014, kC, 0x05000031, kOther }));
}

TEST_F(TonewrightFxList, AModuleUnknownToTheCacheIsFetchedFromTheServer)
{
    LocalHttpServer http;
    ScopedEnv address("QUORVA_SERVER_URL", http.Root().c_str());
    ScopedLanguage english("en");
    http.ServeBody("/archive/TONEWRIGHT/VFMF7_2/FETCHED.zip",
                   ServerTest::MakeZip({ { "FETCHED.VF2", VfmFixture::loadableModule(0x2, 0x0C000001) } }));
    pedal.Area<FxArea>().Change([](PedalEffects& e) { e.modules = { { "FETCHED.VF2", {}, 0, {} } }; });
    ASSERT_TRUE(ConnectWithSupport(true));
    ASSERT_EQ(ScanModules(), "(no error)");
    VfmEffect* fetched = controller->fxInfo.effects.GetVfm(std::string("FETCHED.VF2"), 0);
    ASSERT_NE(fetched, nullptr);
    ASSERT_TRUE(WaitFor([&] { return fetched->parseState.load() >= VfmEffect::kParsed; }, 10s));
    EXPECT_EQ(fetched->parseState.load(), VfmEffect::kParsed);
    std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
    EXPECT_EQ(fetched->id, 0x0C000001u);
    EXPECT_EQ(fetched->displayName, "Loaded");
    EXPECT_EQ(fetched->localPath, ServerConnection::VfmFilename("FETCHED", 100));
}

TEST_F(TonewrightFxList, ARemovedModuleTheListNoLongerNamesIsAddedOnce)
{
    ReadPedalList(StartList());
    const File a = record("FXA.VF2", "1.00", 0, 1, kA);
    const File c = record("FXC.VF2", "1.00", 1, 1, kC);
    const File other = block(0x08, { record("OTH.VF2", "2.00", 0, 1, kOther, { 1, 2, 3 }) });

    VfmEffect* inBlock = LibraryModule("GONE", 0x05000025);
    VfmEffect* newCategory = LibraryModule("GONE2", 0x0C000001);
    for (VfmEffect* effect : { inBlock, newCategory })
    {
        std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
        effect->deviceStatus = VfmEffect::kDeleted;
    }
    controller->FX_Add(std::vector<VfmEffect*> { inBlock, newCategory });
    EXPECT_EQ(PedalList(), concat({ block(0x05, { a, record("GONE.VF2", "1.00", 0, 1, 0x05000025), c }), other,
                                    newBlock(record("GONE2.VF2", "1.00", 0, 1, 0x0C000001, { 0xFF, 0xFF, 0xFF })) }));
    EXPECT_EQ(Status(inBlock), VfmEffect::kOnDevice);
    EXPECT_EQ(Status(newCategory), VfmEffect::kOnDevice);
}
