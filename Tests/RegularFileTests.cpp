// The reader of files that users hand the application: only regular files, or links to
// them, are read or copied; nothing named like a WAV file can hold the reader (a FIFO) or
// feed it without end (a device); a copy is whole or not there at all.

#include "FileReadGate.h"
#include "SpecialFiles.h"
#include "TempHome.h"
#include "WhereCIRuns.h"

#include "Device/TonewrightDeviceDefines.h"
#include "Platform/RegularFile.h"
#include "Utils/ParsingUtils.h"
#include "Utils/Utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Platform::UserFileResult;

namespace
{
juce::MemoryBlock Counting(size_t size)
{
    juce::MemoryBlock block(size);
    for (size_t i = 0; i < size; ++i)
        static_cast<char*>(block.getData())[i] = static_cast<char>(i * 7 + 1);
    return block;
}

std::vector<juce::File> FifosOf(const SpecialFile& special)
{
    return special.isFifo ? std::vector<juce::File> { special.file } : std::vector<juce::File> {};
}

const char* Name(UserFileResult result)
{
    switch (result)
    {
        case UserFileResult::Done: return "Done";
        case UserFileResult::NotARegularFile: return "NotARegularFile";
        case UserFileResult::ReadFailed: return "ReadFailed";
        case UserFileResult::Empty: return "Empty";
        case UserFileResult::TooLarge: return "TooLarge";
        case UserFileResult::WriteFailed: return "WriteFailed";
        case UserFileResult::SizeMismatch: return "SizeMismatch";
        case UserFileResult::ChangedWhileRead: return "ChangedWhileRead";
    }
    return "?";
}
} // namespace

class RegularFile : public ::testing::Test
{
protected:
    TempHome home;
    juce::File folder = home.folder().getChildFile("Desktop");
    juce::File copies = home.folder().getChildFile("Copies");

    void SetUp() override
    {
        ASSERT_TRUE(folder.createDirectory());
        ASSERT_TRUE(copies.createDirectory());
    }

    juce::File Regular(const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }
};

// Every special file is refused at once by each way of reading it, and a copy of it leaves
// nothing behind. Only the regular files of the kernel get as far as a read.
TEST_F(RegularFile, SpecialFilesAreRefusedWithoutWaitingAndLeaveNoCopy)
{
    const FileSizeLimit limit(64 << 20);
    for (const auto& special : MakeSpecialWavs(folder))
    {
        const auto expected = special.what.find("/proc/self/mem") != std::string::npos ? UserFileResult::ReadFailed
                            : special.what == "an empty file"                          ? UserFileResult::Empty
                            : special.misstatesItsSize                                 ? UserFileResult::SizeMismatch
                                                                                        : UserFileResult::NotARegularFile;
        const Watchdog watchdog("reading " + special.what, FifosOf(special));
        juce::MemoryBlock data("kept", 4);
        EXPECT_STREQ(Name(Platform::ReadUserFile(special.file, 1 << 20, false, data)), Name(expected)) << special.what;
        EXPECT_STREQ(Name(Platform::ReadUserFile(special.file, 1 << 20, true, data)), Name(expected)) << special.what;
        EXPECT_EQ(data, juce::MemoryBlock("kept", 4)) << special.what;

        const auto target = copies.getChildFile("copy.wav");
        EXPECT_STREQ(Name(Platform::CopyUserFile(special.file, target, 1 << 20)), Name(expected)) << special.what;
        EXPECT_FALSE(target.exists()) << special.what;

        const Platform::RegularFileReader reader(special.file);
        EXPECT_EQ(reader.isOpen(), expected != UserFileResult::NotARegularFile) << special.what;
        EXPECT_FALSE(watchdog.Fired()) << special.what;
    }
}

