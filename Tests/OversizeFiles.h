#pragma once

#include <juce_core/juce_core.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <functional>

// Files that no reader of ours should take in whole, and a way to see that it did not.

// A sparse file of `size` bytes: it takes no room on disk, but a reader that loads it
// whole needs that much memory.
inline bool MakeSparseFile(const juce::File& file, juce::int64 size)
{
    if (!file.getParentDirectory().createDirectory() || !file.create())
        return false;
    return ::truncate(file.getFullPathName().toRawUTF8(), static_cast<off_t>(size)) == 0;
}

// A file whose reads fail with an I/O error though it opens: a link to this process's
// memory, whose first page is never mapped.
inline bool MakeFailingFile(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    return juce::File("/proc/self/mem").createSymbolicLink(file, true);
}

// How much the process's peak resident size grew while `work` ran, in bytes. The peak only
// grows, so a reader that took a large file in whole shows up here even after it freed it.
inline std::size_t PeakMemoryGrowth(const std::function<void()>& work)
{
    auto peak = [] {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return static_cast<std::size_t>(usage.ru_maxrss) * 1024; // kilobytes on Linux
    };
    const auto before = peak();
    work();
    return peak() - before;
}
