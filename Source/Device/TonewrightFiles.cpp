#include "Device/TonewrightDevice.h"

#include "Device/Common/Respondence.h"
#include "Device/Common/Timings.h"
#include "Device/IrNameAsStored.h"
#include "Device/TonewrightCommandIds.h"
#include "Device/TonewrightMessages.h"
#include "Platform/RegularFile.h"
#include "Utils/ParsingUtils.h"
#include "Utils/SafeFileName.h"
#include "Utils/Utils.h"
#include "Utils/WavFileCheck.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

// The pedal's file system: the replies of its commands (queries, the read loop, the write
// loop and the files the pedal writes to the host), the file writes, and the IR slots that
// build on them.

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int32_t kNoSpace = -4;
constexpr int32_t kRefusedName = -2;
constexpr size_t kChunkSize = 760;
constexpr size_t kNameBytes = 13;
constexpr unsigned char kResultFunction = 0x03;
constexpr unsigned char kAckFunction = 0x05;
constexpr unsigned char kOpenFunction = 0x20;
constexpr unsigned char kCloseFunction = 0x21;
constexpr unsigned char kWriteFunction = 0x23;
// Reply positions of the write command (open, ack, write, ack, close answered by data,
// result, data, result, result).
constexpr uint32_t kWriteLoopResult = 4;
constexpr uint32_t kCloseIndex = 4;
constexpr uint32_t kWriteIndex = 2;


// A file the pedal sends, while it arrives: the temporary file it goes to and when the
// pedal last sent something for it.
struct ReceivedFile
{
    std::unique_ptr<juce::FileOutputStream> stream;
    std::atomic<int64_t> lastActivity { 0 };

    void Touch() { lastActivity = Clock::now().time_since_epoch().count(); }
    Clock::time_point LastActivity() const { return Clock::time_point(Clock::duration(lastActivity.load())); }
    bool Append(const void* data, size_t size)
    {
        return stream != nullptr && stream->write(data, size) && !stream->getStatus().failed();
    }
};

// A name from the pedal is a plain file name: it stays in the folder it is written to.
bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name.find_first_not_of('.') == std::string::npos)
        return false;
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos
           && name.find("..") == std::string::npos;
}

// The pedal's 13-byte name field: the first 13 bytes, zero-padded.
std::vector<unsigned char> nameField(const std::string& name)
{
    std::vector<unsigned char> field(kNameBytes, 0);
    std::copy_n(name.begin(), std::min(name.size(), kNameBytes), field.begin());
    return field;
}

std::vector<unsigned char> handleBytes(const unsigned char (&handle)[5])
{
    return std::vector<unsigned char>(handle, handle + 5);
}
} // namespace

// Replies
// -------

bool TW::filesystemCommandReceived(Command& command, bool received)
{
    const SysExMessage* reply = lastReply(command);
    if (reply == nullptr || !received)
        return false;
    // Every reply of the family carries at least its function byte.
    if (reply->bytes.size() < 5)
        return false;
    try
    {
        switch (command.id)
        {
            case TWCommand::FfsInfoRead:
            case TWCommand::FfsGetDescriptor:
            case TWCommand::FfsSpace:
            case TWCommand::FfsFind:
                readFileSystemQuery(command, *reply);
                break;
            case TWCommand::FfsRead:
                readFileRead(command, *reply);
                break;
            case TWCommand::FfsWrite:
                readFileWrite(command, *reply);
                break;
            case TWCommand::RewriteEffects:
                readPedalWrite(command, *reply);
                break;
            default:
                break;
        }
    }
    catch (const std::exception&)
    {
        // A reply too short for what it claims ends the run, with nothing more sent for it,
        // and its waiter learns of the failure. The engine records the text.
        command.requestIndex = static_cast<uint32_t>(command.requests.size());
        command.CommandError();
        throw;
    }
    return true;
}

namespace
{
// Checks a result reply; a code other than 0 is logged. Returns the code.
int32_t resultCode(const Command& command, const SysExMessage& reply)
{
    FsRespondence result(reply);
    const int32_t code = result.GetResultCode();
    if (code != 0)
        Utils::LogMsg("ERROR in command : %s", (command.GetName() + " - " + result.GetErrorString()).c_str());
    return code;
}

// Ends the run in Error with nothing more to send for it.
void failRun(Command& command)
{
    command.requestIndex = static_cast<uint32_t>(command.requests.size());
    command.CommandError();
}

bool inProgress(const Command& command)
{
    return command.state.load() == CommandState::Processing;
}
} // namespace

