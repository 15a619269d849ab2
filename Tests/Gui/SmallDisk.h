#pragma once

// A small disk for tests of what a full disk leaves behind: the test runs again in a child
// process of its own mount namespace, where a tmpfs can be mounted over one of its folders
// without anyone else seeing it.

#include "ScopedEnv.h"
#include "ToolRun.h"
#include "WhereCIRuns.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Set in the child process that runs a small-disk test in a mount namespace of its own.
inline const char* const kSmallHomeVariable = "QUORVA_TEST_SMALL_HOME";

enum class ChildRun
{
    Passed,
    Failed,
    NotPermitted
};

// A child run of a small-disk test takes about 1 s in the sanitizer build on an idle
// machine (its own X server, the sox fixtures, the copies); the limit is far more than
// three times that, so only a run that hangs meets it.
inline constexpr int kChildRunLimitSeconds = 60;

// Skips the current test, or fails it where CI runs (a mount namespace is always there).
inline void SkipOrFail(const juce::String& why)
{
    SkipOrFail("the small-disk test", why);
}

// Runs the current test again in a child process of its own mount namespace, where it may
// mount a small file system over its HOME without anyone else seeing it. A child that
// outlives its limit is ended and counts as failed.
inline ChildRun RerunInOwnMountNamespace(juce::String& output)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const juce::String filter = juce::String("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    ScopedEnv mark(kSmallHomeVariable, "1");
    // The child reports to this process only: no report file, no share of another run.
    ScopedEnv report("GTEST_OUTPUT", nullptr);
    ScopedEnv shards("GTEST_TOTAL_SHARDS", nullptr);
    ScopedEnv shard("GTEST_SHARD_INDEX", nullptr);
    // timeout(1) ends the child (and with it the child's own X server) at the limit; the
    // wait's own limit, past timeout's grace period, only catches a timeout(1) that hangs.
    const std::vector<std::string> command { "timeout", "-k", "10", std::to_string(kChildRunLimitSeconds),
                                             "unshare", "-m", "--propagation", "private",
                                             juce::File("/proc/self/exe").getLinkedTarget().getFullPathName().toStdString(),
                                             filter.toStdString() };
    const auto run = RunTool(command, kChildRunLimitSeconds + 60);
    if (!run.started)
    {
        output = "timeout or unshare could not be started: " + run.Describe();
        return ChildRun::NotPermitted;
    }
    output = run.output;
    const auto code = run.exitCode;
    if (!run.finished || code == 124 || code == 137)
    {
        output = "the child run did not end within " + juce::String(kChildRunLimitSeconds) + " s:\n" + output;
        return ChildRun::Failed;
    }
    if (!output.contains("[ RUN      ]") || (output.contains("[  SKIPPED ]") && code == 0))
        return ChildRun::NotPermitted;
    return code == 0 && output.contains("[  PASSED  ] 1 test") ? ChildRun::Passed : ChildRun::Failed;
}

// True in the child that runs a small-disk test, where the test goes on. In the test's
// own process: runs the test in that child, takes over its verdict, and returns false.
inline bool InSmallDiskChild()
{
    if (std::getenv(kSmallHomeVariable) != nullptr)
        return true;
    juce::String output;
    const auto run = RerunInOwnMountNamespace(output);
    if (run == ChildRun::NotPermitted)
        SkipOrFail("no private mount namespace with a small tmpfs as HOME here:\n" + output);
    else
        EXPECT_EQ(run, ChildRun::Passed) << output;
    return false;
}

// A tmpfs of `size` mounted over `folder` for the life of the object (in the child's own
// mount namespace).
class SmallDisk
{
public:
    SmallDisk(const juce::File& folder, const char* size) : path(folder.getFullPathName().toStdString())
    {
        const std::string options = std::string("size=") + size + ",mode=0700";
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted)
            error = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted = false;
    std::string error;

    // The bytes a new file may still take.
    juce::int64 FreeBytes() const
    {
        struct statvfs s {};
        return ::statvfs(path.c_str(), &s) == 0 ? static_cast<juce::int64>(s.f_bavail) * static_cast<juce::int64>(s.f_frsize) : -1;
    }
    juce::int64 BlockSize() const
    {
        struct statvfs s {};
        return ::statvfs(path.c_str(), &s) == 0 ? static_cast<juce::int64>(s.f_frsize) : 4096;
    }

private:
    std::string path;
};
