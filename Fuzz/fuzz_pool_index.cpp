// Any bytes as a pool index: the reader must refuse them or return a tree of the pool's
// root type, without reading outside the data, asking for huge allocations or recursing
// without bound; a tree it accepts must write out and read back.
#include "Utils/PoolIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const juce::Identifier root("PoolRoot");
    const auto tree = PoolIndex::Parse(data, size, root);
    if (!tree.isValid())
        return 0;
    if (!tree.hasType(root))
        std::abort();
    // The reader takes only text that JUCE writes back unchanged, so what it accepted
    // must read back after a save.
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    if (!PoolIndex::Parse(out.getData(), out.getDataSize(), root).isValid())
        std::abort();
    return 0;
}