void TW::readFileSystemQuery(Command& command, const SysExMessage& reply)
{
    if (reply.bytes[4] == kResultFunction)
    {
        if (resultCode(command, reply) != 0)
            failRun(command);
        return;
    }
    if (!inProgress(command))
        return;

    uint32_t pos = 10;
    switch (command.id)
    {
        case TWCommand::FfsInfoRead:
        {
            uint16_t values[4];
            for (auto& value : values)
                value = reply.UINT16_L7(pos);
            std::lock_guard<std::mutex> lock(dataMutex);
            ffsInfo[2] = values[0];
            ffsInfo[0] = values[1];
            ffsInfo[1] = values[2];
            ffsInfo[3] = values[3];
            break;
        }
        case TWCommand::FfsGetDescriptor:
        {
            pos = 14;
            uint32_t values[3];
            for (auto& value : values)
                value = reply.UINT32_L7(pos);
            std::lock_guard<std::mutex> lock(dataMutex);
            std::copy(values, values + 3, ffsDescriptor);
            break;
        }
        case TWCommand::FfsSpace:
        {
            const uint32_t total = reply.UINT32_L7(pos);
            const uint32_t free = reply.UINT32_L7(pos);
            std::lock_guard<std::mutex> lock(dataMutex);
            ffsTotalSpace = total;
            ffsFreeSpace = free;
            break;
        }
        case TWCommand::FfsFind:
        {
            pos = 14;
            const std::string name = reply.STRING(pos, kNameBytes);
            pos = 29;
            const uint32_t size = reply.UINT32_L7(pos);
            command.scratch.fileName = name;
            command.scratch.totalSize = size;
            break;
        }
        default:
            break;
    }
}

void TW::readFileRead(Command& command, const SysExMessage& reply)
{
    auto& scratch = command.scratch;
    if (reply.bytes[4] == kResultFunction)
    {
        if (resultCode(command, reply) != 0)
            failRun(command);
        return;
    }
    // A data message (its template) holds the function byte at 5.
    if (reply.bytes[5] == kOpenFunction)
    {
        // The handle fills the read and close requests from here on.
        uint32_t pos = 10;
        reply.DATA(pos, 5, scratch.handle);
        auto& own = command.description;
        std::copy(scratch.handle, scratch.handle + 5, own.params.begin());
        const unsigned char readSize[5] = { 0x78, 0x05, 0x00, 0x00, 0x00 };
        std::copy(readSize, readSize + 5, own.params.begin() + 5);
        own.text.clear();
        own.data.clear();
        return;
    }

    if (!scratch.flag)
    {
        // The length message; the data message is due next.
        uint32_t pos = 10;
        reply.UINT32_L7(pos);
        scratch.flag = true;
        --command.replyIndex;
        return;
    }

    // The packed data lies between the header and the five bytes that end the message.
    constexpr size_t kHeader = 10;
    constexpr size_t kTrailer = 5;
    if (reply.bytes.size() < kHeader + kTrailer)
        throw std::runtime_error("ERROR: a file read's data message is shorter than its frame");
    const size_t packedLength = reply.bytes.size() - kHeader - kTrailer;
    std::vector<unsigned char> unpacked(packedLength);
    const auto count
        = static_cast<size_t>(VelkDevice::Convert78(unpacked.data(), reply.bytes.data() + kHeader, packedLength));
    scratch.data.append(unpacked.data(), count);
    scratch.flag = false;
    scratch.receivedSize += static_cast<uint32_t>(count);
    --command.replyIndex;
    command.requestIndex -= scratch.receivedSize < scratch.totalSize ? 2 : 1;
}

void TW::releaseWriteBlock(CommandDescription& context)
{
    if (context.params[0] != 0)
    {
        ownedWriteBlock.reset();
        context.value = 0;
    }
}

