/*
 * Draws a row of effect icons on a line and turns mouse gestures and clipboard drops into listener
 * calls, the edit mode deciding what a gesture means. Painting, hit tests and drag steps all
 * measure from leftOffset and the entry widths, so the offset is recomputed after each change of
 * the list. Mouse events store the hovered id, which clicks, clip selection, drops and painting
 * then read. A press opens a gesture; its release or a rebuild of the list closes it. List changes
 * reach the listeners later through an asynchronous update, while drags, clicks and drops are told
 * at once.
 */
#include "Editor/EffectOverviewComponent.h"

#include "BinaryData.h"
#include "Device/TonewrightDevice.h"
#include "Editor/ClipboardComponent.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "Utils/ParsingUtils.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour kLineColour(40, 47, 57);
const juce::Colour kExtTextColour(216, 247, 255);
const juce::Colour kClipColour(30, 97, 134);
// The tests against this are strict, so a boundary is near up to 8 pixels away on either side.
constexpr int kNear = 9;
constexpr int kCancelDistance = 50;
constexpr int kMaxClipUnits = 4;

// The image cache keeps the decoded picture, so paint can ask for the same data on each pass
// without decoding it each time.
juce::Image Embedded(const char* data, int size)
{
    return juce::ImageCache::getFromMemory(data, size);
}

// An invalid image stays invalid, which entryWidth and paint rely on to tell entries without an
// icon. The floor of 1 keeps a one-pixel side from shrinking to nothing.
juce::Image Half(const juce::Image& image)
{
    if (!image.isValid())
        return {};
    return image.rescaled(std::max(1, image.getWidth() / 2), std::max(1, image.getHeight() / 2),
                          juce::Graphics::highResamplingQuality);
}
} // namespace

EffectOverviewComponent::DragOverlayComp::DragOverlayComp(juce::Image snapshot)
    : image(std::move(snapshot))
{
    // The overlay lies on top of the strip, so it lets the mouse through to the strip below.
    setInterceptsMouseClicks(false, false);
}

void EffectOverviewComponent::DragOverlayComp::paint(juce::Graphics& g)
{
    g.drawImageAt(image, 0, 0);
}

EffectOverviewComponent::EffectOverviewComponent(TW* d)
    : device(d != nullptr ? d : TW::Device())
{
    // Also loads the cursor, so modeCursor is set before the strip is first shown.
    setEditMode(Chain);
}

EffectOverviewComponent::~EffectOverviewComponent()
{
    // An update still pending must not call handleAsyncUpdate on a strip that is being destroyed.
    cancelPendingUpdate();
}

// --- Entries ----------------------------------------------------------------------------

int EffectOverviewComponent::entryWidth(int index) const
{
    // The warning flag wins over the icon and gives a fixed width. An icon gets 6 pixels of signal
    // line on each side, which paint draws: a stored image 40 pixels wide makes an entry of 52.
    // The index is not checked.
    const auto& entry = *entries[static_cast<size_t>(index)];
    if ((entry.flags & EffectInfo::kWarning) != 0)
        return 36;
    return entry.image.isValid() ? entry.image.getWidth() + 12 : 48;
}

// Sums the widths before the index, so the number of entries is also a valid argument and gives
// the right end of the row. With leftOffset 100 and widths 52 and 48, index 1 starts at 152 and
// index 2 at 200.
int EffectOverviewComponent::entryLeft(int index) const
{
    int x = leftOffset;
    for (int i = 0; i < index; ++i)
        x += entryWidth(i);
    return x;
}

// An id stays with its entry when the entry moves, while the index changes, so code that outlives
// a move keeps the id and looks the index up again. The values 0 and -1 used for hover states
// match no entry and give -1.
int EffectOverviewComponent::indexOfId(int id) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->id == id)
            return static_cast<int>(i);
    return -1;
}

