#pragma once

// WAV files as the programs that write them leave them: finished, or caught between two of
// their writes. The tools make their own files where they are installed (sox and arecord
// writing to a pipe, libsndfile writing a file it patches when it closes); the header
// forms no tool here writes are built byte for byte, each field named.

#include "ByteBuilders.h"
#include "ToolRun.h"

#include "Device/Common/Timings.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace WavWriters
{
using ByteBuilders::Bytes;

// The "fmt " chunk of 16-bit mono PCM at 48 kHz.
inline Bytes FormatChunk()
{
    Bytes format;
    format += Bytes("\x01\x00", 2); // format tag: PCM
    format += Bytes("\x01\x00", 2); // channels: 1
    format += ByteBuilders::le32(48000); // samples per second
    format += ByteBuilders::le32(96000); // bytes per second
    format += Bytes("\x02\x00", 2); // block align: 2 bytes a frame
    format += Bytes("\x10\x00", 2); // bits per sample: 16
    return ByteBuilders::chunk("fmt ", format);
}

// Sample bytes that are nothing like chunk heads or sizes of their own.
inline Bytes Samples(size_t count)
{
    Bytes samples(count, '\0');
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<char>((i * 37 + 11) & 0x7F);
    return samples;
}

// RIFF, its size field, WAVE, the format chunk, the data chunk's head with its size field,
// the samples, and what follows them.
inline Bytes Wav(uint32_t riffSize, uint32_t dataSize, const Bytes& samples, const Bytes& after = {})
{
    return "RIFF" + ByteBuilders::le32(riffSize) + "WAVE" + FormatChunk() + "data" + ByteBuilders::le32(dataSize) + samples
           + after;
}

// The RIFF size of a file of `length` bytes: all that follows the size field.
inline uint32_t RiffSizeOf(size_t length)
{
    return static_cast<uint32_t>(length - 8);
}

inline juce::File Write(const juce::File& file, const Bytes& bytes)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size())) << file.getFullPathName();
    return file;
}

inline Bytes Read(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return Bytes(static_cast<const char*>(block.getData()), block.getSize());
}

// Runs a shell pipeline with the file's path as $1 and waits for it; a hang detector only.
inline juce::File Pipeline(const juce::File& file, const juce::String& pipeline)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    const auto run = RunTool({ "sh", "-c", pipeline.toStdString(), "sh", file.getFullPathName().toStdString() }, 60);
    if (!run.Succeeded() || !file.existsAsFile())
        ADD_FAILURE() << "could not run: " << pipeline << "\n" << run.Describe();
    return file;
}

// sox writing to a pipe cannot go back to its header: it states sizes just below 2 GB.
inline juce::File SoxToAPipe(const juce::File& file)
{
    return Pipeline(file, "sox -n -t wav - synth 0.3 sine 440 2>/dev/null | cat > \"$1\"");
}

// sox writing 24-bit mono to a pipe rounds its placeholder down to whole frames of three
// bytes: 0x7FFFEFFF, an odd size.
inline juce::File Sox24ToAPipe(const juce::File& file)
{
    return Pipeline(file, "sox -n -r 48000 -b 24 -c 1 -t wav - synth 0.02 sine 440 2>/dev/null | cat > \"$1\"");
}

// A second of 16-bit mono that sox wrote to a file (96,044 bytes, its sizes real), cut to
// its first `bytes` as `head -c` leaves it.
inline juce::File SoxFileCut(const juce::File& file, size_t bytes)
{
    return Pipeline(file, "sox -n -r 48000 -b 16 -c 1 \"$1.whole.wav\" synth 1 sine 440 && head -c " + juce::String(bytes)
                              + " \"$1.whole.wav\" > \"$1\" && rm \"$1.whole.wav\"");
}

// sox's WAV file of no samples: its header with real sizes, the data chunk of none.
inline juce::File SoxNoSamples(const juce::File& file)
{
    return Pipeline(file, "sox -n -r 48000 -b 16 -c 1 \"$1\" trim 0 0");
}

// sox writing no samples to a pipe: its placeholder sizes, and nothing after the data
// chunk's head.
inline juce::File SoxNoSamplesToAPipe(const juce::File& file)
{
    return Pipeline(file, "sox -n -r 48000 -b 16 -c 1 -t wav - trim 0 0 2>/dev/null | cat > \"$1\"");
}

// The chunks of a RIFF file after its WAVE tag, each whole with its head and pad byte.
inline std::vector<Bytes> ChunksOf(const Bytes& riff)
{
    std::vector<Bytes> chunks;
    for (size_t at = 12; at + 8 <= riff.size();)
    {
        const auto size = static_cast<uint32_t>(static_cast<unsigned char>(riff[at + 4]))
                          | static_cast<uint32_t>(static_cast<unsigned char>(riff[at + 5])) << 8
                          | static_cast<uint32_t>(static_cast<unsigned char>(riff[at + 6])) << 16
                          | static_cast<uint32_t>(static_cast<unsigned char>(riff[at + 7])) << 24;
        const auto length = std::min(riff.size() - at, size_t { 8 } + size + (size & 1u));
        chunks.push_back(riff.substr(at, length));
        at += length;
    }
    return chunks;
}

