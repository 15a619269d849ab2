#pragma once

#include "VirtualPedal/PedalArea.h"

// The remote modes the host switches the pedal into and out of.
struct PedalModes
{
    bool asyncMode = false;
    bool syncMode = false;
    bool audioEnabled = true;
    bool uiEnabled = true;
    // The application page the host said it shows; -1 before it said any.
    int appScreen = -1;
};

// Answers each mode request, and the host's page change, with a plain result; the state
// changes only on success.
class ModesArea : public PedalStateArea<PedalModes>
{
public:
    ModesArea();
};
