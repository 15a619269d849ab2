#include "Shell/TableHeaderFit.h"

TableHeaderFit::TableHeaderFit(juce::TableListBox& owner) : table(owner)
{
    // The list box's viewport shows one component of its own for the rows, for its whole
    // life; the holder around it is the visible part.
    if (auto* viewport = table.getViewport())
        if (auto* rows = viewport->getViewedComponent())
            view = rows->getParentComponent();
    if (view != nullptr)
        view->addComponentListener(this);
}

TableHeaderFit::~TableHeaderFit()
{
    if (view != nullptr)
        view->removeComponentListener(this);
}

void TableHeaderFit::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        fit();
}

void TableHeaderFit::fit()
{
    auto& header = table.getHeader();
    // Fitting changes the rows' width, which the viewport answers by sizing the view again:
    // that change is taken by the rounds here.
    if (fitting || !header.isStretchToFitActive())
        return;
    const juce::ScopedValueSetter<bool> inFit(fitting, true);
    // The columns' new width could take a scroll bar away or bring one (when they cannot
    // shrink far enough); each round settles the bars further, as the viewport's own do.
    for (int round = 0; round < 3; ++round)
    {
        const int width = table.getVisibleContentWidth();
        header.resizeAllColumnsToFit(width);
        // The header tells the table of its new widths only later, by a message; until
        // then the rows would keep the old width.
        table.setMinimumContentWidth(header.getTotalWidth());
        if (table.getVisibleContentWidth() == width)
            break;
    }
}
