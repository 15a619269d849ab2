/*
 * Checks effect records and the views that hold them. Views share one process-wide master list, so
 * a record created through one view can be found through another. A hit there by name joins the
 * asking view, while a hit by id joins only on request. Records live until the last view is
 * destroyed, copies included, which the tests follow through the shared view count and weak
 * pointers. Because the list, its mutex and the count are static, a view left over from one test
 * would upset the next. The final test covers the paths of module files on disk.
 */
#include "TempHome.h"
#include "VfmFixture.h"

#include "Server/ServerConnection.h"
#include "Utils/VfmHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The master list is process-wide: every test here uses names and ids of its own and
// destroys its views before it ends, which frees every record it made.

namespace
{
size_t masterSize()
{
    // Takes the list's mutex itself, so a caller must not hold it already: std::mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
    return VfmEffects::mMasterEffectsList.size();
}
} // namespace

TEST(VfmEffect, NewRecordDefaults)
{
    VfmEffect e;
    EXPECT_EQ(e.id, 0u);
    EXPECT_EQ(e.expectedId, 0u);
    EXPECT_EQ(e.version, 0u);
    EXPECT_EQ(e.dspLoad, 0.0f);
    EXPECT_EQ(e.useCount, 0u);
    EXPECT_EQ(e.favorite, 0);
    EXPECT_EQ(e.isIrModule, 0);
    // The one number checked here that does not start at zero, so a zero-filled record is not the
    // same as a new one.
    EXPECT_EQ(e.deviceStatus, 2);
    EXPECT_EQ(e.parseState.load(), 0);
    EXPECT_EQ(e.support.mask, 0u);
    EXPECT_EQ(e.support.levels, (std::array<uint8_t, 64> {}));
    EXPECT_EQ(e.icon.bmpData, nullptr);
    EXPECT_EQ(e.icon.bmpSize, 0u);
    EXPECT_EQ(e.icon.image, nullptr);
    EXPECT_TRUE(e.fileName.empty() && e.displayName.empty() && e.parameters.empty() && e.paramInfos.empty());
}

