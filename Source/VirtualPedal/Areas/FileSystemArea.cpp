/*
 * Acts as the pedal's file system over SysEx, with its files held in memory by name. Many requests
 * take several steps: a data message goes out at once, and the host's acknowledgement then fetches
 * the message waiting in afterAck or, without one, the result in ackCode. Written bytes gather in
 * their handle and become a file at the close. The other direction, a file the pedal sends, is a
 * separate sequence kept in `sending` and driven by the host's answers. The handlers take no lock
 * themselves and count on the mutex being held; the public accessors lock it.
 */
#include "VirtualPedal/Areas/FileSystemArea.h"

#include "Device/Common/VelkDevice.h"
#include "Device/TonewrightMessages.h"
#include "Utils/Utils.h"

#include <algorithm>

namespace
{
using Bytes = std::vector<unsigned char>;

constexpr int32_t kOk = 0;
constexpr int32_t kStatusError = -1;
constexpr int32_t kParameterError = -2;
constexpr int32_t kNoSpace = -4;
constexpr int32_t kNotFound = -6;
constexpr int32_t kCrcError = -100;

constexpr unsigned char kOpenFunction = 0x20;
constexpr unsigned char kCloseFunction = 0x21;
constexpr unsigned char kReadFunction = 0x22;
constexpr unsigned char kWriteFunction = 0x23;

juce::MidiMessage sysEx(const Bytes& body)
{
    return juce::MidiMessage::createSysExMessage(body.data(), static_cast<int>(body.size()));
}

// The pedal's data message: the function it answers, two 14-bit values nobody reads, then
// the payload.
juce::MidiMessage dataMessage(unsigned char function, const Bytes& payload = {})
{
    Bytes body { 0x52, 0x00, 0x6E, 0x60, 0x04, function, 0x00, 0x00, 0x00, 0x00 };
    body.insert(body.end(), payload.begin(), payload.end());
    return sysEx(body);
}

juce::MidiMessage result(int32_t code)
{
    Bytes body { 0x52, 0x00, 0x6E, 0x60, 0x03 };
    Utils::Add32_L7(body, code);
    return sysEx(body);
}

juce::MidiMessage ackFromPedal()
{
    return sysEx({ 0x52, 0x00, 0x6E, 0x60, 0x05, 0x00 });
}

// A name field: up to `width` bytes, ending at the first zero byte.
std::string nameAt(const SysExMessage& message, size_t position, size_t width)
{
    std::string name;
    // The message's own end also stops the loop, so a name field cut short gives what there is of
    // it, down to an empty name.
    for (size_t i = position; i < position + width && i < message.bytes.size() && message.bytes[i] != 0; ++i)
        name.push_back(static_cast<char>(message.bytes[i]));
    return name;
}

uint32_t u32At(const SysExMessage& message, uint32_t position)
{
    return message.UINT32_L7(position);
}

Bytes handleBytes(uint32_t handle)
{
    Bytes bytes;
    Utils::Add32_L7(bytes, handle);
    return bytes;
}

// The 7-bit packing with the CRC of the unpacked bytes behind it.
Bytes packedWithCrc(const uint8_t* data, size_t length)
{
    // One extra byte for every seven begun: 14 bytes need 16, 15 need 18. An empty chunk skips the
    // packing and goes out as its CRC alone.
    Bytes packed(length + (length + 6) / 7);
    const uint32_t size = length > 0 ? VelkDevice::Convert87(packed.data(), data, length) : 0;
    packed.resize(size);
    Utils::Add32_L7(packed, VelkDevice::CalcCrc32(data, length));
    return packed;
}
} // namespace

