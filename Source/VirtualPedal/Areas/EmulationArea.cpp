/*
 * Answers the host's questions about the emulated model and acts out the pedal's restarts. The
 * handlers registered in the constructor share one state, and the model upload, the reset and the
 * initialisation all go through restart before they reply. A restart reaches into the modes and
 * the files, then tells onRestart.
 */
#include "VirtualPedal/Areas/EmulationArea.h"

#include "Device/TonewrightMessages.h"
#include "VirtualPedal/Areas/FileSystemArea.h"
#include "VirtualPedal/Areas/ModesArea.h"
#include "VirtualPedal/VirtualPedal.h"

EmulationArea::EmulationArea(ModesArea& modes, FileSystemArea& files)
    : PedalStateArea("emulation"), modes(modes), files(files)
{
    Answer(Messages::EmulationModelReq, [this](const PedalRequest&) { return Replies { ModelReply(state.model) }; });
    Answer(Messages::EmulationModelSub, [this](const PedalRequest&) {
        const unsigned char body[] = { 0x52, 0x00, 0x6E, 0x58, 0x06, static_cast<unsigned char>(state.mismatch ? 1 : 0) };
        return Replies { juce::MidiMessage::createSysExMessage(body, static_cast<int>(sizeof(body))) };
    });
    Answer(Messages::EmulationModelSubReady, [this](const PedalRequest& request) {
        ++state.subReadies;
        return Replies { VirtualPedal::Respondence(request.resultCode) };
    });
    Answer(Messages::EmulationSendModel, [this](const PedalRequest&) {
        ++state.modelSends;
        // Plain `files` would name the constructor's parameter, which the lambda does not capture.
        const auto identity = this->files.ReadFile(PedalEmulation::kModelFile);
        // Without a file of at least four bytes the model stays as it was, and the restart follows
        // all the same. Bytes 02 01 00 00 give model 258.
        if (identity && identity->size() >= 4)
            state.model = static_cast<uint32_t>((*identity)[0]) | (static_cast<uint32_t>((*identity)[1]) << 8)
                          | (static_cast<uint32_t>((*identity)[2]) << 16) | (static_cast<uint32_t>((*identity)[3]) << 24);
        restart();
        // Only the acknowledgement is withheld: the model is taken and the restart done by now.
        if (state.silentRestart)
            return Replies {};
        return Replies { VirtualPedal::Respondence(0) };
    });
    Answer(Messages::ResetMachine, [this](const PedalRequest&) {
        ++state.resets;
        restart();
        return Replies {};
    });
    Answer(Messages::AllInitializeMsg, [this](const PedalRequest&) {
        ++state.initializations;
        restart();
        if (state.silentRestart)
            return Replies {};
        return Replies { VirtualPedal::Respondence(0) };
    });
    Answer(Messages::AllInitDone, [this](const PedalRequest& request) {
        ++state.initDones;
        return Replies { VirtualPedal::Respondence(request.resultCode) };
    });
}

juce::MidiMessage EmulationArea::ModelReply(uint32_t model)
{
    // Highest byte first, unlike the identity file, and seven bits of each, as SysEx data bytes
    // allow: model 258 goes out as 00 00 01 02.
    const unsigned char body[] = { 0x52, 0x00, 0x6E, 0x58, 0x01, static_cast<unsigned char>((model >> 24) & 0x7F),
                                   static_cast<unsigned char>((model >> 16) & 0x7F),
                                   static_cast<unsigned char>((model >> 8) & 0x7F), static_cast<unsigned char>(model & 0x7F) };
    return juce::MidiMessage::createSysExMessage(body, static_cast<int>(sizeof(body)));
}

void EmulationArea::restart()
{
    modes.Set(PedalModes {});
    // A pedal that starts without its effect-module list writes a fresh one: the host
    // unlinks it to have it rebuilt for the model.
    if (!files.ReadFile(PedalEmulation::kModuleListFile))
        files.PutFile(PedalEmulation::kModuleListFile, state.moduleList);
    // Last, so that the callback finds the modes reset and the module list in place.
    if (onRestart)
        onRestart();
}