TEST(VfmEffect, Names)
{
    struct Case
    {
        std::string fileName;
        std::string displayName;
        bool trim;
        std::string shown;
        std::string vfmFileName;
    };
    // An empty display name falls back to the file name without its last extension, and trimming
    // applies to that fallback too: " PAD .VF2" shows as "PAD". The module file name is never
    // trimmed, and its extension comes out in capitals whether it was missing, lower case or
    // already right.
    const std::vector<Case> cases = {
        { "AMP.VF2", "", false, "AMP", "AMP.VF2" },
        { "AMP", "", false, "AMP", "AMP.VF2" },
        { "MY.AMP.vf2", "", false, "MY.AMP", "MY.AMP.VF2" },
        { "AMP.VF2", "  Drive\t ", true, "Drive", "AMP.VF2" },
        { "AMP.VF2", "  Drive\t ", false, "  Drive\t ", "AMP.VF2" },
        { " PAD .VF2", "", true, "PAD", " PAD .VF2" },
        { "", "", true, "", ".VF2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fileName + "|" + c.displayName);
        VfmEffect e;
        e.fileName = c.fileName;
        e.displayName = c.displayName;
        EXPECT_EQ(e.GetDisplayName(c.trim), c.shown);
        EXPECT_EQ(e.GetVfmFileName(), c.vfmFileName);
    }

    // An empty argument means the record's own file name. Otherwise the argument is cut at its
    // last dot only, so "a.b.c" keeps "a.b".
    VfmEffect e;
    e.fileName = "OWN.VF2";
    EXPECT_EQ(e.GetFileName(""), "OWN");
    EXPECT_EQ(e.GetFileName("OTHER.zip"), "OTHER");
    EXPECT_EQ(e.GetFileName("NODOT"), "NODOT");
    EXPECT_EQ(e.GetFileName("a.b.c"), "a.b");
}

TEST(VfmEffects, LookupByName)
{
    VfmEffects owner;
    auto* v5 = owner.CreateVfm("LBN_AMP.VF2", 5, nullptr);
    auto* any = owner.CreateVfm("LBN_PLAIN", 0, nullptr);
    ASSERT_NE(v5, any);

    struct Case
    {
        std::string name;
        uint64_t version;
        VfmEffect* found;
    };
    // The extension is ignored but case counts. Version 0 in a query matches any record, whereas a
    // record stored with version 0 is not found by a query for version 1. Only one extension is
    // dropped, so "LBN_AMP.VF2.bak" still differs from "LBN_AMP".
    const std::vector<Case> cases = {
        { "LBN_AMP.VF2", 0, v5 }, { "LBN_AMP", 0, v5 },      { "LBN_AMP.zip", 5, v5 }, { "LBN_AMP.VF2", 6, nullptr },
        { "lbn_amp.VF2", 0, nullptr }, { "LBN_PLAIN.VF2", 0, any }, { "LBN_PLAIN", 0, any }, { "LBN_PLAIN", 1, nullptr },
        { "LBN_AMP.VF2.bak", 0, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name + " v" + std::to_string(c.version));
        // A new view for each case starts empty, so its list shows exactly what this one lookup
        // added.
        VfmEffects other;
        EXPECT_EQ(other.GetVfm(c.name, c.version), c.found);
        // A hit in the master list joins the view that asked.
        EXPECT_EQ(other.Effects(), c.found ? std::vector<VfmEffect*> { c.found } : std::vector<VfmEffect*> {});
        // The owner holds both records already, so a hit must not add a second entry.
        EXPECT_EQ(owner.GetVfm(c.name, c.version), c.found);
        EXPECT_EQ(owner.Effects().size(), 2u);
    }
}

TEST(VfmEffects, CreateOncePerNameAndVersion)
{
    VfmEffects view;
    VfmEffects other;
    bool created = false;
    auto* first = view.CreateVfm("CRE_DLY.VF2", 3, &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(first->fileName, "CRE_DLY.VF2");
    EXPECT_EQ(first->version, 3u);

    struct Case
    {
        VfmEffects* view;
        std::string name;
        uint64_t version;
        bool created;
        bool same;
    };
    // The rows run in order on the same views. Version 0 accepts the existing version 3 instead of
    // making a record, and the last row is the only one that adds to the master list.
    const std::vector<Case> cases = {
        { &view, "CRE_DLY.VF2", 3, false, true },
        { &view, "CRE_DLY", 0, false, true },
        { &other, "CRE_DLY.zip", 3, false, true }, // the other view gets the same record
        { &view, "CRE_DLY.VF2", 4, true, false },  // another version is another record
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name + " v" + std::to_string(c.version));
        // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
        // fails in both directions.
        bool flag = !c.created;
        auto* record = c.view->CreateVfm(c.name, c.version, &flag);
        EXPECT_EQ(flag, c.created);
        EXPECT_EQ(record == first, c.same);
    }
    // Each view holds each record once.
    const auto held = view.Effects();
    // Stops the test here on a wrong size, because held[1] is read below.
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0], first);
    EXPECT_EQ(held[1]->version, 4u);
    EXPECT_EQ(other.Effects(), std::vector<VfmEffect*> { first });
    // The flag is optional: null is accepted even when a record is really created.
    EXPECT_NE(view.CreateVfm("CRE_OTHER", 0, nullptr), nullptr);
}