// A RIFF WAVE file of these chunks, its RIFF size what follows the size field.
inline Bytes RiffOf(const std::vector<Bytes>& chunks)
{
    Bytes body = "WAVE";
    for (const auto& chunk : chunks)
        body += chunk;
    return "RIFF" + ByteBuilders::le32(static_cast<uint32_t>(body.size())) + body;
}

// sox's file of a few samples with its chunks rearranged by `edit`, the RIFF size set to fit.
inline juce::File SoxFileEdited(const juce::File& file, const std::function<std::vector<Bytes>(std::vector<Bytes>)>& edit)
{
    Pipeline(file, "sox -n -r 48000 -b 16 -c 1 \"$1\" synth 0.01 sine 330");
    return Write(file, RiffOf(edit(ChunksOf(Read(file)))));
}

// The chunks without those of the tag.
inline std::vector<Bytes> Without(std::vector<Bytes> chunks, const char* tag)
{
    chunks.erase(std::remove_if(chunks.begin(), chunks.end(), [tag](const Bytes& c) { return c.compare(0, 4, tag) == 0; }),
                 chunks.end());
    return chunks;
}

// arecord writing to a pipe, without a length given, states sizes of 2 GB; the recording
// ends when the pipe's reader has what it wants. The null device records silence without
// a sound card.
inline juce::File ArecordToAPipe(const juce::File& file, size_t bytes)
{
    return Pipeline(file, "arecord -q -D null -f S16_LE -r 48000 -c 1 -t wav - 2>/dev/null | head -c " + juce::String(bytes)
                              + " > \"$1\"");
}

// A libsndfile writer of 16-bit mono WAV, held by the test between its writes: until it is
// closed its header states a RIFF size of 8 and no samples, whatever it wrote.
class SndfileWriter
{
public:
    explicit SndfileWriter(const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        SF_INFO info {};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        handle = sf_open(file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        EXPECT_NE(handle, nullptr) << sf_strerror(nullptr);
    }
    ~SndfileWriter() { Close(); }
    SndfileWriter(const SndfileWriter&) = delete;
    SndfileWriter& operator=(const SndfileWriter&) = delete;

    void WriteFrames(int frames)
    {
        std::vector<short> samples(static_cast<size_t>(frames));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>((written + static_cast<sf_count_t>(i)) * 37);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(sf_write_short(handle, samples.data(), frames), frames);
        written += frames;
    }

    void Close()
    {
        if (handle != nullptr)
            sf_close(handle);
        handle = nullptr;
    }

private:
    SNDFILE* handle = nullptr;
    sf_count_t written = 0;
};

// Holds the time after a write during which a file counts as still being written wide open,
// so that no verdict hangs on how soon a loaded machine gets from the test's write to the
// check. Files meant to have rested are set back a day, far beyond it.
class WriterPauseHeldOpen
{
public:
    WriterPauseHeldOpen() : saved(Timings::Get())
    {
        auto timings = saved;
        timings.wavWriterPauseMs = 60 * 60 * 1000;
        Timings::Set(timings);
    }
    ~WriterPauseHeldOpen() { Timings::Set(saved); }
    WriterPauseHeldOpen(const WriterPauseHeldOpen&) = delete;
    WriterPauseHeldOpen& operator=(const WriterPauseHeldOpen&) = delete;

private:
    Timings saved;
};

// A file's time of last write set back a day: whatever wrote it is long done.
inline juce::File WrittenLongAgo(const juce::File& file)
{
    EXPECT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::days(1)));
    return file;
}

// What the application makes of a dropped file.
enum class Outcome
{
    Taken,
    StillBeingWritten,
    NotAWav,
    NoSamples,
    CutShort,
    Empty,
    NoFormat,
    ZeroSamples,
};

