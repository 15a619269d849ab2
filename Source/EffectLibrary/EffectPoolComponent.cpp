/*
 * Turns the connected model's effect records into a two-level ValueTree of categories and modules,
 * and shows it through tree items that listen to their nodes. Code here changes the nodes, and the
 * items repaint or rebuild themselves in answer. A new connection replaces the whole tree, while
 * an effects update only rewrites flags in place, so open categories and the selection survive it.
 * Deleting removes nodes from this tree alone; loading looks the selected ids up in the model
 * again and hands the records to the controller on a worker thread.
 */
#include "EffectLibrary/EffectPoolComponent.h"

#include "Device/TonewrightDevice.h"
#include "EffectLibrary/EffectRecords.h"
#include "Server/ServerRecords.h"
#include "Text/ReadingOrderLayout.h"
#include "Shell/TWDialogComponent.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Shell/NoticeRegistration.h"
#include "Utils/MessageThreadPosts.h"

#include <algorithm>
#include <chrono>

namespace
{
const juce::Colour kEffectPoolBgColor(41, 47, 57);
const juce::Colour kEffectPoolHeaderBgColor(54, 66, 79);

const juce::Identifier kEffectPoolName("name");
const juce::Identifier kId("id");
// These three flags count by their presence, not their value, so clearing one means removing the
// property; setting it to 0 would still read as set.
const juce::Identifier kDeleted("deleted");
const juce::Identifier kNew("new");
const juce::Identifier kIncompatible("incompatible");

juce::Font itemFont()
{
    return TonewrightLookAndFeel::GetAppFont(18.0f, juce::Font::bold);
}

// Looks one level down only, so a category gets the badge from its modules, and a module, having
// no children, does not.
bool hasNewChild(const juce::ValueTree& node)
{
    for (const auto& child : node)
        if (child.hasProperty(kNew))
            return true;
    return false;
}

// Walks the live items, parent before children. Sub items exist only while their parent is open,
// so modules in a closed category are not found. Each ValueTree added is a new handle on the same
// shared node, which stays valid after the item is deleted.
void collectSelected(juce::TreeViewItem* item, juce::OwnedArray<juce::ValueTree>& items)
{
    if (item == nullptr)
        return;
    if (item->isSelected())
        if (auto* poolItem = dynamic_cast<EffectPoolItem*>(item))
            items.add(new juce::ValueTree(poolItem->getNode()));
    for (int i = 0; i < item->getNumSubItems(); ++i)
        collectSelected(item->getSubItem(i), items);
}
} // namespace

// --- EffectPoolItem ---------------------------------------------------------------------

EffectPoolItem::EffectPoolItem(juce::ValueTree n, juce::UndoManager* u, EffectPoolInfoComponent* i)
    : node(std::move(n))
    , undoManager(u)
    , info(i)
{
    node.addListener(this);
}

EffectPoolItem::~EffectPoolItem()
{
    node.removeListener(this);
}

bool EffectPoolItem::mightContainSubItems()
{
    // Asks the node and not the items: a closed category has no sub items yet but still needs its
    // open button.
    return node.getNumChildren() > 0;
}

juce::String EffectPoolItem::getUniqueName() const
{
    return node[kEffectPoolName].toString();
}

void EffectPoolItem::itemOpennessChanged(bool isNowOpen)
{
    if (isNowOpen && getNumSubItems() == 0)
    {
        refreshSubItems();
        return;
    }
    // Dropping the sub items also drops their selection without a selection callback, so the panel
    // has to check for itself whether its module is still selected.
    clearSubItems();
    if (info != nullptr)
        info->RefreshState();
}

void EffectPoolItem::refreshSubItems()
{
    clearSubItems();
    for (const auto& child : node)
        addSubItem(new EffectPoolItem(child, undoManager, info));
}

void EffectPoolItem::paintItem(juce::Graphics& g, int width, int height)
{
    // The order of the tests sets the precedence: a node flagged both incompatible and new is
    // drawn in the incompatible colour.
    juce::Colour colour(169, 169, 169);
    if (node.hasProperty(kIncompatible))
        colour = juce::Colour(20, 20, 20);
    else if (node.hasProperty(kNew))
        colour = juce::Colours::white;
    else if (node.hasProperty(kDeleted))
        colour = juce::Colour(244, 215, 90);

    const auto font = itemFont();
    const auto name = node[kEffectPoolName].toString();
    g.setFont(font);
    g.setColour(colour);
    TextDirection::DrawText(g, name, { 4, 0, width - 4, height }, juce::Justification::centredLeft, true);
    if (hasNewChild(node))
    {
        g.setColour(juce::Colour(244, 215, 90));
        // The name starts at x = 4, so the offset of 12 leaves a gap of 8 px: a name 80 px wide
        // ends at 84 and the badge starts at 92.
        g.drawText("NEW", font.getStringWidth(name) + 12, 0, 40, height, juce::Justification::centredLeft, false);
    }
}

