#include "FileTransferSupport.h"
#include "TempHome.h"
#include "ToolRun.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Forks of this process: every fork runs the fork handlers, and posix_spawn runs none.
std::atomic<int> forks { 0 };

int ForksSoFar()
{
    static const bool counting = pthread_atfork(nullptr, [] { ++forks; }, nullptr) == 0;
    EXPECT_TRUE(counting);
    return forks.load();
}

std::string Text(const juce::File& file)
{
    return file.loadFileAsString().toStdString();
}

// Whether process `pid` has ended (a zombie that its new parent has yet to reap counts).
bool Ended(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}
} // namespace

TEST(ToolRun, FixturesStartTheirToolsWithoutForkingTheTestProgram)
{
    TempHome home;
    const auto folder = home.folder();
    struct Case
    {
        const char* what;
        std::function<bool()> run;
        int forks;
    };
    const std::vector<Case> cases {
        { "a tool through RunTool", [] { return RunTool({ "true" }, 30).Succeeded(); }, 0 },
        { "sox through SoxWav, 16 bits", [&] { return SoxWav(folder, "a.wav", 44100, 16, 1, 0.05).getSize() > 44; }, 0 },
        { "sox through SoxWav, 24 bits", [&] { return SoxWav(folder, "b.wav", 48000, 24, 2, 0.05).getSize() > 44; }, 0 },
        // The counter itself: the framework's child process forks.
        { "the framework's child process",
          [] {
              juce::ChildProcess child;
              return child.start("true", 0) && child.waitForProcessToFinish(30000) && child.getExitCode() == 0;
          },
          1 },
    };
    for (const auto& c : cases)
    {
        const int before = ForksSoFar();
        EXPECT_TRUE(c.run()) << c.what;
        EXPECT_EQ(ForksSoFar() - before, c.forks) << c.what;
    }
}

TEST(ToolRun, SaysWhatWentWrong)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        bool started;
        int exitCode;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases {
        { "a tool that is not installed", { "quorva-no-such-tool", "-x" }, false, -1,
          { "`quorva-no-such-tool -x` could not be started", "No such file or directory" } },
        { "a tool that fails", { "sh", "-c", "echo broken input >&2; exit 3" }, true, 3,
          { "exited with 3", "broken input" } },
        { "a tool ended by a signal", { "sh", "-c", "kill -TERM $$" }, true, 128 + SIGTERM, { "exited with 143" } },
    };
    for (const auto& c : cases)
    {
        const auto run = RunTool(c.arguments, 30);
        EXPECT_FALSE(run.Succeeded()) << c.what;
        EXPECT_EQ(run.started, c.started) << c.what;
        EXPECT_EQ(run.finished, c.started) << c.what;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        for (const auto& words : c.told)
            EXPECT_NE(run.Describe().find(words), std::string::npos) << c.what << ": " << run.Describe();
    }
}

TEST(ToolRun, OutputGoesToTheNamedFileAndErrorsToTheRun)
{
    TempHome home;
    const auto file = home.folder().getChildFile("out.txt");
    const auto both = RunTool({ "sh", "-c", "echo to output; echo to errors >&2" }, 30);
    EXPECT_TRUE(both.Succeeded()) << both.Describe();
    EXPECT_EQ(both.output, "to output\nto errors\n");

    const auto split = RunTool({ "sh", "-c", "echo to output; echo to errors >&2" }, 30, file.getFullPathName().toStdString());
    EXPECT_TRUE(split.Succeeded()) << split.Describe();
    EXPECT_EQ(Text(file), "to output\n");
    EXPECT_EQ(split.output, "to errors\n");
}

TEST(ToolRun, AToolThatHangsIsKilledWithWhatItStarted)
{
    TempHome home;
    const auto pidFile = home.folder().getChildFile("sleeper");
    const auto run = RunTool({ "sh", "-c", "sleep 600 & echo $! > \"$1\"; wait", "sh", pidFile.getFullPathName().toStdString() }, 1);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.finished);
    EXPECT_NE(run.Describe().find("did not end within 1 s and was killed"), std::string::npos) << run.Describe();

    const auto sleeper = Text(pidFile).substr(0, Text(pidFile).find('\n'));
    ASSERT_FALSE(sleeper.empty());
    // The kill is sent; the process goes once the kernel has delivered it. A hang detector only.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Ended(sleeper) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Ended(sleeper)) << "the pipeline's sleep " << sleeper << " still runs";
}

// A tool whose every run writes other bytes, so that a copy shows.
std::vector<std::string> RandomBytes(const std::string& tag, const juce::File& file)
{
    return { "sh", "-c", "head -c 16 /dev/urandom > \"$2\"", "sh", tag, file.getFullPathName().toStdString() };
}

TEST(ToolRun, AFileMadeAgainIsACopyOfTheFirstRunsAndTheCallersOwn)
{
    TempHome home;
    const auto at = [&](const char* name) { return home.folder().getChildFile(name); };
    const auto make = [&](const std::string& tag, const char* name, bool sameBytesEachRun) {
        const auto run = RunToolForFile(RandomBytes(tag, at(name)), 5, 30, sameBytesEachRun);
        EXPECT_TRUE(run.Succeeded()) << run.Describe();
        EXPECT_EQ(at(name).getSize(), 16) << name;
        return ContentOf(at(name));
    };
    const auto first = make("one", "first.bin", true);

    EXPECT_EQ(make("one", "again.bin", true), first) << "the same arguments make a copy";
    EXPECT_NE(make("two", "other.bin", true), first) << "other arguments run the tool";
    EXPECT_NE(make("one", "other.dat", true), first) << "another extension runs the tool";
    EXPECT_NE(make("one", "unasked.bin", false), first) << "a tool not known to repeat itself runs";

    // Each file is its caller's: a change to one reaches neither the others nor later copies.
    WriteFile(at("first.bin"), PatternBytes(16, 1));
    EXPECT_EQ(make("one", "third.bin", true), first);
    EXPECT_EQ(ContentOf(at("again.bin")), first);
    EXPECT_EQ(ContentOf(at("first.bin")), PatternBytes(16, 1));
}

// The IR tests' WAV files are copies where sox writes the same bytes every time: at 24 bits,
// where it adds no dither. A copy holds what sox makes afresh.
TEST(ToolRun, A24BitSoxFileCopiedIsWhatSoxWritesAfresh)
{
    TempHome home;
    const auto folder = home.folder();
    const auto first = ContentOf(SoxWav(folder, "first.wav", 48000, 24, 1, 0.1));
    const auto copied = ContentOf(SoxWav(folder, "copied.wav", 48000, 24, 1, 0.1));
    const auto fresh = folder.getChildFile("fresh.wav").getFullPathName().toStdString();
    const auto run = RunTool({ "sox", "-n", "-r", "48000", "-b", "24", "-c", "1", fresh, "synth", "0.1", "sine", "440" }, 30);
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    EXPECT_GT(first.size(), 44u);
    EXPECT_EQ(copied, first);
    EXPECT_EQ(ContentOf(juce::File(fresh)), first);
}
