// Any bytes as a pool index: the reader must refuse them or return a tree of the pool's
// root type, without reading outside the data, asking for huge allocations or recursing
// without bound; a tree it accepts must write out and read back, and the numbers the pools
// read from it (the group counter, the backup marks) must read within their range.
#include "Utils/PoolIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const juce::Identifier root("PoolRoot");
    const auto tree = PoolIndex::Parse(data, size, root);
    if (!tree.isValid())
        return 0;
    if (!tree.hasType(root))
        std::abort();
    // Read before the round trip below, which must still see the file's own values.
    std::function<void(const juce::ValueTree&)> marks = [&marks](const juce::ValueTree& node) {
        (void) PoolIndex::IsMarkedBackup(node);
        for (const auto& child : node)
            marks(child);
    };
    marks(tree);
    // The reader takes only text that JUCE writes back unchanged, so what it accepted
    // must read back after a save.
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    if (!PoolIndex::Parse(out.getData(), out.getDataSize(), root).isValid())
        std::abort();
    auto counted = tree.createCopy();
    const int first = PoolIndex::TakeGroupNumber(counted);
    const int second = PoolIndex::TakeGroupNumber(counted);
    if (first < 1 || second < first || (second == first && first != std::numeric_limits<int>::max()))
        std::abort();
    return 0;
}