TEST(VfmEffects, LookupById)
{
    VfmEffects owner;
    auto* a = owner.CreateVfm("LBI_A", 1, nullptr);
    // The id is set by hand after creation, as a new record starts with id 0 and CreateVfm is
    // given only a name and a version.
    a->id = 0x0B00A001;
    auto* b = owner.CreateVfm("LBI_B", 2, nullptr);
    b->id = 0x0B00A001; // the same module in another version
    auto* c = owner.CreateVfm("LBI_C", 1, nullptr);
    c->id = 0x1A00A002;

    VfmEffects view;
    // The order of these calls matters, since each hit that is added changes what later calls see.
    // With an id alone only this view is searched; with a version and a flag the master list is
    // searched as well, and the flag decides whether a hit joins the view.
    EXPECT_EQ(view.GetVfm(0x0B00A001u), nullptr);            // this view only
    EXPECT_EQ(view.GetVfm(0x0B00A001u, 2, false), b);        // master hit, not added
    EXPECT_EQ(view.Effects().size(), 0u);
    EXPECT_EQ(view.GetVfm(0x0B00A001u, 0, false), a);        // any version: the first
    EXPECT_EQ(view.GetVfm(0x0B00A001u, 3, true), nullptr);
    EXPECT_EQ(view.GetVfm(0x0B00A001u, 2, true), b);         // master hit, added
    EXPECT_EQ(view.Effects(), std::vector<VfmEffect*> { b });
    // The same id with version 0 gave a from the master list above; now that b is in the view, b
    // wins.
    EXPECT_EQ(view.GetVfm(0x0B00A001u, 0, true), b);         // the view comes first
    EXPECT_EQ(view.GetVfm(0x0B00A001u), b);
    EXPECT_EQ(view.Effects().size(), 1u);
    EXPECT_EQ(view.GetVfm(0x1A00A002u, 1, false), c);
    // The lookup before this one passed false, so c was found but stayed out of the view.
    EXPECT_EQ(view.GetVfm(0x1A00A002u), nullptr);
}

TEST(VfmEffects, LastViewFreesEveryRecordInEitherOrder)
{
    for (const bool firstGoesFirst : { true, false })
    {
        SCOPED_TRACE(firstGoesFirst ? "first view destroyed first" : "second view destroyed first");
        // Holds only if every earlier test has destroyed its views; otherwise the counts below
        // would mean nothing.
        ASSERT_EQ(VfmEffects::mRefCount.load(), 0);
        // An optional lets the test end each view at a chosen point instead of in reverse order of
        // declaration.
        std::optional<VfmEffects> first(std::in_place);
        {
            // The block releases the lock early, because masterSize() below takes the same mutex.
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            EXPECT_GE(VfmEffects::mMasterEffectsList.capacity(), 500u);
        }
        std::optional<VfmEffects> second(std::in_place);
        EXPECT_EQ(VfmEffects::mRefCount.load(), 2);
        // Weak pointers watch the records without keeping them alive, so expired() tells when the
        // last owner has let go.
        std::vector<std::weak_ptr<VfmEffect>> records;
        records.push_back(first->CreateVfm("LVF_ONE", 1, nullptr)->weak_from_this());
        records.push_back(second->CreateVfm("LVF_TWO", 1, nullptr)->weak_from_this());
        // This returns the record the second view has just made: three weak pointers, but two
        // records in the master list.
        records.push_back(first->CreateVfm("LVF_TWO", 1, nullptr)->weak_from_this());
        EXPECT_EQ(masterSize(), 2u);

        (firstGoesFirst ? first : second).reset();
        // Losing one view frees nothing, not even LVF_ONE, which only the first view had asked
        // for.
        EXPECT_EQ(masterSize(), 2u);
        for (const auto& r : records)
            EXPECT_FALSE(r.expired());
        // The remaining view still reaches its records.
        auto& left = firstGoesFirst ? second : first;
        EXPECT_NE(left->GetVfm("LVF_TWO", 1), nullptr);

        left.reset();
        EXPECT_EQ(VfmEffects::mRefCount.load(), 0);
        EXPECT_EQ(masterSize(), 0u);
        for (const auto& r : records)
            EXPECT_TRUE(r.expired());
    }
}

