// The pools' index files: written through a temporary file and a rename, read strictly,
// an unreadable one set aside, and file names from an index kept inside their folder.

#include "Utils/ClipIndex.h"
#include "Utils/FileReplace.h"
#include "Utils/PoolIndex.h"
#include "Utils/Utils.h"

#include "OversizeFiles.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// The root type the tests hand to Parse and Load. Bytes that hold a well-formed tree under any
// other root type are refused.
const juce::Identifier kRoot("PoolRoot");

// An index as the IR pool writes it: a root with a counter, a group holding an IR, and an
// IR at the root.
juce::ValueTree sampleIndex()
{
    // Built anew on each call. A ValueTree is only a handle to shared data, so a test that saves
    // one tree can compare the loaded one with a second, independent build.
    juce::ValueTree root(kRoot);
    root.setProperty("name", "root", nullptr);
    root.setProperty("GroupCount", 2, nullptr);
    juce::ValueTree group("IRGroup");
    group.setProperty("name", "Cabinets", nullptr);
    juce::ValueTree inGroup("IR");
    inGroup.setProperty("name", "Vintage", nullptr);
    inGroup.setProperty("filename", "Vintage-1700000000000.wav", nullptr);
    group.appendChild(inGroup, nullptr);
    root.appendChild(group, nullptr);
    juce::ValueTree loose("IR");
    loose.setProperty("name", "Hall \xe3\x83\x9b", nullptr); // UTF-8 kept as is
    loose.setProperty("filename", "Hall-1700000000001.wav", nullptr);
    root.appendChild(loose, nullptr);
    return root;
}

// The tree in JUCE's binary stream form, the same bytes PoolIndex::Parse takes. The tests cut,
// extend or pad this block to make damaged indexes.
juce::MemoryBlock bytesOf(const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    return out.getMemoryBlock();
}

// The start of a node by hand in JUCE's stream format: its type and property count.
void writeNodeHead(juce::MemoryOutputStream& out, const char* type, int properties)
{
    out.writeString(type);
    // A count above 0 promises that many name and value pairs next. After a count of 0 the reader
    // expects the child count, which the callers write themselves.
    out.writeCompressedInt(properties);
}

juce::File folderIn(const TempHome& home)
{
    auto folder = home.folder().getChildFile("pool");
    folder.createDirectory();
    return folder;
}

// Lists one folder level, directories and dot files included, so a temporary file left behind
// shows up even under a hidden name.
juce::StringArray filesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
        names.add(f.getFileName());
    // The first pass skips hidden files, so names with a leading dot need a pass of their own. A
    // name both passes find is added once.
    for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false, ".*"))
        names.addIfNotAlreadyThere(f.getFileName());
    // The order of a folder search is not fixed; sorting lets two listings be compared for
    // equality.
    names.sort(false);
    return names;
}
} // namespace

// Adds nothing to its base; the name groups the tests around index files. The PoolIndexNumbers
// tests below work in memory and need no home folder.
class PoolIndexFile : public TempHomeTest
{
};

TEST_F(PoolIndexFile, SavedIndexReadsBackEqualAndLeavesNoTemporaryFile)
{
    const auto folder = folderIn(home);
    const auto file = folder.getChildFile("IRPool.db");
    // The target exists beforehand, so the save has to replace a file and not merely create one.
    ASSERT_TRUE(file.replaceWithText("old content"));

    ASSERT_TRUE(PoolIndex::Save(file, sampleIndex()));

    const auto loaded = PoolIndex::Load(file, kRoot);
    EXPECT_FALSE(loaded.unreadable);
    ASSERT_TRUE(loaded.tree.isValid());
    EXPECT_TRUE(loaded.tree.isEquivalentTo(sampleIndex()));
    EXPECT_EQ(filesIn(folder), juce::StringArray { "IRPool.db" });
}

