#pragma once

#include <sstream>
#include <string>
#include <vector>

// Bytes from hex text such as "F0 52 00 6E F7", so that expected messages read as they
// appear in a MIDI monitor.
inline std::vector<unsigned char> hex(const std::string& text)
{
    std::vector<unsigned char> result;
    std::istringstream in(text);
    unsigned value = 0;
    while (in >> std::hex >> value)
        result.push_back(static_cast<unsigned char>(value));
    return result;
}
