/*
 * Tests the file cache against real files under a temporary home folder. Entries are saved and
 * loaded by key and content type, and some files are also read directly to see which bytes were
 * stored. Further tests cover keys that try to leave the cache folder, writes that fail part-way,
 * a reader running during rewrites, and listing by prefix.
 */
#include "TempHome.h"

#include "Utils/Cache.h"
#include "Server/ServerConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
juce::MemoryBlock blockOf(const std::string& bytes)
{
    return juce::MemoryBlock(bytes.data(), bytes.size());
}

// Reads the file directly, not through Cache, so the zero byte that ends a text entry stays
// visible.
std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// Every file below the folder, as paths relative to it.
std::vector<std::string> filesBelow(const juce::File& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFiles))
        out.push_back(entry.getFile().getRelativePathFrom(folder).toStdString());
    // Directory order is up to the file system; sorting lets the tests compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

// Lowers the largest file this process may write, so that writes fail part-way as on a
// full disk. SIGXFSZ is ignored meanwhile so the failing write returns an error instead.
class ScopedFileSizeLimit
{
public:
    // Both settings belong to the whole process, so writes from other threads are limited too
    // while this object lives. The signal is ignored before the limit drops, as its default action
    // ends the process.
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous_;
        // Only the soft limit changes. An unprivileged process could not raise the hard limit
        // again afterwards.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~ScopedFileSizeLimit()
    {
        // The limit goes back first, so no write can hit it once the signal has its old action
        // again.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_ {};
    void (*previousHandler_)(int) = nullptr;
};
} // namespace

using CacheTest = TempHomeTest;

