#pragma once

#include "Shell/QsImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

class TW;

// The content of the "Save Changes" dialog: the patch being edited on the pedal (the
// source) and the slot to store it into (the destination), which Prev and Next step
// through, wrapping round the device patch list. OK stores the pedal's edit buffer into the
// destination and ends the dialog with 1 once the pedal has confirmed it; when the store
// fails, or the destination is no slot of the list, an error is shown and the dialog stays
// open, so that no caller takes unsaved edits for saved. Cancel ends it with 0 and sends
// nothing. Message thread only; the save blocks it until the pedal answers.
class SavePatchDialogComponent : public juce::Component, private juce::Button::Listener
{
public:
    // `patch` is the row of the edited patch in the controller's device patch list (-1:
    // none selected); the destination starts there. The controller is the application's
    // unless one is given.
    explicit SavePatchDialogComponent(int patch, TW* device = nullptr);
    ~SavePatchDialogComponent() override;

    // Closes every modal window, then runs the dialog modally for `patch`: 352 by 124, the
    // framework's own title bar, no close button. True when the edits were stored (OK
    // pressed and the pedal confirmed), false after Cancel or when no window could be made.
    static bool showSavePatchDialog(int patch, TW* device = nullptr);

    void paint(juce::Graphics&) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress&) override;

    int getSourcePatch() const { return sourcePatch; }
    int getDestinationPatch() const { return destinationPatch; }
    juce::Button& getNextButton() { return nextButton; }
    juce::Button& getPrevButton() { return prevButton; }
    juce::Button& getOkButton() { return okButton; }
    juce::Button& getCancelButton() { return cancelButton; }

    static constexpr int kWidth = 352;
    static constexpr int kHeight = 124;

private:
    void buttonClicked(juce::Button*) override;
    // The number of entries in the controller's list, from a copy taken under its lock.
    int patchCount() const;
    // Stores the edit buffer into the destination; true once the pedal confirmed it.
    bool save();
    void endDialog(int result);
    // "PATCH <number>" and the name of the list's entry at `row`, or "---" for a row the
    // list does not hold.
    void paintPatch(juce::Graphics&, int row, int x);

    TW* device;
    int sourcePatch;
    int destinationPatch;
    bool ended = false;
    QsImageButton nextButton { "Next" };
    QsImageButton prevButton { "Prev" };
    juce::TextButton okButton;
    juce::TextButton cancelButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SavePatchDialogComponent)
};