FileSystemArea::FileSystemArea() : PedalArea("file system")
{
    using namespace Messages;
    Answer(FS_Open, [this](const PedalRequest& r) { return open(r); });
    Answer(FS_Read, [this](const PedalRequest& r) { return read(r); });
    Answer(FS_Write, [this](const PedalRequest& r) { return write(r); });
    Answer(FS_Close, [this](const PedalRequest& r) { return close(r); });
    Answer(FS_Ack, [this](const PedalRequest& r) { return acknowledge(r); });
    Answer(FS_FindFirst, [this](const PedalRequest& r) { return find(r); });
    Answer(FS_FindClose, [](const PedalRequest& r) { return Replies { result(r.resultCode) }; });
    Answer(FS_Unlink, [this](const PedalRequest& r) {
        // Erased before the request's result code is looked at: a nonzero code changes the answer,
        // not what happens to the file.
        const bool removed = files.erase(nameAt(r.message, 5, 13)) > 0;
        return Replies { result(r.resultCode != 0 ? r.resultCode : removed ? kOk : kNotFound) };
    });
    Answer(FS_Flush, [this](const PedalRequest&) {
        // Answered by an acknowledgement alone; a message or code still waiting for the host stays
        // as it is.
        ++flushes;
        return Replies { ackFromPedal() };
    });
    Answer(FS_Space, [this](const PedalRequest& r) {
        Bytes payload;
        Utils::Add32_L7(payload, capacity);
        Utils::Add32_L7(payload, freeLocked());
        afterAck.reset();
        // Kept for the acknowledgement that follows the data message, which is when the host
        // learns the result.
        ackCode = r.resultCode;
        return Replies { dataMessage(0x29, payload) };
    });
    Answer(FS_InfoReadReq, [this](const PedalRequest& r) {
        afterAck.reset();
        ackCode = r.resultCode;
        return Replies { dataMessage(0x11, { 1, 0, 2, 0, 3, 0, 4, 0 }) };
    });
    Answer(FS_GetDescriptorReq, [this](const PedalRequest& r) {
        Bytes payload { 0, 0, 0, 0 };
        Utils::Add32_L7(payload, static_cast<uint32_t>(760));
        Utils::Add32_L7(payload, capacity);
        Utils::Add32_L7(payload, static_cast<uint32_t>(files.size()));
        afterAck.reset();
        ackCode = r.resultCode;
        return Replies { dataMessage(0x02, payload) };
    });
    // The host's side of a file the pedal sends: its data answers and its results.
    Answer(FS_DataSendHw, [this](const PedalRequest& r) { return hostData(r); });
    Answer(FS_Respondence, [this](const PedalRequest& r) { return hostResult(r); });
}

// Unfinished writes count beside the finished files, so rewriting a file of 100 bytes with 40 so
// far takes 140 until its close. Summed in 64 bits and capped, so that the total cannot wrap.
uint32_t FileSystemArea::usedLocked() const
{
    uint64_t used = 0;
    for (const auto& file : files)
        used += file.second.size();
    for (const auto& handle : handles)
        if (handle.second.writing)
            used += handle.second.data.size();
    return static_cast<uint32_t>(std::min<uint64_t>(used, UINT32_MAX));
}

uint32_t FileSystemArea::freeLocked() const
{
    const uint32_t used = usedLocked();
    // PutFile and SetCapacity can leave more in use than the capacity, and the bare subtraction
    // would then wrap to a huge free space.
    return used >= capacity ? 0 : capacity - used;
}

PedalArea::Replies FileSystemArea::open(const PedalRequest& request)
{
    const unsigned char mode = request.message.bytes[5];
    const std::string name = nameAt(request.message, 15, 13);
    afterAck.reset();
    ackCode = 0;
    if (request.resultCode != 0)
        return { result(request.resultCode) };
    OpenFile file;
    file.name = name;
    // Mode 1 writes, and any other value reads.
    file.writing = mode == 1;
    // A write is refused here only when not a byte is free; whether a chunk fits is settled as it
    // arrives. The old file of that name stays readable until the close replaces it.
    if (file.writing && freeLocked() == 0)
        return { result(kNoSpace) };
    if (!file.writing && files.count(name) == 0)
        return { result(kNotFound) };
    // Counted up and not handed out again at a close, so a late request with a closed handle does
    // not reach a newer file.
    const uint32_t handle = nextHandle++;
    handles[handle] = file;
    return { dataMessage(kOpenFunction, handleBytes(handle)) };
}

