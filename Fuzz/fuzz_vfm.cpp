// Any bytes handed to the effect-module reader, in both interface languages: it must
// refuse or parse without touching memory outside the data, and an icon it stores must
// be safe to turn into an image. The bytes after a tag "SVGF" (a tag only this target
// reads) stand for the module's downloaded colour icon, which the English pass shows as a
// pedal that takes colour icons would, and the other pass as an older pedal.
#include "Device/DeviceFacts.h"
#include "Utils/ParsingUtils.h"
#include "Server/ServerConnection.h"
#include "Utils/VfmHelper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace
{
class Language : public ConnectionListener
{
public:
    void GetLanguage(std::string& language) override { language = english ? "en" : "ja"; }
    bool english = true;
};

// A connected pedal: only the effect-module support flags matter to the icon.
class Pedal : public DeviceFacts
{
public:
    uint32_t VfmSupportFlags() override { return flags; }
    uint8_t MaxUnitCount() override { return 0; }
    uint32_t DeviceId() override { return 0; }
    VfmEffect* FindDeviceEffect(uint32_t) override { return nullptr; }
    VfmEffect* BypassEffect() override { return nullptr; }
    uint8_t GetRealEffectIndex(uint8_t slot) override { return slot; }
    std::vector<VfmEffect*> ConnectedModelEffects() override { return {}; }
    bool HasFirstPedalResource() override { return false; }
    bool HasSecondPedalResource() override { return false; }

    uint32_t flags = 0;
};

Language gLanguage;
Pedal gPedal;
juce::ScopedJuceInitialiser_GUI* gJuce = nullptr;
juce::File* gSvgFile = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The BMP reader's diagnostic lines would drown the fuzzer's own output (on stderr).
    const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    ServerConnection::Shared().AddListener(&gLanguage);
    DeviceFacts::Install(&gPedal);
    // Rescaling draws through JUCE's renderer, and a colour icon's text through its font
    // cache, whose shared objects are freed by its shutdown. Draw both once first, so that
    // the shutdown registered after it runs before JUCE's own leak counters are torn down.
    gJuce = new juce::ScopedJuceInitialiser_GUI();
    juce::Image warm(juce::Image::ARGB, 8, 8, true);
    {
        juce::Graphics g(warm);
        g.drawText("A", warm.getBounds(), juce::Justification::centred);
    }
    warm.rescaled(5, 5, juce::Graphics::mediumResamplingQuality);
    // One file per process: several fuzzers may run at once.
    gSvgFile = new juce::File(juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("fuzz_vfm_" + juce::String(static_cast<int>(getpid())) + ".svg"));
    std::atexit([] {
        gSvgFile->deleteFile();
        delete gSvgFile;
        DeviceFacts::Uninstall(&gPedal);
        delete gJuce;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& server = ServerConnection::Shared();
    juce::MemoryBlock input(data, size);
    uint32_t svgSize = 0;
    uint32_t svgOffset = 0;
    const bool hasSvg = ParsingUtils::FindChunk(input, 0, ParsingUtils::MakeTag("SVGF"), svgSize, &svgOffset) != nullptr;
    if (hasSvg)
        gSvgFile->replaceWithData(data + svgOffset, size - svgOffset);

    for (const bool english : { true, false })
    {
        gLanguage.english = english;
        gPedal.flags = english ? 0x4u : 0x2u;
        juce::MemoryBlock block(data, size);
        VfmEffect effect;
        effect.expectedId = english ? 0u : 0x0B000001u;
        if (hasSvg)
            effect.icon.svgPath = gSvgFile->getFullPathName().toStdString();
        try
        {
            server.ParseVfmFile(block, effect, true);
        }
        catch (const std::runtime_error&)
        {
        }
        // The icon is taken as far as the reader got, as the pages would.
        if (auto image = effect.icon.GetBitmapImage())
            (void)image->getPixelAt(0, 0);
        server.ClearErrors();
    }
    return 0;
}
