// Any bytes as the clipboard's index "Clips.db": the reader must refuse them or give a tree
// of type "root"; every row it gives must name no file (the clips are absent here) and no
// path outside the clips folder, and its unit count must read without trouble.
#include "Utils/ClipIndex.h"
#include "Utils/PoolIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                         .getChildFile("clip-index-fuzz-absent")
                                         .getChildFile("Clipboard");
    const auto tree = PoolIndex::Parse(data, size, ClipIndex::kRootType);
    if (!tree.isValid())
        return 0;
    if (!tree.hasType(ClipIndex::kRootType))
        std::abort();
    for (const auto& row : tree)
    {
        const auto file = ClipIndex::FileOf(folder, row);
        if (file != juce::File() && (file.getParentDirectory() != folder || file.exists()))
            std::abort();
        const int usage = ClipIndex::UsageOf(row);
        if (usage < 0 || usage > ClipIndex::kMaxUsage)
            std::abort();
    }
    return 0;
}