// The message that names a file left out for its reason, in the interface's language ("en"
// or "ja", the Japanese as the translation file words it): the pool's drop and a slot's
// import say the same.
inline juce::String Told(Outcome outcome, const juce::String& fileName, const juce::String& language = "en")
{
    const bool japanese = language == "ja";
    const auto told = [&](const char* english, const char* inJapanese) {
        return juce::String::fromUTF8(japanese ? inJapanese : english) + "\n" + fileName;
    };
    switch (outcome)
    {
        case Outcome::StillBeingWritten:
            return told("These WAV files are still being written, or were finished just now. Try again in a few seconds:",
                        "次の WAV ファイルはまだ書き込みの途中か、書き込みが終わったばかりです。数秒後にもう一度お試しください:");
        case Outcome::NotAWav:
            return told("These files are not WAV files (no RIFF WAVE header):",
                        "次のファイルは WAV ファイルではありません (RIFF WAVE ヘッダーがありません):");
        case Outcome::NoSamples:
            return told("These WAV files end before their samples:", "次の WAV ファイルはサンプルの前で終わっています:");
        case Outcome::CutShort:
            return told("These WAV files hold fewer samples than their header states; they may have been cut short. "
                        "Copy or download them again:",
                        "次の WAV ファイルはヘッダーに記されたよりもサンプルが少なく、途中で切れている可能性があります。"
                        "もう一度コピーするか、ダウンロードし直してください:");
        case Outcome::Empty: return told("These files are empty (0 bytes):", "次のファイルは空です (0 バイト):");
        case Outcome::NoFormat:
            return told("These WAV files do not state the format of their samples (no fmt chunk before them):",
                        "次の WAV ファイルにはサンプルの形式が記されていません (サンプルの前に fmt チャンクがありません):");
        case Outcome::ZeroSamples:
            return told("These WAV files hold no samples:", "次の WAV ファイルにはサンプルがありません:");
        case Outcome::Taken: break;
    }
    return {};
}

struct Finished
{
    const char* what;
    const char* fileName;
    std::function<juce::File(const juce::File& folder)> make;
    Outcome outcome;
};

