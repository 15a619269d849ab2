#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The sender of the command engine: the device base, which puts each message on the open
// MIDI output at once.
class CommandDelegate
{
public:
    virtual ~CommandDelegate() = default;
    virtual void SendMessage(juce::MidiMessage& message) = 0;
};