TEST_F(CacheTest, FoldersFollowTheContentType)
{
    // `this->` is needed because the string being declared hides the fixture's member of the same
    // name.
    const std::string home = this->home.folder().getFullPathName().toStdString();
    const struct
    {
        // An int, so that 3 and -1, which are expected to give the same folder as 0, can be tried
        // as well.
        int type;
        std::string expected;
    } cases[] = {
        { 0, home + "/.config/TW-R583/" },
        { 1, home + "/Documents/VELK Tonewright/RTQ-3PatchBackup/" },
        { 2, home + "/.config/TW3/" },
        { 3, home + "/.config/TW-R583/" },
        { -1, home + "/.config/TW-R583/" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerConnection::CachePath(static_cast<Cache::ContentType>(c.type)), c.expected) << c.type;

    EXPECT_EQ(Cache::GetFile("a/b.lst", Cache::PatchBackup).getFullPathName().toStdString(),
              home + "/Documents/VELK Tonewright/RTQ-3PatchBackup/cache/a/b.lst");
}

TEST_F(CacheTest, TextEntriesRoundTrip)
{
    const juce::String texts[] = { "", "AppVersion", juce::String(juce::CharPointer_UTF8("\xE6\x97\xA5\xE6\x9C\xAC \xC2\xB0")) };
    for (const auto& text : texts)
    {
        // One key for all three texts, so each save also replaces the one before. The last is
        // shorter on disk than the second, 10 bytes against 11, so a leftover tail would show.
        Cache::Save("doc.lst", text, Cache::AppData);
        EXPECT_EQ(Cache::LoadString("doc.lst", Cache::AppData), text);
        // UTF-8 and one zero byte.
        EXPECT_EQ(bytesOf(Cache::GetFile("doc.lst", Cache::AppData)), text.toStdString() + std::string(1, '\0'));
    }
    // A file written elsewhere without the zero byte reads to its end.
    Cache::Save("raw", blockOf("no terminator"), Cache::AppData);
    EXPECT_EQ(Cache::LoadString("raw", Cache::AppData), "no terminator");
    // An empty file, as a crash or another program may leave it, reads as an empty text.
    ASSERT_TRUE(Cache::GetFile("empty", Cache::AppData).create());
    EXPECT_EQ(Cache::LoadString("empty", Cache::AppData), "");
}

TEST_F(CacheTest, DataEntriesRoundTripAndAppend)
{
    // The length is given because the data starts with a zero byte; without it the string would be
    // empty.
    const std::string bytes("\x00\x01\xFF zip\x00", 8);
    Cache::Save("archive.zip", blockOf(bytes), Cache::ProductData);
    // LoadData appends to the block it is given, so `head:` must still be in front afterwards.
    juce::MemoryBlock loaded = blockOf("head:");
    ASSERT_TRUE(Cache::LoadData("archive.zip", loaded, Cache::ProductData));
    EXPECT_EQ(std::string(static_cast<const char*>(loaded.getData()), loaded.getSize()), "head:" + bytes);
    EXPECT_TRUE(Cache::FileExistsForKey("archive.zip", Cache::ProductData));
    EXPECT_FALSE(Cache::FileExistsForKey("archive.zip", Cache::AppData)); // another folder
}

TEST_F(CacheTest, EmptyBlockKeepsTheEntryButEmptyTextReplacesIt)
{
    // An empty block is ignored, neither clearing an entry nor creating one, but an empty text is
    // stored as its single zero byte.
    Cache::Save("entry", blockOf("old"), Cache::AppData);
    Cache::Save("entry", juce::MemoryBlock(), Cache::AppData);
    EXPECT_EQ(bytesOf(Cache::GetFile("entry", Cache::AppData)), "old");

    Cache::Save("entry", juce::String(), Cache::AppData);
    EXPECT_EQ(bytesOf(Cache::GetFile("entry", Cache::AppData)), std::string(1, '\0'));
    EXPECT_EQ(Cache::LoadString("entry", Cache::AppData), "");

    Cache::Save("never", juce::MemoryBlock(), Cache::AppData);
    EXPECT_FALSE(Cache::FileExistsForKey("never", Cache::AppData));
}

TEST_F(CacheTest, NestedKeysCreateTheirFolders)
{
    Cache::Save("images/models/m1.jpg", blockOf("jpeg"), Cache::AppData);
    const juce::File file = Cache::GetFile("images/models/m1.jpg", Cache::AppData);
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_TRUE(file.getParentDirectory().isDirectory());
    EXPECT_EQ(file.getParentDirectory().getParentDirectory().getFileName(), "images");
    EXPECT_EQ(file.getParentDirectory().getParentDirectory().getParentDirectory().getFileName(), "cache");
}

TEST_F(CacheTest, MissingEntriesReadAsNothing)
{
    juce::MemoryBlock block;
    EXPECT_EQ(Cache::LoadString("missing", Cache::AppData), "");
    EXPECT_FALSE(Cache::LoadData("missing", block, Cache::AppData));
    EXPECT_TRUE(block.isEmpty());
    EXPECT_FALSE(Cache::FileExistsForKey("missing", Cache::AppData));
    // Unlike a refused key, a missing one still gets its full path from GetFile.
    const juce::File file = Cache::GetFile("missing", Cache::AppData);
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(file.getFileName(), "missing");
}

TEST_F(CacheTest, KeysCannotLeaveTheCacheFolder)
{
    // Something each escaping key would otherwise overwrite or read.
    const juce::File outside = home.folder().getChildFile(".config/TW-R583/secret");
    ASSERT_TRUE(outside.getParentDirectory().createDirectory());
    ASSERT_TRUE(outside.replaceWithText("keep"));

    // Seen from the cache folder, the first two lead to the secret file, `..` to the parent, and
    // `a/..` and the empty key to the folder itself. The sixth hides its climb behind a zero byte,
    // where a check that treats the key as a C string would see only `ok`.
    const std::string refused[] = { "../secret", "a/../../secret", "..", "a/..", "/tmp/quorva-escape",
                                    std::string("ok\0/../../secret", 16), "" };
    for (const auto& key : refused)
    {
        Cache::Save(key, blockOf("overwritten"), Cache::AppData);
        Cache::Save(key, juce::String("overwritten"), Cache::AppData);
        juce::MemoryBlock block;
        EXPECT_FALSE(Cache::LoadData(key, block, Cache::AppData)) << key;
        EXPECT_EQ(Cache::LoadString(key, Cache::AppData), "") << key;
        EXPECT_FALSE(Cache::FileExistsForKey(key, Cache::AppData)) << key;
        EXPECT_EQ(Cache::GetFile(key, Cache::AppData), juce::File()) << key;
    }
    EXPECT_EQ(outside.loadFileAsString(), "keep");
    EXPECT_FALSE(juce::File("/tmp/quorva-escape").exists());
    // Lists the whole home folder, so a file written under another name, such as `ok`, would also
    // be found.
    EXPECT_EQ(filesBelow(home.folder()), std::vector<std::string> { ".config/TW-R583/secret" });

    // Dots inside a name are only a name.
    for (const std::string key : { "..hidden", "a..b", "v1.2/x...y" })
    {
        Cache::Save(key, blockOf("fine"), Cache::AppData);
        EXPECT_TRUE(Cache::FileExistsForKey(key, Cache::AppData)) << key;
    }
}

TEST_F(CacheTest, FailedWriteKeepsTheOldEntry)
{
    const std::string old(1000, 'o');
    // Written before the limit applies. The two replacements, 10001 and 100000 bytes on disk, both
    // exceed its 4096.
    Cache::Save("AppVersion.lst", blockOf(old), Cache::AppData);
    const juce::String bigText = juce::String::repeatedString("n", 10000);
    const juce::MemoryBlock bigBlock(100000, true);
    {
        const ScopedFileSizeLimit limit(4096);
        Cache::Save("AppVersion.lst", bigText, Cache::AppData);  // through the stream's buffer
        Cache::Save("AppVersion.lst", bigBlock, Cache::AppData); // past the buffer
    }
    const std::string now = bytesOf(Cache::GetFile("AppVersion.lst", Cache::AppData));
    EXPECT_EQ(now.size(), old.size());
    EXPECT_TRUE(now == old);
    // No temporary file is left behind.
    EXPECT_EQ(filesBelow(home.folder()), std::vector<std::string> { ".config/TW-R583/cache/AppVersion.lst" });
}

TEST_F(CacheTest, ReadersNeverSeeHalfAnEntry)
{
    // Two large versions, rewritten while another thread reads: every read must be one
    // version whole. Rewriting the file in place would show a short or empty file.
    const std::string first(200000, 'a');
    const std::string second(150000, 'b');
    Cache::Save("AppVersion.lst", blockOf(first), Cache::AppData);

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::atomic<int> reads { 0 };
    std::thread reader([&] {
        while (!done.load())
        {
            juce::MemoryBlock block;
            if (!Cache::LoadData("AppVersion.lst", block, Cache::AppData))
            {
                // The entry exists before the thread starts, so a load that finds nothing counts
                // as a torn read.
                ++torn;
                continue;
            }
            const std::string got(static_cast<const char*>(block.getData()), block.getSize());
            if (got != first && got != second)
                ++torn;
            ++reads;
        }
    });
    // At least 60 rewrites, and on until the reader has read between rewrites a few times:
    // on a busy machine its thread may not run at all during the first 60.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Even steps write the second version, so with the first saved above each step changes the
    // content. Past 60 steps the loop ends at 10 reads or after 60 seconds.
    for (int i = 0; i < 60 || (reads.load() < 10 && std::chrono::steady_clock::now() < giveUp); ++i)
        Cache::Save("AppVersion.lst", blockOf(i % 2 == 0 ? second : first), Cache::AppData);
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Without a single read, a torn count of 0 would prove nothing.
    EXPECT_GT(reads.load(), 0);
}

TEST_F(CacheTest, PrefixListingTakesOnlyPlainFilesOfTheAppDataCache)
{
    for (const std::string key : { "EMU_backup_1", "EMU_backup_2", ".EMU_hidden", "emu_lower", "OTHER", "EMU_dir/EMU_nested" })
        Cache::Save(key, blockOf("x"), Cache::AppData);
    // GetFilesWithPrefix takes no content type and lists the AppData cache, so this name must not
    // appear for `EMU_`.
    Cache::Save("EMU_backup_3", blockOf("x"), Cache::ProductData);

    auto names = [](const std::vector<juce::File>& files) {
        std::vector<std::string> out;
        for (const auto& f : files)
            out.push_back(f.getFileName().toStdString());
        std::sort(out.begin(), out.end());
        return out;
    };
    // Matching is case-sensitive and includes names that start with a dot: `EMU_` leaves out
    // `emu_lower`, and `.EMU` finds the hidden file.
    const struct
    {
        std::string prefix;
        std::vector<std::string> expected;
    } cases[] = {
        { "EMU_", { "EMU_backup_1", "EMU_backup_2" } }, // not the folder, not the nested file
        { ".EMU", { ".EMU_hidden" } },
        { "emu", { "emu_lower" } },
        { "nothing", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(Cache::GetFilesWithPrefix(c.prefix)), c.expected) << c.prefix;
}

TEST(CacheWithoutFolder, PrefixListingOfAMissingFolderIsEmpty)
{
    // Nothing is saved in this home first, so there is no cache folder to list. The empty prefix
    // rules out no name, so the empty result cannot come from the filter.
    TempHome home;
    EXPECT_TRUE(Cache::GetFilesWithPrefix("").empty());
}