void EffectPoolItem::itemSelectionChanged(bool)
{
    // A category's id is only the top byte of a module id, so it must not reach the panel's module
    // lookup; -1 empties the panel instead.
    if (info != nullptr)
        info->SetCurrentSelection(node.getNumChildren() > 0 ? -1 : static_cast<int>(node[kId]));
}

void EffectPoolItem::getSelectedTreeViewItems(juce::TreeView& tree, juce::OwnedArray<juce::ValueTree>& items)
{
    collectSelected(tree.getRootItem(), items);
}

void EffectPoolItem::applyFlags(juce::ValueTree& node, int32_t status, bool compatible)
{
    // Incompatibility outranks the status, as it does in paintItem, so the status is not looked at
    // here.
    if (!compatible)
    {
        node.setProperty(kIncompatible, 1, nullptr);
        return;
    }
    const std::pair<const juce::Identifier*, int32_t> flags[] = { { &kDeleted, VfmEffect::kDeleted },
                                                                  { &kNew, VfmEffect::kNotOnDevice },
                                                                  { &kIncompatible, VfmEffect::kIncompatible } };
    // Each pass sets the flag that matches the status and removes the others, so a module that was
    // new loses that mark once its status changes. A status that matches none clears all three.
    // The null undo manager keeps flag changes out of the undo history, which is meant for
    // removals.
    for (const auto& [flag, value] : flags)
    {
        if (status == value)
            node.setProperty(*flag, 1, nullptr);
        else
            node.removeProperty(*flag, nullptr);
    }
}

// The node comes by value, but a ValueTree is a handle on shared data, so the flags written at the
// leaves reach the displayed tree and its listeners.
void EffectPoolItem::refreshEffectTree(TW& device, juce::ValueTree node)
{
    if (node.getNumChildren() > 0)
    {
        for (auto child : node)
            refreshEffectTree(device, child);
        return;
    }
    // Ids are stored as signed ints, and this cast restores the unsigned value: 0x80000001 is held
    // as -2147483647 and comes back as 0x80000001.
    VfmEffect* module = FindModelModule(device, static_cast<uint32_t>(static_cast<juce::int64>(node[kId])));
    if (module == nullptr)
        return;
    const auto snapshot = EffectSnapshot::Of(*module);
    applyFlags(node, snapshot.status, TW::isCompatible(snapshot.support, device.GetGlobalData().supportVfm));
}

void EffectPoolItem::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&)
{
    // A listener also hears of changes below its own node, so a category repaints, badge included,
    // when one of its modules changes its flags.
    repaintItem();
}

void EffectPoolItem::structureChanged(juce::ValueTree& parent)
{
    // Deeper nodes have items of their own that follow them.
    if (parent != node)
        return;
    // The open state is read before the rebuild and put back after it. The new sub items start
    // unselected, and any categories among them start closed.
    const bool wasOpen = isOpen();
    refreshSubItems();
    treeHasChanged();
    setOpen(wasOpen);
}

void EffectPoolItem::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree&)
{
    structureChanged(parent);
}

void EffectPoolItem::valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree&, int)
{
    structureChanged(parent);
}

void EffectPoolItem::valueTreeChildOrderChanged(juce::ValueTree& parent, int, int)
{
    structureChanged(parent);
}

// --- EffectPoolComponent ----------------------------------------------------------------

EffectPoolComponent::EffectPoolComponent(TW* d)
    : device(d != nullptr ? d : TW::Device())
    , info(this)
{
    treeView.setDefaultOpenness(false);
    treeView.setMultiSelectEnabled(true);
    treeView.setRootItemVisible(false);
    treeView.setColour(juce::TreeView::backgroundColourId, kEffectPoolBgColor);
    treeView.setColour(juce::TreeView::selectedItemBackgroundColourId, juce::Colour(54, 66, 80));
    treeView.setColour(juce::TreeView::dragAndDropIndicatorColourId, juce::Colour(246, 171, 109));
    addAndMakeVisible(treeView);
    addAndMakeVisible(info);
    // Registered last, so that a notice finds the tree view and the panel already set up.
    ListenForNotices(*device, this);
}

