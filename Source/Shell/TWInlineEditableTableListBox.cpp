/*
 * Supplies neutral defaults for in-place editing: until a derived class overrides them, cells read
 * as empty and edits are dropped.
 */
#include "Shell/TWInlineEditableTableListBox.h"

TWInlineEditableTableListBox::TWInlineEditableTableListBox(const juce::String& componentName,
                                                           juce::TableListBoxModel* model)
    : juce::TableListBox(componentName, model)
{
}

juce::String TWInlineEditableTableListBox::getText(int, int) const
{
    return {};
}

void TWInlineEditableTableListBox::setText(int, int, const juce::String&)
{
}