// The finished files of the table, each written a day ago. Sample counts differ so that
// every file's bytes are its own.
inline std::vector<Finished> FinishedFiles()
{
    const auto at = [](const juce::File& folder, const char* name) { return folder.getChildFile(name); };
    const Bytes odd = Samples(1001);
    std::vector<Finished> files {
        { "sox writing to a pipe (sizes 0x7FFFF000 and above)", "Sox Pipe.wav",
          [at](const juce::File& f) { return SoxToAPipe(at(f, "Sox Pipe.wav")); }, Outcome::Taken },
        { "sox writing 24-bit samples to a pipe (sizes rounded down to whole frames)", "Sox Pipe 24.wav",
          [at](const juce::File& f) { return Sox24ToAPipe(at(f, "Sox Pipe 24.wav")); }, Outcome::Taken },
        { "arecord writing to a pipe (sizes of 2 GB)", "Arecord Pipe.wav",
          [at](const juce::File& f) { return ArecordToAPipe(at(f, "Arecord Pipe.wav"), 44 + 9600); }, Outcome::Taken },
        { "arecord's older form (sizes 0x7FFFFFFE)", "Arecord Old.wav",
          [at](const juce::File& f) { return Write(at(f, "Arecord Old.wav"), Wav(0x7FFFFFFE, 0x7FFFFFFE, Samples(1002))); },
          Outcome::Taken },
        { "RIFF and data sizes 0xFFFFFFFF (a program writing to a pipe)", "Both Unknown.wav",
          [at](const juce::File& f) { return Write(at(f, "Both Unknown.wav"), Wav(0xFFFFFFFF, 0xFFFFFFFF, Samples(1004))); },
          Outcome::Taken },
        { "RIFF size right, data size 0xFFFFFFFF", "Data Unknown.wav",
          [at](const juce::File& f) {
              return Write(at(f, "Data Unknown.wav"), Wav(RiffSizeOf(44 + 1006), 0xFFFFFFFF, Samples(1006)));
          },
          Outcome::Taken },
        { "RIFF size counting the pad byte, never written, after odd samples", "Odd Samples.wav",
          [at, odd](const juce::File& f) { return Write(at(f, "Odd Samples.wav"), Wav(RiffSizeOf(44 + 1001 + 1), 1001, odd)); },
          Outcome::Taken },
        { "RIFF size counting the pad byte, never written, of an odd LIST chunk at the end", "Odd List.wav",
          [at](const juce::File& f) {
              const Bytes list = ByteBuilders::chunk("LIST", "INFOICMT" + ByteBuilders::le32(5) + "hello");
              return Write(at(f, "Odd List.wav"), Wav(RiffSizeOf(44 + 1008 + list.size() + 1), 1008, Samples(1008), list));
          },
          Outcome::Taken },
        { "RIFF size rounded up to even on a file of odd length (a stray byte after the samples)", "Rounded Up.wav",
          [at](const juce::File& f) {
              return Write(at(f, "Rounded Up.wav"), Wav(RiffSizeOf(44 + 1002 + 1 + 1), 1002, Samples(1002), Bytes(1, '\0')));
          },
          Outcome::Taken },
        { "data size one byte over the file", "One Over.wav",
          [at](const juce::File& f) { return Write(at(f, "One Over.wav"), Wav(RiffSizeOf(44 + 1010), 1011, Samples(1010))); },
          Outcome::Taken },
        { "data size two bytes over the file", "Two Over.wav",
          [at](const juce::File& f) { return Write(at(f, "Two Over.wav"), Wav(RiffSizeOf(44 + 1012), 1014, Samples(1012))); },
          Outcome::CutShort },
        { "RIFF size 8 and data size 0, samples following (a writer that never patched its sizes)", "Never Patched.wav",
          [at](const juce::File& f) { return Write(at(f, "Never Patched.wav"), Wav(8, 0, Samples(1014))); }, Outcome::Taken },
        { "RIFF and data sizes 0, samples following", "Zero Sizes.wav",
          [at](const juce::File& f) { return Write(at(f, "Zero Sizes.wav"), Wav(0, 0, Samples(1016))); }, Outcome::Taken },
        { "sox's file of 96,044 bytes cut to its first 30,000 (head -c)", "Cut Short.wav",
          [at](const juce::File& f) { return SoxFileCut(at(f, "Cut Short.wav"), 30000); }, Outcome::CutShort },
        { "sox's file cut past the start a slot sends (head -c 90000)", "Cut Late.wav",
          [at](const juce::File& f) { return SoxFileCut(at(f, "Cut Late.wav"), 90000); }, Outcome::CutShort },
        { "libsndfile, closed", "Sndfile.wav",
          [at](const juce::File& f) {
              const auto file = at(f, "Sndfile.wav");
              SndfileWriter writer(file);
              writer.WriteFrames(600);
              return file;
          },
          Outcome::Taken },
        { "sox writing to a file", "Sox File.wav",
          [at](const juce::File& f) {
              return Pipeline(at(f, "Sox File.wav"), "sox -n -r 48000 -b 16 -c 1 \"$1\" synth 0.01 sine 330");
          },
          Outcome::Taken },
        { "a text file", "Notes Text.wav",
          [at](const juce::File& f) { return Write(at(f, "Notes Text.wav"), "Cab notes: the 4x12 sounds best with the SM57 off-axis.\n"); },
          Outcome::NotAWav },
        { "a RIFF file of another kind", "Video.wav",
          [at](const juce::File& f) { return Write(at(f, "Video.wav"), "RIFF" + ByteBuilders::le32(4 + 16) + "AVI " + ByteBuilders::chunk("JUNK", Bytes(8, '\0'))); },
          Outcome::NotAWav },
        { "a WAV file that ends inside its format chunk", "Cut Header.wav",
          [at](const juce::File& f) { return Write(at(f, "Cut Header.wav"), Wav(RiffSizeOf(44 + 1000), 1000, Samples(1000)).substr(0, 30)); },
          Outcome::NoSamples },
        { "sox's file of no samples (its data chunk of none)", "No Samples.wav",
          [at](const juce::File& f) { return SoxNoSamples(at(f, "No Samples.wav")); }, Outcome::ZeroSamples },
        { "sox writing no samples to a pipe (placeholder sizes, nothing after the data chunk's head)", "No Samples Pipe.wav",
          [at](const juce::File& f) { return SoxNoSamplesToAPipe(at(f, "No Samples Pipe.wav")); }, Outcome::ZeroSamples },
        { "sox's file without its data chunk", "No Data.wav",
          [at](const juce::File& f) {
              return SoxFileEdited(at(f, "No Data.wav"), [](std::vector<Bytes> c) { return Without(std::move(c), "data"); });
          },
          Outcome::ZeroSamples },
        { "sox's file without its format chunk", "No Format.wav",
          [at](const juce::File& f) {
              return SoxFileEdited(at(f, "No Format.wav"), [](std::vector<Bytes> c) { return Without(std::move(c), "fmt "); });
          },
          Outcome::NoFormat },
        { "sox's file with its format chunk moved after its samples", "Format Last.wav",
          [at](const juce::File& f) {
              return SoxFileEdited(at(f, "Format Last.wav"), [](std::vector<Bytes> c) {
                  auto moved = Without(c, "fmt ");
                  for (const auto& chunk : c)
                      if (chunk.compare(0, 4, "fmt ") == 0)
                          moved.push_back(chunk);
                  return moved;
              });
          },
          Outcome::NoFormat },
        { "a file of no bytes", "Empty.wav",
          [at](const juce::File& f) { return Pipeline(at(f, "Empty.wav"), ": > \"$1\""); }, Outcome::Empty },
    };
    return files;
}

// Creates each finished file of the table in `folder`, written a day ago.
inline std::vector<juce::File> MakeFinished(const std::vector<Finished>& table, const juce::File& folder)
{
    std::vector<juce::File> made;
    for (const auto& entry : table)
        made.push_back(WrittenLongAgo(entry.make(folder)));
    return made;
}
} // namespace WavWriters
