// Drawing a pool's 200 names, as a scroll repaints them: each into an entry's box with the
// ellipsis, in the interface's entry font. ASCII names take the framework's own layout;
// names in other scripts (right to left, with combining marks, CJK, Cyrillic, Greek) take
// the program's layout in reading order. The two figures are meant to stay close.

#include "Text/ReadingOrderLayout.h"
#include "Shell/TonewrightLookAndFeel.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iterator>
#include <vector>

namespace
{
constexpr int kNames = 200;

std::vector<juce::String> AsciiNames()
{
    const char* stems[] = { "Marshall 4x12 V30", "Vox AC30 Blue", "Room Mic Far", "Greenback SM57 Edge",
                            "Fender Deluxe 1x12 Cone", "Mesa Oversize Long Name That Is Cut" };
    std::vector<juce::String> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back(juce::String(stems[i % 6]) + " " + juce::String(i));
    return names;
}

std::vector<juce::String> MixedNames()
{
    const char* stems[] = {
        "חדר גדול עם הדהוד",
        "غرفة التسجيل الكبيرة",
        "Cafe\xcc\x81 Re\xcc\x81sume\xcc\x81",
        "Vie\xcc\xa3\xcc\x82t Nam pho\xcc\x80ng thu",
        "Большой зал",
        "Μεγάλη αίθουσα",
        "大ホール 残響",
        // Marks with no precomposed letter, placed by the face's positioning.
        "Ko\xcc\x88\xcc\x84r q\xcc\x81 x\xcc\xa3\xcc\x81",
        "א" "בבבבבבבבבבבבבבבבבבבבבבבבבבבבב ג",
    };
    std::vector<juce::String> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back(juce::String::fromUTF8(stems[i % std::size(stems)]) + " " + juce::String(i));
    return names;
}

void DrawNames(benchmark::State& state, const std::vector<juce::String>& names)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TonewrightLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    {
        juce::Image image(juce::Image::ARGB, 300, 24 * kNames, true);
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.setFont(TonewrightLookAndFeel::GetAppFont(18.0f, juce::Font::bold));
        for (auto _ : state)
        {
            for (int i = 0; i < (int) names.size(); ++i)
                TextDirection::DrawText(g, names[(size_t) i], { 4, 24 * i, 296, 24 }, juce::Justification::centredLeft,
                                        true);
            benchmark::ClobberMemory();
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void BM_Draw200AsciiNames(benchmark::State& state)
{
    DrawNames(state, AsciiNames());
}

void BM_Draw200MixedScriptNames(benchmark::State& state)
{
    DrawNames(state, MixedNames());
}
} // namespace

BENCHMARK(BM_Draw200AsciiNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Draw200MixedScriptNames)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
