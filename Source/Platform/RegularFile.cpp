#include "Platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace Platform
{
namespace
{
constexpr size_t kChunkBytes = 1 << 16;

bool writeAll(int descriptor, const char* bytes, size_t count)
{
    while (count > 0)
    {
        const auto written = ::write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would repeat for ever: it counts as failed too.
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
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
        return;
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

UserFileResult ReadUserFile(const juce::File& file, size_t maxBytes, bool cutToMax, juce::MemoryBlock& data)
{
    RegularFileReader in(file);
    if (!in.isOpen())
        return UserFileResult::NotARegularFile;
    // The size decides nothing on its own (it may change, and files of the kernel say 0),
    // but a file that says it is too large is not read at all.
    if (!cutToMax && static_cast<juce::uint64>(in.getSizeWhenOpened()) > maxBytes)
        return UserFileResult::TooLarge;
    juce::MemoryBlock contents;
    std::vector<char> buffer(kChunkBytes);
    for (;;)
    {
        size_t wanted = std::min(buffer.size(), maxBytes - std::min(maxBytes, contents.getSize()));
        if (wanted == 0)
        {
            if (cutToMax)
                break;
            // One byte beyond the limit tells a file that ends there from a longer one.
            wanted = 1;
        }
        const auto got = in.read(buffer.data(), wanted);
        if (got < 0)
            return UserFileResult::ReadFailed;
        if (got == 0)
            break;
        contents.append(buffer.data(), static_cast<size_t>(got));
        if (contents.getSize() > maxBytes)
            return UserFileResult::TooLarge;
    }
    if (contents.isEmpty())
        return UserFileResult::Empty;
    data = std::move(contents);
    return UserFileResult::Done;
}

UserFileResult CopyUserFile(const juce::File& source, const juce::File& target, juce::int64 maxBytes)
{
    RegularFileReader in(source);
    if (!in.isOpen())
        return UserFileResult::NotARegularFile;
    if (in.getSizeWhenOpened() > maxBytes)
        return UserFileResult::TooLarge;
    const auto targetPath = target.getFullPathName();
    if (targetPath.isEmpty())
        return UserFileResult::WriteFailed;
    int out = -1;
    do
        out = ::open(targetPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    while (out < 0 && errno == EINTR);
    if (out < 0)
        return UserFileResult::WriteFailed;

    auto result = UserFileResult::Done;
    juce::int64 total = 0;
    std::vector<char> buffer(kChunkBytes);
    for (;;)
    {
        const auto got = in.read(buffer.data(), buffer.size());
        if (got < 0)
        {
            result = UserFileResult::ReadFailed;
            break;
        }
        if (got == 0)
            break;
        total += got;
        // A file that grows while it is copied is stopped at the limit too.
        if (total > maxBytes)
        {
            result = UserFileResult::TooLarge;
            break;
        }
        if (!writeAll(out, buffer.data(), static_cast<size_t>(got)))
        {
            result = UserFileResult::WriteFailed;
            break;
        }
    }
    if (result == UserFileResult::Done && total == 0)
        result = UserFileResult::Empty;
    // Some file systems report a failed write only here.
    if (::close(out) != 0 && result == UserFileResult::Done)
        result = UserFileResult::WriteFailed;
    // The target was created here (O_EXCL), so what is there is ours to remove.
    if (result != UserFileResult::Done)
        ::unlink(targetPath.toRawUTF8());
    return result;
}
} // namespace Platform
