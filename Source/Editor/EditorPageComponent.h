#pragma once

#include "Device/TonewrightDeviceDelegate.h"
#include "Editor/ClipboardComponent.h"
#include "Editor/EffectOverviewComponent.h"
#include "Editor/EffectPedalComponent.h"
#include "PatchLibrary/AutoSavePause.h"
#include "PatchLibrary/PatchListComponent.h"
#include "Shell/FileDragOutContainer.h"
#include "Shell/QsImageButton.h"
#include "Shell/TunerComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

class TW;

// The Editor page: the patch being edited on the pedal as a row of effect pedals (one per
// unit slot) above a chain overview, with the patch's number, name, level, processor load
// and the global tempo, the mode buttons ADD, DELETE and CLIP, SAVE, TAP and TUNER. Under
// them the pedal's patch list in editor mode and the clipboard of patch clips, side by side.
//
// Every notice of the controller is carried to the message thread with MessageThreadPosts::Post
// and a SafePointer; all component work happens there. The page rebuilds its pedals and overview
// entries from a copy of the selected patch taken under the controller's lock, so nothing
// here holds a pointer into the controller's patch list.
class EditorPageComponent : public juce::Component,
                            public juce::Button::Listener,
                            public juce::Label::Listener,
                            public juce::Slider::Listener,
                            public juce::ChangeListener,
                            public FileDragOutContainer,
                            public EffectOverviewComponent::Listener,
                            public TonewrightDeviceDelegate,
                            public juce::Timer
{
public:
    // The page follows `device` (the application's controller by default).
    explicit EditorPageComponent(TW* device = nullptr);
    ~EditorPageComponent() override;

    void SelectCurrentPatch(bool reselect);
    void DeselectCurrentPatch();

    void updateData();
    void removeAllPedals();
    void resetEditMode();
    void showEffectPicker(int pedalIndex);
    void refreshSaveButtonState();
    void showTuner(bool show);
    juce::Image ampIcon();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void buttonClicked(juce::Button* button) override;
    void labelTextChanged(juce::Label* label) override;
    void editorShown(juce::Label* label, juce::TextEditor& editor) override;
    void editorHidden(juce::Label*, juce::TextEditor&) override {}
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void timerCallback() override;
    bool filesToDragOut(const juce::DragAndDropTarget::SourceDetails& details,
                        juce::StringArray& paths, bool& canMoveFiles) override;

    // EffectOverviewComponent::Listener
    void effectsChanged(EffectOverviewComponent*) override {}
    void effectClicked(int id) override;
    void clipSelectionClicked(int first, int end) override;
    void clipDropped(int position) override;
    void effectDraggingEnded(EffectOverviewComponent* overview, int fromIndex, int toIndex) override;

    // TonewrightDeviceDelegate
    void StateChanged() override;
    void EditorDataUpdated() override;
    void EditorParamsUpdated(DevicePatch* patch) override;
    void HwParamsReceived(HwChangeType change) override;
    void TunerUpdated(TunerCmd command) override;
    void PatchListUpdated() override;

    // The processor label's text for a load (a fraction of the pedal's capacity).
    static juce::String ProcessorText(float load);
    // The load of `sum` on a pedal of `capacity`: 0 when the pedal reported no capacity, so
    // that no infinity or NaN reaches a percentage or the bar.
    static float LoadFraction(float sum, uint16_t capacity);
    // The tempo a tap `elapsedMs` after the previous one stands for, or 0 outside 40..250.
    static int TapTempo(juce::int64 elapsedMs);
    // The file name (without suffix) a clip named `name` is exported under: characters a
    // clip name may not hold become "_", and an empty name becomes "Clip".
    static juce::String ExportName(const juce::String& name);
    // Copies the selected clip into the clipboard folder's "Temp" folder under its name;
    // an empty file when there is no current clip or the copy failed.
    juce::File exportSelectedClip();

    // The characters of a patch name.
    static constexpr const char* kPatchNameCharacters
        = " !#$%~&'()+,-0123456789;=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{}.";
    static constexpr int kPatchNameLength = 10;

    // For tests and the gallery.
    std::vector<EffectPedalComponent*> getPedals() const;
    juce::Component& getPedalContainer() { return pedalContainer; }
    juce::Viewport& getPedalViewport() { return pedalViewport; }
    EffectOverviewComponent& getOverview() { return overview; }
    PatchListComponent& getPatchList() { return patchList; }
    ClipboardComponent& getClipboard() { return clipboard; }
    juce::Slider& getLevelSlider() { return levelSlider; }
    juce::Label& getBpmLabel() { return bpmLabel; }
    juce::Label& getPatchNumberLabel() { return patchNumberLabel; }
    juce::Label& getPatchNameLabel() { return patchNameLabel; }
    juce::Label& getProcessorLabel() { return processorLabel; }
    QsImageButton& getMaxButton() { return maxButton; }
    QsImageButton& getAddButton() { return addButton; }
    QsImageButton& getDeleteButton() { return deleteButton; }
    QsImageButton& getClipButton() { return clipButton; }
    QsImageButton& getSaveButton() { return saveButton; }
    QsImageButton& getTapButton() { return tapButton; }
    QsImageButton& getTunerButton() { return tunerButton; }
    TunerComponent* getTunerOverlay() const { return tunerOverlay.get(); }
    juce::DialogWindow* getPickerWindow() const { return pickerWindow.getComponent(); }
    float getProcessorLoad() const { return processorLoad; }
    bool isAutoSavePaused() const { return autoSavePause.isCounting(); }
    // TAP with the time of the press given, as the button does with the current time.
    void tapAt(juce::int64 nowMs);

private:
    struct ButtonImages
    {
        juce::Image normal, over, down, disabled;
    };
    void styleButton(QsImageButton& button, const juce::String& text, const ButtonImages& images);
    // TUNER, ADD, DELETE and CLIP off without notification, the overview in Chain mode.
    void leaveModes();
    // Ends the modal windows this page opened (the picker and its list's Save Changes);
    // windows of other pages stay.
    void closeOwnWindows();
    void removeTuner();
    // The edit step before a clip is made or pasted: false when the user declined to save.
    bool saveBeforeClip();
    // Whether auto-save is on for the user: the pedal's setting, or off only for the pause
    // after a paste, which turns it on again.
    bool autoSaveOn();
    void applyState(int state);
    void updateParams();
    void setBpmText(int tempo);
    // A copy of the row selected in the patch list; false when it lies outside the list.
    bool selectedRowPatch(int& row, DevicePatch& patch);

    TW* device;
    // Before the patch list, which asks it, and gone after it.
    AutoSavePause autoSavePause;
    juce::Slider levelSlider;
    PatchListComponent patchList;
    ClipboardComponent clipboard;
    juce::StretchableLayoutManager layoutManager;
    std::unique_ptr<juce::StretchableLayoutResizerBar> resizerBar;
    std::vector<std::unique_ptr<EffectPedalComponent>> pedals;
    juce::Component pedalContainer;
    juce::Viewport pedalViewport;
    EffectOverviewComponent overview;
    std::unique_ptr<TunerComponent> tunerOverlay;
    QsImageButton maxButton { "Max" };
    QsImageButton addButton { "ADD" };
    QsImageButton deleteButton { "DELETE" };
    QsImageButton clipButton { "CLIP" };
    QsImageButton saveButton { "SAVE" };
    QsImageButton tapButton { "TAP" };
    QsImageButton tunerButton { "TUNER" };
    juce::Label bpmLabel;
    juce::Label patchNumberLabel;
    juce::Label patchNameLabel;
    juce::Label processorLabel;
    juce::int64 lastTapTime = 0;
    float processorLoad = 0.0f;
    bool lastEditedState = false;
    juce::Image ampIconCache;
    juce::Component::SafePointer<juce::DialogWindow> pickerWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditorPageComponent)
};