// One read takes three rounds: the request brings the length, the first acknowledgement the packed
// data, and the second the result code.
PedalArea::Replies FileSystemArea::read(const PedalRequest& request)
{
    const auto& message = request.message;
    const uint32_t handle = u32At(message, 5);
    const uint32_t wanted = u32At(message, 10);
    auto open = handles.find(handle);
    afterAck.reset();
    ackCode = request.resultCode;
    // The handle holds a name, not the content, so a file removed since it was opened fails here
    // too.
    if (open == handles.end() || open->second.writing || files.count(open->second.name) == 0)
        return { result(kStatusError) };
    const auto& content = files[open->second.name];
    // The file may have been replaced by a shorter one since the last read; without the clamp, the
    // subtraction below would wrap.
    const size_t offset = std::min(open->second.readOffset, content.size());
    const size_t chunk = std::min<size_t>(wanted, content.size() - offset);
    // Moved on by the request itself, whether or not the data is fetched. A file of 1000 bytes
    // read 512 at a time gives 512, 488, then 0, which marks its end.
    open->second.readOffset = offset + chunk;

    // The length first; the data follows the host's acknowledgement.
    Bytes length;
    Utils::Add32_L7(length, static_cast<uint32_t>(chunk));
    afterAck = dataMessage(kReadFunction, packedWithCrc(content.data() + offset, chunk));
    return { dataMessage(kReadFunction, length) };
}

// The reply is the same data message whatever the outcome: success or failure waits in ackCode for
// the host's acknowledgement.
PedalArea::Replies FileSystemArea::write(const PedalRequest& request)
{
    const auto& bytes = request.message.bytes;
    afterAck.reset();
    ackCode = kStatusError;
    // Five bytes each of handle, length and CRC around the packed chunk.
    constexpr size_t kHeader = 15;
    constexpr size_t kCrc = 5;
    if (bytes.size() < kHeader + kCrc)
    {
        ackCode = kParameterError;
        return { dataMessage(kWriteFunction) };
    }
    const uint32_t handle = u32At(request.message, 5);
    const uint32_t length = u32At(request.message, 10);
    // Found from the message's end, because the packed chunk before it varies in length.
    const uint32_t crc = u32At(request.message, static_cast<uint32_t>(bytes.size() - kCrc));
    const size_t packedLength = bytes.size() - kHeader - kCrc;
    // Unpacking shrinks the data, eight bytes carrying seven, so the packed length is room enough;
    // the resize then cuts it to what came out.
    std::vector<uint8_t> chunk(packedLength);
    chunk.resize(static_cast<size_t>(VelkDevice::Convert78(chunk.data(), bytes.data() + kHeader, packedLength)));

    auto open = handles.find(handle);
    // The first check that fails sets the code, and nothing of the chunk is kept. The free space
    // already counts what this handle has gathered.
    if (open == handles.end() || !open->second.writing)
        ackCode = kStatusError;
    else if (chunk.size() != length)
        ackCode = kParameterError;
    else if (VelkDevice::CalcCrc32(chunk.data(), chunk.size()) != crc)
        ackCode = kCrcError;
    else if (chunk.size() > freeLocked())
        ackCode = kNoSpace;
    else
    {
        auto& data = open->second.data;
        data.insert(data.end(), chunk.begin(), chunk.end());
        open->second.chunks.push_back(length);
        ackCode = kOk;
    }
    // Replaces the code only: a chunk that passed the checks has been added by now.
    if (request.resultCode != 0)
        ackCode = request.resultCode;
    return { dataMessage(kWriteFunction) };
}

PedalArea::Replies FileSystemArea::close(const PedalRequest& request)
{
    const uint32_t handle = u32At(request.message, 5);
    afterAck.reset();
    ackCode = 0;
    auto open = handles.find(handle);
    if (open == handles.end())
        return { result(request.resultCode != 0 ? request.resultCode : kStatusError) };
    // Moved out first, because the erase ends the iterator's life.
    OpenFile file = std::move(open->second);
    handles.erase(open);
    if (file.writing)
    {
        // The history takes its copy before the data is moved into the file. A handle closed
        // without a single write leaves an empty file, in place of any older one.
        writes[file.name].push_back(file.data);
        files[file.name] = std::move(file.data);
        lastChunks[file.name] = std::move(file.chunks);
    }
    return { result(request.resultCode) };
}

