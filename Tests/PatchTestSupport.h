#pragma once

// Helpers for the tests of the patch replies and the patch transfer: a controller on the
// virtual pedal that knows the pedal's patch support and numbering, and patch blocks made
// by the fixture's own builder (not by the pedal's), so that a transfer test compares the
// pedal's memory with bytes that neither side produced.

#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"
#include "Utils/ParsingUtils.h"
#include "VirtualPedal/Areas/PatchArea.h"
#include "VirtualPedal/Areas/SupportArea.h"

#include "ControllerSupport.h"
#include "PatchFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace PatchTestBlocks
{
using Block = PatchFixture::Bytes;

// A second-generation block with nine slots, the memo in both languages, unit records and
// patch values, `size` bytes long: the stated total is its true length, the rest zeros.
inline Block Make(const std::string& name, const std::string& memo, uint32_t firstEffect, size_t size = 512,
                  uint64_t mask = 1)
{
    PatchFixture::Fields f;
    f.flags = 2;
    f.mask = mask;
    f.name = name;
    f.slotIds = { firstEffect, 1, 0x07000031, 0, 0, 0, 0, 0, 0 };
    PatchFixture::Bytes records;
    for (uint32_t id : f.slotIds)
        records += PatchFixture::unitRecord(id > 1 ? 1 : 0, id, { 7, 8, 9 });
    std::vector<uint32_t> values(26, 0);
    values[7] = 88;
    f.chunks = PatchFixture::chunk("TXE1", PatchFixture::padded(memo)) + PatchFixture::chunk("TXJ1", PatchFixture::padded(memo))
               + PatchFixture::chunk("EDTB", records)
               + PatchFixture::chunk("PRM2", PatchFixture::pack(values, TOTAL_COMP_BIT_TABLE_GEN2, 32));
    Block block = PatchFixture::build(f);
    if (block.size() < size)
        block.resize(size, '\0');
    return block;
}

inline std::vector<uint8_t> Vec(const Block& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A patch decoded from the bytes, numbered.
inline DevicePatch Decoded(const Block& bytes, uint32_t number)
{
    DevicePatch patch;
    auto block = PatchFixture::block(bytes);
    EXPECT_TRUE(ParsingUtils::ParsePatchData(block, patch));
    patch.number = number;
    return patch;
}

// The block as the pedal stores it: the patch's kept bytes, padded to the block size.
inline std::vector<uint8_t> Stored(const DevicePatch& patch, size_t size = 512)
{
    std::vector<uint8_t> bytes;
    if (patch.block != nullptr)
    {
        const auto* data = static_cast<const uint8_t*>(patch.block->getData());
        bytes.assign(data, data + patch.block->getSize());
    }
    bytes.resize(size, 0);
    return bytes;
}
} // namespace PatchTestBlocks

namespace PatchForms
{
// The pedal forms, by their patch support flags.
enum class Form
{
    First,    // first generation: "64 03" messages, module 10
    Second,   // second generation without the embedded form: "64 20", module 10
    Embedded, // second generation, embedded form: "64 20", module 100
};

inline uint32_t flagsOf(Form form)
{
    switch (form)
    {
        case Form::First:
            return 0x1;
        case Form::Second:
            return 0x5;
        case Form::Embedded:
            return 0x2;
    }
    return 0;
}

inline const char* nameOf(Form form)
{
    switch (form)
    {
        case Form::First:
            return "first generation";
        case Form::Second:
            return "second generation";
        case Form::Embedded:
            return "embedded";
    }
    return "";
}
} // namespace PatchForms
using PatchForms::Form;
using PatchForms::flagsOf;
using PatchForms::nameOf;

// A connected controller that has read the pedal's patch support and patch information.
class PatchTest : public ControllerTest
{
protected:
    // As the application does before the controller goes: the follow-ups of these tests
    // may still be sending when a test ends, and a controller shut down first is out of
    // the engine's reach when its destructor begins.
    void TearDown() override
    {
        if (controller != nullptr)
            controller->Shutdown();
        ControllerTest::TearDown();
    }

    PatchArea& Patches() { return pedal.Area<PatchArea>(); }

    // The pedal takes the form (its patch support flags) from its next connection on.
    void UseForm(Form form)
    {
        pedal.Area<SupportArea>().Change([form](PedalSupport& s) { s.patch.flags = flagsOf(form); });
    }

    // Ends the connection and gives the pedal its first patch memory back, so that the
    // next row of a table over the forms starts as the first did.
    void StartOver()
    {
        controller->Shutdown();
        controller.reset();
        Patches().Set(PedalPatches());
    }
    PedalPatches PedalState() { return Patches().Get(); }

    // Connects (on `ports` when given), reads the support record and the numbering, and
    // with `load` the whole list; the transcript and the notices start empty afterwards.
    bool ConnectForPatches(bool load = true, std::shared_ptr<MidiPorts> ports = nullptr)
    {
        if (!Connect(std::move(ports)))
            return false;
        controller->ExecuteCommand(Describe(TWCommand::SupportPatch));
        controller->ExecuteCommand(Describe(TWCommand::PatchInfo));
        if (load)
            controller->loadPatches();
        const bool settled = Settled();
        pedal.Transcript().Clear();
        delegate.Clear();
        return settled;
    }

    // The messages the pedal received that match the template.
    std::vector<Bytes> SentMatching(const SysExMessage& pattern)
    {
        std::vector<Bytes> out;
        for (const auto& message : Sent())
        {
            const auto midi = message.front() == 0xF0
                                  ? juce::MidiMessage::createSysExMessage(message.data() + 1, static_cast<int>(message.size()) - 2)
                                  : juce::MidiMessage(message.data(), static_cast<int>(message.size()));
            if (PedalTranscript::Matches(pattern, midi))
                out.push_back(message);
        }
        return out;
    }

    // The command byte(s) of each System Exclusive message the pedal received, in order:
    // 0x56 and 0x57 for the audio, 0x45 for a patch dump.
    std::vector<int> SentCodes()
    {
        std::vector<int> codes;
        for (const auto& message : Sent())
            if (message.size() > 4 && message[0] == 0xF0)
                codes.push_back(message[4]);
        return codes;
    }

    // Runs Patch Select Editor for the number, as the editor selects a patch.
    std::string SelectOnPedal(uint32_t number)
    {
        auto select = Describe(TWCommand::PatchSelectEditor);
        select.param = number;
        return EngineTest::ErrorOf([&] { controller->ExecuteCommand(select); });
    }
};