// Only right edges are compared, so a point in the margin left of the row counts as the first
// entry. With leftOffset 100 and a first width of 52, x = 30 and x = 151 both give 0, and x = 152
// goes on to the second entry.
int EffectOverviewComponent::indexAt(int x) const
{
    int right = leftOffset;
    for (int i = 0; i < getNumEntries(); ++i)
    {
        right += entryWidth(i);
        if (right > x)
            return i;
    }
    return -1;
}

int EffectOverviewComponent::boundaryAt(int x) const
{
    if (x >= getWidth())
        return -1;
    // The front is tested before the right edges and so wins when both are near. With leftOffset
    // 100 and a first entry of id 1 and width 52, x = 95 gives 0, x = 150 gives 1 and x = 125
    // gives -1.
    if (std::abs(x - leftOffset) < kNear)
        return 0;
    int right = leftOffset;
    for (int i = 0; i < getNumEntries(); ++i)
    {
        right += entryWidth(i);
        if (std::abs(x - right) < kNear)
            return entries[static_cast<size_t>(i)]->id;
    }
    return -1;
}

// Counts units rather than entries, a two-slot effect taking 2. Entries flagged kNoIcon count only
// on request: the Add check includes them, the clipboard check leaves them out.
int EffectOverviewComponent::usedUnits(bool emptyUnitsCount) const
{
    int used = 0;
    for (const auto& entry : entries)
    {
        if (!emptyUnitsCount && (entry->flags & EffectInfo::kNoIcon) != 0)
            continue;
        used += (entry->flags & EffectInfo::kTwoSlots) != 0 ? 2 : 1;
    }
    return used;
}

// Centres the row, or starts it at 0 when it is wider than the strip. A width of 400 with entries
// of 100 in total gives 150. It must run after each change of the list and before the next hit
// test or paint.
void EffectOverviewComponent::recomputeLeftOffset()
{
    int total = 0;
    for (int i = 0; i < getNumEntries(); ++i)
        total += entryWidth(i);
    leftOffset = std::max(0, (getWidth() - total) / 2);
}

// Triggers that come before the update has run are merged, so a rebuild made of one removal and
// many additions in a row reaches the listeners as a single effectsChanged.
void EffectOverviewComponent::announceChange()
{
    changed = true;
    triggerAsyncUpdate();
}

void EffectOverviewComponent::handleAsyncUpdate()
{
    changed = false;
    tellListeners([this](Listener& listener) { listener.effectsChanged(this); });
}

template <typename Call>
void EffectOverviewComponent::tellListeners(Call call)
{
    // Last registered first; a copy, since a listener may register another.
    const auto copy = listeners;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it)
        call(**it);
}

// An index below 0 or beyond the end appends; otherwise the entry goes in before the one now at
// that index. Each entry is made draggable, and its icon is stored at half size, so the width that
// entryWidth reads is already the one on screen.
void EffectOverviewComponent::addEffect(int id, juce::Image icon, bool twoSlots, bool warning, bool ext, bool noIcon,
                                        int index)
{
    auto entry = std::make_unique<EffectInfo>();
    entry->id = id;
    entry->flags = EffectInfo::kDraggable | (twoSlots ? EffectInfo::kTwoSlots : 0) | (warning ? EffectInfo::kWarning : 0)
                   | (ext ? EffectInfo::kExt : 0) | (noIcon ? EffectInfo::kNoIcon : 0);
    entry->image = Half(icon);
    if (index < 0 || index > getNumEntries())
        entries.push_back(std::move(entry));
    else
        entries.insert(entries.begin() + index, std::move(entry));
    recomputeLeftOffset();
    repaint();
    announceChange();
}

void EffectOverviewComponent::removeAllEffects()
{
    // A rebuild ends the gesture, not only a drag that has begun: the pressed entry is
    // gone, and the ids and positions of the new chain may repeat the old ones, so nothing
    // until the next mouse-down may move, select or click an entry.
    gestureLive = false;
    // The drag ends without effectDraggingEnded being sent. With the id cleared and the overlay
    // gone, dragStep returns at once and paint hides no entry of the new chain.
    draggedId = 0;
    dragOverlay.reset();
    entries.clear();
    entries.shrink_to_fit();
    recomputeLeftOffset();
    repaint();
    announceChange();
}