void TW::readFileWrite(Command& command, const SysExMessage& reply)
{
    auto& context = command.description;
    auto& scratch = command.scratch;
    auto* block = reinterpret_cast<juce::MemoryBlock*>(static_cast<uintptr_t>(context.value));
    const uint64_t total = block != nullptr ? block->getSize() : 0;
    const uint32_t sent = context.param;

    // After running out of space, or after another failure the pedal reported, every
    // further reply fails the write.
    if (scratch.flag || writeFailure != 0)
    {
        releaseWriteBlock(context);
        failRun(command);
        return;
    }

    auto goToClose = [&] {
        context.data = handleBytes(scratch.handle);
        command.requestIndex = kCloseIndex;
        command.replyIndex = kCloseIndex;
    };

    if (reply.bytes[4] == kResultFunction)
    {
        const int32_t code = resultCode(command, reply);
        const bool last = command.replyIndex >= command.replies.size();
        if (code == kNoSpace)
        {
            notifyAsync([](TonewrightDeviceDelegate& d) { d.HwError(TonewrightDeviceDelegate::kHwErrorNoSpace); });
            scratch.flag = true;
            releaseWriteBlock(context);
            if (!last)
                goToClose();
        }
        else if (code != 0)
        {
            // A CRC or any other failure: the file is closed and the write fails.
            writeFailure = code;
            releaseWriteBlock(context);
            if (last)
                failRun(command);
            else
                goToClose();
        }
        else if (command.replyIndex == kWriteLoopResult && sent <= total)
        {
            // Chunks remain: the next request is the write again.
            command.replyIndex = kWriteIndex;
            command.requestIndex -= 2;
        }
        else if (command.replyIndex == kWriteIndex && sent > total)
        {
            // An empty file: nothing to write, straight to the close.
            goToClose();
        }
        else if (last || command.state.load() == CommandState::Error)
        {
            releaseWriteBlock(context);
        }
        return;
    }

    if (reply.bytes[5] == kOpenFunction)
    {
        uint32_t pos = 10;
        reply.DATA(pos, 5, scratch.handle);
    }
    if (sent >= total)
    {
        context.param = sent + 1; // the end marker
    }
    else
    {
        const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(total - sent, kChunkSize));
        uint32_t crc = 0;
        ParsingUtils::ConvertBlockForHardware(static_cast<const unsigned char*>(block->getData()) + sent, chunk,
                                              scratch.data, crc);
        context.data = handleBytes(scratch.handle);
        Utils::Add32_L7(context.data, chunk);
        const auto* packed = static_cast<const unsigned char*>(scratch.data.getData());
        context.data.insert(context.data.end(), packed, packed + scratch.data.getSize());
        Utils::Add32_L7(context.data, crc);
        context.param = sent + chunk;
    }
    if (state.load() == FirmwareUpdating && total > 0)
    {
        const float fraction = static_cast<float>(std::min<uint64_t>(context.param, total)) / static_cast<float>(total);
        notifyAsync([fraction](TonewrightDeviceDelegate& d) {
            d.FirmwareUpdater(TonewrightDeviceDelegate::kFirmwareUpdateProgress, fraction);
        });
    }
}

void TW::readPedalWrite(Command& command, const SysExMessage& reply)
{
    // The completion after the last answer has gone out brings nothing new.
    if (!inProgress(command))
        return;
    auto& scratch = command.scratch;
    auto* target = reinterpret_cast<ReceivedFile*>(static_cast<uintptr_t>(scratch.file));
    if (target != nullptr)
        target->Touch();

    auto& answer = command.description.data;
    switch (reply.bytes[4])
    {
        case kAckFunction:
            answer.clear();
            Utils::Add32_L7(answer, uint32_t { 0 });
            if (command.requestIndex >= 2)
                command.replyIndex = 1;
            break;
        case kWriteFunction:
        {
            uint32_t pos = 5;
            reply.UINT32_L7(pos);
            const uint32_t count = reply.UINT32_L7(pos);
            // The count is checked against the bytes the message carries before anything
            // is taken from it.
            const uint64_t available = reply.bytes.size() - pos;
            const uint64_t needed = static_cast<uint64_t>(count) + (static_cast<uint64_t>(count) + 6) / 7;
            if (needed > available)
                throw std::runtime_error("ERROR: the pedal's file data is shorter than its count");
            std::vector<unsigned char> bytes(count);
            VelkDevice::Convert78for_fwrite(bytes.data(), reply.bytes.data() + pos, available, count);
            if (scratch.flag)
                scratch.flag = target != nullptr && target->Append(bytes.data(), bytes.size());
            command.requestIndex = 2;
            answer = { kWriteFunction, 0x00, 0x00, 0x04, 0x00 };
            Utils::Add32_L7(answer, scratch.flag ? count : uint32_t { 0 });
            Utils::Add32_L7(answer, uint32_t { 0 });
            break;
        }
        case kCloseFunction:
            // The final result: 0 when every chunk was stored, else -1.
            answer.clear();
            Utils::Add32_L7(answer, scratch.flag ? uint32_t { 0 } : uint32_t { 0xFFFFFFFF });
            command.requestIndex = 4;
            break;
        default:
            break;
    }
}