TEST_F(PoolIndexFile, FailedWriteKeepsTheOldFileWhole)
{
    const auto folder = folderIn(home);
    const auto file = folder.getChildFile("Clips.db");
    ASSERT_TRUE(file.replaceWithText("the user's library"));

    // Returning false is how the callback reports failure. It does so after writing some bytes, so
    // the partial content exists by then and must reach neither the target nor the folder listing
    // below.
    EXPECT_FALSE(FileReplace::Write(file, [](juce::FileOutputStream& out) {
        out.writeString("half of it");
        return false;
    }));
    EXPECT_EQ(file.loadFileAsString(), "the user's library");
    EXPECT_EQ(filesIn(folder), juce::StringArray { "Clips.db" });
}

TEST_F(PoolIndexFile, EveryCutOfAnIndexIsRefused)
{
    const auto whole = bytesOf(sampleIndex());
    // The whole block has to parse first, or the refusals below would prove nothing. The cuts then
    // run from 0 bytes, an empty input, up to the full size less one.
    ASSERT_TRUE(PoolIndex::Parse(whole.getData(), whole.getSize(), kRoot).isValid());
    // JUCE's own reader takes most of these cuts as a smaller tree.
    for (size_t length = 0; length < whole.getSize(); ++length)
        EXPECT_FALSE(PoolIndex::Parse(whole.getData(), length, kRoot).isValid()) << "cut at " << length;
}

TEST_F(PoolIndexFile, MalformedIndexesAreRefused)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    std::vector<Case> cases;

    const auto whole = bytesOf(sampleIndex());
    {
        auto extra = whole;
        // The tree before this byte is complete and valid, so the case passes only if Parse
        // insists on using up its input exactly.
        extra.append("\x00", 1);
        cases.push_back({ "a byte after the tree", extra });
    }
    cases.push_back({ "another root type", bytesOf(juce::ValueTree("PatchRoot")) });
    // The 19 bytes leave out the text's terminating null, so a reader looking for the root's type
    // name runs out of data before the string ends.
    cases.push_back({ "text", juce::MemoryBlock("not an index at all", 19) });
    {
        juce::MemoryOutputStream out;
        writeNodeHead(out, "PoolRoot", 0);
        out.writeCompressedInt(0x7FFFFFFF); // children it does not have
        cases.push_back({ "a child count past the data", out.getMemoryBlock() });
    }
    {
        juce::MemoryOutputStream out;
        out.writeString("PoolRoot");
        out.writeCompressedInt(0x40000000); // properties it does not have
        cases.push_back({ "a property count past the data", out.getMemoryBlock() });
    }
    {
        juce::MemoryOutputStream out;
        writeNodeHead(out, "PoolRoot", 0);
        // The compressed form stores a sign, so the reader gets -1 back and not a large positive
        // count.
        out.writeCompressedInt(-1);
        cases.push_back({ "a negative child count", out.getMemoryBlock() });
    }
    {
        juce::ValueTree root(kRoot);
        juce::Array<juce::var> list { 1, 2 };
        // JUCE can store an array as a property, so these bytes are well formed. It is the kind of
        // value that gets them refused.
        root.setProperty("list", list, nullptr);
        cases.push_back({ "an array value", bytesOf(root) });
    }
    {
        juce::MemoryOutputStream out;
        out.writeString("PoolRoot");
        out.writeCompressedInt(1);
        out.writeString("name");
        // A stored value's length covers its marker byte and the bytes after it: 1 + 3 = 4.
        out.writeCompressedInt(4);
        // JUCE's marker for a string value, so the three bytes that follow are read as text.
        out.writeByte(5);
        out.write("\xff\xfe\x00", 3); // not UTF-8
        // A child count of 0 completes the node. Everything but the text is in order, so the text
        // alone decides the refusal.
        out.writeCompressedInt(0);
        cases.push_back({ "a value that is not UTF-8", out.getMemoryBlock() });
    }
    {
        // Nested deeper than any pool nests (and deep enough to exhaust a reader's stack
        // if it were much deeper).
        juce::ValueTree root(kRoot);
        auto node = root;
        // The root is a level too: 64 nested children make 65 levels, one more than is read.
        // Assigning the child to `node` only moves the handle down, while `root` keeps the whole
        // chain.
        for (int i = 0; i < 64; ++i)
        {
            juce::ValueTree child("IRGroup");
            node.appendChild(child, nullptr);
            node = child;
        }
        cases.push_back({ "65 levels", bytesOf(root) });
    }

    for (const auto& c : cases)
        EXPECT_FALSE(PoolIndex::Parse(c.bytes.getData(), c.bytes.getSize(), kRoot).isValid()) << c.what;

    // 64 levels are still read.
    juce::ValueTree root(kRoot);
    auto node = root;
    // 63 children below the root make exactly 64 levels, the deepest tree accepted.
    for (int i = 0; i < 63; ++i)
    {
        juce::ValueTree child("IRGroup");
        node.appendChild(child, nullptr);
        node = child;
    }
    const auto deep = bytesOf(root);
    EXPECT_TRUE(PoolIndex::Parse(deep.getData(), deep.getSize(), kRoot).isValid());
}

