#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <thread>

class EditorPageComponent;
class TW;

// Test builds only, for the end-to-end test of the Editor page on the real application.
//
// QUORVA_TEST_EDITOR_PAGE=1: once the pedal is connected, its module list, patches, tempo
// and selection are read as a model switch reads them (the connection of the served pedal
// reads none of them, so the page would have nothing to show). Two seconds later the
// navigation bar's Editor button (which the bar never shows) is clicked, so that the main
// content switches pages as it would for a person; the hook first prints whether the page
// was showing. When the page shows its pedals the hook prints where knob 0 of the first
// pedal is on the screen and its position (0 to 1), then "Editor page ready"; after every
// drag of that knob, the value it sent and where that value lies in the pedal's edit
// buffer (slot and value index).
//
// QUORVA_TEST_EDIT_BUFFER=<file>: the virtual pedal's edit buffer, as the pedal itself
// holds it, is written to the file whenever it changes, one line per slot:
// "slot <s>: <value 0> <value 1> ..." (0 the unit's switch, 1 its effect, 2 and up its
// parameters). The file is replaced whole, so a reader never sees half of it.
//
// Everywhere else, or without either variable, Create makes nothing.
class EditorPageTestHook : private juce::Timer, private juce::Slider::Listener
{
public:
    static std::unique_ptr<EditorPageTestHook> Create(TW& device, EditorPageComponent& page,
                                                      juce::Button& editorButton);
    ~EditorPageTestHook() override;

private:
    EditorPageTestHook(TW& device, EditorPageComponent& page, juce::Button& editorButton, bool showPage,
                       juce::File editBufferFile);

    void timerCallback() override;
    void sliderValueChanged(juce::Slider*) override {}
    void sliderDragEnded(juce::Slider* slider) override;
    void readPatchesWhenConnected();
    void showPageWhenRead();
    void reportKnob();
    void writeEditBuffer();

    TW& device;
    juce::Component::SafePointer<EditorPageComponent> page;
    juce::Component::SafePointer<juce::Button> editorButton;
    const bool showPage;
    const juce::File editBufferFile;
    std::thread reader;
    std::atomic<bool> readerStarted { false };
    std::atomic<bool> patchesRead { false };
    std::atomic<bool> stopping { false };
    juce::uint32 readAt = 0;
    bool clicked = false;
    bool ready = false;
    // The knob whose drags are reported; the page replaces its pedals on every rebuild.
    juce::Component::SafePointer<juce::Slider> watchedKnob;
    juce::String lastEditBuffer;
};
