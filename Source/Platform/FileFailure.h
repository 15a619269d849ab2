#pragma once

#include <juce_core/juce_core.h>

// Why a file or folder of the application's libraries could not be written or read: the
// system's error number, kept from the call that failed, and the folder it failed in. A
// user can act on "read-only file system in Documents"; "could not be saved" alone leaves
// them guessing. juce::File's calls answer with a bool or with strerror's text, so the
// steps whose reason a message gives are made here, with the system's calls.
struct FileFailure
{
    // errno of the call that failed; 0 when nothing failed or no reason is known.
    int error = 0;
    // The folder the failing call wrote in or read from (for a folder that could not be
    // made, the folder it was to be made in; for a missing one, the missing folder).
    juce::File folder;

    bool known() const { return error != 0; }
};

namespace FileFailures
{
// Keeps the first failure in `into` (when given): the first reason is the one that stopped
// the step, later ones follow from it.
void Note(FileFailure* into, int error, const juce::File& folder);
void Note(FileFailure* into, const FileFailure& failure);

// Makes `folder` and its missing parents. False, with the reason, when one of them cannot
// be made, or when something other than a folder stands at one of those paths.
bool MakeFolder(const juce::File& folder, FileFailure* why = nullptr);

// Renames `from` to `to` (the same file system; an existing file at `to` is replaced).
bool Move(const juce::File& from, const juce::File& to, FileFailure* why = nullptr);

// Whether the application may create and replace files in `folder` (an existing folder):
// a read-only file system, a folder without permission to write, or a missing one answers
// false with its reason. A full disk is found only by writing.
bool CanWriteIn(const juce::File& folder, FileFailure* why = nullptr);

// The error number behind a failed juce stream's status, whose text is strerror's for
// that number in this process; EIO when the text is none of them.
int ErrorOfStatus(const juce::Result& status);

// The system's own text for the error number.
juce::String SystemText(int error);
} // namespace FileFailures
