#pragma once

#include "Shell/TableHeaderFit.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A table whose cells can be edited in place (with TWEditableLabelCellComponent). A table
// that wants editable cells derives from it and supplies the cell texts and takes the
// edited ones back.
class TWInlineEditableTableListBox : public juce::TableListBox
{
public:
    TWInlineEditableTableListBox(const juce::String& componentName, juce::TableListBoxModel* model);

    // The text of a cell; empty by default.
    virtual juce::String getText(int columnId, int row) const;
    // Stores an edited cell text; does nothing by default.
    virtual void setText(int columnId, int row, const juce::String& text);

private:
    TableHeaderFit headerFit { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TWInlineEditableTableListBox)
};
