#pragma once

#include "Device/TonewrightDeviceDelegate.h"
#include "EffectLibrary/EffectPoolInfoComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class TW;
class EffectPoolComponent;
struct TWModel;

// One node of the effect pool's tree: the root, a category or a module. It shows its
// node's flags and follows the node's changes.
class EffectPoolItem : public juce::TreeViewItem, private juce::ValueTree::Listener
{
public:
    EffectPoolItem(juce::ValueTree node, juce::UndoManager* undoManager, EffectPoolInfoComponent* info);
    ~EffectPoolItem() override;

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void itemOpennessChanged(bool isNowOpen) override;
    int getItemHeight() const override { return 26; }
    void paintItem(juce::Graphics&, int width, int height) override;
    void itemSelectionChanged(bool isNowSelected) override;
    juce::var getDragSourceDescription() override { return "EffectPoolItem"; }
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails&) override { return false; }

    // Appends a copy of the node of every selected item of the tree, at every depth, in
    // tree order.
    static void getSelectedTreeViewItems(juce::TreeView& tree, juce::OwnedArray<juce::ValueTree>& items);
    // Re-derives the module flags below the node from the connected model's records.
    static void refreshEffectTree(TW& device, juce::ValueTree node);
    // The flags of a module node for the module's status and compatibility.
    static void applyFlags(juce::ValueTree& node, int32_t status, bool compatible);

    void refreshSubItems();
    const juce::ValueTree& getNode() const { return node; }

private:
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged(juce::ValueTree& parent, int, int) override;
    void valueTreeParentChanged(juce::ValueTree&) override {}
    void structureChanged(juce::ValueTree& parent);

    juce::ValueTree node;
    juce::UndoManager* undoManager;
    EffectPoolInfoComponent* info;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EffectPoolItem)
};

// The right-hand column of the Effect page: every module the connected model can take,
// by category, with its state on the pedal, and the information panel below. The tree
// lives in memory only and is rebuilt from the controller whenever the pedal connects.
//
// Threads. Notices from the controller hop to the message thread (MessageThreadPosts::Post
// with a SafePointer); all tree work runs there. A batch load runs on the pool's one loader
// thread behind a waiting window, so the window stays responsive while the pedal is
// written; the destructor waits for that thread.
class EffectPoolComponent : public juce::Component,
                            public juce::DragAndDropContainer,
                            public TonewrightDeviceDelegate
{
public:
    // Follows `device` (the application's controller by default).
    explicit EffectPoolComponent(TW* device = nullptr);
    ~EffectPoolComponent() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress&) override;

    void StateChanged() override;
    void EffectsUpdated() override;

    void populatePool();
    // Loads the selected modules onto the pedal as one batch, off the message thread.
    // Ignored while a batch is still being written.
    void loadSelectedItems();
    bool isItemSelected(int id);
    void deleteSelectedItems();

    // The tree that a build makes from the connected model's record; invalid without one.
    static juce::ValueTree buildTree(TW& device);

    // True from the start of a batch until its thread has handed it to the controller
    // and ended.
    bool isLoading() const { return loading.load(); }

    juce::TreeView& getTreeView() { return treeView; }
    EffectPoolInfoComponent& getInfo() { return info; }
    juce::UndoManager& getUndoManager() { return undoManager; }
    EffectPoolItem* getRootItem() { return rootItem.get(); }
    TW& getDevice() { return *device; }

private:
    void stateChangedOnMessageThread();
    void effectsUpdatedOnMessageThread();
    void joinLoader();

    TW* device;
    juce::TreeView treeView;
    std::unique_ptr<EffectPoolItem> rootItem;
    EffectPoolInfoComponent info;
    juce::UndoManager undoManager { 30000, 30 };

    std::thread loader;
    std::atomic<bool> loading { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EffectPoolComponent)
};
