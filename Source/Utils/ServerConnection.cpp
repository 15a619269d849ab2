#include "Utils/ServerConnection.h"

std::string ServerConnection::CachePath(Cache::ContentType type)
{
    const bool documents = type == Cache::PatchBackup;
    const auto base = juce::File::getSpecialLocation(documents ? juce::File::userDocumentsDirectory
                                                               : juce::File::userApplicationDataDirectory);
    const char* folder = "TW-R583";
    if (type == Cache::PatchBackup)
        folder = "VELK Tonewright/RTQ-3PatchBackup";
    else if (type == Cache::ProductData)
        folder = "TW3";
    const auto separator = juce::File::getSeparatorString();
    return (base.getFullPathName() + separator + folder + separator).toStdString();
}
