#pragma once

#include "Shell/TWInlineEditableTableListBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A table cell that shows its owner's text and edits it on double click. Single clicks
// and drags go to the table's row, so the row can still be selected and dragged. Return
// fills the text with blanks to the pedal's 20 characters before it is committed; losing
// the edit any other way (a click elsewhere, the focus gone) commits the text as typed;
// Escape discards it.
class TWEditableLabelCellComponent : public juce::Label
{
public:
    explicit TWEditableLabelCellComponent(TWInlineEditableTableListBox& owner);

    // Shows the owner's text of that cell (without a change notification).
    void setRowAndColumn(int row, int columnId);
    // Above 0, the editor accepts only the pedal's name characters, at most this many.
    void setCharacterLimit(int limit);

    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    // A click outside while the editor is open: commit the text as typed.
    void inputAttemptWhenModal() override;

    // The characters a pedal name may hold.
    static const char* const kNameCharacters;
    // The length the pedal stores names with; Return pads to it.
    static constexpr int kPaddedLength = 20;

protected:
    void textWasEdited() override;
    void editorShown(juce::TextEditor*) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorTextChanged(juce::TextEditor&) override;

private:
    // The table's row component of this cell's row and the event in its coordinates.
    template <typename Forward>
    void forwardToRow(const juce::MouseEvent& event, Forward&& forward);

    TWInlineEditableTableListBox& owner;
    int row = 0;
    int columnId = 0;
    int characterLimit = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TWEditableLabelCellComponent)
};
