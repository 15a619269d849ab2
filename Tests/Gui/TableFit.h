#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Whether a table whose header stretches its columns to fit shows them as wide as its rows'
// visible width, with no horizontal scroll bar and its rows not scrolled sideways (which
// cuts off the first column). The header rounds each stretched column down to whole
// pixels: the columns may fall short by less than a pixel each, never more.
inline testing::AssertionResult ColumnsFitTheRows(juce::TableListBox& table)
{
    auto* viewport = table.getViewport();
    if (viewport == nullptr)
        return testing::AssertionFailure() << "the table has no viewport";
    const int visible = table.getVisibleContentWidth();
    const int columns = table.getHeader().getTotalWidth();
    const int rounding = table.getHeader().getNumColumns(true) - 1;
    if (columns > visible || columns < visible - rounding)
        return testing::AssertionFailure() << "the columns are " << columns << " pixels wide, the rows' view "
                                           << visible;
    if (viewport->getHorizontalScrollBar().isVisible())
        return testing::AssertionFailure() << "a horizontal scroll bar shows";
    if (viewport->getViewPositionX() != 0)
        return testing::AssertionFailure() << "the rows are scrolled sideways by " << viewport->getViewPositionX()
                                           << " pixels";
    return testing::AssertionSuccess();
}