PedalArea::Replies FileSystemArea::acknowledge(const PedalRequest& request)
{
    // The waiting message goes first and leaves ackCode alone, so the next acknowledgement still
    // gets the result.
    if (afterAck)
    {
        auto message = *afterAck;
        afterAck.reset();
        return { message };
    }
    const int32_t code = request.resultCode != 0 ? request.resultCode : ackCode;
    // Handed out once: a further acknowledgement is answered with 0 unless its own request carries
    // a code.
    ackCode = 0;
    return { result(code) };
}

PedalArea::Replies FileSystemArea::find(const PedalRequest& request)
{
    const std::string name = nameAt(request.message, 7, 13);
    afterAck.reset();
    ackCode = 0;
    if (request.resultCode != 0)
        return { result(request.resultCode) };
    // The whole name must match; no pattern is expanded.
    auto file = files.find(name);
    if (file == files.end())
        return { result(kNotFound) };
    Bytes payload { 0, 0, 0, 0 };
    // Always 13 bytes, padded with zeros; the name was read from a field of the same width, so
    // none of it is cut.
    for (size_t i = 0; i < 13; ++i)
        payload.push_back(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    payload.push_back(0);
    payload.push_back(0);
    Utils::Add32_L7(payload, static_cast<uint32_t>(file->second.size()));
    return { dataMessage(0x25, payload) };
}

// Sending a file to the host
// --------------------------

juce::MidiMessage FileSystemArea::StartSending(const std::string& name, std::vector<uint8_t> content,
                                               PedalSendOptions options)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A new transfer replaces the one before it, finished or not, and its outcome with it.
    sending = Sending();
    sending.name = name;
    sending.content = std::move(content);
    sending.options = options;
    // A chunk of no bytes would never move the offset on, and the transfer could not reach its
    // end.
    if (sending.options.chunkSize == 0)
        sending.options.chunkSize = 1;
    // Set before the message is out: the caller has to send what is returned, and the host's
    // answer to it moves the transfer on.
    sending.phase = SendPhase::AwaitOpenAnswer;

    // Two values (the first handed on to the host's handler), then twelve name bytes.
    Bytes body { 0x52, 0x00, 0x6E, 0x60, kOpenFunction };
    Utils::Add32_L7(body, static_cast<uint32_t>(1));
    Utils::Add32_L7(body, static_cast<uint32_t>(sending.content.size()));
    // A longer name is cut to twelve bytes, a shorter one padded with zeros.
    for (size_t i = 0; i < 12; ++i)
        body.push_back(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    return sysEx(body);
}

PedalSendOutcome FileSystemArea::SendOutcome() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return sending.outcome;
}

bool FileSystemArea::SendFinished() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return sending.phase == SendPhase::Done;
}

// Takes an answer only in the phase that waits for it; any other gets no reply and leaves the
// transfer where it is. After the acknowledgement the host's result is awaited, which hostResult
// takes.
PedalArea::Replies FileSystemArea::hostData(const PedalRequest& request)
{
    const auto& bytes = request.message.bytes;
    // Function, two 14-bit values, a count or identifier, and a zero value.
    if (bytes.size() < 20)
        return {};
    const unsigned char function = bytes[5];
    const uint32_t value = u32At(request.message, 10);
    if (function == kOpenFunction && sending.phase == SendPhase::AwaitOpenAnswer)
    {
        sending.outcome.opened = true;
        sending.outcome.identifier = value;
        sending.phase = SendPhase::AwaitResult;
        return { ackFromPedal() };
    }
    if (function == kWriteFunction && sending.phase == SendPhase::AwaitWriteAnswer)
    {
        sending.outcome.answeredCounts.push_back(value);
        sending.phase = SendPhase::AwaitResult;
        return { ackFromPedal() };
    }
    return {};
}

