#pragma once

#include "VirtualPedal/PedalArea.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// How the pedal sends one file to the host (FileSystemArea::StartSending).
struct PedalSendOptions
{
    // Unpacked bytes per write message.
    size_t chunkSize = 760;
    // After this many write messages the pedal falls silent: no further write, no close.
    // Negative: it sends everything.
    int silentAfterChunks = -1;
    // Added to the byte count that each write message announces, so that a message can
    // claim more bytes than it carries.
    int32_t countSkew = 0;
};

// What the host answered while the pedal sent a file.
struct PedalSendOutcome
{
    // The host answered the open with its data message (and not with a refusal).
    bool opened = false;
    // The identifier the host gave its file in that answer.
    uint32_t identifier = 0;
    // A result the host sent instead of opening the file.
    std::optional<int32_t> refusal;
    // The byte count of each of the host's write answers, in order.
    std::vector<uint32_t> answeredCounts;
    // The host's result after the pedal closed the file.
    std::optional<int32_t> finalCode;
    // Write messages the pedal has sent.
    size_t chunksSent = 0;
};

// The pedal's file system: files by name, the handles of files open for reading or
// writing, and a capacity of which the stored files and the files being written take
// their share. It answers the host's file-system requests (open, read, write with the CRC
// and length of every chunk checked, close, find, unlink, space, information, descriptor,
// flush) and sends files of its own to the host (StartSending).
//
// A write runs: the host opens (the pedal answers with a handle, or with -4 when nothing
// is free), then per chunk writes, the pedal answers with a data message, the host
// acknowledges and the pedal sends the chunk's result (0, -100 for a wrong CRC, -2 for a
// wrong length, -4 when the chunk does not fit); the close stores what was written. A
// result code from a script (PedalReaction::resultCode) replaces the code of the result
// that the request leads to; an open or a find so scripted is answered with that result
// instead of its data.
class FileSystemArea : public PedalArea
{
public:
    static constexpr uint32_t kDefaultCapacity = 2 * 1024 * 1024;

    FileSystemArea();

    // Stores (or replaces) a file.
    void PutFile(const std::string& name, std::vector<uint8_t> content);
    // The stored file; nothing when there is none.
    std::optional<std::vector<uint8_t>> ReadFile(const std::string& name) const;
    bool RemoveFile(const std::string& name);
    // The stored files' names in order.
    std::vector<std::string> List() const;

    void SetCapacity(uint32_t bytes);
    uint32_t Capacity() const;
    // The capacity less the stored files and the data of files open for writing.
    uint32_t FreeSpace() const;
    // Files open for reading or writing.
    size_t OpenHandles() const;
    // How many flushes the host asked for.
    int Flushes() const;
    // The unpacked length of each chunk of the last completed write of the file, in order.
    std::vector<uint32_t> ChunkSizes(const std::string& name) const;
    // The content of every completed write of the file by the host, oldest first.
    std::vector<std::vector<uint8_t>> WriteHistory(const std::string& name) const;

    // Begins sending a file to the host and returns the open notice to send
    // (VirtualPedal::SendNotice); the area then answers the host's messages with the
    // chunks and the close. One file at a time: a new start ends the previous one.
    juce::MidiMessage StartSending(const std::string& name, std::vector<uint8_t> content, PedalSendOptions options = {});
    PedalSendOutcome SendOutcome() const;
    // Whether the sending has ended with the host's final result.
    bool SendFinished() const;

private:
    struct OpenFile
    {
        std::string name;
        bool writing = false;
        std::vector<uint8_t> data;
        size_t readOffset = 0;
        std::vector<uint32_t> chunks;
    };

    enum class SendPhase
    {
        Idle,
        AwaitOpenAnswer,
        AwaitResult,
        AwaitWriteAnswer,
        AwaitFinalResult,
        Silent,
        Done,
    };

    struct Sending
    {
        std::string name;
        std::vector<uint8_t> content;
        PedalSendOptions options;
        size_t offset = 0;
        SendPhase phase = SendPhase::Idle;
        PedalSendOutcome outcome;
    };

    // The handlers; all run under the area's lock.
    Replies open(const PedalRequest& request);
    Replies read(const PedalRequest& request);
    Replies write(const PedalRequest& request);
    Replies close(const PedalRequest& request);
    Replies acknowledge(const PedalRequest& request);
    Replies find(const PedalRequest& request);
    Replies hostData(const PedalRequest& request);
    Replies hostResult(const PedalRequest& request);
    Replies nextOfSending();

    uint32_t usedLocked() const;
    uint32_t freeLocked() const;

    std::map<std::string, std::vector<uint8_t>> files;
    std::map<std::string, std::vector<uint32_t>> lastChunks;
    std::map<std::string, std::vector<std::vector<uint8_t>>> writes;
    std::map<uint32_t, OpenFile> handles;
    uint32_t nextHandle = 1;
    uint32_t capacity = kDefaultCapacity;
    int flushes = 0;
    // What the host's next acknowledgement gets: a message, else a result with this code.
    std::optional<juce::MidiMessage> afterAck;
    int32_t ackCode = 0;
    Sending sending;
};
