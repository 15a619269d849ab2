#pragma once

#include "Utils/NestingLimit.h"

#include <juce_core/juce_core.h>

#include <string>

// Reading the server's JSON documents.
namespace ServerDocuments
{
// The member `key` of the document's top object; void when the text is no JSON object.
// JUCE's parser recurses once per level, so a document nested deeper than any real one
// never reaches it.
inline juce::var Member(const juce::String& text, const char* key)
{
    const juce::var parsed = NestingLimit::JsonWithin(text) ? juce::JSON::parse(text) : juce::var();
    return parsed.getProperty(key, juce::var());
}

// An element's member as text: empty when missing, a number in its text form.
inline std::string Text(const juce::var& element, const char* key)
{
    return element.getProperty(key, juce::var()).toString().toStdString();
}
} // namespace ServerDocuments
