#include "Platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace Platform
{
namespace
{
constexpr size_t kChunkBytes = 1 << 16;

juce::int64 lastWriteNs(const struct stat& status)
{
    return static_cast<juce::int64>(status.st_mtim.tv_sec) * 1000000000 + static_cast<juce::int64>(status.st_mtim.tv_nsec);
}

bool writeAll(int descriptor, const char* bytes, size_t count)
{
    while (count > 0)
    {
        const auto written = ::write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would repeat for ever: it counts as failed too.
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Hands `take` the first `size` bytes of the file, chunk by chunk, and with `toTheEnd` makes
// sure that nothing follows them. Done only when the file yielded that many bytes (and, with
// `toTheEnd`, no more); SizeMismatch when it ended early or went on; WriteFailed when `take`
// said so.
UserFileResult readAsLargeAsItSays(RegularFileReader& in, juce::uint64 size, bool toTheEnd,
                                   const std::function<bool(const char*, size_t)>& take, int& readError)
{
    std::vector<char> buffer(kChunkBytes);
    juce::uint64 taken = 0;
    for (;;)
    {
        const auto left = size - taken;
        if (left == 0 && !toTheEnd)
            return UserFileResult::Done;
        // One byte beyond the size tells a file that ends there from one that goes on.
        const auto wanted = left == 0 ? size_t { 1 } : static_cast<size_t>(std::min<juce::uint64>(left, buffer.size()));
        const auto got = in.read(buffer.data(), wanted);
        if (got < 0)
        {
            readError = errno;
            return UserFileResult::ReadFailed;
        }
        if (got == 0)
            return left == 0 ? UserFileResult::Done : UserFileResult::SizeMismatch;
        if (left == 0)
            return UserFileResult::SizeMismatch;
        taken += static_cast<juce::uint64>(got);
        if (!take(buffer.data(), static_cast<size_t>(got)))
            return UserFileResult::WriteFailed;
    }
}

// A read that ended, whether with the bytes the size said or not, is refused when the file
// was written meanwhile; a write that fails stays a failed write.
UserFileResult unlessChanged(const RegularFileReader& in, UserFileResult result)
{
    const bool ended = result == UserFileResult::Done || result == UserFileResult::SizeMismatch;
    return ended && in.changedSinceOpened() ? UserFileResult::ChangedWhileRead : result;
}

void tellFacts(const RegularFileReader& in, UserFileFacts* facts)
{
    if (facts != nullptr)
    {
        facts->size = in.getSizeWhenOpened();
        facts->lastWriteMs = in.getLastWriteWhenOpenedNs() / 1000000;
    }
}

void tellFailure(UserFileFacts* facts, int error, const juce::File& folder)
{
    if (facts != nullptr)
        FileFailures::Note(&facts->failure, error, folder);
}


} // namespace

RegularFileReader::RegularFileReader(const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return;
    int opened = -1;
    do
        opened = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (opened < 0 && errno == EINTR);
    if (opened < 0)
    {
        openError = errno;
        return;
    }
    struct stat status {};
    const int flags = ::fcntl(opened, F_GETFL);
    if (::fstat(opened, &status) != 0 || !S_ISREG(status.st_mode) || flags == -1
        || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) == -1)
    {
        ::close(opened);
        return;
    }
    descriptor = opened;
    sizeWhenOpened = static_cast<juce::int64>(status.st_size);
    lastWriteWhenOpenedNs = lastWriteNs(status);
}

bool RegularFileReader::changedSinceOpened() const
{
    struct stat status {};
    return descriptor < 0 || ::fstat(descriptor, &status) != 0 || static_cast<juce::int64>(status.st_size) != sizeWhenOpened
           || lastWriteNs(status) != lastWriteWhenOpenedNs;
}

RegularFileReader::~RegularFileReader()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

juce::int64 RegularFileReader::read(void* buffer, size_t bytes)
{
    if (descriptor < 0)
        return -1;
    for (;;)
    {
        const auto got = ::read(descriptor, buffer, bytes);
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<juce::int64>(got);
    }
}

UserFileResult ReadUserFile(const juce::File& file, size_t maxBytes, bool cutToMax, juce::MemoryBlock& data,
                            UserFileFacts* facts)
{
    RegularFileReader in(file);
    if (!in.isOpen())
    {
        tellFailure(facts, in.getOpenError(), file.getParentDirectory());
        return UserFileResult::NotARegularFile;
    }
    tellFacts(in, facts);
    const auto size = static_cast<juce::uint64>(in.getSizeWhenOpened());
    if (size > maxBytes && !cutToMax)
        return UserFileResult::TooLarge;
    // A file cut at the limit is not read to its end, so only what it yields up to there is
    // held against its size.
    const bool cut = size > maxBytes;
    juce::MemoryBlock contents;
    int readError = 0;
    auto result = readAsLargeAsItSays(in, cut ? maxBytes : size, !cut, [&contents](const char* bytes, size_t count) {
        contents.append(bytes, count);
        return true;
    }, readError);
    if (result == UserFileResult::ReadFailed)
        tellFailure(facts, readError, file.getParentDirectory());
    result = unlessChanged(in, result);
    if (result != UserFileResult::Done)
        return result;
    if (contents.isEmpty())
        return UserFileResult::Empty;
    data = std::move(contents);
    return UserFileResult::Done;
}

UserFileResult CopyUserFile(const juce::File& source, const juce::File& target, juce::int64 maxBytes,
                            UserFileFacts* facts)
{
    RegularFileReader in(source);
    if (!in.isOpen())
    {
        tellFailure(facts, in.getOpenError(), source.getParentDirectory());
        return UserFileResult::NotARegularFile;
    }
    tellFacts(in, facts);
    const auto size = in.getSizeWhenOpened();
    if (size > maxBytes)
        return UserFileResult::TooLarge;
    const auto targetPath = target.getFullPathName();
    if (targetPath.isEmpty())
        return UserFileResult::WriteFailed;
    int out = -1;
    do
        out = ::open(targetPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    while (out < 0 && errno == EINTR);
    const auto targetFolder = target.getParentDirectory();
    if (out < 0)
    {
        tellFailure(facts, errno, targetFolder);
        return UserFileResult::WriteFailed;
    }

    int readError = 0;
    int writeError = 0;
    auto result = readAsLargeAsItSays(in, static_cast<juce::uint64>(size), true, [out, &writeError](const char* bytes, size_t count) {
        if (writeAll(out, bytes, count))
            return true;
        writeError = errno;
        return false;
    }, readError);
    if (result == UserFileResult::ReadFailed)
        tellFailure(facts, readError, source.getParentDirectory());
    if (result == UserFileResult::WriteFailed)
        tellFailure(facts, writeError, targetFolder);
    result = unlessChanged(in, result);
    if (result == UserFileResult::Done && size == 0)
        result = UserFileResult::Empty;
    // Some file systems report a failed write only here.
    if (::close(out) != 0 && result == UserFileResult::Done)
    {
        tellFailure(facts, errno, targetFolder);
        result = UserFileResult::WriteFailed;
    }
    // The target was created here (O_EXCL), so what is there is ours to remove.
    if (result != UserFileResult::Done)
        ::unlink(targetPath.toRawUTF8());
    return result;
}

bool NothingAt(const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;
    struct stat status {};
    return ::lstat(path.toRawUTF8(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}
} // namespace Platform
