#pragma once

#include "Device/TonewrightDeviceDelegate.h"
#include "Utils/EffectSnapshot.h"
#include "Utils/VfmHelper.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Bit widths of the pedal's bit-packed records. Value k starts at the sum of the widths
// before it; bits count from the least significant bit of the record's first byte.
extern const std::vector<uint32_t> TOTAL_COMP_BIT_TABLE_GEN1; // patch values, first generation (86 bits)
extern const std::vector<uint32_t> TOTAL_COMP_BIT_TABLE_GEN2; // patch values, second generation (256 bits)
extern const std::vector<uint32_t> UNIT_COMP_BIT_TABLE;       // one unit record (189 of its 192 bits)

// One effect unit of a patch.
struct UnitParameters
{
    static constexpr size_t kParamCount = 19;

    uint8_t on = 0;        // of the unit, or of its first slot for a two-slot effect
    uint8_t secondOn = 0;  // of the second slot; only the pedal's reports set it
    uint8_t type = 0;      // 1 when the unit takes two slots
    uint32_t effectId = 0;
    std::vector<uint32_t> params; // values 2 to 20 of the unit record
};

// One patch. The raw block is the master copy: edits change the decoded fields and are
// then written into the block in place. A copy is a snapshot: it gets a block of its own
// with the same bytes, so editing one copy (which may move or resize its block) never
// changes what another copy reads. A move hands the block over.
class DevicePatch
{
public:
    static constexpr size_t kValueCount = 26;

    DevicePatch() = default;
    DevicePatch(const DevicePatch& other);
    DevicePatch& operator=(const DevicePatch& other);
    DevicePatch(DevicePatch&&) noexcept = default;
    DevicePatch& operator=(DevicePatch&&) noexcept = default;
    ~DevicePatch() = default;

    // Indexes of the patch values that the queries read.
    enum : size_t
    {
        kPedalResource1Units = 3,
        kPedalResource2Units = 4,
        kLooperUnits = 5,
        kTempoUnits = 6,
        kPatchLevel = 7,
        kFirstShownUnit = 8,
        kSndRtnGroup0 = 14, // to 17, one per send/return resource group
        kAmpUnits = 18
    };

    uint32_t number = 0;      // position in the pedal's list, set by the list code
    uint8_t writePending = 0; // the number changed and the entry must be written back
    uint64_t entryId = 0;     // which list entry this is: kept when it moves or its content is replaced
    uint32_t reserved = 0;    // carried with the patch
    uint32_t slotCount = 0;
    std::string name;         // up to 10 bytes, as stored
    std::string memo;         // of the interface language, UTF-8
    std::vector<uint32_t> unsupportedIds; // effects the connected pedal cannot run
    std::vector<uint32_t> effectIds;      // per slot: 0 empty, 1 second slot of the unit before
    std::vector<UnitParameters> units;    // per slot whose id is not 1
    std::array<uint32_t, kValueCount> values {};
    Support support;
    uint8_t incompatible = 0;
    std::shared_ptr<juce::MemoryBlock> block;

    // Writes the name and memo into the raw block; false without a block, when the block
    // has no memo chunk of the interface language, or when the memo cannot be stored in
    // the Japanese interface's Shift-JIS (the stored memo is then left as it was).
    bool UpdateBlock();

    // Takes one write's change back from this entry after the pedal did not take it: each
    // part that still holds what the write put there (`written`) gets back what it held
    // before the write (`before`); a part that changed since, because the pedal reported a
    // new value meanwhile, keeps that value. The number and the entry id stay.
    void UndoWrite(const DevicePatch& before, const DevicePatch& written);

    // Unit queries. Positions at or beyond the controller's maximum unit count (all of
    // them while no pedal is connected) count as bypassed, as amp units and as set bits.
    bool IsSlaveUnit(uint8_t unit) const;
    bool IsBypassUnit(uint8_t unit) const;
    bool isBitSet(uint8_t unit, uint32_t mask) const;
    bool IsAmpUnit(uint8_t unit) const;
    // The lowest slot marked as an amp unit, or -1.
    int GetAmpUnit() const;
    // 2 for the second slot of a two-slot unit, else the type of the slot's unit; 0 when
    // the slot or its unit does not exist.
    uint8_t GetPatchUnitType(uint8_t slot) const;
    bool IsBpmParam(uint8_t unit, uint8_t parameter) const;
    // Whether the patch has used up the pedal resources.
    bool IsPedalResourceFull() const;
    // Whether the pedal effect at the unit holds no pedal resource and none is left.
    bool IsPedalResourceFull(uint8_t unit) const;
    // Whether putting the effect newId at the unit needs a send/return resource group
    // that the patch already uses elsewhere.
    bool IsSndRtnResourceFull(uint8_t unit, uint32_t newId) const;

