#pragma once

#include "VirtualPedal/PedalArea.h"

#include <cstdint>
#include <string>

// What the pedal says it is.
struct PedalIdentity
{
    uint32_t deviceId = 0x6E002800;
    // Four characters at most.
    std::string firmwareVersion = "1.00";
};

// Answers the universal identity request.
class IdentityArea : public PedalStateArea<PedalIdentity>
{
public:
    IdentityArea();
};