// The shared file readers of the core refuse them the same way (clips, pool indexes,
// patch files dropped on the patch pages).
TEST_F(RegularFile, TheCoresFileReaderRefusesSpecialFilesToo)
{
    for (const auto& special : MakeSpecialWavs(folder))
    {
        const Watchdog watchdog("reading " + special.what, FifosOf(special));
        DevicePatch patch;
        EXPECT_FALSE(ParsingUtils::ParsePatchFile(special.file, patch)) << special.what;
        juce::MemoryBlock data("kept", 4);
        const auto result = Utils::ReadFileUpTo(special.file, 1 << 20, data);
        if (special.what == "an empty file")
        {
            EXPECT_EQ(result, Utils::FileRead::Read);
            EXPECT_TRUE(data.isEmpty());
        }
        else
        {
            EXPECT_EQ(result, Utils::FileRead::Failed) << special.what;
            EXPECT_EQ(data, juce::MemoryBlock("kept", 4)) << special.what;
        }
        EXPECT_FALSE(watchdog.Fired()) << special.what;
    }
}

// A regular file, and a link to one, are read whole, cut or refused by the limit as asked.
TEST_F(RegularFile, RegularFilesAndLinksToThemAreReadUpToTheLimit)
{
    const auto bytes = Counting(200000); // more than one chunk of the reader
    const auto file = Regular("Hall.wav", bytes);
    const auto link = folder.getChildFile("Link.wav");
    ASSERT_EQ(::symlink("Hall.wav", link.getFullPathName().toRawUTF8()), 0);
    for (const auto& source : { file, link })
    {
        const auto what = source.getFileName();
        juce::MemoryBlock data;
        EXPECT_EQ(Platform::ReadUserFile(source, bytes.getSize(), false, data), UserFileResult::Done) << what;
        EXPECT_EQ(data, bytes) << what;
        data.reset();
        EXPECT_EQ(Platform::ReadUserFile(source, bytes.getSize() - 1, false, data), UserFileResult::TooLarge) << what;
        EXPECT_TRUE(data.isEmpty()) << what;
        EXPECT_EQ(Platform::ReadUserFile(source, 81920, true, data), UserFileResult::Done) << what;
        EXPECT_EQ(data, juce::MemoryBlock(bytes.getData(), 81920)) << what;
        EXPECT_EQ(Platform::ReadUserFile(source, bytes.getSize() + 1, true, data), UserFileResult::Done) << what;
        EXPECT_EQ(data, bytes) << what;
    }
}

// A copy holds exactly the source's bytes; at one byte over the cap nothing is copied.
TEST_F(RegularFile, ACopyIsWholeAndWithinTheCapOrNotThere)
{
    const auto bytes = Counting(150001);
    const auto file = Regular("Room.wav", bytes);
    struct Case
    {
        const char* what;
        juce::int64 cap;
        UserFileResult result;
    };
    for (const auto& c : { Case { "cap = size", 150001, UserFileResult::Done }, Case { "cap above", 1 << 30, UserFileResult::Done },
                           Case { "cap one byte short", 150000, UserFileResult::TooLarge } })
    {
        const auto target = copies.getNonexistentChildFile("copy", ".wav");
        EXPECT_STREQ(Name(Platform::CopyUserFile(file, target, c.cap)), Name(c.result)) << c.what;
        if (c.result == UserFileResult::Done)
        {
            juce::MemoryBlock copied;
            ASSERT_TRUE(target.loadFileAsData(copied)) << c.what;
            EXPECT_EQ(copied, bytes) << c.what;
        }
        else
        {
            EXPECT_FALSE(target.exists()) << c.what;
        }
    }
}

