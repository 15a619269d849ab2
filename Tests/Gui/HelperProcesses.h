#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// The web-view helpers (and the scripts that stand in for them, named alike) that are
// children of this process, zombies included: a child that ended but was not reaped is
// listed. Other children (the X server, a sanitizer's symbolizer) do not count.
inline std::vector<pid_t> HelperChildren()
{
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    for (const auto& entry : juce::RangedDirectoryIterator(juce::File("/proc"), false, "*", juce::File::findDirectories))
    {
        const juce::String name = entry.getFile().getFileName();
        if (!name.containsOnly("0123456789"))
            continue;
        std::ifstream stat(("/proc/" + name + "/stat").toStdString());
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == self && comm == "quorva-webview")
            children.push_back(static_cast<pid_t>(name.getIntValue()));
    }
    return children;
}

// The helpers' ids and command lines, for failure messages.
inline std::string HelperChildrenText()
{
    std::string text;
    for (const pid_t pid : HelperChildren())
    {
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        std::replace(arguments.begin(), arguments.end(), '\0', ' ');
        text += std::to_string(pid) + ": " + arguments + "\n";
    }
    return text;
}
