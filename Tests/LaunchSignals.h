#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// What a process's /proc/<pid>/status says of its signals: the blocked and the ignored
// ones, as the kernel prints the masks (16 hex digits).
struct SignalStatus
{
    std::string blocked;
    std::string ignored;

    bool operator==(const SignalStatus& other) const { return blocked == other.blocked && ignored == other.ignored; }
};

inline std::ostream& operator<<(std::ostream& out, const SignalStatus& status)
{
    return out << "SigBlk " << status.blocked << ", SigIgn " << status.ignored;
}

// The C library's own two signals (32 and 33, below the first real-time signal it offers)
// are left out: its posix_spawn leaves them ignored in every child it starts, whoever
// calls it, and every program that uses them sets them up for itself.
inline std::string WithoutLibrarySignals(const std::string& mask)
{
    if (mask.empty())
        return mask;
    const unsigned long long bits = std::stoull(mask, nullptr, 16) & ~((1ull << 31) | (1ull << 32));
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", bits);
    return text;
}

// Reads the two masks out of the text of a status file; an empty field is one not found.
inline SignalStatus ParseSignalStatus(const std::string& text)
{
    SignalStatus status;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        const auto field = [&line](const char* name) -> std::string {
            const std::string prefix = std::string(name) + ":\t";
            return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
        };
        if (auto value = field("SigBlk"); !value.empty())
            status.blocked = WithoutLibrarySignals(value);
        if (auto value = field("SigIgn"); !value.empty())
            status.ignored = WithoutLibrarySignals(value);
    }
    return status;
}

// A shell command that writes the shell's own status file to `path`, whole (by a rename),
// for ReadSignalStatus. It reads the file with the shell's builtins: a command such as cat
// would run in a child of the shell and read the shell's masks from there, while the shell
// may still hold every signal blocked around its start of that child (dash does), so that
// on a busy machine it would now and then see them all blocked.
inline std::string ShellWritesItsSignalStatus(const std::string& path)
{
    return "while IFS= read -r line; do printf '%s\\n' \"$line\"; done </proc/$$/status >'" + path + ".part' && mv '"
        + path + ".part' '" + path + "'";
}

inline SignalStatus ReadSignalStatus(const std::string& statusPath)
{
    std::ifstream file(statusPath);
    std::stringstream text;
    text << file.rdbuf();
    return ParseSignalStatus(text.str());
}

// The test program's own signals as it was started, before it blocked the quit signals and
// ignored SIGPIPE as the application does: what every process it starts must begin with.
// Recorded by main.
SignalStatus& LaunchSignals();
