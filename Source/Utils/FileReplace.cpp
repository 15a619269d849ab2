#include "Utils/FileReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
constexpr size_t kWriteBufferSize = 32768;

// A write that the system cut short without an error: the disk took what it had room for.
int shortWriteError(const juce::File& folder)
{
    struct statvfs disk {};
    if (::statvfs(folder.getFullPathName().toRawUTF8(), &disk) == 0 && disk.f_bavail == 0)
        return ENOSPC;
    return EIO;
}
} // namespace

bool FileReplace::Write(const juce::File& file, const std::function<bool(juce::FileOutputStream&)>& writer,
                        FileFailure* why)
{
    if (file == juce::File())
        return false;
    const auto folder = file.getParentDirectory();
    if (!FileFailures::MakeFolder(folder, why))
        return false;

    // A hidden sibling: it stays out of folder listings while it exists. It is created here,
    // where the system's reason for a refusal is still known.
    juce::TemporaryFile temporary(file, juce::TemporaryFile::useHiddenFile);
    const auto temporaryPath = temporary.getFile().getFullPathName();
    int created = -1;
    do
        created = ::open(temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    while (created < 0 && errno == EINTR);
    if (created < 0)
    {
        FileFailures::Note(why, errno, folder);
        return false;
    }
    ::close(created);

    bool written = false;
    {
        juce::FileOutputStream stream(temporary.getFile(), kWriteBufferSize);
        if (stream.openedOk())
        {
            written = writer(stream);
            stream.flush();
            // A short write of buffered bytes shows only as a file shorter than the stream
            // believes it wrote.
            if (!stream.getStatus().wasOk())
                FileFailures::Note(why, FileFailures::ErrorOfStatus(stream.getStatus()), folder);
            else if (temporary.getFile().getSize() != stream.getPosition())
                FileFailures::Note(why, shortWriteError(folder), folder);
            written = written && stream.getStatus().wasOk() && temporary.getFile().getSize() == stream.getPosition();
        }
        else
        {
            FileFailures::Note(why, FileFailures::ErrorOfStatus(stream.getStatus()), folder);
        }
    }
    if (written)
        written = FileFailures::Move(temporary.getFile(), file, why);
    temporary.deleteTemporaryFile();
    return written;
}