EffectPoolComponent::~EffectPoolComponent()
{
    device->RemoveListener(this);
    // A batch still being written ends with the controller; it touches nothing here.
    joinLoader();
    treeView.setRootItem(nullptr);
}

// Destroying or assigning over a joinable std::thread ends the program, so the destructor and
// loadSelectedItems both call this first. It blocks until the thread returns, which in the
// destructor can take as long as the rest of the batch.
void EffectPoolComponent::joinLoader()
{
    if (loader.joinable())
        loader.join();
}

void EffectPoolComponent::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.setColour(kEffectPoolBgColor);
    // Must agree with resized: at a height of 600 this area and the tree both end at 408, and the
    // panel starts at 412.
    g.fillRect(0, 30, w, h - 222);
    g.setColour(kEffectPoolHeaderBgColor);
    g.fillRect(0, 0, w, 30);
    // The look and feel wants a header component to draw a column; this empty one only serves that
    // call.
    juce::TableHeaderComponent header;
    getLookAndFeel().drawTableHeaderColumn(g, header, TRANS("Effect Pool"), 1, w, 35, false, false, 0);
}

void EffectPoolComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    treeView.setBounds(8, 48, w - 8, h - 240);
    info.setBounds(0, h - 188, w, 188);
}

bool EffectPoolComponent::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::deleteKey)
    {
        deleteSelectedItems();
        return true;
    }
    return juce::Component::keyPressed(key);
}

void EffectPoolComponent::StateChanged()
{
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<EffectPoolComponent>(this)] {
        if (safe != nullptr)
            safe->stateChangedOnMessageThread();
    });
}

void EffectPoolComponent::stateChangedOnMessageThread()
{
    // The state is read when the posted call runs, not when the notice came, so after two quick
    // changes both calls may act on the later state.
    switch (device->GetState())
    {
    case DeviceState::Connected:
        populatePool();
        break;
    case DeviceState::Disconnected:
        // The view only lets go of the root item; rootItem keeps it alive until populatePool
        // replaces it. With no root in the view, selection queries find nothing.
        treeView.setRootItem(nullptr);
        info.SetCurrentSelection(-1);
        break;
    default:
        break;
    }
}

void EffectPoolComponent::EffectsUpdated()
{
    MessageThreadPosts::Post([safe = juce::Component::SafePointer<EffectPoolComponent>(this)] {
        if (safe != nullptr)
            safe->effectsUpdatedOnMessageThread();
    });
}

void EffectPoolComponent::effectsUpdatedOnMessageThread()
{
    if (rootItem != nullptr)
    {
        // Flags first, then the panel, which reads the module again and so updates its load button
        // after a batch.
        EffectPoolItem::refreshEffectTree(*device, rootItem->getNode());
        info.RefreshState();
    }
    repaint();
}

juce::ValueTree EffectPoolComponent::buildTree(TW& device)
{
    TWModel* model = ConnectedModel(device);
    if (model == nullptr)
        return {};

    std::vector<EffectSnapshot> modules;
    for (VfmEffect* effect : model->effects.Effects())
        modules.push_back(EffectSnapshot::Of(*effect));
    // Sorting before grouping puts the modules of every category in displayName order, although
    // the rows show shownName.
    std::stable_sort(modules.begin(), modules.end(),
                     [](const EffectSnapshot& a, const EffectSnapshot& b) { return a.displayName < b.displayName; });

    juce::ValueTree root("root");
    root.setProperty(kEffectPoolName, juce::String(static_cast<juce::uint64>(device.DeviceId())), nullptr);
    const Support offered = device.GetGlobalData().supportVfm;
    std::vector<juce::ValueTree> categories;
    for (const auto& module : modules)
    {
        const std::string categoryName = module.categoryName.empty() ? "<unknown>" : module.categoryName;
        auto found = std::find_if(categories.begin(), categories.end(), [&](const juce::ValueTree& c) {
            return c[kEffectPoolName].toString().toStdString() == categoryName;
        });
        if (found == categories.end())
        {
            // Category names come from module files; a name that is no valid identifier
            // still needs a node type.
            const juce::String type = juce::String::fromUTF8(categoryName.c_str());
            juce::ValueTree category(type.isNotEmpty() ? juce::Identifier(type) : juce::Identifier("category"));
            category.setProperty(kEffectPoolName, type, nullptr);
            // The category takes the top byte of the id of the first module met in it: 0x07000012
            // gives 7.
            category.setProperty(kId, static_cast<int>(module.id >> 24), nullptr);
            categories.push_back(category);
            // push_back may move the vector's storage and invalidate found, so it is set again to
            // the new last element.
            found = categories.end() - 1;
        }
        juce::ValueTree node("effect");
        node.setProperty(kEffectPoolName, juce::String::fromUTF8(module.shownName.c_str()), nullptr);
        node.setProperty(kId, static_cast<int>(module.id), nullptr);
        EffectPoolItem::applyFlags(node, module.status, TW::isCompatible(module.support, offered));
        found->appendChild(node, nullptr);
    }
    // Categories go by id, not by name; equal ids keep the order in which the categories were
    // first met.
    std::stable_sort(categories.begin(), categories.end(), [](const juce::ValueTree& a, const juce::ValueTree& b) {
        return static_cast<int>(a[kId]) < static_cast<int>(b[kId]);
    });
    for (auto& category : categories)
        root.appendChild(category, nullptr);
    return root;
}

