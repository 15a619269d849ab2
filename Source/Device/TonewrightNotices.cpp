/*
 * Dispatches the last reply of a command by the command's id. Replies that carry data are decoded
 * into the shared globalData or patchInfo and, except for song lists, announced to the delegate;
 * other notices go straight to the delegate or start work. The read methods share one shape: they
 * walk the reply with a position that moves on with each read, fill locals, and take dataMutex
 * only to store the result, so a read that throws leaves the old values whole. Work that needs
 * further replies goes to a follow-up, because those replies arrive on the dispatching thread.
 */
#include "Device/TonewrightDevice.h"

#include "Device/TonewrightCommandIds.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <array>
#include <stdexcept>

// The host-side commands and most of the pedal's own notices: song lists, the IR table,
// rhythm and looper values, preselection, tap mode, power-down, reconnection, the
// asynchronous-mode and screen-lock notices, the pedal's file-open notice and the end of an
// update.

namespace
{
using Delegate = TonewrightDeviceDelegate;
} // namespace

// Returns true when there is no reply to read or the switch ran through, ids without a case
// included. A failure is logged and gives false, or is thrown on if requests hang on the command.
bool TW::linuxCommandReceived(Command& command, bool /*received*/)
{
    const SysExMessage* reply = lastReply(command);
    if (reply == nullptr)
        return true;
    try
    {
        switch (command.id)
        {
            case TWCommand::SonglistNameRequest:
                readSonglist(*reply);
                break;
            case TWCommand::IrInfoRequest:
            case TWCommand::IrInfoListener:
                // The group words cover 32 entries each: seven reach 224 entries, the sixteen of
                // the advanced table reach 512.
                readIrTable(*reply, 7);
                notifyAsync([](Delegate& d) { d.IRDataUpdated(); });
                break;
            case TWCommand::AdvancedIrInfoRequest:
            case TWCommand::AdvancedIrInfoListener:
                readIrTable(*reply, 16);
                notifyAsync([](Delegate& d) { d.IRDataUpdated(); });
                break;
            case TWCommand::EnterTapMode:
                notifyAsync([](Delegate& d) { d.TunerUpdated(Delegate::kTapModeEntered); });
                break;
            case TWCommand::ExitTapMode:
                notifyAsync([](Delegate& d) { d.TunerUpdated(Delegate::kTapModeLeft); });
                break;
            case TWCommand::ReconnectHw:
                // The disconnect waits for the pedal's answers, which arrive on this thread.
                startFollowUp([this] {
                    Disconnect();
                    Reconnect();
                    enabled.exchange(true);
                });
                break;
            case TWCommand::RhythmLooperInfo:
                readRhythmLooper(*reply);
                notifyAsync([](Delegate& d) { d.RhythmLooperUpdated(); });
                break;
            case TWCommand::HwPowerdownListener:
                unmount();
                break;
            case TWCommand::PreselectPatch:
                readPreselect(*reply);
                notifyAsync([](Delegate& d) { d.HwParamsReceived(kHwChangePreselected); });
                break;
            case TWCommand::EnterAsyncModeListener:
                // Only the two asynchronous-mode notices are acknowledged; DisableUIListener and
                // EnableUIListener report the same two states without it.
                acknowledgeNotice();
                notifyInTurn([](Delegate& d) { d.HwControlReceived(kHwControlTaken); });
                break;
            case TWCommand::ExitAsyncModeListener:
                acknowledgeNotice();
                notifyInTurn([](Delegate& d) { d.HwControlReceived(kHwControlReleased); });
                break;
            case TWCommand::SonglistNameSet:
                notifyAsync([](Delegate& d) { d.HwParamsReceived(kHwChangeSonglistName); });
                break;
            case TWCommand::DisableUIListener:
                notifyAsync([](Delegate& d) { d.HwControlReceived(kHwControlTaken); });
                break;
            case TWCommand::EnableUIListener:
                notifyAsync([](Delegate& d) { d.HwControlReceived(kHwControlReleased); });
                break;
            case TWCommand::ScanAllPrmInfoListener:
                // The replies of the scan arrive on this thread: it must not wait for them.
                startFollowUp([this] {
                    // The follow-up runs outside the try block around the switch, so it has to
                    // catch its own exceptions.
                    try
                    {
                        CommandDescription description;
                        description.id = TWCommand::FxParamInfo;
                        ExecuteCommand(description);
                    }
                    catch (const std::exception& error)
                    {
                        Utils::LogMsg("Scan of the effect parameters failed: %s", error.what());
                    }
                });
                break;
            case TWCommand::FileOpenListener:
            {
                uint32_t pos = 5;
                const uint32_t value = reply->UINT32_L7(pos);
                // Read only to step over this word, since the text comes after it.
                reply->UINT32_L7(pos);
                fs_open(value, reply->STRING(pos, 12));
                break;
            }
            case TWCommand::UpdaterDoneListener:
                notifyAsync([](Delegate& d) { d.FirmwareUpdater(Delegate::kFirmwareUpdateFinished, 1.0f); });
                break;
            default:
                break;
        }
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("Error processing command %s : %s", command.GetName().c_str(), error.what());
        // A request that someone waits for must not complete on a reply it could not read.
        if (!command.requests.empty())
            throw;
        return false;
    }
    return true;
}

