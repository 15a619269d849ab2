// Any bytes as "PatchPool.db": the reader refuses them or returns a "PoolRoot" tree, no
// "filename" anywhere in an accepted tree names a file outside the pool folder, and the
// backup marks and the group counter read without trouble.
#include "Utils/PoolIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void checkFileNames(const juce::ValueTree& node, const juce::File& folder)
{
    static const juce::Identifier fileName("filename");
    const auto file = PoolIndex::FileInFolder(folder, node.getProperty(fileName).toString());
    if (file != juce::File() && file.getParentDirectory() != folder)
        std::abort();
    (void) PoolIndex::IsMarkedBackup(node);
    for (const auto& child : node)
        checkFileNames(child, folder);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const juce::Identifier root("PoolRoot");
    static const juce::File folder("/pool/Patches");
    const auto tree = PoolIndex::Parse(data, size, root);
    if (!tree.isValid())
        return 0;
    if (!tree.hasType(root))
        std::abort();
    checkFileNames(tree, folder);
    if (PoolIndex::TakeGroupNumber(tree.createCopy()) < 1)
        std::abort();
    return 0;
}
