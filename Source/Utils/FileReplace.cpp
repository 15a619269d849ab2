#include "Utils/FileReplace.h"

namespace
{
constexpr size_t kWriteBufferSize = 32768;
}

bool FileReplace::Write(const juce::File& file, const std::function<bool(juce::FileOutputStream&)>& writer)
{
    if (file == juce::File() || !file.getParentDirectory().createDirectory())
        return false;

    // A hidden sibling: it stays out of folder listings while it exists.
    juce::TemporaryFile temporary(file, juce::TemporaryFile::useHiddenFile);
    bool written = false;
    {
        juce::FileOutputStream stream(temporary.getFile(), kWriteBufferSize);
        if (stream.openedOk())
        {
            written = writer(stream);
            stream.flush();
            // A short write of buffered bytes shows only as a file shorter than the stream
            // believes it wrote.
            written = written && stream.getStatus().wasOk() && temporary.getFile().getSize() == stream.getPosition();
        }
    }
    if (written)
        written = temporary.getFile().replaceFileIn(file);
    temporary.deleteTemporaryFile();
    return written;
}
