// Names become file names in one place: whatever the name, the file lies directly in the
// folder it was meant for, distinct names give distinct files, and plain names are kept.

#include "Utils/SafeFileName.h"

#include "HostileNames.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Every file below `folder`, as paths.
std::set<juce::String> FilesBelow(const juce::File& folder)
{
    std::set<juce::String> paths;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFilesAndDirectories))
        paths.insert(entry.getFile().getFullPathName());
    return paths;
}
} // namespace

TEST(SafeFileName, EveryNameBecomesAPlainNameDirectlyInsideItsFolder)
{
    TempHome home;
    const auto folder = home.folder().getChildFile("Pool");
    for (const auto& [what, name] : HostileNames())
    {
        const auto safe = SafeFileName::Of(name);
        EXPECT_FALSE(safe.isEmpty()) << what;
        EXPECT_FALSE(safe.startsWithChar('~') || safe.startsWithChar('.')) << what << ": " << safe;
        EXPECT_FALSE(safe.containsAnyOf("/\\\n")) << what << ": " << safe;
        EXPECT_FALSE(safe.containsOnly(" ")) << what;
        EXPECT_LE(static_cast<int>(safe.getNumBytesAsUTF8()), SafeFileName::kMaxBytes) << what;
        const auto child = folder.getChildFile(safe);
        EXPECT_EQ(child.getParentDirectory(), folder) << what << ": " << child.getFullPathName();
        EXPECT_EQ(child.getFileName(), safe) << what;
    }
}

TEST(SafeFileName, KnownNamesMapAsExpected)
{
    const std::pair<const char*, const char*> cases[] = {
        { "~Hall", "%7EHall" },   { "~/x", "%7E%2Fx" },       { "../x", "%2E.%2Fx" },     { "a/b", "a%2Fb" },
        { ".hidden", "%2Ehidden" }, { "", "%" },              { "   ", "%20%20%20" },    { "100%", "100%25" },
        { "Clean", "Clean" },     { "A~b.c", "A~b.c" },       { " Lead ", " Lead " },     { "a\tb", "a%09b" },
        // Japanese text is kept as it is.
        { "\xe3\x83\x9b\xe3\x83\xbc\xe3\x83\xab", "\xe3\x83\x9b\xe3\x83\xbc\xe3\x83\xab" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(SafeFileName::Of(juce::String::fromUTF8(name)), juce::String::fromUTF8(expected)) << name;
}

TEST(SafeFileName, DistinctNamesStayDistinct)
{
    std::vector<juce::String> names;
    for (const auto& hostile : HostileNames())
        names.push_back(hostile.name);
    // Names that a replacement character would merge with the ones above or each other.
    for (const char* name : { "a_b", "a%2Fb", "a%b", "%", "%7EHall", "_Hall", "Hall", "_", "%20%20%20", "  ", "x" })
        names.push_back(juce::String::fromUTF8(name));
    // Long names that differ only past the cut.
    names.push_back(juce::String::repeatedString("x", 300) + "y");
    names.push_back(juce::String::repeatedString("x", 299));
    std::set<juce::String> seen;
    for (const auto& name : names)
        EXPECT_TRUE(seen.insert(SafeFileName::Of(name)).second) << "[" << name << "] -> " << SafeFileName::Of(name);
}

TEST(SafeFileName, FreeChildrenLandInTheFolderAndNeverReplaceAFile)
{
    TempHome home;
    const auto folder = home.folder().getChildFile("Pool");
    ASSERT_TRUE(folder.createDirectory());
    // A name that escaped would land in the working folder or the home folder.
    const auto work = home.folder().getChildFile("work");
    const ScopedWorkingFolder inWork(work);

    std::set<juce::String> made;
    for (const auto& [what, name] : HostileNames())
        for (int copy = 0; copy < 2; ++copy)
        {
            const auto file = SafeFileName::FreeChild(folder, name, "-1700000000000", ".vptc");
            ASSERT_EQ(file.getParentDirectory(), folder) << what << ": " << file.getFullPathName();
            EXPECT_FALSE(file.exists()) << what;
            EXPECT_TRUE(file.replaceWithText(name)) << what << ": " << file.getFileName();
            EXPECT_TRUE(made.insert(file.getFullPathName()).second) << what;
            EXPECT_LE(static_cast<int>(file.getFileName().getNumBytesAsUTF8()), 255) << what;
        }

    std::set<juce::String> expected(made);
    expected.insert(folder.getFullPathName());
    expected.insert(work.getFullPathName());
    EXPECT_EQ(FilesBelow(home.folder()), expected);
    EXPECT_EQ(SafeFileName::FreeChild(juce::File(), "x"), juce::File());
}