// Writing files to the pedal
// --------------------------

void TW::unlinkOnPedal(const std::string& name)
{
    auto unlink = CommandDescription::For(TWCommand::FfsUnlink);
    unlink.text = name.substr(0, kNameBytes);
    ExecuteCommand(unlink);
}

TW::WriteOutcome TW::writeBlock(const std::string& name, bool unlinkFirst, bool releaseBlock, juce::MemoryBlock* block,
                                uint32_t timeoutMs)
{
    // A block handed over is the write's from here on, whatever happens.
    std::unique_ptr<juce::MemoryBlock> owned(releaseBlock ? block : nullptr);
    std::lock_guard<std::mutex> lock(fileWriteMutex);

    if (unlinkFirst)
        unlinkOnPedal(name);

    Command* command = commandManager.GetCommand(TWCommand::FfsWrite);
    {
        auto& context = command->description;
        context.value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block));
        context.params.fill(0);
        context.params[0] = releaseBlock ? 1 : 0;
        context.param = 0;
        context.data.clear();
        context.text.clear();
        command->scratch.flag = false;
        ownedWriteBlock = std::move(owned);
        writeFailure = 0;
    }

    auto description = CommandDescription::For(TWCommand::FfsWrite, timeoutMs != 0 ? timeoutMs : Timings::Get().fileWriteTimeoutMs);
    description.data = { 0x01 };
    const auto field = nameField(name);
    description.data.insert(description.data.end(), field.begin(), field.end());

    // The context belongs to this write until its run has ended, however long it queued.
    struct Release
    {
        TW& device;
        Command& command;
        ~Release()
        {
            device.ownedWriteBlock.reset();
            command.description.value = 0;
        }
    } release { *this, *command };
    commandManager.ExecuteToEnd(description);
    return { command, command->scratch.flag };
}

Command* TW::writeFileToDevice(const std::string& name, bool unlinkFirst, bool releaseBlock, juce::MemoryBlock* block,
                               uint32_t timeoutMs)
{
    return writeBlock(name, unlinkFirst, releaseBlock, block, timeoutMs).command;
}

bool TW::writeFileToDevice(const std::string& name, const std::string& localPath, uint32_t timeoutMs,
                           uint64_t alsoNeeded)
{
    auto block = std::make_unique<juce::MemoryBlock>();
    juce::FileInputStream input(Utils::FileAt(localPath));
    if (!input.openedOk())
    {
        Utils::LogMsg("Error: Invalid file - %s", localPath.c_str());
        return false;
    }
    if (input.readIntoMemoryBlock(*block) == 0)
    {
        Utils::LogMsg("Error: Unable to read file into memory - %s", localPath.c_str());
        return false;
    }
    // The write unlinks the old file first: it must not go before the new one is known to
    // fit in its place. The old file's size is asked for only when the free space alone is
    // too small, as the pedal fails the find of a file it does not have.
    const uint64_t size = block->getSize();
    const uint64_t needed = size + alsoNeeded;
    uint64_t room = freeSpaceOnPedal();
    if (room < needed)
    {
        try
        {
            room += findOnPedal(name)->scratch.totalSize;
        }
        catch (const std::exception&)
        {
            // No old file: nothing is freed.
        }
    }
    if (room < needed)
    {
        Utils::LogMsg("Error: unable to write [%s], out of space", name.c_str());
        // The file alone would fit; what must follow it would not. Before this check the
        // follow-up's own refusal told the user, with the file already on the pedal.
        if (room >= size)
            notifyAsync([](TonewrightDeviceDelegate& d) { d.HwError(TonewrightDeviceDelegate::kHwErrorNoSpace); });
        return false;
    }
    if (writeBlock(name, true, true, block.release(), timeoutMs).outOfSpace)
    {
        unlinkOnPedal(name);
        Utils::LogMsg("Error: unable to write [%s], out of space", name.c_str());
        return false;
    }
    return true;
}

uint64_t TW::freeSpaceOnPedal()
{
    runWithTimeout(TWCommand::FfsSpace, 0);
    return GetFileSystemSpace().free;
}

