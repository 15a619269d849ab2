#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class NewsBrowserComponent;

// One node of the news index in the link tree: a heading when it has children, a link
// otherwise. It follows its node, so a changed index redraws and rebuilds itself.
class NewsNavItem : public juce::TreeViewItem, private juce::ValueTree::Listener
{
public:
    NewsNavItem(const juce::ValueTree& node, NewsBrowserComponent* browser);
    ~NewsNavItem() override;

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void itemOpennessChanged(bool isNowOpen) override;
    int getItemHeight() const override;
    void paintItem(juce::Graphics&, int width, int height) override;
    void itemClicked(const juce::MouseEvent&) override;
    void itemSelectionChanged(bool) override {}
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails&) override { return false; }

    // Replaces the sub-items with one item per child node, in order.
    void refreshSubItems();
    const juce::ValueTree& getNode() const { return node; }

private:
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged(juce::ValueTree& parent, int, int) override;
    void valueTreeParentChanged(juce::ValueTree&) override {}
    void treeChildrenChanged(const juce::ValueTree& parent);

    juce::ValueTree node;
    NewsBrowserComponent* browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NewsNavItem)
};

// The link tree beside the News page's browser: the heading "Updates" over the news index,
// shown fully expanded with its root hidden. Message thread only.
class NewsNavComponent : public juce::Component
{
public:
    explicit NewsNavComponent(NewsBrowserComponent* browser);
    ~NewsNavComponent() override;

    // Shows `tree` in place of the current index.
    void SetRoot(const juce::ValueTree& tree);
    // The index shown; invalid before the first SetRoot.
    juce::ValueTree getRootNode() const;

    void paint(juce::Graphics&) override;
    void resized() override;

    juce::TreeView& getTreeView() { return treeView; }

private:
    juce::TreeView treeView;
    std::unique_ptr<NewsNavItem> rootItem;
    NewsBrowserComponent* browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NewsNavComponent)
};
