#pragma once

#include "Device/DeviceFacts.h"
#include "Device/TonewrightDeviceDefines.h"

#include "ByteBuilders.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

// Builds patch data blocks from their fields in the pedal's layout: a 36-byte header
// ("PTCF", total size, support flags, slot count, support mask, name at 26), the slot
// effect ids, then tagged chunks. The bit packer here sets one bit at a time, so it shares
// nothing with the packer under test.
namespace PatchFixture
{
using namespace ByteBuilders;

// A text NUL-padded to a multiple of 4 bytes, as memo chunks hold it.
inline Bytes padded(const std::string& text)
{
    Bytes b = text;
    b.resize((b.size() + 3) / 4 * 4, '\0');
    return b;
}

// Packs values into `bytes` record bytes, value k at the sum of the widths before it,
// bit b of the record being bit b % 8 of byte b / 8.
inline Bytes pack(const std::vector<uint32_t>& values, const std::vector<uint32_t>& widths, size_t bytes)
{
    Bytes out(bytes, '\0');
    size_t bit = 0;
    for (size_t k = 0; k < widths.size(); ++k)
    {
        const uint32_t v = k < values.size() ? values[k] : 0;
        for (uint32_t i = 0; i < widths[k]; ++i, ++bit)
            if ((v >> i) & 1u)
                out[bit / 8] = static_cast<char>(out[bit / 8] | (1 << (bit % 8)));
    }
    return out;
}

// One 24-byte unit record: on flag, effect id, then up to 19 parameter values.
inline Bytes unitRecord(uint32_t on, uint32_t id, std::vector<uint32_t> params = {})
{
    std::vector<uint32_t> values { on, id };
    values.insert(values.end(), params.begin(), params.end());
    return pack(values, UNIT_COMP_BIT_TABLE, 24);
}

struct Fields
{
    std::string magic = "PTCF";
    uint32_t flags = 2; // second generation
    uint64_t mask = 0;
    std::string name;
    std::vector<uint32_t> slotIds;
    int64_t statedSlots = -1; // the number of slot ids unless given
    int64_t statedTotal = -1; // the block's length unless given
    Bytes chunks;             // appended after the slot ids as they are
};

inline Bytes build(const Fields& s)
{
    Bytes b(36, '\0');
    b.replace(0, 4, s.magic.substr(0, 4));
    put32(b, 8, s.flags);
    put32(b, 12, s.statedSlots < 0 ? static_cast<uint32_t>(s.slotIds.size()) : static_cast<uint32_t>(s.statedSlots));
    put32(b, 16, static_cast<uint32_t>(s.mask));
    put32(b, 20, static_cast<uint32_t>(s.mask >> 32));
    b.replace(26, std::min<size_t>(10, s.name.size()), s.name.substr(0, 10));
    for (uint32_t id : s.slotIds)
        b += le32(id);
    b += s.chunks;
    put32(b, 4, s.statedTotal < 0 ? static_cast<uint32_t>(b.size()) : static_cast<uint32_t>(s.statedTotal));
    return b;
}

inline Bytes bytesOf(const juce::MemoryBlock& block)
{
    return Bytes(static_cast<const char*>(block.getData()), block.getSize());
}

// Stands in for the device controller for the life of the object. Its answers are plain
// fields that a test sets.
class FakeFacts : public DeviceFacts
{
public:
    FakeFacts() { DeviceFacts::Install(this); }
    ~FakeFacts() override { DeviceFacts::Uninstall(this); }

    uint8_t maxUnits = 9;
    uint32_t deviceId = 0x6E002800;
    std::vector<VfmEffect*> deviceEffects; // looked up by id
    VfmEffect* bypass = nullptr;
    std::vector<uint8_t> unitOfSlot;       // GetRealEffectIndex; identity beyond it
    std::vector<VfmEffect*> modelEffects;
    bool firstPedalResource = true;
    bool secondPedalResource = true;

    uint32_t VfmSupportFlags() override { return 0; }
    uint8_t MaxUnitCount() override { return maxUnits; }
    uint32_t DeviceId() override { return deviceId; }
    VfmEffect* FindDeviceEffect(uint32_t id) override
    {
        for (VfmEffect* effect : deviceEffects)
            if (effect->id == id)
                return effect;
        return nullptr;
    }
    VfmEffect* BypassEffect() override { return bypass; }
    uint8_t GetRealEffectIndex(uint8_t slot) override { return slot < unitOfSlot.size() ? unitOfSlot[slot] : slot; }
    std::vector<VfmEffect*> ConnectedModelEffects() override { return modelEffects; }
    bool HasFirstPedalResource() override { return firstPedalResource; }
    bool HasSecondPedalResource() override { return secondPedalResource; }
};
} // namespace PatchFixture
