#include "Shell/TWEditableLabelCellComponent.h"

#include "Shell/TWTextFilters.h"

const char* const TWEditableLabelCellComponent::kNameCharacters =
    "!%&'+,-.=_ ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

TWEditableLabelCellComponent::TWEditableLabelCellComponent(TWInlineEditableTableListBox& ownerTable)
    : owner(ownerTable)
{
    // Double click only: a single click selects the row. A lost focus keeps the edit.
    setEditable(false, true, false);
    setColour(juce::Label::textColourId, juce::Colours::black);
}

void TWEditableLabelCellComponent::setRowAndColumn(int newRow, int newColumnId)
{
    // The table refreshes its cells whenever its content or columns change; showing the
    // text again would close an open editor and throw the user's typing away. A cell
    // that now shows another cell's text ends the edit.
    if (isBeingEdited() && newRow == row && newColumnId == columnId)
        return;
    row = newRow;
    columnId = newColumnId;
    setText(owner.getText(columnId, row), juce::dontSendNotification);
}

void TWEditableLabelCellComponent::setCharacterLimit(int limit)
{
    characterLimit = limit;
}

template <typename Forward>
void TWEditableLabelCellComponent::forwardToRow(const juce::MouseEvent& event, Forward&& forward)
{
    if (auto* rowComponent = owner.getComponentForRowNumber(row))
        forward(*rowComponent, event.getEventRelativeTo(rowComponent));
}

void TWEditableLabelCellComponent::mouseDown(const juce::MouseEvent& event)
{
    forwardToRow(event, [](juce::Component& c, const juce::MouseEvent& e) { c.mouseDown(e); });
}

void TWEditableLabelCellComponent::mouseUp(const juce::MouseEvent& event)
{
    forwardToRow(event, [](juce::Component& c, const juce::MouseEvent& e) { c.mouseUp(e); });
}

void TWEditableLabelCellComponent::mouseDrag(const juce::MouseEvent& event)
{
    forwardToRow(event, [](juce::Component& c, const juce::MouseEvent& e) { c.mouseDrag(e); });
}

void TWEditableLabelCellComponent::mouseEnter(const juce::MouseEvent& event)
{
    forwardToRow(event, [](juce::Component& c, const juce::MouseEvent& e) { c.mouseEnter(e); });
}

void TWEditableLabelCellComponent::mouseExit(const juce::MouseEvent& event)
{
    forwardToRow(event, [](juce::Component& c, const juce::MouseEvent& e) { c.mouseExit(e); });
}

void TWEditableLabelCellComponent::textWasEdited()
{
    owner.setText(columnId, row, getText());
}

void TWEditableLabelCellComponent::editorShown(juce::TextEditor* editor)
{
    juce::Label::editorShown(editor);
    if (characterLimit > 0)
        editor->setInputFilter(new TWCharacterRestrictionFilter(kNameCharacters, characterLimit, false), true);
}

void TWEditableLabelCellComponent::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    // The pedal stores names blank-padded. The blanks go through the input filter, so a
    // limit below the padded length still holds; a longer text is left as it is.
    const int length = editor.getTotalNumChars();
    if (length < kPaddedLength)
    {
        editor.moveCaretToEnd();
        editor.insertTextAtCaret(juce::String::repeatedString(" ", kPaddedLength - length));
    }
    juce::Label::textEditorReturnKeyPressed(editor);
}

void TWEditableLabelCellComponent::textEditorTextChanged(juce::TextEditor& editor)
{
    // The label's own handling, but committing as typed: only Return pads.
    if (getCurrentTextEditor() == nullptr || hasKeyboardFocus(true) || isCurrentlyBlockedByAnotherModalComponent())
        return;
    juce::Label::textEditorReturnKeyPressed(editor);
}

void TWEditableLabelCellComponent::inputAttemptWhenModal()
{
    if (auto* editor = getCurrentTextEditor())
        juce::Label::textEditorReturnKeyPressed(*editor);
}
