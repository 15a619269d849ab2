/*
 * Reads a row's file name and unit count, leaving the name check to PoolIndex and the clamping to
 * Utils.
 */
#include "Utils/ClipIndex.h"

#include "Utils/PoolIndex.h"
#include "Utils/Utils.h"

juce::File ClipIndex::FileOf(const juce::File& folder, const juce::ValueTree& row)
{
    if (!row.hasProperty(kFileName))
        return {};
    return PoolIndex::FileInFolder(folder, row[kFileName].toString());
}

int ClipIndex::UsageOf(const juce::ValueTree& row)
{
    return Utils::ReadIntClamped(row.getProperty(kUsage), 0, kMaxUsage, 0);
}
