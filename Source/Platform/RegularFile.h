#pragma once

#include "Platform/FileFailure.h"

#include <juce_core/juce_core.h>

#include <cstddef>

namespace Platform
{
// Files that a user hands the application (WAV files dropped on the IR page, clips) are
// read only when they are regular files, or links to regular files. Anything else with the
// same name would stall or flood the reader: open() of a FIFO waits until a writer comes,
// a device such as /dev/zero never ends, a directory has no bytes.
//
// The type is taken from the open descriptor, not from the path, so nothing can be put in
// the file's place between the check and the read; and the open itself never waits
// (O_NONBLOCK, cleared again once the file is known to be regular, where it changes
// nothing).
class RegularFileReader
{
public:
    explicit RegularFileReader(const juce::File& file);
    ~RegularFileReader();

    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;

    // Whether the file is a regular file and open for reading.
    bool isOpen() const { return descriptor >= 0; }
    // The size the file had when it was opened; it may still grow or shrink, and the
    // kernel's own files (/proc) say 0 whatever they yield.
    juce::int64 getSizeWhenOpened() const { return sizeWhenOpened; }
    // Its time of last write when it was opened, in nanoseconds since 1970.
    juce::int64 getLastWriteWhenOpenedNs() const { return lastWriteWhenOpenedNs; }
    // Reads up to `bytes`: the count read, 0 at the end of the file, -1 on an error.
    juce::int64 read(void* buffer, size_t bytes);
    // Whether the file's size or time of last write differs now from when it was opened: it was
    // written meanwhile (or cannot be asked any more).
    bool changedSinceOpened() const;
    // The system's error number when the file could not be opened; 0 when it opened (a file
    // that is no regular file is not open, with 0 here).
    int getOpenError() const { return openError; }

private:
    int descriptor = -1;
    int openError = 0;
    juce::int64 sizeWhenOpened = 0;
    juce::int64 lastWriteWhenOpenedNs = 0;
};

enum class UserFileResult
{
    Done,
    NotARegularFile, // missing, a FIFO, a device, a directory, or it cannot be opened
    ReadFailed,
    Empty,    // not a byte to read
    TooLarge, // more bytes than the caller takes
    WriteFailed,
    // It yielded more or fewer bytes than its size said: a file of the kernel (/proc says 0
    // and yields text, /sys says a page and yields a line).
    SizeMismatch,
    // It was written while it was read (its size or its time of last write moved): what was read
    // is neither the file before nor after. Once the writer is done it can be read again.
    ChangedWhileRead,
};

// What a read found of the file: its size and its time of last write (milliseconds since
// 1970) when it was opened, which a read that is Done also found at its end.
struct UserFileFacts
{
    juce::int64 size = 0;
    juce::int64 lastWriteMs = 0;
    // Why the system refused an open, a read or a write (ReadFailed, WriteFailed, or
    // NotARegularFile of a file that could not be opened), and in which folder: the source's
    // or the target's.
    FileFailure failure;
};

// Both take exactly as many bytes as the file's size says, and refuse (SizeMismatch) a file
// that yields more or fewer: what a regular file holds is what its size says, and a reader
// that went by what it yields instead would take a page of the kernel's text as a WAV file.
// A file written while it is read is refused as ChangedWhileRead, whatever it yielded.

// Reads the file into `data`, which is replaced only when the result is Done. A file of
// more than `maxBytes` gives TooLarge, or, with `cutToMax`, its first `maxBytes` bytes.
// `facts`, when given, receives what the read found of the file.
UserFileResult ReadUserFile(const juce::File& file, size_t maxBytes, bool cutToMax, juce::MemoryBlock& data,
                            UserFileFacts* facts = nullptr);

// Copies the file to `target`, which must not exist yet: it is created, never replaced,
// and never followed when it is a link. Every write is checked. Done only when the copy
// holds every byte the source's size says, at least one and at most `maxBytes`; on any
// other result nothing is left at `target`. `facts`, when given, receives what the read
// found of the source.
UserFileResult CopyUserFile(const juce::File& source, const juce::File& target, juce::int64 maxBytes,
                            UserFileFacts* facts = nullptr);

// Whether nothing at all is at the file's path, not even a link, nor its folder: it was
// moved or deleted. A path that cannot be looked at (no permission, a loop of links) or that
// holds something unreadable is not "nothing", and neither is an empty path.
bool NothingAt(const juce::File& file);
} // namespace Platform