PedalArea::Replies FileSystemArea::hostResult(const PedalRequest& request)
{
    // The cast restores negative codes: 4294967292 on the wire is -4.
    const auto code = static_cast<int32_t>(u32At(request.message, 5));
    switch (sending.phase)
    {
        case SendPhase::AwaitOpenAnswer:
            // A result where the open answer was due is the host's refusal, and it ends the
            // transfer.
            sending.outcome.refusal = code;
            sending.phase = SendPhase::Done;
            return {};
        case SendPhase::AwaitResult:
            // The result closes the round of the open or of a chunk, so the next chunk goes out,
            // or the close after the last.
            return nextOfSending();
        case SendPhase::AwaitFinalResult:
            sending.outcome.finalCode = code;
            sending.phase = SendPhase::Done;
            return {};
        default:
            return {};
    }
}

PedalArea::Replies FileSystemArea::nextOfSending()
{
    const auto& options = sending.options;
    // A negative limit means none; 0 falls silent right after the open, before the first chunk.
    if (options.silentAfterChunks >= 0 && sending.outcome.chunksSent >= static_cast<size_t>(options.silentAfterChunks))
    {
        // No answer leads out of this phase, so SendFinished stays false until a new transfer
        // ends.
        sending.phase = SendPhase::Silent;
        return {};
    }
    // Empty content comes here at once: the open is followed directly by the close.
    if (sending.offset >= sending.content.size())
    {
        Bytes body { 0x52, 0x00, 0x6E, 0x60, kCloseFunction };
        const Bytes handle = handleBytes(1);
        body.insert(body.end(), handle.begin(), handle.end());
        sending.phase = SendPhase::AwaitFinalResult;
        return { sysEx(body) };
    }

    // 1000 bytes in chunks of 400 go as 400, 400 and 200.
    const size_t chunk = std::min(options.chunkSize, sending.content.size() - sending.offset);
    Bytes body { 0x52, 0x00, 0x6E, 0x60, kWriteFunction };
    Utils::Add32_L7(body, static_cast<uint32_t>(1));
    // The skew makes the stated count differ from the bytes sent: 400 with a skew of -1 states
    // 399. The sum is signed so that a negative skew can lower it.
    Utils::Add32_L7(body, static_cast<uint32_t>(static_cast<int64_t>(chunk) + options.countSkew));
    Bytes packed(chunk + (chunk + 6) / 7);
    packed.resize(VelkDevice::Convert87(packed.data(), sending.content.data() + sending.offset, chunk));
    body.insert(body.end(), packed.begin(), packed.end());
    // Moved on before the host answers; a chunk is not sent twice.
    sending.offset += chunk;
    ++sending.outcome.chunksSent;
    sending.phase = SendPhase::AwaitWriteAnswer;
    return { sysEx(body) };
}

// Locked accessors
// ----------------

void FileSystemArea::PutFile(const std::string& name, std::vector<uint8_t> content)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Neither measured against the capacity nor entered in the write history, which holds only
    // what came through a handle.
    files[name] = std::move(content);
}

std::optional<std::vector<uint8_t>> FileSystemArea::ReadFile(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto file = files.find(name);
    if (file == files.end())
        return std::nullopt;
    // A copy, which stays valid once the lock is released and the file changes.
    return file->second;
}

bool FileSystemArea::RemoveFile(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex);
    return files.erase(name) > 0;
}

std::vector<std::string> FileSystemArea::List() const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(file.first);
    return names;
}

void FileSystemArea::SetCapacity(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    capacity = bytes;
}

uint32_t FileSystemArea::Capacity() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return capacity;
}

uint32_t FileSystemArea::FreeSpace() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Code that already holds the mutex has to call freeLocked directly, since a std::mutex cannot
    // be locked again by the same thread.
    return freeLocked();
}

size_t FileSystemArea::OpenHandles() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return handles.size();
}

int FileSystemArea::Flushes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return flushes;
}

std::vector<std::vector<uint8_t>> FileSystemArea::WriteHistory(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto history = writes.find(name);
    // One entry per closed write, oldest first, and still there after the file is removed. An
    // unknown name gives an empty list.
    return history == writes.end() ? std::vector<std::vector<uint8_t>>() : history->second;
}

std::vector<uint32_t> FileSystemArea::ChunkSizes(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto chunks = lastChunks.find(name);
    // The unpacked lengths of the last closed write only; an earlier write's are replaced.
    return chunks == lastChunks.end() ? std::vector<uint32_t>() : chunks->second;
}
