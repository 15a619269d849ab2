#include "Utils/ClipIndex.h"

#include "Utils/PoolIndex.h"

juce::File ClipIndex::FileOf(const juce::File& folder, const juce::ValueTree& row)
{
    if (!row.hasProperty(kFileName))
        return {};
    return PoolIndex::FileInFolder(folder, row[kFileName].toString());
}

int ClipIndex::UsageOf(const juce::ValueTree& row)
{
    return static_cast<int>(row.getProperty(kUsage, 0));
}