void EffectPoolComponent::populatePool()
{
    // The view does not own its root item and must drop it before the assignment to rootItem
    // deletes the old one. If no model is connected, the view stays empty. A rebuild also brings
    // back rows that deleteSelectedItems removed.
    treeView.setRootItem(nullptr);
    auto root = buildTree(*device);
    if (!root.isValid())
        return;
    // The removals of the tree just replaced cannot be undone into the new one.
    undoManager.clearUndoHistory();
    auto item = std::make_unique<EffectPoolItem>(root, &undoManager, &info);
    rootItem = std::move(item);
    treeView.setRootItem(rootItem.get());
}

bool EffectPoolComponent::isItemSelected(int id)
{
    juce::OwnedArray<juce::ValueTree> selected;
    EffectPoolItem::getSelectedTreeViewItems(treeView, selected);
    for (auto* node : selected)
        if (node->hasProperty(kId) && static_cast<int>((*node)[kId]) == id)
            return true;
    return false;
}

void EffectPoolComponent::deleteSelectedItems()
{
    juce::OwnedArray<juce::ValueTree> selected;
    EffectPoolItem::getSelectedTreeViewItems(treeView, selected);
    // One transaction for the whole selection, so a single undo brings all of it back.
    undoManager.beginNewTransaction();
    // Parents precede children in the list, so going backwards removes a module before its
    // selected category. Each removal makes the tree delete and rebuild items; the loop relies
    // only on the collected nodes, which outlive them. The root has no parent and is skipped.
    for (int i = selected.size() - 1; i >= 0; --i)
    {
        auto node = *selected[i];
        auto parent = node.getParent();
        if (parent.isValid())
            parent.removeChild(node, &undoManager);
    }
}

void EffectPoolComponent::loadSelectedItems()
{
    // One batch at a time: the controller writes a batch synchronously on the thread
    // that hands it over.
    if (loading.exchange(true))
        return;
    // An earlier thread may have cleared loading and still be joinable; it has to be joined before
    // loader is assigned again. Clearing the flag is its last step, so the wait is short.
    joinLoader();

    juce::OwnedArray<juce::ValueTree> selected;
    EffectPoolItem::getSelectedTreeViewItems(treeView, selected);
    std::vector<VfmEffect*> batch;
    // Goes backwards, so the batch is in reverse tree order. Categories add nothing themselves,
    // and ids without a record in the model are left out.
    for (int i = selected.size() - 1; i >= 0; --i)
    {
        const auto& node = *selected[i];
        if (node.getNumChildren() > 0)
            continue;
        if (VfmEffect* module = FindModelModule(*device, static_cast<uint32_t>(static_cast<juce::int64>(node[kId]))))
            batch.push_back(module);
    }

    auto* dialog = new TWDialogComponent(TRANS("Updating Effects..."), false, false);
    dialog->show({}, TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);
    juce::Component::SafePointer<juce::Component> safeDialog(dialog);

    TW* controller = device;
    loader = std::thread([this, controller, batch, safeDialog] {
        // Waits out the asynchronous list writes (a favourite mark, a restore) so that the
        // batch does not interleave with them.
        controller->WaitForListWrites([controller] { return controller->GetState() == DeviceState::Unloading; });
        controller->FX_Add(batch);
        // Components belong to the message thread, so closing the window is posted there. The
        // SafePointer covers a dialog that is gone by then.
        MessageThreadPosts::Post([safeDialog] {
            if (safeDialog == nullptr)
                return;
            if (auto* window = safeDialog->findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState(0);
        });
        // Stays the last step: from here on a new batch may start, and the thread must not touch
        // the pool after it.
        loading = false;
    });
}
