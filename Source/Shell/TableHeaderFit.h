#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps the columns of a table whose header stretches them to fit as wide as the rows'
// visible width, no more. Declared as a member of the table, after its base.
//
// The framework fits the columns only when the table itself is resized. Rows that arrive
// later give the list its vertical scroll bar and narrow the rows' view by the bar's
// width, the columns stay as wide as before, and the rows get a horizontal bar and can be
// scrolled sideways by that much (a drag along the list's edge does), cutting off the
// first column. Rows that go take the bar away and leave a strip beside the columns. The
// rows' view is the viewport's content holder, which the viewport sizes whenever it is
// resized or a scroll bar comes or goes; each of its size changes fits the columns again.
class TableHeaderFit : private juce::ComponentListener
{
public:
    explicit TableHeaderFit(juce::TableListBox& table);
    ~TableHeaderFit() override;

private:
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void fit();

    juce::TableListBox& table;
    juce::Component::SafePointer<juce::Component> view;
    bool fitting = false;

    JUCE_DECLARE_NON_COPYABLE(TableHeaderFit)
};