TEST_F(PoolIndexFile, UnreadableIndexIsSetAsideUnchanged)
{
    const auto folder = folderIn(home);
    const auto file = folder.getChildFile("IRPool.db");
    const auto whole = bytesOf(sampleIndex());
    const juce::MemoryBlock truncated(whole.getData(), whole.getSize() - 5);

    for (int round = 0; round < 2; ++round)
    {
        // Written again in each round, because the load moves the file away. The copy set aside in
        // round 0 stays, which forces a second name in round 1.
        ASSERT_TRUE(file.replaceWithData(truncated.getData(), truncated.getSize()));
        const auto loaded = PoolIndex::Load(file, kRoot);
        EXPECT_TRUE(loaded.unreadable);
        EXPECT_FALSE(loaded.tree.isValid());
        EXPECT_FALSE(file.exists());
        // A second unreadable index does not replace the first one set aside.
        EXPECT_EQ(loaded.setAside.getFileName(), round == 0 ? "IRPool-unreadable.db" : "IRPool-unreadable2.db");
        juce::MemoryBlock kept;
        ASSERT_TRUE(loaded.setAside.loadFileAsData(kept));
        EXPECT_EQ(kept, truncated);
    }

    // No index at all is no error.
    const auto none = PoolIndex::Load(file, kRoot);
    EXPECT_FALSE(none.unreadable);
    EXPECT_FALSE(none.tree.isValid());
}

// An index larger than any index is set aside without being read whole; one that cannot
// be read at all stays where it is, for the next start.
TEST_F(PoolIndexFile, OversizeIndexesAreSetAsideUnreadAndFailingOnesStayInPlace)
{
    const auto folder = folderIn(home);
    const auto file = folder.getChildFile("IRPool.db");

    // A real index padded past the bound: set aside byte for byte.
    auto padded = bytesOf(sampleIndex());
    // One byte past the bound. Passing true fills the added bytes with zeros, so the content is
    // defined and can be compared with the file set aside.
    padded.setSize(PoolIndex::kMaxIndexSize + 1, true);
    ASSERT_TRUE(file.replaceWithData(padded.getData(), padded.getSize()));
    auto loaded = PoolIndex::Load(file, kRoot);
    EXPECT_TRUE(loaded.unreadable);
    // Tells the two kinds of unreadable apart: this file was opened and rejected, so it is moved,
    // while one whose reads fail is left in place.
    EXPECT_FALSE(loaded.notOpened);
    EXPECT_FALSE(file.exists());
    juce::MemoryBlock kept;
    ASSERT_TRUE(loaded.setAside.loadFileAsData(kept));
    EXPECT_EQ(kept, padded);

    // A sparse file of hundreds of megabytes is refused without taking them in.
    ASSERT_TRUE(MakeSparseFile(file, juce::int64(384) << 20));
    // Reading the file whole would take 384 MiB, so a peak growth below 64 MiB shows that the size
    // is checked before the content is taken in.
    const auto growth = PeakMemoryGrowth([&] { loaded = PoolIndex::Load(file, kRoot); });
    EXPECT_LT(growth, std::size_t(64) << 20);
    EXPECT_TRUE(loaded.unreadable);
    EXPECT_EQ(loaded.setAside.getSize(), juce::int64(384) << 20);
    loaded.setAside.deleteFile();

    // A smaller bound for a smaller index.
    const auto whole = bytesOf(sampleIndex());
    ASSERT_TRUE(file.replaceWithData(whole.getData(), whole.getSize()));
    // The bound is inclusive: an index of exactly that size loads, and a bound one byte lower
    // refuses it. The accepted load has to come first, since a refused index is moved away.
    EXPECT_TRUE(PoolIndex::Load(file, kRoot, whole.getSize()).tree.isValid());
    EXPECT_TRUE(PoolIndex::Load(file, kRoot, whole.getSize() - 1).unreadable);

    // Reads that fail: reported, nothing moved, nothing to write over it.
    ASSERT_TRUE(MakeFailingFile(file));
    // Taken after the failing file is made, so the comparison at the end shows what the load alone
    // did to the folder.
    const auto before = filesIn(folder);
    loaded = PoolIndex::Load(file, kRoot);
    EXPECT_TRUE(loaded.unreadable);
    EXPECT_TRUE(loaded.notOpened);
    EXPECT_FALSE(loaded.tree.isValid());
    EXPECT_FALSE(loaded.setAside.existsAsFile());
    EXPECT_TRUE(file.isSymbolicLink());
    EXPECT_EQ(filesIn(folder), before);
}