TEST(VfmEffects, CopyOfAViewIsAnOwner)
{
    std::weak_ptr<VfmEffect> record;
    std::optional<VfmEffects> copy;
    {
        VfmEffects original;
        auto* e = original.CreateVfm("COPY_FX", 1, nullptr);
        e->id = 0x0B00C001;
        record = e->weak_from_this();
        copy.emplace(original);
        VfmEffects assigned;
        // The target was counted when it was constructed, so assignment leaves the count at three:
        // original, copy and assigned.
        assigned = original;
        EXPECT_EQ(assigned.GetVfm(0x0B00C001u), e);
        EXPECT_EQ(VfmEffects::mRefCount.load(), 3);
    }
    // Two of the three views ended with the block; the copy alone keeps the record alive and
    // reachable by id.
    EXPECT_FALSE(record.expired());
    EXPECT_EQ(copy->GetVfm(0x0B00C001u), record.lock().get());
    copy.reset();
    EXPECT_TRUE(record.expired());
}

TEST(VfmEffects, LookupsRaceWithAppendsSafely)
{
    // One thread fills a view far beyond its first capacity while others look ids up in
    // the same view; the sanitizer build catches a read of a moved vector.
    VfmEffects view;
    constexpr int kRecords = 3000;
    std::atomic<bool> done { false };
    std::atomic<int> hits { 0 };
    std::thread writer([&] {
        for (int i = 0; i < kRecords; ++i)
        {
            auto* e = view.CreateVfm("RACE_" + std::to_string(i), 1, nullptr);
            // The lookups read every record's id: it is written under their lock.
            std::lock_guard<std::mutex> lock(VfmEffects::mMasterEffectsListMutex);
            e->id = 0x0B100000u + static_cast<uint32_t>(i);
        }
        // Set after the last append, so the readers keep looking for as long as the list can still
        // grow.
        done = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
    {
        readers.emplace_back([&, r] {
            while (!done)
            {
                if (view.GetVfm(0x0B100000u) != nullptr)
                    ++hits;
                if (view.GetVfm("RACE_" + std::to_string(r), 0) != nullptr)
                    ++hits;
                // Takes the path that goes on to the master list when the view has no match,
                // without adding anything.
                view.GetVfm(0x0B100000u + 7, 0, false);
            }
        });
    }
    writer.join();
    for (auto& t : readers)
        t.join();
    // Read after all threads are joined, so nothing can change the list any more. The 3000 names
    // are distinct, which makes 3000 records exactly.
    EXPECT_EQ(view.Effects().size(), static_cast<size_t>(kRecords));
    EXPECT_NE(view.GetVfm(0x0B100000u + kRecords - 1), nullptr);
}

class VfmFilenameTest : public TempHomeTest
{
};

TEST_F(VfmFilenameTest, StaysInTheApplicationDataFolder)
{
    const std::string folder = ServerConnection::CachePath(Cache::AppData);
    struct Case
    {
        std::string name;
        uint64_t version;
        std::string file;
    };
    // Only the part after the last slash or backslash is used, and a name ends at its first NUL.
    // That cut comes first: taking the last part of the whole string would give "x_4.vf2". The
    // explicit length 12 keeps the NUL and what follows it in the string. The second row is the
    // largest 64-bit version, which must not turn negative or be shortened.
    const std::vector<Case> cases = {
        { "AMP", 100, "AMP_100.vf2" },
        { "AMP", 18446744073709551615ull, "AMP_18446744073709551615.vf2" },
        { "../../outside", 1, "outside_1.vf2" },
        { "dir\\name", 2, "name_2.vf2" },
        { "..", 3, ".._3.vf2" },
        { std::string("CUT\0/../../x", 12), 4, "CUT_4.vf2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = ServerConnection::VfmFilename(c.name, c.version);
        EXPECT_EQ(path, folder + c.file);
        // Asks JUCE for the parent as well, so a name that led to another folder would show up
        // here. JUCE leaves out the trailing slash that the cache path carries.
        EXPECT_EQ(juce::File(path).getParentDirectory().getFullPathName() + "/", juce::String(folder));
    }
}
