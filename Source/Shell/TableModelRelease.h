#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// For a table that is its own model: declared as the table's last member, it detaches the
// model before anything else of the table goes.
//
// Without it the rows would outlive the model: they go last, in the list box's own
// destructor, and while they go the keyboard focus of a clicked cell or an open in-place
// editor is looked up through the rows' accessibility handlers, which ask the model for
// its row count. By then both the table's model part and the framework table's own list
// model are destroyed ("pure virtual method called"). Detached first, while everything the
// model reads is still there, the rows' cell components go at once, taking their focus and
// editors with them, and what is left of the rows can no longer reach either model.
class TableModelRelease
{
public:
    explicit TableModelRelease(juce::TableListBox& owner) : table(owner) {}

    ~TableModelRelease()
    {
        table.setModel(nullptr);
        table.juce::ListBox::setModel(nullptr);
    }

private:
    juce::TableListBox& table;

    JUCE_DECLARE_NON_COPYABLE(TableModelRelease)
};
