#pragma once

#include <string>
#include <sys/types.h>

// An X server (Xvfb) of this process's own. The server picks a free display number itself
// (-displayfd), so test programs that run at the same time never share or fight over a
// display, and it ends with the process, also when the process dies.
class PrivateXServer
{
public:
    PrivateXServer() = default;
    ~PrivateXServer();

    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Starts the server and points DISPLAY at it. False, with the reason in `error`, when
    // it cannot be started.
    bool start(std::string& error);

    // The process's one server, started by the first call and ended at exit. Tests that
    // need no window never start it.
    static bool EnsureStarted(std::string& error);

private:
    pid_t pid = -1;
};
