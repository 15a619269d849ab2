#pragma once

#include "VirtualPedal/PedalArea.h"

// The remote modes the host switches the pedal into and out of.
struct PedalModes
{
    bool asyncMode = false;
    bool syncMode = false;
    bool audioEnabled = true;
    bool uiEnabled = true;
};

// Answers each mode request with a plain result; the mode changes only on success.
class ModesArea : public PedalStateArea<PedalModes>
{
public:
    ModesArea();
};
