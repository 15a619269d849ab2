// Any bytes as a patch data block, a patch file or a unit-record buffer: the decoder must
// stay inside the data, allocate no more than it holds, and a decoded patch must survive
// the name and memo write-back and the conversion for the pedal.
#include "Utils/ParsingUtils.h"
#include "Server/ServerConnection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Answers the language question with whatever the current input asks for.
class Language : public ConnectionListener
{
public:
    std::string code = "en";
    void GetLanguage(std::string& language) override { language = code; }
};

Language& language()
{
    static Language* listener = [] {
        auto* l = new Language();
        ServerConnection::Shared().AddListener(l);
        return l;
    }();
    return *listener;
}

juce::File scratchFile()
{
    // Never destroyed, so the exit handler that removes the file can still name it.
    static const juce::File* file = [] {
        auto* f = new juce::File(juce::File::getSpecialLocation(juce::File::tempDirectory)
                                     .getChildFile("fuzz_patch_" + juce::String(static_cast<int>(getpid())) + ".vptc"));
        std::atexit([] { scratchFile().deleteFile(); });
        return f;
    }();
    return *file;
}

void exercise(DevicePatch& patch)
{
    check(patch.block != nullptr);
    check(patch.block->getSize() <= ParsingUtils::kMaxPatchBlockSize);
    check(patch.effectIds.size() == patch.slotCount);
    check(patch.units.size() <= patch.slotCount);
    const size_t before = patch.block->getSize();
    for (uint8_t u = 0; u < 12; ++u)
    {
        patch.IsBypassUnit(u);
        patch.GetPatchUnitType(u);
    }
    uint32_t crc = 0;
    const auto packed = ParsingUtils::ConvertBlockForHardware(patch.block.get(), static_cast<uint32_t>(before), crc);
    check(patch.block->getSize() == before);
    check(packed.getSize() == before + (before + 6) / 7);

    patch.name = "FuzzedName!";
    patch.memo = "memo";
    if (patch.UpdateBlock())
    {
        // The splice may make or break other tags, so the block need not decode again;
        // when it does, the name is the one written.
        check(ParsingUtils::Uint32at(static_cast<const unsigned char*>(patch.block->getData()) + 4)
              == patch.block->getSize());
        DevicePatch again;
        if (ParsingUtils::ParsePatchData(*patch.block, again))
            check(again.name == "FuzzedName");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte chooses the language and the path; the rest is the input.
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    language().code = (mode & 1) != 0 ? "ja" : "en";

    DevicePatch patch;
    switch ((mode >> 1) % 3)
    {
        case 0:
        {
            juce::MemoryBlock block(data, size);
            if (ParsingUtils::ParsePatchData(block, patch))
            {
                // The kept block is the input cut or zero-padded to the stated total.
                const size_t total = ParsingUtils::Uint32at(data + 4);
                const size_t shared = std::min(size, total);
                const auto* kept = static_cast<const unsigned char*>(patch.block->getData());
                check(patch.block->getSize() == total);
                check(std::memcmp(kept, data, shared) == 0);
                for (size_t i = shared; i < total; ++i)
                    check(kept[i] == 0);
                exercise(patch);
            }
            break;
        }
        case 1:
        {
            const juce::File file = scratchFile();
            if (size == 0)
                file.deleteFile();
            else
                file.replaceWithData(data, size);
            if (ParsingUtils::ParsePatchFile(file, patch))
                exercise(patch);
            break;
        }
        default:
        {
            // A slot count from the input against a buffer of exactly the rest.
            if (size < 1)
                return 0;
            patch.slotCount = data[0];
            const bool complete = ParsingUtils::parsePatchEditBuffer(data + 1, static_cast<uint32_t>(size - 1), patch);
            check(patch.units.size() <= patch.slotCount);
            check(complete == (static_cast<size_t>(patch.slotCount) * 24 <= size - 1));
            break;
        }
    }
    return 0;
}