    // The pedal's records of the slot effects (second slots left out); an unknown id is
    // left out too, so later entries move up. Not for finding a unit's module: see
    // GetUnitModule.
    std::vector<VfmEffect*> GetDeviceEffects() const;
    // The pedal's record of one effect id; null when unknown. Id 0 is an empty slot and
    // always gives the bypass record, never a module record whose loader has not yet
    // published its id.
    static VfmEffect* DeviceEffectOf(uint32_t id);

    // The module of one unit, found by the unit's own effect id (its first slot's) and
    // read in one step under the records' lock.
    struct UnitModule
    {
        uint32_t unitId = 0;         // the unit's effect id
        VfmEffect* record = nullptr; // null when the controller has no record of the module
        EffectSnapshot snapshot;     // the record's fields; defaults without a record
    };
    // The module of unit `unit` (the unit-th slot that is not a second slot); a unit beyond
    // the last, or one whose module the controller does not know, has no record.
    UnitModule GetUnitModule(size_t unit) const;
    // One entry per unit in chain order: a unit whose module is unknown keeps its place,
    // so every later unit is still shown with its own module.
    std::vector<UnitModule> GetUnitModules() const;
    // The connected model's records of the slot effects; empty without a model record.
    std::vector<VfmEffect*> GetEffects() const;
};

// The connected pedal's identity.
struct DeviceVersion
{
    uint32_t id = 0;
    std::string firmwareVersion;
    std::string presetVersion;
    std::string panelVersion;
    uint8_t flag = 0; // carried only
};

// The pedal's patch list and how its numbers are shown.
struct DevicePatchInfo
{
    enum DisplayFormat : uint32_t
    {
        kNoDisplay = 0,
        kDecimal = 1,
        kLowerLetters = 2,
        kUpperLetters = 3
    };

    int32_t preselected = -1; // announced by the pedal's preselection
    int32_t selected = -1;    // index in patches of the edited patch
    uint16_t patchCount = 0;  // 0 until the list was read
    uint16_t patchesPerGroup = 0;
    uint16_t patchesPerBank = 0;
    uint16_t patchDataSize = 0;
    uint8_t patchNumberFirst = 0;
    uint8_t bankNumberFirst = 0;
    uint8_t groupNumberFirst = 0;
    uint32_t numberingMode = 0;
    uint32_t patchNumberFormat = kNoDisplay;
    uint32_t bankNumberFormat = kNoDisplay;
    uint32_t groupNumberFormat = kNoDisplay;
    uint8_t patchNumberDigits = 0;
    uint8_t bankNumberDigits = 0;
    uint8_t groupNumberDigits = 0;
    std::vector<DevicePatch> patches; // entry i holds patch number i

    // Splits a linear patch number; false (and nothing written) while either divisor is
    // 0. Null out-pointers are skipped.
    bool GroupBankPatch(unsigned number, unsigned* group, unsigned* bank, unsigned* patch) const;
    unsigned PatchNumber(unsigned short group, unsigned short bank, unsigned short patch) const;
    // Numbers each entry by its index and flags the entries whose number changed; a flag
    // already set stays.
    void UpdatePatchNumbers();
};

// One parameter text pair as the pedal reported it.
struct EffectParameter
{
    std::string name;
    std::string valueText;
    int32_t noteCode = 0; // a note-symbol code with the characters after it, first highest
    uint8_t noteMultiplier = 0;
    uint8_t attrA = 0;
    uint8_t attrB = 0;
    uint8_t attrC = 0;
};

// The parameter texts of one unit of the current patch.
struct Unit
{
    int32_t state = 0; // looper state
    std::vector<EffectParameter> params; // index = parameter number - 2
};

// The pedal's effects.
struct DeviceFxInfo
{
    uint16_t dspCapacity = 0; // 0: none reported, no percentages shown
    uint8_t productCode = 0;
    uint8_t lcdUnitCount = 0; // units the pedal's display shows at once
    uint32_t instrumentType = 0; // 0 guitar, else bass
    VfmEffects effects;
    std::vector<Unit> units; // by slot index
};

// One parameter of an effect unit as a page shows it.
struct UIParameter : EffectParameter
{
    EffectParamInfo info;
    uint32_t value = 0;
    uint8_t paramNumber = 0;  // index in the module's descriptor list
    uint8_t isTempoParam = 0;
};

// One effect unit as a page shows it.
struct UIEffect
{
    // Bits of flags.
    enum : uint32_t
    {
        kBypass = 1u << 0,
        kPatchValue0 = 1u << 2,
        kPatchValue1 = 1u << 3,
        kPatchValue2 = 1u << 4,
        kTempoSync = 1u << 5,
        kInfoFlag0 = 1u << 6,
        kLooper = 1u << 7,
        kInfoFlag2 = 1u << 8,
        kPedalResourceFull = 1u << 9,
        kPlaceholder = 1u << 10
    };