// A regular file that grows or shrinks while it is read or copied (its first read is held
// until the change is made) is refused as a whole: neither what it had when it was opened
// nor what it yields now is taken, and no part of a copy is left.
TEST_F(RegularFile, AFileThatChangesWhileItIsReadIsRefused)
{
    const auto bytes = Counting(150001); // more than one chunk: the change lands between reads
    enum class Way
    {
        Read,
        ReadCutToMax,
        Copy
    };
    enum class Change
    {
        Grows,
        Shrinks,
        RewrittenInPlace, // the same size, other bytes
    };
    struct Case
    {
        const char* what;
        Way way;
        Change change;
    };
    for (const auto& c : { Case { "read, grows", Way::Read, Change::Grows }, Case { "read, shrinks", Way::Read, Change::Shrinks },
                           Case { "read, rewritten in place", Way::Read, Change::RewrittenInPlace },
                           Case { "read cut to the limit, grows", Way::ReadCutToMax, Change::Grows },
                           Case { "read cut to the limit, shrinks", Way::ReadCutToMax, Change::Shrinks },
                           Case { "copy, grows", Way::Copy, Change::Grows }, Case { "copy, shrinks", Way::Copy, Change::Shrinks },
                           Case { "copy, rewritten in place", Way::Copy, Change::RewrittenInPlace } })
    {
        const auto file = Regular("Changing.wav", bytes);
        // Written an hour ago: a write during the read gives it another time, however coarse
        // the file system's clock.
        ASSERT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1)));
        const auto path = file.getFullPathName().toStdString();
        const FileReadGate gate(file, [&] {
            if (c.change == Change::Grows)
            {
                const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                EXPECT_EQ(::write(descriptor, "+", 1), 1) << c.what;
                ::close(descriptor);
            }
            else if (c.change == Change::Shrinks)
            {
                EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.getSize() - 1)), 0) << c.what;
            }
            else
            {
                const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
                EXPECT_EQ(::pwrite(descriptor, "+", 1, 140000), 1) << c.what;
                ::close(descriptor);
            }
        });
        if (!gate.IsUp())
        {
            SkipOrFail("a change during a file's read", "the kernel's file access events need root");
            return;
        }
        const auto target = copies.getChildFile("copy.wav");
        target.deleteFile();
        juce::MemoryBlock data("kept", 4);
        // The limit leaves room for the grown file: a cut read stops at the size it had.
        const size_t limit = bytes.getSize() + 100;
        const auto result = c.way == Way::Copy ? Platform::CopyUserFile(file, target, static_cast<juce::int64>(limit))
                                               : Platform::ReadUserFile(file, limit, c.way == Way::ReadCutToMax, data);
        EXPECT_TRUE(gate.Reached()) << c.what;
        EXPECT_STREQ(Name(result), Name(UserFileResult::ChangedWhileRead)) << c.what;
        EXPECT_EQ(data, juce::MemoryBlock("kept", 4)) << c.what;
        EXPECT_FALSE(target.exists()) << c.what;
    }
}

// A write that fails (here past the process's file size limit, as on a full disk) ends the
// copy, and the part written is removed.
TEST_F(RegularFile, AFailedWriteEndsTheCopyAndRemovesThePart)
{
    const auto file = Regular("Long.wav", Counting(300000));
    const auto target = copies.getChildFile("copy.wav");
    {
        const FileSizeLimit limit(100000);
        EXPECT_STREQ(Name(Platform::CopyUserFile(file, target, 1 << 30)), Name(UserFileResult::WriteFailed));
    }
    EXPECT_FALSE(target.exists());
    // With room again the same copy is made.
    EXPECT_EQ(Platform::CopyUserFile(file, target, 1 << 30), UserFileResult::Done);
    EXPECT_EQ(target.getSize(), 300000);
}

// The target is always a new file: an existing file is not replaced, and a link in its
// place is not followed.
TEST_F(RegularFile, ACopyNeverReplacesOrFollowsWhatIsAtTheTarget)
{
    const auto file = Regular("Room.wav", Counting(1000));
    const auto existing = copies.getChildFile("existing.wav");
    ASSERT_TRUE(existing.replaceWithText("mine"));
    EXPECT_EQ(Platform::CopyUserFile(file, existing, 1 << 30), UserFileResult::WriteFailed);
    EXPECT_EQ(existing.loadFileAsString(), "mine");

    const auto elsewhere = home.folder().getChildFile("elsewhere.wav");
    const auto link = copies.getChildFile("link.wav");
    ASSERT_EQ(::symlink(elsewhere.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(Platform::CopyUserFile(file, link, 1 << 30), UserFileResult::WriteFailed);
    EXPECT_FALSE(elsewhere.exists());
    EXPECT_TRUE(link.isSymbolicLink());
}