TEST_F(PoolIndexFile, FileNamesStayInsideTheirFolder)
{
    const auto folder = folderIn(home);
    EXPECT_EQ(PoolIndex::FileInFolder(folder, "Hall-17.wav"), folder.getChildFile("Hall-17.wav"));
    // Two leading dots do not make a parent reference: this is an ordinary file name, so a check
    // on the prefix alone would refuse too much.
    EXPECT_EQ(PoolIndex::FileInFolder(folder, "..wav"), folder.getChildFile("..wav"));
    // Each of these gives an empty juce::File. The empty name and "." would mean the folder
    // itself, separators of either kind could lead out of it, and JUCE takes a leading "/" or "~"
    // as an absolute path.
    for (const char* name : { "", ".", "..", "../Hall.wav", "../../.bashrc", "sub/Hall.wav", "/etc/passwd",
                              "..\\Hall.wav", "~", "~/Hall.wav" })
        EXPECT_EQ(PoolIndex::FileInFolder(folder, name), juce::File()) << name;
}

namespace
{
// Converting NaN or an infinity to int is undefined in C++, so the readers have to sort these out
// before any cast.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The node as it comes back from an index file: written and parsed as the pools read it.
juce::ValueTree throughFile(const juce::ValueTree& tree)
{
    const auto bytes = bytesOf(tree);
    // The tree's own type serves as the expected root, so the helper works for the pool's root and
    // the clip index's alike.
    auto read = PoolIndex::Parse(bytes.getData(), bytes.getSize(), tree.getType());
    // An EXPECT and not an ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(read.isValid());
    return read;
}
} // namespace