FileSystemSpace TW::GetFileSystemSpace()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return { ffsTotalSpace, ffsFreeSpace };
}

// IR slots
// --------

bool TW::ImportIR(uint16_t slot, const juce::File& file, const std::string& name, WavFileCheck::Verdict* refusal)
{
    // The pedal has one "SOURCE.WAV": a second import waits until this one is named.
    std::lock_guard<std::mutex> lock(importMutex);
    try
    {
        ExecuteCommand(CommandDescription::For(TWCommand::StartIrLoad));

        const auto refuse = [&file, refusal](WavFileCheck::Verdict verdict) {
            Utils::LogMsg("Error: IR file [%s] refused: %s", file.getFileName().toRawUTF8(), WavFileCheck::Describe(verdict));
            if (refusal != nullptr)
                *refusal = verdict;
            return false;
        };
        // A FIFO, a device or a folder named like a WAV file is refused at once: it would
        // hold this thread, and the import lock with it, or feed the pedal endless bytes.
        auto block = std::make_unique<juce::MemoryBlock>();
        Platform::UserFileFacts facts;
        switch (Platform::ReadUserFile(file, kMaxIrFileBytes, true, *block, &facts))
        {
            case Platform::UserFileResult::Done:
            // Judged below as any file read whole: a file of no bytes has its own reason.
            case Platform::UserFileResult::Empty:
                break;
            case Platform::UserFileResult::NotARegularFile:
                // A pool entry's file removed outside the program, or a file moved since it
                // was dropped, is told as gone rather than as invalid data.
                if (Platform::NothingAt(file))
                    return refuse(WavFileCheck::Verdict::Gone);
                Utils::LogMsg("Error: Invalid IR file");
                return false;
            case Platform::UserFileResult::ChangedWhileRead:
                return refuse(WavFileCheck::Verdict::StillBeingWritten);
            default:
                Utils::LogMsg("Error: Unable to read IR file [%s] into memory", file.getFileName().toRawUTF8());
                return false;
        }
        // The IR pool's drop judges a file the same way. A file still being written would
        // reach the pedal short, and one that is no WAV would be refused by the pedal without
        // a word why. What was read is judged against the whole file: a longer file is cut to
        // its start on purpose.
        {
            juce::MemoryInputStream wav(*block, false);
            const auto verdict = WavFileCheck::Judge(wav, facts.size, facts.lastWriteMs);
            if (verdict != WavFileCheck::Verdict::Complete)
                return refuse(verdict);
        }
        if (writeBlock("SOURCE.WAV", true, true, block.release(), 0).outOfSpace)
        {
            // What the pedal holds is only part of the file: it is not analysed.
            Utils::LogMsg("Error: unable to write [SOURCE.WAV], out of space");
            return false;
        }
        return SetIRName(slot, name);
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("ImportIR error : %s", error.what());
        return false;
    }
}

std::string IrNameAsStored(std::string name)
{
    name.resize(TW::kIrNameLength, ' ');
    for (auto& c : name)
        if (c == '\0' || std::strchr(TW::kIrNameCharacters, c) == nullptr)
            c = ' ';
    return name;
}

bool TW::SetIRName(uint16_t slot, std::string name, std::optional<int32_t>* refusal)
{
    if (refusal != nullptr)
        refusal->reset();
    name = IrNameAsStored(std::move(name));

    try
    {
        auto analyze = CommandDescription::For(TWCommand::AnalyzeIr, Timings::Get().irProcessTimeoutMs);
        Utils::Add14_L7(analyze.data, slot);
        analyze.data.insert(analyze.data.end(), name.begin(), name.end());
        executeWithRespondence(analyze);

        {
            std::lock_guard<std::mutex> lock(dataMutex);
            if (slot < globalData.irInfo.size())
                globalData.irInfo[slot].name = name;
            if (VfmEffect* effect = fxInfo.effects.GetVfm(kIrEffectIdBase + slot))
            {
                std::lock_guard<std::mutex> records(VfmEffects::mMasterEffectsListMutex);
                effect->displayName = name;
            }
        }

        ExecuteCommand(CommandDescription::For(TWCommand::FfsFlush, Timings::Get().fileWriteTimeoutMs));
        return true;
    }
    catch (const PedalRefusal& error)
    {
        Utils::LogMsg("SetIRName error : %s", error.what());
        if (refusal != nullptr)
            *refusal = error.code;
        return false;
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("SetIRName error : %s", error.what());
        return false;
    }
}