    std::string name;
    std::string categoryName;
    uint8_t on = 0;
    uint8_t secondOn = 0;
    uint8_t secondOff = 0; // 1 - secondOn once filled
    uint8_t valid = 0;
    uint32_t flags = 0;
    uint32_t effectId = 0;
    uint32_t category = 0;
    uint32_t unitIndex = 0;
    uint32_t slotIndex = 0;
    int32_t looperState = 0;
    std::vector<UIParameter> parameters;
};

// The tuner settings and the latest reading.
struct TunerData
{
    TunerData();
    TunerData(const TunerData& other);
    TunerData& operator=(const TunerData& other);

    uint8_t calibration = 0; // reference pitch 435 + value Hz
    std::vector<std::string> guitarTunings;
    std::vector<std::string> bassTunings;
    uint8_t type = 0;      // 0 chromatic, else an index into the tunings of the pedal's kind
    uint8_t flatSteps = 0; // semitones down
    uint8_t output = 0;    // 0 bypass, 1 mute
    bool colorTuner = false;
    // Written by the MIDI input thread, read while the tuner repaints.
    std::atomic<uint8_t> tunerDataMsb { 0 }; // cents byte
    std::atomic<uint8_t> tunerDataLsb { 0 }; // note index

    // The deviation in cents, or NaN when there is no reading.
    float GetTunerCents() const;
};

// The names of the pedal's rhythm patterns.
struct Rhythm
{
    static constexpr size_t kCount = 68;

    Rhythm();

    std::array<std::string, kCount> names;
};

// One song list of the pedal.
struct Songlist
{
    uint16_t number = 0;
    std::string name; // 8-bit, as sent
};

// One IR slot of the pedal.
struct IRinfo
{
    uint32_t groupWord = 0; // bitmap word of the slot's group of 32
    std::string name;       // up to 20 characters
};

// The pedal's global settings. The values without names are stored, sent and restored as
// numbers; each array holds a run of global parameter numbers.
struct GlobalData
{
    uint16_t tempo = 0;                  // 2
    bool hasFirstPedalResource = false;  // 10
    bool hasSecondPedalResource = false; // 11
    uint16_t param80 = 0;                // reported only
    bool autoSave = false;               // 15
    TunerData tuner;
    uint8_t usbMonitorBalance = 0;       // 17: 0 direct to 100 computer
    uint8_t usbRecordingGain = 0;        // 18: 0 to 12 for -6 dB to +6 dB
    uint8_t usbLoopback = 0;             // 19
    uint8_t vfmChecked = 0;
    Support supportVfm;
    Support supportPatch;
    std::array<uint8_t, 6> params20to25 {};
    std::array<bool, 2> params30to31 {};
    std::array<uint8_t, 2> params40to41 {};
    uint8_t param50 = 0;
    std::array<bool, 3> params51to53 {};
    uint8_t param54 = 0;
    std::array<bool, 2> params55to56 {};
    uint8_t param70 = 0;
    std::array<uint8_t, 4> replyOnly {};
    Rhythm rhythm;
    std::array<uint8_t, 2> params90to91 {};
    bool param92 = false;
    std::array<uint8_t, 5> rhythmLooperBytes {};
    uint8_t param93 = 0;
    uint32_t param94 = 0;
    uint8_t param95 = 0;
    bool param96 = false;
    uint32_t param97 = 0;
    uint32_t rhythmLooperValue1 = 0;
    uint16_t rhythmLooperValue2 = 0;
    uint32_t rhythmLooperValue3 = 0;
    bool songlistFlag = false;
    uint8_t songlistNameLength = 0;
    std::vector<Songlist> songlists;
    bool irFlag = false;
    uint32_t irSlotCount = 0;
    std::vector<IRinfo> irInfo;
};

// One 26-byte record of the pedal's effect-module list file, kept as its raw bytes:
//   0-12  module file name, NUL-padded (13 characters fill it without a terminator)
//   13-16 version text, NUL-padded
//   17    favourite flag
//   18    present flag (0 announces a removal)
//   19-22 effect id, little-endian; all zero marks an empty slot
//   23-25 carried unchanged
struct FileList
{
    static constexpr size_t kSize = 26;

    std::array<unsigned char, kSize> data {};

    std::string FileName() const { return field(0, 13); }
    std::string Version() const { return field(13, 4); }

private:
    std::string field(size_t offset, size_t width) const
    {
        const auto* begin = reinterpret_cast<const char*>(data.data()) + offset;
        const auto* nul = static_cast<const char*>(std::memchr(begin, 0, width));
        return std::string(begin, nul != nullptr ? static_cast<size_t>(nul - begin) : width);
    }
};

// A run of units cut from a patch. The effect records are not owned.
struct ClipboardData
{
    uint32_t supportFlags = 0;
    uint64_t supportMask = 0;
    std::string name;
    std::vector<juce::MemoryBlock> unitRecords; // bit-packed, one per clipped slot
    std::vector<uint32_t> effectIds;            // 1 for the second slot of a two-slot effect
    std::vector<VfmEffect*> effectRecords;      // resolved for the ids; may be fewer
};
