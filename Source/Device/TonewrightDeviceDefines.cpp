/*
 * Defines the bit-width tables for packed pedal records, converts between linear patch numbers and
 * group, bank and patch positions, and turns a tuner byte into cents. The tables are only data
 * here: code that unpacks a record adds up widths to find each value, so changing one width shifts
 * every later value. The tuner bytes are atomics shared between threads, which is why TunerData
 * spells out its copying.
 */
#include "Device/TonewrightDeviceDefines.h"

#include <limits>

const std::vector<uint32_t> TOTAL_COMP_BIT_TABLE_GEN1 = { 9, 9, 9, 9, 9, 9, 9, 7, 4, 4, 4, 4 };
// Value 7 follows seven 11-bit values, so it starts at bit 77 and takes 8 bits.
const std::vector<uint32_t> TOTAL_COMP_BIT_TABLE_GEN2
    = { 11, 11, 11, 11, 11, 11, 11, 8, 4, 4, 4, 4, 4, 12, 11, 11, 11, 11, 11, 22, 5, 5, 8, 8, 8, 28 };
const std::vector<uint32_t> UNIT_COMP_BIT_TABLE
    = { 1, 29, 12, 12, 12, 12, 12, 8, 8, 8, 12, 8, 8, 8, 12, 8, 8, 8, 1, 1, 1 };

// With 50 patches per group and 5 per bank, number 57 leaves rest 7 and gives group 1, bank 1,
// patch 2.
bool DevicePatchInfo::GroupBankPatch(unsigned number, unsigned* group, unsigned* bank, unsigned* patch) const
{
    if (patchesPerBank == 0 || patchesPerGroup == 0)
        return false;
    const unsigned rest = number % patchesPerGroup;
    if (group != nullptr)
        *group = number / patchesPerGroup;
    if (bank != nullptr)
        *bank = rest / patchesPerBank;
    if (patch != nullptr)
        *patch = rest % patchesPerBank;
    return true;
}

// Inverse of GroupBankPatch: 2 + 1 * 50 + 1 * 5 = 57. The parts are not range-checked.
unsigned DevicePatchInfo::PatchNumber(unsigned short group, unsigned short bank, unsigned short patch) const
{
    return static_cast<unsigned>(patch) + static_cast<unsigned>(group) * patchesPerGroup
           + static_cast<unsigned>(bank) * patchesPerBank;
}

void DevicePatchInfo::UpdatePatchNumbers()
{
    for (size_t i = 0; i < patches.size(); ++i)
    {
        auto& entry = patches[i];
        // A flag already set stays: that entry's last write did not reach the pedal.
        if (entry.number != i)
            entry.writePending = 1;
        // Must follow the comparison, which needs the old number. Moving entry 3 to index 1 flags
        // indexes 1 to 3.
        entry.number = static_cast<uint32_t>(i);
    }
}

// Order matters because type indexes these lists; 0 is chromatic in both.
TunerData::TunerData()
    : guitarTunings { "Chromatic", "Guitar", "Open A", "Open D", "Open E", "Open G", "DADGAD" }
    , bassTunings { "Chromatic", "Bass" }
{
}

// Atomics cannot be copied, so every member is listed by hand; a new one must be added here and in
// operator=.
TunerData::TunerData(const TunerData& other)
    : calibration(other.calibration)
    , guitarTunings(other.guitarTunings)
    , bassTunings(other.bassTunings)
    , type(other.type)
    , flatSteps(other.flatSteps)
    , output(other.output)
    , colorTuner(other.colorTuner)
    , tunerDataMsb(other.tunerDataMsb.load())
    , tunerDataLsb(other.tunerDataLsb.load())
{
}

TunerData& TunerData::operator=(const TunerData& other)
{
    if (this != &other)
    {
        calibration = other.calibration;
        guitarTunings = other.guitarTunings;
        bassTunings = other.bassTunings;
        type = other.type;
        flatSteps = other.flatSteps;
        output = other.output;
        colorTuner = other.colorTuner;
        tunerDataMsb.store(other.tunerDataMsb.load());
        tunerDataLsb.store(other.tunerDataLsb.load());
    }
    return *this;
}

float TunerData::GetTunerCents() const
{
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    if (!colorTuner)
        return kNone;
    // Loaded once so that all the range tests see the same byte.
    const unsigned c = tunerDataMsb.load();
    const float value = static_cast<float>(c);
    // Whole cents far from the note, tenths closer in, fiftieths around it.
    if (c == 0 || c >= 127)
        return kNone;
    if (c <= 50)
        return value - 51.0f;
    if (c <= 59)
        return (value - 50.0f) * 0.1f - 1.0f;
    // Returns an exact zero instead of relying on float rounding in the next formula, where 60
    // gives -0.08 and 68 gives 0.08.
    if (c == 64)
        return 0.0f;
    if (c <= 68)
        return (value - 59.0f) * 0.02f - 0.1f;
    if (c <= 77)
        return (value - 69.0f) * 0.1f + 0.1f;
    return value - 77.0f;
}

// A name's position is its pattern index, so keep the order.
Rhythm::Rhythm()
    : names { "GUIDE",    "8Beats1",  "8Beats2",  "8Beats3",   "16Beats1",  "16Beats2", "16Beats3", "Rock1",
              "Rock2",    "Rock3",    "ROCKABLY", "R'n'R",     "HardRock",  "HeavyMtl", "MtlCore",  "Punk",
              "FastPunk", "Emo",      "TomTomBt", "Funk1",     "Funk2",     "FunkRock", "JazzFunk", "R&B1",
              "R&B2",     "70's Soul", "90's Soul", "Motown",  "HipHop",    "Disco",    "Pop",      "PopRock",
              "IndiePop", "EuroPop",  "NewWave",  "OneDrop",   "Steppers",  "Rockers",  "Ska",      "2nd Line",
              "Country",  "Shuffle1", "Shuffle2", "Blues1",    "Blues2",    "Jazz1",    "Jazz2",    "Fusion",
              "Swing1",   "Swing2",   "Bossa1",   "Bossa2",    "Samba1",    "Samba2",   "Breaks1",  "Breaks2",
              "Breaks3",  "12/8 Grv", "Waltz",    "JzWaltz1",  "JzWaltz2",  "CtWaltz1", "CtWaltz2", "5/4 Grv",
              "Metro3",   "Metro4",   "Metro5",   "Metro" }
{
}
