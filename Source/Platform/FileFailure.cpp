#include "Platform/FileFailure.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

namespace FileFailures
{
void Note(FileFailure* into, int error, const juce::File& folder)
{
    if (into != nullptr && !into->known() && error != 0)
        *into = { error, folder };
}

void Note(FileFailure* into, const FileFailure& failure)
{
    Note(into, failure.error, failure.folder);
}

bool MakeFolder(const juce::File& folder, FileFailure* why)
{
    const auto path = folder.getFullPathName();
    if (path.isEmpty())
    {
        Note(why, ENOENT, folder);
        return false;
    }
    struct stat status {};
    if (::stat(path.toRawUTF8(), &status) == 0)
    {
        if (S_ISDIR(status.st_mode))
            return true;
        Note(why, ENOTDIR, folder);
        return false;
    }
    if (errno != ENOENT)
    {
        Note(why, errno, folder.getParentDirectory());
        return false;
    }
    // A link that leads nowhere (a folder on a drive that is gone): that folder is missing,
    // and making one in the link's place would hide where the user keeps their files.
    const auto parent = folder.getParentDirectory();
    if (parent == folder || ::lstat(path.toRawUTF8(), &status) == 0)
    {
        Note(why, ENOENT, folder);
        return false;
    }
    if (!MakeFolder(parent, why))
        return false;
    if (::mkdir(path.toRawUTF8(), 0777) == 0)
        return true;
    const int error = errno;
    if (error == EEXIST && folder.isDirectory())
        return true; // made meanwhile by someone else
    Note(why, error, parent);
    return false;
}

bool Move(const juce::File& from, const juce::File& to, FileFailure* why)
{
    if (::rename(from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
        return true;
    const int error = errno;
    if (error == EXDEV)
    {
        // Another file system: a copy and a delete, as juce::File does it.
        if (from.moveFileTo(to))
            return true;
        FileFailure reason;
        if (!CanWriteIn(to.getParentDirectory(), &reason))
            Note(why, reason);
        else
            Note(why, EIO, to.getParentDirectory());
        return false;
    }
    // Of a missing folder, the one that is missing; otherwise the folder written into.
    const bool targetFolderThere = to.getParentDirectory().isDirectory();
    Note(why, error, error == ENOENT && targetFolderThere ? from.getParentDirectory() : to.getParentDirectory());
    return false;
}

bool CanWriteIn(const juce::File& folder, FileFailure* why)
{
    const auto path = folder.getFullPathName();
    if (path.isNotEmpty() && ::faccessat(AT_FDCWD, path.toRawUTF8(), W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    const int error = path.isEmpty() ? ENOENT : errno;
    Note(why, error, folder);
    return false;
}

juce::String SystemText(int error)
{
    char buffer[256] = {};
    // The GNU form: it returns the text, in `buffer` or a static one.
    const char* text = ::strerror_r(error, buffer, sizeof(buffer));
    return juce::String::fromUTF8(text != nullptr ? text : "");
}

int ErrorOfStatus(const juce::Result& status)
{
    if (status.wasOk())
        return 0;
    const auto text = status.getErrorMessage();
    // Linux's error numbers end well below 200.
    for (int error = 1; error < 200; ++error)
        if (SystemText(error) == text)
            return error;
    return EIO;
}
} // namespace FileFailures
