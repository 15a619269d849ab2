#include "Platform/ResourcesFolder.h"

#include <juce_core/juce_core.h>

namespace Platform
{
std::string resourcesFolderPath()
{
    const auto executable = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    if (executable == juce::File())
        return {};
    return executable.getParentDirectory().getChildFile("Resources").getFullPathName().toStdString();
}
} // namespace Platform
