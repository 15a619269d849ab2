/*
 * Runs an Xvfb child process for the tests and points DISPLAY at it. The child execs the server,
 * which writes its display number into a pipe; the parent waits for that line and then sets the
 * environment. The child's pid is kept so that the destructor can end it. EnsureStarted has to
 * come before anything opens a display.
 */
#include "PrivateXServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

PrivateXServer::~PrivateXServer()
{
    // The pid is -1 when nothing was started, and kill with -1 would signal every process this one
    // may signal.
    if (pid > 0)
    {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

bool PrivateXServer::start(std::string& error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }

    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0)
    {
        error = std::string("fork: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }

    if (pid == 0)
    {
        // The server must not outlive a test program that crashed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after the prctl call; a changed parent
        // pid shows it died before.
        if (::getppid() != parent)
            ::_exit(1);
        // The write end, without close-on-exec, is where the server reports its display.
        const int reportFd = ::dup(fds[1]);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        const std::string fdText = std::to_string(reportFd);
        // No GLX: the interface draws in software, and the server starts faster without it.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 "-extension", "GLX", static_cast<char*>(nullptr));
        ::_exit(127);
    }

    ::close(fds[1]);
    // With the parent's write end closed, a server that exits ends the pipe, so read returns 0
    // instead of leaving the loop to time out.
    std::string reported;
    bool complete = false;
    while (!complete)
    {
        pollfd waitFor { fds[0], POLLIN, 0 };
        if (::poll(&waitFor, 1, 20000) <= 0)
            break;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        reported.append(buffer, static_cast<size_t>(n));
        // The number may arrive in pieces, such as "9" and then "9\n"; only the newline completes
        // it.
        complete = reported.find('\n') != std::string::npos;
    }
    ::close(fds[0]);

    if (!complete)
    {
        // The pid stays set, so the destructor still ends and reaps the child.
        error = "Xvfb did not report a display (is it installed? scripts/setup.sh installs it)";
        return false;
    }
    const std::string display = ":" + reported.substr(0, reported.find('\n'));
    ::setenv("DISPLAY", display.c_str(), 1);
    return true;
}

bool PrivateXServer::EnsureStarted(std::string& error)
{
    static PrivateXServer server;
    static std::string startError;
    // Runs once; a failure is kept, and later calls return the same error without another try.
    static const bool started = server.start(startError);
    error = startError;
    return started;
}
