// Any bytes handed to the effect-module reader, in both interface languages: it must
// refuse or parse without touching memory outside the data, and an icon it stores must
// be safe to turn into an image.
#include "Utils/ServerConnection.h"
#include "Utils/VfmHelper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace
{
class Language : public ConnectionListener
{
public:
    void GetLanguage(std::string& language) override { language = english ? "en" : "ja"; }
    bool english = true;
};

Language gLanguage;
juce::ScopedJuceInitialiser_GUI* gJuce = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The BMP reader's diagnostic lines would drown the fuzzer's own output (on stderr).
    const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    ServerConnection::Shared().AddListener(&gLanguage);
    // Rescaling draws through JUCE's renderer, whose shared objects are freed by its
    // shutdown. Render once first, so that the shutdown registered after it runs before
    // JUCE's own leak counters are torn down.
    gJuce = new juce::ScopedJuceInitialiser_GUI();
    juce::Image(juce::Image::ARGB, 2, 2, true).rescaled(5, 5, juce::Graphics::mediumResamplingQuality);
    std::atexit([] { delete gJuce; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& server = ServerConnection::Shared();
    for (const bool english : { true, false })
    {
        gLanguage.english = english;
        juce::MemoryBlock block(data, size);
        VfmEffect effect;
        effect.expectedId = english ? 0u : 0x0B000001u;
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
