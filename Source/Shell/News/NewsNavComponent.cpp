/*
 * Shows a ValueTree of news as a tree of items and sends clicks to the browser. SetRoot wraps the
 * root node in one item, and opening an item builds the items of its children, so the tree unfolds
 * level by level. Each item listens to its node and rebuilds its branch when that node's children
 * change. The items hold a plain pointer to the browser, so it must outlive them unless it is
 * null.
 */
#include "Shell/News/NewsNavComponent.h"

#include "Shell/News/NewsBrowserComponent.h"
#include "Text/ReadingOrderLayout.h"
#include "Shell/TonewrightLookAndFeel.h"

namespace
{
const juce::Identifier kNewsName("name");
const juce::Identifier kUrl("url");
} // namespace

NewsNavItem::NewsNavItem(const juce::ValueTree& nodeToShow, NewsBrowserComponent* browserToUse)
    : node(nodeToShow), browser(browserToUse)
{
    node.addListener(this);
}

NewsNavItem::~NewsNavItem()
{
    node.removeListener(this);
}

bool NewsNavItem::mightContainSubItems()
{
    return node.getNumChildren() > 0;
}

juce::String NewsNavItem::getUniqueName() const
{
    return node[kNewsName].toString();
}

void NewsNavItem::itemOpennessChanged(bool isNowOpen)
{
    // Sub-items are built on opening, not in the constructor. As items are open by default, adding
    // one level triggers the building of the next.
    if (isNowOpen && getNumSubItems() == 0)
        refreshSubItems();
    else
        clearSubItems();
}

int NewsNavItem::getItemHeight() const
{
    // A node with children is a heading 40 pixels high, a leaf a link of 20; paintItem makes the
    // same test.
    return node.getNumChildren() > 0 ? 40 : 20;
}

void NewsNavItem::paintItem(juce::Graphics& g, int width, int height)
{
    if (node.getNumChildren() > 0)
    {
        g.setColour(juce::Colour(169, 169, 169));
        g.setFont(TonewrightLookAndFeel::GetAppFont(18.0f, juce::Font::bold));
    }
    else
    {
        g.setColour(juce::Colour(77, 108, 207));
        g.setFont(TonewrightLookAndFeel::GetAppFont(14.0f, juce::Font::bold));
    }
    TextDirection::DrawText(g, node[kNewsName].toString(), { 4, 0, width - 4, height }, juce::Justification::centredLeft,
                            true);
}

void NewsNavItem::itemClicked(const juce::MouseEvent&)
{
    // The url property decides whether a click does anything, not the lack of children, so a
    // heading that has one opens its page too.
    if (browser != nullptr && node.hasProperty(kUrl))
        browser->open(node[kUrl].toString());
}

void NewsNavItem::refreshSubItems()
{
    clearSubItems();
    for (const auto& child : node)
        addSubItem(new NewsNavItem(child, browser));
}

void NewsNavItem::valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier&)
{
    // Changes of descendants arrive here as well; their own items repaint for them.
    if (changed == node)
        repaintItem();
}

void NewsNavItem::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree&)
{
    treeChildrenChanged(parent);
}

void NewsNavItem::valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree&, int)
{
    treeChildrenChanged(parent);
}

void NewsNavItem::valueTreeChildOrderChanged(juce::ValueTree& parent, int, int)
{
    treeChildrenChanged(parent);
}

void NewsNavItem::treeChildrenChanged(const juce::ValueTree& parent)
{
    // A listener of a node hears its descendants' changes too; only its own children
    // shape this item.
    if (parent != node)
        return;
    refreshSubItems();
    treeHasChanged();
    setOpen(true);
}

NewsNavComponent::NewsNavComponent(NewsBrowserComponent* browserToUse) : browser(browserToUse)
{
    addAndMakeVisible(treeView);
    treeView.setDefaultOpenness(false);
    treeView.setMultiSelectEnabled(false);
    treeView.setRootItemVisible(false);
    treeView.setOpenCloseButtonsVisible(false);
    treeView.setIndentSize(0);
    // Every item opens as it is added, so the whole index shows expanded.
    treeView.setDefaultOpenness(true);
}

NewsNavComponent::~NewsNavComponent()
{
    // The view keeps a plain pointer to the root item, and rootItem, declared after treeView, is
    // destroyed first. Detaching keeps the view from reaching a deleted item.
    treeView.setRootItem(nullptr);
}

void NewsNavComponent::SetRoot(const juce::ValueTree& tree)
{
    // The old root must leave the view before the move below deletes it.
    treeView.setRootItem(nullptr);
    auto newRoot = std::make_unique<NewsNavItem>(tree, browser);
    rootItem = std::move(newRoot);
    treeView.setRootItem(rootItem.get());
}

juce::ValueTree NewsNavComponent::getRootNode() const
{
    return rootItem != nullptr ? rootItem->getNode() : juce::ValueTree();
}

void NewsNavComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colour(153, 153, 153));
    g.setFont(TonewrightLookAndFeel::GetAppFont(16.0f, juce::Font::bold));
    g.drawText(TRANS("Updates"), 0, 8, getWidth() - 16, 24, juce::Justification::centred, true);
}

void NewsNavComponent::resized()
{
    treeView.setBounds(32, 32, getWidth() - 40, getHeight() - 32);
}
