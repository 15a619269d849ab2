#pragma once

// The Patch page on a controller connected to the virtual pedal: its list, pool and
// buttons, with helpers that point at row boundaries the way the framework reports them.

#include "PatchPoolSupport.h"

#include "PatchLibrary/PatchListComponent.h"
#include "PatchLibrary/PatchPageComponent.h"

#include <chrono>
#include <memory>

class PatchPageTestBase : public PatchPoolTestBase
{
protected:
    ~PatchPageTestBase() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        page.reset();
        editorList.reset();
    }

    // The page is built on first use, so that a test can set up HOME and the pedal first.
    PatchPageComponent& Page()
    {
        if (page == nullptr)
        {
            page = std::make_unique<PatchPageComponent>(&controller);
            page->setSize(1280, 700);
        }
        return *page;
    }

    PatchListComponent& List() { return Page().getList(); }

    // Connects, reads the list and lets the page rebuild its rows.
    bool ConnectPage()
    {
        Page();
        if (!ConnectAndLoad())
            return false;
        juce::MessageManager::callAsync([this] { List().updateData(); });
        return DispatchPending() && List().getNumRows() == 100;
    }

    // A point in the list (its coordinates) whose insertion index is `boundary`, with the
    // list scrolled to the top.
    juce::Point<int> Boundary(PatchListComponent& list, int boundary)
    {
        list.getViewport()->setViewPosition(0, 0);
        return { 200, PatchListComponent::kHeaderHeight + boundary * PatchListComponent::kRowHeight + 3 };
    }

    // Selects the rows as a user would, without the selection's own pedal work mattering.
    static void SelectRows(PatchListComponent& list, std::initializer_list<int> rows)
    {
        list.deselectAllRows();
        for (int row : rows)
            list.selectRow(row, true, false);
    }

    static juce::DragAndDropTarget::SourceDetails Details(const juce::String& description, juce::Component* source,
                                                         juce::Point<int> at)
    {
        return juce::DragAndDropTarget::SourceDetails(description, source, at);
    }

    std::unique_ptr<PatchPageComponent> page;
    std::unique_ptr<PatchListComponent> editorList;
};
