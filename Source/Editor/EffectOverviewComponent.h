#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class TW;

// The edited patch's chain as a row of effect icons on a signal line. The user reorders
// effects by dragging (Chain), marks insertion points (Add), marks effects (Delete),
// selects a run of effects (Clip) and drops clipboard rows between effects; the strip
// only reports these to its listeners, which talk to the pedal.
class EffectOverviewComponent : public juce::Component, private juce::AsyncUpdater, public juce::DragAndDropTarget
{
public:
    struct EffectInfo
    {
        enum Flags : int
        {
            kDraggable = 0x1,
            kTwoSlots = 0x2,
            kWarning = 0x4,
            kExt = 0x8,
            kNoIcon = 0x10,
        };

        int id = 0;    // position in the chain + 1
        int flags = 0;
        juce::Image image; // the icon at half size
    };

    enum EditMode
    {
        Chain = 0,
        Add = 1,
        Delete = 2,
        Clip = 3,
    };

    // A snapshot of the dragged entry that follows the mouse.
    class DragOverlayComp : public juce::Component
    {
    public:
        explicit DragOverlayComp(juce::Image snapshot);
        void paint(juce::Graphics& g) override;

    private:
        juce::Image image;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void effectsChanged(EffectOverviewComponent* overview) = 0;
        virtual void effectClicked(int /*id*/) {}
        virtual void clipSelectionClicked(int /*first*/, int /*end*/) {}
        virtual void clipDropped(int /*position*/) {}
        virtual void effectDraggingBegan(EffectOverviewComponent* /*overview*/, int /*index*/) {}
        virtual void effectDraggingEnded(EffectOverviewComponent* /*overview*/, int /*fromIndex*/, int /*toIndex*/) {}
    };

    explicit EffectOverviewComponent(TW* device = nullptr);
    ~EffectOverviewComponent() override;

    void addEffect(int id, juce::Image icon, bool twoSlots, bool warning, bool ext, bool noIcon, int index);
    void removeAllEffects();
    void moveEffect(int id, int newIndex);
    void addListener(Listener* listener);
    void setEditMode(EditMode mode);
    virtual void effectClicked(int id, const juce::ModifierKeys& modifiers);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    juce::MouseCursor getMouseCursor() override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override;

    EditMode getEditMode() const { return editMode; }
    int getLeftOffset() const { return leftOffset; }
    int getHoverId() const { return hoverId; }
    int getClipStart() const { return clipStart; }
    int getClipLength() const { return clipLength; }
    int getNumEntries() const { return static_cast<int>(entries.size()); }
    const EffectInfo& getEntry(int index) const { return *entries[static_cast<size_t>(index)]; }
    // The image the mode's cursor shows (the NOT image after a refused Add).
    const juce::Image& getCursorImage() const { return cursorImage; }
    int entryLeft(int index) const;
    int entryWidth(int index) const;

private:
    void handleAsyncUpdate() override;
    void announceChange();
    void recomputeLeftOffset();
    int indexOfId(int id) const;
    // The first entry whose right edge lies beyond x, or -1.
    int indexAt(int x) const;
    // The boundary near x by the Add rule: 0 before the first entry, the id of the entry
    // whose right edge is near, -1 when none.
    int boundaryAt(int x) const;
    int usedUnits(bool emptyUnitsCount) const;
    bool runAcceptable(int start, int length) const;
    void updateEffectUnderMouse(const juce::MouseEvent& e);
    void setHover(int newHover, bool buttonDown);
    void beginDrag(const juce::MouseEvent& e);
    void dragStep(const juce::MouseEvent& e);
    void updateClipSelection(int previousHoverId);
    void updateClipRect();
    void setModeCursor(const char* data, int size);
    template <typename Call>
    void tellListeners(Call call);

    TW* device;
    EditMode editMode = Chain;
    std::vector<std::unique_ptr<EffectInfo>> entries;
    std::vector<Listener*> listeners;
    std::unique_ptr<DragOverlayComp> dragOverlay;
    int draggedId = 0;
    int hoverId = -1;
    int grabOffset = 0;
    int dragStartIndex = 0;
    int leftOffset = 4;
    int clipEdge = 0;
    int clipStart = -1;
    int clipLength = 0;
    juce::Rectangle<int> clipRect;
    bool dropHover = false;
    bool changed = false;
    bool dragging = false;
    // From a mouse-down until its mouse-up or a rebuild, whichever comes first.
    bool gestureLive = false;
    juce::Image cursorImage;
    juce::MouseCursor modeCursor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EffectOverviewComponent)
};