// The numbers run from first to last inclusive: 0 and 3 give four song lists, and a last below
// first gives an empty list. All names have the one width given ahead of them.
void TW::readSonglist(const SysExMessage& reply)
{
    uint32_t pos = reply.VarDataIndex();
    const bool flag = reply.BYTE(pos) != 0;
    const unsigned first = reply.UINT16_L7(pos);
    const unsigned last = reply.UINT16_L7(pos);
    const uint8_t width = reply.BYTE(pos);
    std::vector<Songlist> songlists;
    for (unsigned number = first; number <= last; ++number)
        songlists.push_back({ static_cast<uint16_t>(number), reply.STRING(pos, width) });

    std::lock_guard<std::mutex> lock(dataMutex);
    globalData.songlistFlag = flag;
    globalData.songlistNameLength = width;
    globalData.songlists = std::move(songlists);
}

// The order of the reads is the layout of the reply: a flag, the entry count, the slot count, the
// group words, then the names. Only the entry count limits the names; the slot count is just
// stored.
void TW::readIrTable(const SysExMessage& reply, int groupWords)
{
    constexpr uint32_t kNameWidth = 20;
    constexpr size_t kMaxGroupWords = 16;
    uint32_t pos = reply.VarDataIndex();
    const bool flag = reply.BYTE(pos) != 0;
    // The low part has a statement of its own because the operands of + have no fixed order of
    // evaluation and both reads move pos. Bytes 5 and 2 give 5 + 128 * 2 = 261.
    const unsigned entriesLow = reply.BYTE(pos);
    const unsigned entries = entriesLow + 128u * reply.BYTE(pos);
    const unsigned slotCountLow = reply.BYTE(pos);
    const uint32_t slotCount = slotCountLow + 128u * reply.BYTE(pos);
    std::array<uint32_t, kMaxGroupWords> words {};
    // The limit keeps the loop below inside the words array whatever the caller passes.
    const size_t wordCount = std::min<size_t>(static_cast<size_t>(groupWords), kMaxGroupWords);
    for (size_t i = 0; i < wordCount; ++i)
        words[i] = reply.UINT32_L7(pos);

    // A reply may promise more names than it carries: the names it has are taken.
    std::vector<IRinfo> table;
    // The sum is made in 64 bits so that it cannot wrap. With pos at 50 in a reply of 100 bytes,
    // two names are taken and the loop ends at 90, whatever the count says.
    for (unsigned k = 0; k < entries && static_cast<uint64_t>(pos) + kNameWidth <= reply.bytes.size(); ++k)
    {
        // An entry past the slots that the group words cover belongs to no group.
        const size_t group = k / 32;
        // Entry 40 takes word 40 / 32 = 1. With seven words, entry 224 is the first to get 0.
        table.push_back({ group < wordCount ? words[group] : 0u, reply.STRING(pos, kNameWidth) });
    }

    // The three fields change under one lock, so a reader that holds it never sees the flag of one
    // reply beside the names of another.
    std::lock_guard<std::mutex> lock(dataMutex);
    globalData.irFlag = flag;
    globalData.irSlotCount = slotCount;
    globalData.irInfo = std::move(table);
}

// The values have no markers between them, so the reads must keep this order and these widths:
// five single bytes, a byte, a 16-bit value and a byte.
void TW::readRhythmLooper(const SysExMessage& reply)
{
    uint32_t pos = reply.VarDataIndex();
    std::array<uint8_t, 5> bytes {};
    for (auto& byte : bytes)
        byte = reply.BYTE(pos);
    const uint32_t value1 = reply.BYTE(pos);
    const uint16_t value2 = reply.UINT16_L7(pos);
    const uint32_t value3 = reply.BYTE(pos);

    std::lock_guard<std::mutex> lock(dataMutex);
    globalData.rhythmLooperBytes = bytes;
    globalData.rhythmLooperValue1 = value1;
    globalData.rhythmLooperValue2 = value2;
    globalData.rhythmLooperValue3 = value3;
}

void TW::readPreselect(const SysExMessage& reply)
{
    uint32_t pos = reply.VarDataIndex();
    const unsigned short group = reply.UINT16_L7(pos);
    const unsigned short bank = reply.UINT16_L7(pos);
    const unsigned short patch = reply.UINT16_L7(pos);

    // The lock covers the conversion as well as the store, because PatchNumber is asked of the
    // shared patchInfo.
    std::lock_guard<std::mutex> lock(dataMutex);
    patchInfo.preselected = static_cast<int32_t>(patchInfo.PatchNumber(group, bank, patch));
}