// The new index is the place the entry has in the finished row, because it is taken out before it
// is put back. Moving id 1 to index 2 in the order 1, 2, 3 leaves 2, 3 and then gives 2, 3, 1. An
// unknown id or a move to the same place changes nothing and tells nobody.
void EffectOverviewComponent::moveEffect(int id, int newIndex)
{
    const int from = indexOfId(id);
    if (from < 0)
        return;
    // The id was found, so the list holds at least one entry and the upper bound of the clamp is
    // never below 0.
    const int to = std::clamp(newIndex, 0, getNumEntries() - 1);
    if (to == from)
        return;
    auto entry = std::move(entries[static_cast<size_t>(from)]);
    entries.erase(entries.begin() + from);
    entries.insert(entries.begin() + to, std::move(entry));
    recomputeLeftOffset();
    repaint();
    announceChange();
}

// Null and repeated pointers are ignored, so a listener is told once per event. The list holds
// plain pointers and does not own the listeners, which must stay alive as long as the strip may
// call them.
void EffectOverviewComponent::addListener(Listener* listener)
{
    if (listener != nullptr && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void EffectOverviewComponent::setModeCursor(const char* data, int size)
{
    cursorImage = Embedded(data, size);
    // The scale of 2 shows the picture at half its pixel size, with the hot spot at its top left
    // corner.
    modeCursor = juce::MouseCursor(cursorImage, 0, 0, 2.0f);
}

// Any mode change drops the clip selection, even a change to the same mode. The stale clipRect may
// stay, since its readers first check clipStart and clipLength.
void EffectOverviewComponent::setEditMode(EditMode mode)
{
    editMode = mode;
    clipEdge = 0;
    clipStart = -1;
    clipLength = 0;
    switch (mode)
    {
    case Chain:
        setModeCursor(BinaryData::Editor_Cursor_CHAIN_png, BinaryData::Editor_Cursor_CHAIN_pngSize);
        break;
    case Add:
        // Add needs at least one free unit, with empty entries counted as used. A refused Add
        // shows the NOT cursor but leaves the strip in Chain, so a caller learns the outcome from
        // getEditMode. The room is checked here alone, not again when the chain changes later.
        if (usedUnits(true) >= device->MaxUnitCount())
        {
            setModeCursor(BinaryData::Editor_Cursor_NOT_png, BinaryData::Editor_Cursor_NOT_pngSize);
            editMode = Chain;
        }
        else
        {
            setModeCursor(BinaryData::Editor_Cursor_ADD_png, BinaryData::Editor_Cursor_ADD_pngSize);
        }
        break;
    case Delete:
        setModeCursor(BinaryData::Editor_Cursor_DEL_png, BinaryData::Editor_Cursor_DEL_pngSize);
        break;
    case Clip:
        setModeCursor(BinaryData::Editor_Cursor_CLIP_png, BinaryData::Editor_Cursor_CLIP_pngSize);
        break;
    }
    setMouseCursor(modeCursor);
    repaint();
}

// Virtual, so a subclass can use the modifier keys; here they are dropped and the listeners get
// just the id.
void EffectOverviewComponent::effectClicked(int id, const juce::ModifierKeys&)
{
    tellListeners([id](Listener& listener) { listener.effectClicked(id); });
}

// --- Mouse ------------------------------------------------------------------------------

void EffectOverviewComponent::setHover(int newHover, bool buttonDown)
{
    // Moves within one entry stop here, so a clip drag acts once per entry crossed rather than
    // once per pixel.
    if (newHover == hoverId)
        return;
    const int previous = hoverId;
    // Stored before the clip update, which reads the new entry from hoverId and gets the old one
    // as its argument to work out how far the mouse went.
    hoverId = newHover;
    if (editMode == Clip && buttonDown)
        updateClipSelection(previous);
    repaint();
}

void EffectOverviewComponent::updateEffectUnderMouse(const juce::MouseEvent& e)
{
    // A button held since before a rebuild is no gesture of this chain.
    const bool buttonDown = e.mods.isAnyMouseButtonDown() && gestureLive;
    const int x = e.x;
    int hover = 0;
    if (getLocalBounds().contains(e.getPosition()))
    {
        // The meaning of the hovered id depends on the mode. In Add it names a boundary, with 0
        // for the front and -1 for none near; in the other modes it names the entry under the
        // mouse, with 0 for none.
        if (editMode == Add)
            hover = boundaryAt(x);
        else if (x >= 0)
        {
            const int index = indexAt(x);
            hover = index >= 0 ? entries[static_cast<size_t>(index)]->id : 0;
        }
    }
    setHover(hover, buttonDown);
}

void EffectOverviewComponent::mouseMove(const juce::MouseEvent& e)
{
    updateEffectUnderMouse(e);
}

void EffectOverviewComponent::mouseEnter(const juce::MouseEvent& e)
{
    updateEffectUnderMouse(e);
}

// Id 0 matches no entry, so updateClipSelection returns early and a clip selection survives the
// mouse leaving with the button down.
void EffectOverviewComponent::mouseExit(const juce::MouseEvent& e)
{
    setHover(0, e.mods.isAnyMouseButtonDown());
}

void EffectOverviewComponent::mouseDown(const juce::MouseEvent& e)
{
    gestureLive = true;
    dragging = false;
    if (editMode == Chain)
    {
        draggedId = 0;
        const int index = indexOfId(hoverId);
        // Keeps the distance from the left edge of the entry to the press, so the overlay does not
        // jump under the mouse. A press at 130 on an entry starting at 100 stores 30, and a drag
        // to 200 then puts the overlay at 170.
        if (hoverId != 0 && index >= 0)
            grabOffset = e.x - entryLeft(index);
    }
    else if (editMode == Clip)
    {
        // Decides what a clip drag will change: 1 moves the start of the selection, 2 moves its
        // end, and 0 moves the selection as a whole or picks an entry. The start is tested first.
        // After that a press near any boundary of the row counts as 2, not just one at the end of
        // the selection.
        clipEdge = 0;
        if (e.x < getWidth())
        {
            if (clipStart >= 0 && clipStart < getNumEntries() && std::abs(e.x - entryLeft(clipStart)) < kNear)
                clipEdge = 1;
            else
            {
                int boundary = leftOffset;
                bool near = std::abs(e.x - boundary) < kNear;
                for (int i = 0; i < getNumEntries() && !near; ++i)
                {
                    boundary += entryWidth(i);
                    near = std::abs(e.x - boundary) < kNear;
                }
                clipEdge = near ? 2 : 0;
            }
        }
    }
}

void EffectOverviewComponent::beginDrag(const juce::MouseEvent& e)
{
    // Takes the entry under the press, as the mouse may have left it before the first drag event.
    // When nothing there can be dragged, draggedId stays 0 and the rest of the gesture does
    // nothing.
    const int index = indexAt(e.getMouseDownX());
    if (index < 0 || (entries[static_cast<size_t>(index)]->flags & EffectInfo::kDraggable) == 0)
        return;
    dragStartIndex = index;
    const juce::Rectangle<int> area(entryLeft(index), 0, entryWidth(index), getHeight());
    // Taken before the overlay exists and draggedId is set, because paint leaves out the dragged
    // entry once the overlay shows. The copy gives the image its own pixels before they are faded.
    auto snapshot = createComponentSnapshot(area, true, 1.0f).createCopy();
    snapshot.multiplyAllAlphas(0.8f);
    dragOverlay = std::make_unique<DragOverlayComp>(snapshot);
    dragOverlay->setAlwaysOnTop(true);
    addAndMakeVisible(*dragOverlay);
    dragOverlay->setBounds(area);
    draggedId = entries[static_cast<size_t>(index)]->id;
    tellListeners([this, index](Listener& listener) { listener.effectDraggingBegan(this, index); });
}

void EffectOverviewComponent::dragStep(const juce::MouseEvent& e)
{
    if (draggedId == 0 || dragOverlay == nullptr)
        return;
    // Leaving the strip by far cancels the drag: the entry returns to its first place and the
    // listeners hear an end with equal indexes. In a strip 60 high, y = 109 still drags and y =
    // 110 cancels. Clearing draggedId makes the later steps and the release do nothing, even if
    // the mouse comes back.
    if (e.y < -kCancelDistance || e.y >= getHeight() + kCancelDistance)
    {
        const int start = dragStartIndex;
        moveEffect(draggedId, start);
        draggedId = 0;
        dragOverlay->setVisible(false);
        repaint();
        tellListeners([this, start](Listener& listener) { listener.effectDraggingEnded(this, start, start); });
        return;
    }
    dragOverlay->setVisible(true);
    const int overlayWidth = dragOverlay->getWidth();
    // The inner maximum keeps the upper bound from falling below 0 when the overlay is wider than
    // the strip, which std::clamp does not allow.
    const int x = std::clamp(e.x - grabOffset, 0, std::max(getWidth() - overlayWidth, 0));
    dragOverlay->setBounds(x, 0, overlayWidth, getHeight());
    const int left = x;
    const int right = x + overlayWidth;
    const int n = getNumEntries();
    // Each pass moves the entry by at most one place and measures again, since a move shifts the
    // edges of its neighbours. The count of entries bounds the passes, so uneven widths cannot
    // make it swing back and forth for ever.
    for (int step = 0; step < n; ++step)
    {
        const int i = indexOfId(draggedId);
        int t = i;
        if (i > 0 && std::abs(left - entryLeft(i - 1)) < std::abs(right - (entryLeft(i) + entryWidth(i))))
            t = i - 1;
        // A step right is taken when the right edge of the overlay is closer to that of the next
        // entry than its left edge is to the entry's own place. With widths of 50 from 0 and the
        // first entry dragged to x = 30, 20 is less than 30 and it moves; at x = 25 both are 25
        // and it stays. After a step left the test is the exact opposite of the one above, so it
        // cannot undo that step.
        if (t < n - 1 && std::abs(right - (entryLeft(t + 1) + entryWidth(t + 1))) < std::abs(left - entryLeft(t)))
            t = t + 1;
        if (t == i)
            break;
        moveEffect(draggedId, t);
    }
    repaint();
}

void EffectOverviewComponent::mouseDrag(const juce::MouseEvent& e)
{
    // Runs ahead of the mode check because in Clip mode this hover update is what changes the
    // selection.
    updateEffectUnderMouse(e);
    if (!gestureLive || editMode != Chain || !e.mouseWasDraggedSinceMouseDown())
        return;
    // The first drag event just starts the drag. The flag is set even if beginDrag finds nothing
    // to take, so it is not tried again until the next press.
    if (!dragging)
    {
        dragging = true;
        dragOverlay.reset();
        beginDrag(e);
        return;
    }
    dragStep(e);
}

void EffectOverviewComponent::mouseUp(const juce::MouseEvent& e)
{
    updateEffectUnderMouse(e);
    if (!gestureLive)
    {
        // The gesture ended with a rebuild: its release reports nothing.
    }
    else if (editMode == Chain && dragging)
    {
        // Applies the release position as a last step. That step can still cancel the drag, which
        // is why draggedId is tested after it.
        mouseDrag(e);
        // A drop whose entry is gone reports nothing.
        if (draggedId != 0 && indexOfId(draggedId) >= 0)
        {
            const int id = draggedId;
            const int current = indexOfId(id);
            const int start = dragStartIndex;
            moveEffect(id, current);
            // Cleared before the listeners are called, so paint shows the entry again and a
            // listener may rebuild the chain from its callback.
            draggedId = 0;
            repaint();
            tellListeners([this, start, current](Listener& listener) { listener.effectDraggingEnded(this, start, current); });
        }
    }
    else if (!e.mouseWasDraggedSinceMouseDown() && hoverId != -1)
    {
        if (editMode == Clip)
        {
            // A click inside the selection reports it with an exclusive end: start 1 and length 2
            // give 1 and 3. A click elsewhere selects the hovered entry alone; on a warning entry
            // the old start stays.
            if (clipStart >= 0 && clipLength > 0 && clipRect.contains(e.getPosition()))
            {
                const int first = clipStart;
                const int end = clipStart + clipLength;
                tellListeners([first, end](Listener& listener) { listener.clipSelectionClicked(first, end); });
            }
            else
            {
                clipLength = 1;
                const int h = indexOfId(hoverId);
                if (h >= 0 && (entries[static_cast<size_t>(h)]->flags & EffectInfo::kWarning) == 0)
                    clipStart = h;
                updateClipRect();
                repaint();
            }
        }
        // Runs in Clip mode too, after the selection was handled. Id 0 is also passed on: the
        // front boundary in Add, no entry in the other modes.
        effectClicked(hoverId, e.mods);
    }
    // Cleared at the end, because the mouseDrag call above returns early once the gesture is no
    // longer live.
    gestureLive = false;
    dragging = false;
    dragOverlay.reset();
}

juce::MouseCursor EffectOverviewComponent::getMouseCursor()
{
    // The selection is checked against the current count before its edges are measured, since the
    // chain may have become shorter. The resize cursor shows near both ends of the selection while
    // no button is held.
    if (editMode == Clip && clipStart >= 0 && clipLength > 0 && clipStart + clipLength <= getNumEntries()
        && !juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        const int x = getMouseXYRelative().x;
        const int start = entryLeft(clipStart);
        const int last = clipStart + clipLength - 1;
        const int end = entryLeft(last) + entryWidth(last);
        if (std::abs(x - start) < kNear || std::abs(x - end) < kNear)
            return juce::MouseCursor::LeftRightResizeCursor;
    }
    return modeCursor;
}

// --- Clip selection ---------------------------------------------------------------------

bool EffectOverviewComponent::runAcceptable(int start, int length) const
{
    if (start < 0 || length < 0 || start + length > getNumEntries())
        return false;
    // A run may take up to kMaxClipUnits units and no warning entry. Units of 2, 1 and 1 pass with
    // 4, while 2, 2 and 1 fail with 5. An empty run is acceptable.
    int units = 0;
    for (int i = start; i < start + length; ++i)
    {
        const auto& entry = *entries[static_cast<size_t>(i)];
        if ((entry.flags & EffectInfo::kWarning) != 0)
            return false;
        units += (entry.flags & EffectInfo::kTwoSlots) != 0 ? 2 : 1;
    }
    return units <= kMaxClipUnits;
}

// Called after hoverId has changed during a drag. A result that runAcceptable refuses leaves the
// selection as it was, so it stops growing at the limit.
void EffectOverviewComponent::updateClipSelection(int previousHoverId)
{
    const int h = indexOfId(hoverId);
    if (h < 0)
        return;
    const int end = clipStart + clipLength;
    if (clipEdge == 1)
    {
        // The end stays and the start follows the mouse: start 2 and length 2 with entry 1 hovered
        // become start 1 and length 3. Hovering the entry just past the end shrinks the run to
        // nothing.
        if (h <= end && runAcceptable(h, end - h))
        {
            clipStart = h;
            clipLength = end - h;
        }
    }
    else if (clipEdge == 2)
    {
        if (clipStart >= 0 && h >= clipStart - 1 && runAcceptable(clipStart, h - clipStart + 1))
            clipLength = h - clipStart + 1;
    }
    else if (clipStart < 0 || clipLength <= 1)
    {
        if ((entries[static_cast<size_t>(h)]->flags & EffectInfo::kWarning) == 0)
            clipStart = h;
    }
    else
    {
        // A longer run moves by as many places as the mouse did: start 2, with the hover going
        // from 3 to 1, becomes 0. When the mouse comes in from outside there is no earlier entry
        // to measure from, so the run waits for the next change.
        const int previous = indexOfId(previousHoverId);
        if (previous >= 0)
        {
            const int moved = std::max(0, clipStart + h - previous);
            if (runAcceptable(moved, clipLength))
                clipStart = moved;
        }
    }
    updateClipRect();
}

// Must follow each change of the selection, as paint and the click test use the stored rectangle.
// An empty or outdated run leaves the old rectangle in place.
void EffectOverviewComponent::updateClipRect()
{
    if (clipLength <= 0 || clipStart < 0 || clipStart + clipLength > getNumEntries())
        return;
    const int last = clipStart + clipLength - 1;
    const int x = entryLeft(clipStart);
    clipRect = { x, 0, entryLeft(last) + entryWidth(last) - x, getHeight() };
}

// --- Clipboard drops --------------------------------------------------------------------

bool EffectOverviewComponent::isInterestedInDragSource(const SourceDetails& details)
{
    auto* clipboard = dynamic_cast<ClipboardComponent*>(details.sourceComponent.get());
    if (details.description != "ClipboardItem" || clipboard == nullptr)
        return false;
    // Units without an icon do not count here, so a drop may be accepted in a chain where Add is
    // refused. The total has to fit the device, the selected item's power use must not exceed 100,
    // and the item must be valid.
    const int units = clipboard->getUsageCountForSelectedItem() + usedUnits(false);
    return units <= device->MaxUnitCount() && clipboard->getTotalPowerUseForSelectedItem() <= 100.0f
           && clipboard->isSelectedItemValid();
}

void EffectOverviewComponent::itemDragEnter(const SourceDetails& details)
{
    dropHover = true;
    // Uses the boundary rule in every edit mode and writes hoverId directly, so a drop passing
    // over cannot change the clip selection as setHover might.
    hoverId = boundaryAt(details.localPosition.x);
    repaint();
}

void EffectOverviewComponent::itemDragMove(const SourceDetails& details)
{
    hoverId = boundaryAt(details.localPosition.x);
    repaint();
}

void EffectOverviewComponent::itemDragExit(const SourceDetails&)
{
    dropHover = false;
    if (hoverId != 0)
        hoverId = 0;
    repaint();
}

void EffectOverviewComponent::itemDropped(const SourceDetails& details)
{
    // Turns the hovered id into the index of the entry left of the drop: the right edge of the
    // second entry gives 1. The front boundary and no boundary both give -1. It is read before
    // itemDragExit clears the hover.
    const int position = indexOfId(hoverId);
    tellListeners([position](Listener& listener) { listener.clipDropped(position); });
    itemDragExit(details);
}

bool EffectOverviewComponent::shouldDrawDragImageWhenOver()
{
    // Hides the picture being dragged while it is over the strip, so the insertion mark stays
    // visible.
    return false;
}

// --- Painting ---------------------------------------------------------------------------

void EffectOverviewComponent::resized() {}

void EffectOverviewComponent::paint(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const int lineY = (height - 6) / 2;
    // Passed to drawImageAt, where it fills the shape of the icon with the current colour instead
    // of drawing its own pixels.
    const bool silhouettes = ParsingUtils::GetFirstBitPosition(device->VfmSupportFlags()) < 2;
    const bool overlayShown = dragOverlay != nullptr && dragOverlay->isVisible();
    g.setColour(kLineColour);
    g.fillRect(0, lineY, leftOffset, 6);

    const int clipRight = g.getClipBounds().getRight();
    int x = leftOffset;
    int paintedRight = leftOffset;
    // Entries right of the area to repaint are skipped. The dragged entry is not drawn while its
    // overlay shows, but x still moves past it, which leaves a gap where it would land.
    for (int i = 0; i < getNumEntries() && x < clipRight; ++i)
    {
        const auto& entry = *entries[static_cast<size_t>(i)];
        const int w = entryWidth(i);
        if (!(overlayShown && entry.id == draggedId))
        {
            juce::Graphics::ScopedSaveState state(g);
            // Moves the origin to the entry, 2 pixels down, so the line height is lowered by 2
            // below to keep the signal line level across entries. The saved state undoes origin,
            // clip and colour after each entry.
            g.setOrigin(x, 2);
            g.reduceClipRegion(0, 0, w, height);
            g.setColour(kLineColour);
            const int ly = lineY - 2;
            if ((entry.flags & EffectInfo::kWarning) != 0)
            {
                const auto icon = Embedded(BinaryData::Pedal_Warning_Small_Icon_png,
                                           BinaryData::Pedal_Warning_Small_Icon_pngSize);
                const int iconWidth = icon.getWidth() / 2;
                g.drawImage(icon, (w - iconWidth) / 2, 9, iconWidth, icon.getHeight() / 2, 0, 0, icon.getWidth(),
                            icon.getHeight());
                // The two pieces of line run 7 pixels in under the icon from each side. With an
                // entry of 36 and an icon 24 wide, each piece is 13 long.
                const int piece = (w - iconWidth) / 2 + 7;
                g.fillRect(0, ly, piece, 6);
                g.fillRect(w - piece, ly, piece, 6);
            }
            else if (entry.image.isValid())
            {
                g.drawImageAt(entry.image, 6, 3, silhouettes);
                if ((entry.flags & EffectInfo::kExt) != 0)
                {
                    g.fillRect(10, 3, w - 20, 10);
                    g.setColour(kExtTextColour);
                    g.setFont(TonewrightLookAndFeel::GetAppFont(9.0f, juce::Font::bold));
                    g.drawText("EXT", 8, 4, w - 16, 8, juce::Justification::centred, false);
                    // The EXT text changed the colour, and the line stubs below need the line
                    // colour again.
                    g.setColour(kLineColour);
                }
                g.fillRect(0, ly, 6, 6);
                g.fillRect(w - 6, ly, 6, 6);
            }
            else
            {
                g.fillRect(0, ly, w, 6);
            }
            if (editMode == Delete && entry.id == hoverId)
            {
                g.setColour(juce::Colours::red.withAlpha(0.3f));
                g.fillRect(2, 0, w - 4, height - 4);
                g.setColour(juce::Colours::red);
                g.drawRect(2, 0, w - 4, height - 4, 1);
            }
        }
        x += w;
        paintedRight = x;
    }

    // Drawn after the entries so the tint lies over their icons.
    if (editMode == Clip && clipStart >= 0 && clipLength > 0)
    {
        g.setColour(kClipColour.withAlpha(0.66f));
        g.fillRect(clipRect);
        const auto copy = Embedded(BinaryData::Editor_Clip_Copy_ON_png, BinaryData::Editor_Clip_Copy_ON_pngSize);
        const auto centre = clipRect.getCentre();
        g.drawImage(copy, centre.x - 16, centre.y - 16, copy.getWidth() / 2, copy.getHeight() / 2, 0, 0, copy.getWidth(),
                    copy.getHeight());
    }

    g.setColour(kLineColour);
    g.fillRect(paintedRight, lineY, width - paintedRight, 6);

    if ((editMode == Add || dropHover) && hoverId != -1)
    {
        int boundary = -1;
        // Finds the place of the insertion mark from the hovered id: 0 is the front, another id
        // the right edge of its entry. An id no longer in the chain leaves -1 and no mark is
        // drawn.
        if (hoverId == 0)
            boundary = leftOffset;
        else if (const int index = indexOfId(hoverId); index >= 0)
            boundary = entryLeft(index) + entryWidth(index);
        if (boundary >= 0)
        {
            const auto mark = Embedded(BinaryData::Editor_Add_Effect_Indicator_png,
                                       BinaryData::Editor_Add_Effect_Indicator_pngSize);
            g.drawImage(mark, boundary - 6, 0, mark.getWidth() / 2, mark.getHeight() / 2, 0, 0, mark.getWidth(),
                        mark.getHeight());
        }
    }
}