// The counter of the pools' own group names, whatever number an index file holds.
TEST(PoolIndexNumbers, TheGroupCounterReadsOnlyWholeNumbersInRangeAndNeverOverflows)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    // `taken` is the number handed out and `next` the counter left in the tree. A void `stored`
    // means the property is left out altogether.
    struct Case
    {
        const char* what;
        juce::var stored;
        int taken;
        int next;
    };
    // Numbers are cut to whole ones and held between 1 and the int maximum: 7.9 hands out 7 and
    // leaves 8. At the maximum the counter stays put, so that number is handed out again instead
    // of overflowing. Text and NaN count as 1, as a missing counter does.
    const Case cases[] = {
        { "a new index", 1, 1, 2 },
        { "a later count", 17, 17, 18 },
        { "the int maximum", kMax, kMax, kMax },
        { "one below it", kMax - 1, kMax - 1, kMax },
        { "missing", juce::var(), 1, 2 },
        { "zero", 0, 1, 2 },
        { "negative", -40, 1, 2 },
        { "int64 past the int range", juce::var(static_cast<juce::int64>(1) << 40), kMax, kMax },
        { "huge double", 1.0e300, kMax, kMax },
        { "NaN", kNaN, 1, 2 },
        { "infinity", kInf, kMax, kMax },
        { "minus infinity", -kInf, 1, 2 },
        { "fraction", 7.9, 7, 8 },
        { "text", "12", 1, 2 },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree root(kRoot);
        if (!c.stored.isVoid())
            root.setProperty("GroupCount", c.stored, nullptr);
        // Not const, since taking a number also advances the counter in this tree. The check of
        // `next` therefore has to follow the call.
        auto read = throughFile(root);
        EXPECT_EQ(PoolIndex::TakeGroupNumber(read), c.taken) << c.what;
        EXPECT_EQ(Utils::ReadInt(read["GroupCount"], 1, kMax), c.next) << c.what;
    }
}

TEST(PoolIndexNumbers, OnlyAWholeOneMarksABackup)
{
    struct Case
    {
        const char* what;
        juce::var stored;
        bool backup;
    };
    // The value must equal 1 as stored, whichever numeric type holds it. 1 + 2^32 has 1 in its low
    // 32 bits, so narrowing it to int before comparing would wrongly mark a backup. Text is
    // refused although JUCE would convert "1" to 1.
    const Case cases[] = {
        { "1", 1, true },
        { "1.0", 1.0, true },
        { "int64 1", juce::var(static_cast<juce::int64>(1)), true },
        { "missing", juce::var(), false },
        { "0", 0, false },
        { "2", 2, false },
        { "1.5", 1.5, false },
        { "1 + 2^32 as int64", juce::var((static_cast<juce::int64>(1) << 32) + 1), false },
        { "huge double", 1.0e300, false },
        { "NaN", kNaN, false },
        { "infinity", kInf, false },
        { "text", "1", false },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree root(kRoot);
        juce::ValueTree group("PatchGroup");
        if (!c.stored.isVoid())
            group.setProperty("isBackup", c.stored, nullptr);
        // The group goes under a root because Parse expects the root type; it comes back as child
        // 0.
        root.appendChild(group, nullptr);
        EXPECT_EQ(PoolIndex::IsMarkedBackup(throughFile(root).getChild(0)), c.backup) << c.what;
    }
}

TEST(PoolIndexNumbers, AClipsUnitCountStaysWithinWhatAClipHolds)
{
    struct Case
    {
        const char* what;
        juce::var stored;
        int usage;
    };
    // Counts are held between 0 and kMaxUsage and fractions are cut, so 2.5 gives 2. Unlike the
    // group counter, a missing, NaN or text value falls back to 0.
    const Case cases[] = {
        { "3", 3, 3 },
        { "the most a clip holds", ClipIndex::kMaxUsage, ClipIndex::kMaxUsage },
        { "missing", juce::var(), 0 },
        { "negative", -3, 0 },
        { "int maximum", std::numeric_limits<int>::max(), ClipIndex::kMaxUsage },
        { "int64 past the int range", juce::var(static_cast<juce::int64>(1) << 40), ClipIndex::kMaxUsage },
        { "huge double", 1.0e300, ClipIndex::kMaxUsage },
        { "NaN", kNaN, 0 },
        { "infinity", kInf, ClipIndex::kMaxUsage },
        { "fraction", 2.5, 2 },
        { "text", "4", 0 },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree root(ClipIndex::kRootType);
        juce::ValueTree row(ClipIndex::kItemType);
        row.setProperty(ClipIndex::kFileName, "Clip 1_1.vpcd", nullptr);
        if (!c.stored.isVoid())
            row.setProperty(ClipIndex::kUsage, c.stored, nullptr);
        root.appendChild(row, nullptr);
        EXPECT_EQ(ClipIndex::UsageOf(throughFile(root).getChild(0)), c.usage) << c.what;
    }
}
