#pragma once

// Starts the command-line tools that make the tests' fixtures (sox, shell pipelines,
// ImageMagick, a rerun of the test program) and waits for them.
//
// The test programs are large sanitizer processes. fork() copies all their page tables, the
// child's exec then tears that copy down, and every page the test writes afterwards takes a
// copy-on-write fault: about 60 ms of CPU, most of it in the kernel, per tool started on the
// virtual machines the tests run on, a quarter of the IR pool tests' own CPU. posix_spawnp
// shares the address space with the child until it execs (glibc's CLONE_VM | CLONE_VFORK),
// so none of that happens.

#include "Platform/ChildSignals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

struct ToolRun
{
    std::string command;  // the arguments, for messages
    bool started = false; // found and started
    bool finished = false; // ended by itself within its limit
    int exitCode = -1;    // its exit status, or 128 + the signal that ended it
    std::string output;   // its standard error, and its standard output unless sent to a file
    std::string problem;  // why it did not start, or did not finish; empty otherwise

    bool Succeeded() const { return started && finished && exitCode == 0; }

    // What went wrong, for a failure message.
    std::string Describe() const
    {
        std::string text = "`" + command + "` ";
        if (!problem.empty())
            text += problem;
        else
            text += "exited with " + std::to_string(exitCode);
        return output.empty() ? text : text + ":\n" + output;
    }
};

namespace ToolRunDetail
{
inline std::string Joined(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const auto& argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

// The exit status of `pid`, waited for; -1 while it still runs.
inline int Reaped(pid_t pid, bool block)
{
    int status = 0;
    pid_t result;
    do
        result = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
} // namespace ToolRunDetail

// Runs `arguments` (the first looked up on PATH) with no input, its standard output into
// `stdoutFile` when one is named and else into `output` with its errors, and waits for it.
// The tool runs in a process group of its own, so that a tool still running after
// `limitSeconds` (a hang detector, far above what any fixture takes) is killed with every
// process it started, a shell pipeline's included; the run then counts as not finished.
inline ToolRun RunTool(const std::vector<std::string>& arguments, int limitSeconds, const std::string& stdoutFile = {})
{
    ToolRun run;
    run.command = ToolRunDetail::Joined(arguments);
    if (arguments.empty())
    {
        run.problem = "names no tool";
        return run;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    {
        run.problem = std::string("could not be started: pipe: ") + std::strerror(errno);
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdoutFile.empty())
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // The test's own descriptors (its X connection, its servers' sockets) stay its own.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // As a child of the framework's fork would: the signals the test program was launched
    // with, where it recorded them.
    Platform::giveLaunchSignals(attributes);
    short flags = 0;
    posix_spawnattr_getflags(&attributes, &flags);
    posix_spawnattr_setflags(&attributes, static_cast<short>(flags | POSIX_SPAWN_SETPGROUP));
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (spawned != 0)
    {
        ::close(pipeFds[0]);
        run.problem = std::string("could not be started: ") + std::strerror(spawned);
        return run;
    }
    run.started = true;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    const auto msLeft = [&deadline] {
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    // Read until every process that holds the pipe has closed it.
    bool open = true;
    while (open && msLeft() > 0)
    {
        pollfd readable { pipeFds[0], POLLIN, 0 };
        const int ready = ::poll(&readable, 1, msLeft());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            open = false;
        else
            run.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    // The tool has closed its output; its exit follows at once.
    int code = ToolRunDetail::Reaped(pid, false);
    while (code < 0 && msLeft() > 0)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        code = ToolRunDetail::Reaped(pid, false);
    }
    if (code < 0)
    {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        ToolRunDetail::Reaped(pid, true);
        run.problem = "did not end within " + std::to_string(limitSeconds) + " s and was killed";
        return run;
    }
    run.finished = true;
    run.exitCode = code;
    return run;
}

// Runs a tool that makes the file named by its argument `fileArgument`, as RunTool.
//
// Where the caller knows that the tool writes the same bytes on every run with the same
// arguments (`sameBytesEachRun`), a run whose arguments, but for that file's name, match an
// earlier successful one of this process is not started again: the file is a copy of what
// that run made, kept aside, as the tool would have written it, with a time of last write of
// now. Each caller has a file of its own. The name's extension counts as an argument: it can
// choose the file's format.
inline ToolRun RunToolForFile(const std::vector<std::string>& arguments, size_t fileArgument, int limitSeconds,
                              bool sameBytesEachRun)
{
    namespace fs = std::filesystem;
    if (!sameBytesEachRun || fileArgument >= arguments.size())
        return RunTool(arguments, limitSeconds);

    // The files kept aside, for the life of the process, in a folder of its own.
    struct Kept
    {
        std::mutex lock;
        std::string folder;
        std::map<std::vector<std::string>, std::string> files;
        ~Kept()
        {
            std::error_code ignored;
            if (!folder.empty())
                fs::remove_all(folder, ignored);
        }
    };
    static Kept kept;

    const fs::path file = arguments[fileArgument];
    auto key = arguments;
    key[fileArgument] = "<file>" + file.extension().string();

    std::string source;
    {
        const std::lock_guard<std::mutex> hold(kept.lock);
        const auto found = kept.files.find(key);
        if (found != kept.files.end())
            source = found->second;
    }
    if (!source.empty())
    {
        ToolRun run;
        run.command = ToolRunDetail::Joined(arguments);
        std::error_code error;
        fs::copy_file(source, file, fs::copy_options::overwrite_existing, error);
        run.started = run.finished = true;
        run.exitCode = error ? 1 : 0;
        if (error)
            run.problem = "was not run again; copying what its first run made failed: " + error.message();
        return run;
    }

    auto run = RunTool(arguments, limitSeconds);
    // A large file is made once: keeping a copy costs more than it would save.
    constexpr std::uintmax_t keptSizeLimit = 4 * 1024 * 1024;
    std::error_code error;
    if (!run.Succeeded() || fs::file_size(file, error) > keptSizeLimit || error)
        return run;

    const std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.folder.empty())
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorva-tool-files-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return run;
        kept.folder = pattern;
    }
    const std::string copy = kept.folder + "/" + std::to_string(kept.files.size()) + file.extension().string();
    if (fs::copy_file(file, copy, fs::copy_options::overwrite_existing, error))
        kept.files.emplace(key, copy);
    return run;
}