void TW::DeleteIR(uint32_t slot)
{
    try
    {
        auto remove = CommandDescription::For(TWCommand::IrDelete, Timings::Get().irProcessTimeoutMs);
        Utils::Add14_L7(remove.data, slot);
        executeWithRespondence(remove);

        std::lock_guard<std::mutex> lock(dataMutex);
        if (slot < globalData.irInfo.size())
        {
            globalData.irInfo[slot].name.clear();
            globalData.irInfo[slot].groupWord = 0;
        }
        // The deleted slot's own IR effect; the other slots' stay.
        fxInfo.effects.RemoveVfm(kIrEffectIdBase + slot);
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("DeleteIR error : %s", error.what());
    }
}

// Files the pedal sends
// ---------------------

juce::File TW::PedalFilesFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("VELK R271");
}

void TW::fs_open(uint32_t /*value*/, const std::string& name)
{
    startFollowUp([this, name] { receiveFile(name); });
}

void TW::receiveFile(const std::string& name)
{
    const auto dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    juce::File folder = PedalFilesFolder();
    if (extension == ".VF2")
        folder = folder.getChildFile("TW");
    else if (extension == ".svg")
        folder = folder.getChildFile("EffectIcons");

    // The file keeps the pedal's name, so only a name that is a safe file name as it stands
    // is taken; the others are refused rather than renamed.
    const auto fileName = juce::String::fromUTF8(name.c_str());
    const juce::File target
        = IsPlainFileName(name) && SafeFileName::Of(fileName) == fileName ? folder.getChildFile(fileName) : juce::File();
    if (target == juce::File() || target.getParentDirectory() != folder)
    {
        // Answered in place of the open, so the pedal sends nothing for it.
        Utils::LogMsg("Refused a file from the pedal: [%s]", name.c_str());
        SysExMessage refusal(Messages::FS_Respondence);
        std::vector<unsigned char> code;
        Utils::Add32_L7(code, kRefusedName);
        auto message = refusal.PrepareMsg(code);
        commandManager.execute(message, false);
        return;
    }

    // One file from the pedal at a time: the transfer's context is in the registered command.
    std::lock_guard<std::mutex> lock(pedalWriteMutex);
    // After a shutdown nobody would answer: the run would only wait for its idle limit.
    if (shuttingDown)
        return;
    Command* command = commandManager.GetCommand(TWCommand::RewriteEffects);
    struct Forget
    {
        Command& command;
        ~Forget() { command.scratch.file = 0; }
    } forget { *command };
    try
    {
        if (!folder.createDirectory())
            throw std::runtime_error("cannot create " + folder.getFullPathName().toStdString());
        // The file arrives beside its target and replaces it only once it is whole.
        juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
        ReceivedFile received;
        received.stream = temporary.getFile().createOutputStream();

        command->scratch.file = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&received));
        command->scratch.flag = received.stream != nullptr && received.stream->openedOk();

        auto description = CommandDescription::For(TWCommand::RewriteEffects, 0xFFFFFFFFu);
        description.resetScratch = false;
        description.data = { kOpenFunction, 0x00, 0x00, 0x04, 0x00 };
        Utils::Add32_L7(description.data, static_cast<uint32_t>(temporary.getFile().getFileIdentifier()));
        Utils::Add32_L7(description.data, uint32_t { 0 });

        // A pedal that stops sending in the middle gives the engine back after a while. The
        // clock starts with the run: the transfer may have waited in the queue for longer.
        const auto idle = std::chrono::milliseconds(Timings::Get().fileTransferIdleMs);
        commandManager.ExecuteToEnd(description, [&received, idle](Clock::time_point started) {
            return std::max(started, received.LastActivity()) + idle;
        });

        bool whole = command->scratch.flag;
        if (received.stream != nullptr)
        {
            received.stream->flush();
            whole = whole && !received.stream->getStatus().failed();
            received.stream.reset();
        }
        if (!whole)
            Utils::LogMsg("The file [%s] from the pedal did not arrive whole", name.c_str());
        else if (!temporary.overwriteTargetFileWithTemporary())
            Utils::LogMsg("Cannot store the file [%s] from the pedal", name.c_str());

        ExecuteCommand(CommandDescription::For(TWCommand::UpdaterDone));
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("Receiving [%s] from the pedal failed: %s", name.c_str(), error.what());
    }
}
