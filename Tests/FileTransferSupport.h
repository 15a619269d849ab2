#pragma once

// Helpers for the tests of file transfers to and from the pedal: WAV files made by sox, the
// file-system messages the pedal received named by kind, and a controller fixture with a
// temporary home.

#include "Device/TonewrightMessages.h"
#include "VirtualPedal/Areas/FileSystemArea.h"
#include "VirtualPedal/Areas/IrArea.h"

#include "ControllerSupport.h"
#include "TempHome.h"
#include "ToolRun.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using FileBytes = std::vector<uint8_t>;

// Bytes that differ with `seed` and run through every value, so that a shifted, dropped or
// repeated byte shows.
inline FileBytes PatternBytes(size_t size, unsigned seed)
{
    FileBytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 31 + seed * 17 + i / 7) & 0xFF);
    return bytes;
}

inline FileBytes ContentOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return FileBytes(data, data + block.getSize());
}

inline juce::File WriteFile(const juce::File& file, const FileBytes& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData(bytes.data(), bytes.size());
    return file;
}

// A sine tone written by sox; an empty file when sox fails (the test then fails on it).
// Below 24 bits sox dithers with a new random seed on every run, so only 24-bit and wider
// files may be copies of an earlier run's.
inline juce::File SoxWav(const juce::File& folder, const std::string& name, int rate, int bits, int channels,
                         double seconds)
{
    folder.createDirectory();
    const auto file = folder.getChildFile(name);
    const std::vector<std::string> args { "sox", "-n", "-r", std::to_string(rate), "-b", std::to_string(bits), "-c",
                                          std::to_string(channels), file.getFullPathName().toStdString(), "synth",
                                          juce::String(seconds).toStdString(), "sine", "440" };
    const auto run = RunToolForFile(args, 8, 30, bits >= 24);
    if (!run.Succeeded())
        ADD_FAILURE() << "sox could not make " << name << ": " << run.Describe();
    return file;
}

// Each message the pedal received, by kind: "open", "write", "ack", "close", "unlink",
// "flush", "start", "analyze", "delete", "data" (the host's data answer), "result" (the
// host's result), "powerdown done", "updater done"; "other" for the rest.
inline std::vector<std::string> MessageKinds(PedalTranscript& transcript)
{
    using namespace Messages;
    const std::vector<std::pair<const SysExMessage*, const char*>> kinds {
        { &FS_Open, "open" },        { &FS_Write, "write" },       { &FS_Ack, "ack" },
        { &FS_Close, "close" },      { &FS_Unlink, "unlink" },     { &FS_Flush, "flush" },
        { &FS_DataSendHw, "data" },  { &FS_Respondence, "result" }, { &StartLoadIR, "start" },
        { &AnalyzeIRLoad, "analyze" }, { &IRDelete, "delete" },    { &HwPowerDownDone, "powerdown done" },
        { &UpdateDone, "updater done" }, { &FS_FindFirst, "find" }, { &FS_FindClose, "find close" },
        { &FS_Read, "read" },        { &FS_Space, "space" },
    };
    std::vector<std::string> names;
    for (const auto& bytes : transcript.Messages())
    {
        const auto message = bytes.size() >= 2 && bytes.front() == 0xF0
                                 ? juce::MidiMessage::createSysExMessage(bytes.data() + 1, static_cast<int>(bytes.size() - 2))
                                 : juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size()));
        std::string name = "other";
        for (const auto& kind : kinds)
            if (PedalTranscript::Matches(*kind.first, message))
            {
                name = kind.second;
                break;
            }
        names.push_back(name);
    }
    return names;
}

inline size_t CountOf(const std::vector<std::string>& kinds, const std::string& kind)
{
    size_t n = 0;
    for (const auto& k : kinds)
        n += k == kind ? 1 : 0;
    return n;
}

// A connected controller on the virtual pedal, with HOME in a temporary folder.
class FileTransferTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Connect());
        ASSERT_TRUE(Settled());
        delegate.Clear();
    }

    FileSystemArea& Files() { return pedal.Area<FileSystemArea>(); }
    IrArea& Irs() { return pedal.Area<IrArea>(); }
    std::vector<std::string> Kinds() { return MessageKinds(pedal.Transcript()); }
    // The last `count` kinds, for failure messages.
    std::vector<std::string> LastKinds(size_t count)
    {
        const auto kinds = Kinds();
        return std::vector<std::string>(kinds.end() - static_cast<std::ptrdiff_t>(std::min(count, kinds.size())), kinds.end());
    }
    juce::File Scratch() const { return home.folder().getChildFile("scratch"); }

    // A short WAV file as the pedal analyses it correctly.
    juce::File ShortWav() { return SoxWav(Scratch(), "short.wav", 44100, 16, 1, 0.05); }

    TempHome home;
};
