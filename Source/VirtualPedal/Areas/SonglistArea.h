#pragma once

#include "VirtualPedal/PedalArea.h"

#include <cstdint>
#include <string>
#include <vector>

// The pedal's song lists: one name per list, numbered from 0.
struct PedalSonglists
{
    PedalSonglists();

    bool flag = true;
    // Every name is sent this wide, cut or padded with zero bytes.
    uint8_t nameWidth = 16;
    std::vector<std::string> names;
};

// Answers the request for a range of song-list names.
class SonglistArea : public PedalStateArea<PedalSonglists>
{
public:
    SonglistArea();
};
