// The effect chain overview: centring, what clicks report in each mode, the fall-back from
// Add, the chain drag and its cancel, the clip selection's limits, and clipboard rows
// dropped between effects.

#include "DialogHelpers.h"
#include "EditedPatch.h"
#include "GuiFixture.h"

#include "BinaryData.h"
#include "CommandEngineSupport.h"
#include "ControllerSupport.h"
#include "Device/ClipFile.h"
#include "Device/TonewrightDevice.h"
#include "Editor/ClipboardComponent.h"
#include "Editor/EffectOverviewComponent.h"
#include "VirtualPedal/Areas/SupportArea.h"
#include "VirtualPedal/VirtualPedal.h"

#include <cmath>

namespace
{
// An icon whose half-size copy is 34 pixels wide: a 46-pixel entry.
juce::Image Icon()
{
    juce::Image image(juce::Image::ARGB, 68, 40, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::orange);
    return image;
}

// Stores what the overview reports, in call order, so a test can compare whole lists. It lives as
// long as the fixture, so loops that reuse it clear the list they check first.
struct Recorder : EffectOverviewComponent::Listener
{
    void effectsChanged(EffectOverviewComponent*) override { ++changes; }
    void effectClicked(int id) override { clicks.push_back(id); }
    // The end is exclusive: entries 3 and 4 selected arrive as { 3, 5 }.
    void clipSelectionClicked(int first, int end) override { selections.emplace_back(first, end); }
    void clipDropped(int position) override { drops.push_back(position); }
    void effectDraggingBegan(EffectOverviewComponent*, int index) override { began.push_back(index); }
    void effectDraggingEnded(EffectOverviewComponent*, int from, int to) override { ended.emplace_back(from, to); }

    // Rebuild notices are posted, not sent at once, so this is read after DispatchPending().
    int changes = 0;
    // Holds ids, which start at 1. A 0 is a real report meaning no entry, or in Add the place
    // before the first effect, and differs from an empty list, which means no call came.
    std::vector<int> clicks;
    std::vector<std::pair<int, int>> selections;
    // Holds entry indices, not ids: the entry to the left of the drop, or -1 before the first.
    std::vector<int> drops;
    std::vector<int> began;
    std::vector<std::pair<int, int>> ended;
};

// What an entry is made of, for the tables.
enum Kind
{
    One,
    Two,
    Warn,
    // Has no icon and is 48 pixels wide. It takes up a unit when Add looks for room, but counts as
    // free when a clip is dropped.
    Empty,
};
} // namespace

// Drives the overview through its mouse handlers directly, without a window, against a controller
// connected to a virtual pedal. Positions are in the overview's own coordinates, and the pixel
// numbers in the tests rest on the width set in SetUp().
class EffectOverview : public GuiTest
{
protected:
    EffectOverview()
    {
        // A pedal that is not of the embedded form: nine units.
        auto support = pedal.Area<SupportArea>().Get();
        // Must be in place before SetUp() connects, as the unit limit the controller then reports
        // is checked there.
        support.patch.flags = 0x1;
        pedal.Area<SupportArea>().Set(support);
    }

    void SetUp() override
    {
        controller.Initialize();
        // The connection completes in the background, and the unit limit is known only after it.
        ASSERT_TRUE(WaitFor([this] { return controller.IsConnected(); }));
        ASSERT_EQ(controller.MaxUnitCount(), 9);
        overview.setSize(495, 60);
        overview.addListener(&recorder);
    }

    // Rebuilds the chain with ids counted from 1, so the entry at index i has id i + 1 until
    // something moves it. Tests use this to tell whether a drag changed the order.
    void Fill(const std::vector<Kind>& kinds)
    {
        overview.removeAllEffects();
        int id = 1;
        for (const auto kind : kinds)
            overview.addEffect(id++, kind == Empty || kind == Warn ? juce::Image() : Icon(), kind == Two, kind == Warn,
                               false, kind == Empty, -1);
    }

    // Builds a left-button event. `downAt` is where the press happened, from which a handler can
    // work out the drag distance, so each drag and release must repeat the position of its press.
    // A release passes `down` as false and so carries no button.
    juce::MouseEvent Event(int x, int y, bool down, bool dragged, juce::Point<int> downAt = {})
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto mods = down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(source, juce::Point<float>(static_cast<float>(x), static_cast<float>(y)), mods, 0.0f,
                                0.0f, 0.0f, 0.0f, 0.0f, &overview, &overview, now, downAt.toFloat(), now, 1, dragged);
    }

    void MoveTo(int x, int y = 30) { overview.mouseMove(Event(x, y, false, false)); }

    void ClickAt(int x, int y = 30)
    {
        // A real pointer arrives before it presses, so the hover state belongs to this position by
        // the time of the click.
        MoveTo(x, y);
        overview.mouseDown(Event(x, y, true, false, { x, y }));
        overview.mouseUp(Event(x, y, false, false, { x, y }));
    }

    // A press at `from`, drags through the x positions `through` and a release at the last.
    void DragAcross(int from, const std::vector<juce::Point<int>>& through)
    {
        MoveTo(from);
        const juce::Point<int> start(from, 30);
        overview.mouseDown(Event(from, 30, true, false, start));
        for (const auto& p : through)
            overview.mouseDrag(Event(p.x, p.y, true, true, start));
        // `through` must hold at least one point, as back() on an empty vector is undefined.
        const auto last = through.back();
        // The release is marked as dragged, which sets it apart from the one in ClickAt().
        overview.mouseUp(Event(last.x, last.y, false, true, start));
    }

    // The boundary after the entry, one past its last pixel: with three 46-pixel entries from 178,
    // Right(0) is 178 + 46 = 224.
    int Right(int index) { return overview.entryLeft(index) + overview.entryWidth(index); }
    int Middle(int index) { return overview.entryLeft(index) + overview.entryWidth(index) / 2; }

    // The order of these members matters. The short timings are in force before the controller is
    // built, the pedal exists before its ports are passed on, and the overview is destroyed before
    // the controller it points to.
    EngineTest::ScopedTimings timings { FastControllerTimings() };
    VirtualPedal pedal;
    TW controller { pedal.Ports() };
    EffectOverviewComponent overview { &controller };
    Recorder recorder;
};

TEST_F(EffectOverview, EntriesAreCentredAndChangesAnnouncedOnce)
{
    Fill({ One, One, One });
    // Three entries take 3 * 46 = 138 pixels, and (495 - 138) / 2 = 178.5 is cut to 178.
    EXPECT_EQ(overview.getLeftOffset(), 178);
    EXPECT_EQ(overview.entryWidth(0), 46);
    EXPECT_TRUE(DispatchPending());
    // One removal and three additions came before the dispatch, yet they are merged into a single
    // notice.
    EXPECT_EQ(recorder.changes, 1) << "one rebuild, one notice";

    Fill({ Warn, Empty });
    EXPECT_EQ(overview.entryWidth(0), 36);
    EXPECT_EQ(overview.entryWidth(1), 48);
    // 84 is 36 + 48, which gives an offset of 411 / 2 = 205.
    EXPECT_EQ(overview.getLeftOffset(), (495 - 84) / 2);
    overview.removeAllEffects();
    // With no entries the offset is the middle of the component, 247.
    EXPECT_EQ(overview.getLeftOffset(), 495 / 2);
}

TEST_F(EffectOverview, ClicksReportBoundariesInAddAndEntriesOtherwise)
{
    struct Case
    {
        EffectOverviewComponent::EditMode mode;
        int x;
        // An empty list means that the click reports nothing, while { 0 } expects a call with id
        // 0. In Add the id is that of the entry left of the boundary, so 229, five pixels past the
        // edge at 224, gives 1.
        std::vector<int> reported;
    };
    // Three 46-pixel entries from x 178: right edges 224, 270, 316.
    const Case cases[] = {
        { EffectOverviewComponent::Add, 178, { 0 } },     // before the first effect
        { EffectOverviewComponent::Add, 186, { 0 } },     // 8 pixels off still counts
        { EffectOverviewComponent::Add, 187, {} },        // 9 pixels off does not
        { EffectOverviewComponent::Add, 229, { 1 } },     // after the entry with id 1
        { EffectOverviewComponent::Add, 316, { 3 } },
        { EffectOverviewComponent::Add, 250, {} },        // inside an entry
        { EffectOverviewComponent::Chain, 200, { 1 } },
        { EffectOverviewComponent::Chain, 250, { 2 } },
        { EffectOverviewComponent::Chain, 400, { 0 } },   // beyond the last entry
        { EffectOverviewComponent::Delete, 300, { 3 } },
        { EffectOverviewComponent::Delete, 480, { 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.x);
        Fill({ One, One, One });
        overview.setEditMode(c.mode);
        // Add can be turned down for want of room, so this makes sure that the case runs in its
        // own mode. Three units of nine leave enough.
        ASSERT_EQ(overview.getEditMode(), c.mode);
        recorder.clicks.clear();
        ClickAt(c.x);
        EXPECT_EQ(recorder.clicks, c.reported);
    }
}

TEST_F(EffectOverview, AddFallsBackToChainWhenThePatchIsFull)
{
    // juce::Image compares by shared pixel data, not by pixel values. The cache hands out the same
    // image for the same data, which is what makes the comparisons below work.
    const auto notImage = juce::ImageCache::getFromMemory(BinaryData::Editor_Cursor_NOT_png,
                                                          BinaryData::Editor_Cursor_NOT_pngSize);
    Fill(std::vector<Kind>(9, One));
    overview.setEditMode(EffectOverviewComponent::Add);
    EXPECT_EQ(overview.getEditMode(), EffectOverviewComponent::Chain);
    EXPECT_EQ(overview.getCursorImage(), notImage);
    // Nine entries take 414 pixels from 40, so this is x 247, 23 pixels from either edge of its
    // entry. Add would report nothing there, so the click shows that Chain is really at work.
    ClickAt(Middle(4));
    EXPECT_EQ(recorder.clicks, std::vector<int> { 5 }) << "clicks report entries as in Chain";

    Fill({ Two, Two, Two, Two }); // 8 units: one is free
    overview.setEditMode(EffectOverviewComponent::Add);
    EXPECT_EQ(overview.getEditMode(), EffectOverviewComponent::Add);
    EXPECT_NE(overview.getCursorImage(), notImage);

    // 2 + 2 + 2 + 1 units plus two empty ones make nine, so no unit is left to add.
    Fill({ Two, Two, Two, One, Empty, Empty }); // empty units count for Add
    overview.setEditMode(EffectOverviewComponent::Add);
    EXPECT_EQ(overview.getEditMode(), EffectOverviewComponent::Chain);
}

TEST_F(EffectOverview, ClipSelectionKeepsToFourUnitsAndNoWarnings)
{
    struct Case
    {
        const char* what;
        std::vector<Kind> kinds;
        int dragTo;         // the entry the end is dragged to
        // Counted in entries, not units: a two-unit entry and two single ones are length 3 but 4
        // units. Adding the next single entry would make 5, so the selection stays at 3.
        int expectedLength; // of the selection that starts at entry 0
    };
    const Case cases[] = {
        { "5 units stop at 4", { Two, One, One, One }, 3, 3 },
        { "4 units are taken", { Two, One, One, One }, 2, 3 },
        { "a warning entry is never taken", { One, Warn, One }, 2, 1 },
        { "single entries", { One, One, One, One, One }, 3, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Fill(c.kinds);
        // Setting the mode also drops the selection left by the previous case, even though the
        // mode is the same.
        overview.setEditMode(EffectOverviewComponent::Clip);
        ClickAt(Middle(0));
        ASSERT_EQ(overview.getClipStart(), 0);
        ASSERT_EQ(overview.getClipLength(), 1);
        std::vector<juce::Point<int>> path;
        // The path visits each entry on the way, as a hand would. In the warning case it goes on
        // past the warning entry to a plain one, and the selection must still not jump over it.
        for (int i = 1; i <= c.dragTo; ++i)
            path.emplace_back(Middle(i), 30);
        // Three pixels inside the right edge grabs the end of the selection. A press in the middle
        // would be a click on the entry instead.
        DragAcross(Right(0) - 3, path); // the press is on the selection's end
        EXPECT_EQ(overview.getClipStart(), 0);
        EXPECT_EQ(overview.getClipLength(), c.expectedLength);
    }
}

TEST_F(EffectOverview, ClipClicksAndTheMouseOutside)
{
    Fill({ One, One, Warn, One, One });
    overview.setEditMode(EffectOverviewComponent::Clip);
    ClickAt(Middle(3));
    ASSERT_EQ(overview.getClipStart(), 3);
    DragAcross(Right(3) - 3, { { Middle(4), 30 } });
    ASSERT_EQ(overview.getClipLength(), 2);

    // A click inside the finished selection reports it. The list holds just this one pair, so the
    // click and the drag that made the selection reported nothing.
    ClickAt(Middle(4));
    EXPECT_EQ(recorder.selections, (std::vector<std::pair<int, int>> { { 3, 5 } }));

    ClickAt(Middle(2)); // a warning entry is not selected
    // The start stays at 3, but the selection shrinks from two entries to its first.
    EXPECT_EQ(overview.getClipStart(), 3);
    EXPECT_EQ(overview.getClipLength(), 1);

    ClickAt(Middle(0)); // outside the selection: the clicked entry alone
    EXPECT_EQ(overview.getClipStart(), 0);
    EXPECT_EQ(overview.getClipLength(), 1);

    // Both points have the x of entry 1, which could be selected, but lie below and above the
    // 60-pixel-high component. So it is y alone that keeps the selection from growing.
    DragAcross(Right(0) - 3, { { Middle(1), 200 }, { Middle(1), -100 } }); // outside every entry
    EXPECT_EQ(overview.getClipLength(), 1);
    EXPECT_EQ(overview.getHoverId(), 0);

    // The mode is already Clip: setting it again counts as a change.
    overview.setEditMode(EffectOverviewComponent::Clip);
    EXPECT_EQ(overview.getClipStart(), -1) << "a mode change clears the selection";
}

TEST_F(EffectOverview, ChainDragMovesTheEntryAndCancelsFiftyPixelsAway)
{
    // No mode is set here, as a new overview already lets the chain be dragged.
    Fill({ One, One, One });
    // Delivers the notice of the rebuild now, so that it is not still waiting when the drag
    // starts.
    ASSERT_TRUE(DispatchPending());
    // The five-pixel move starts the drag. The next point is 60 pixels above the top edge, past
    // the limit of fifty.
    DragAcross(Middle(1), { { Middle(1) + 5, 30 }, { Middle(1) + 5, -60 } });
    EXPECT_EQ(recorder.began, std::vector<int> { 1 });
    // A cancelled drag still reports its end, with the same index twice, so every begin seen here
    // is matched by an end.
    EXPECT_EQ(recorder.ended, (std::vector<std::pair<int, int>> { { 1, 1 } }));
    EXPECT_EQ(overview.getEntry(1).id, 2);
    EXPECT_EQ(overview.getNumChildComponents(), 0) << "the overlay is gone at mouse-up";

    recorder.began.clear();
    recorder.ended.clear();
    DragAcross(Middle(0), { { Middle(0) + 5, 30 }, { Middle(2) + 10, 30 } });
    EXPECT_EQ(recorder.began, std::vector<int> { 0 });
    EXPECT_EQ(recorder.ended, (std::vector<std::pair<int, int>> { { 0, 2 } }));
    // The entry itself has moved: the ids now run 2, 3, 1.
    EXPECT_EQ(overview.getEntry(2).id, 1);
}

TEST_F(EffectOverview, ARebuildDuringAChainDragEndsItAndTheReleaseReportsNothing)
{
    struct Case
    {
        const char* what;
        std::vector<Kind> rebuilt; // the chain after the rebuild
    };
    const Case cases[] = {
        { "the same ids again (another patch chosen on the pedal)", { One, One, One } },
        { "no entries (a disconnect)", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Fill({ One, One, One });
        ASSERT_TRUE(DispatchPending());
        recorder.began.clear();
        recorder.ended.clear();
        // The steps of DragAcross() are written out because the rebuild has to fall between the
        // drag and the release.
        MoveTo(Middle(0));
        const juce::Point<int> start(Middle(0), 30);
        overview.mouseDown(Event(start.x, 30, true, false, start));
        overview.mouseDrag(Event(start.x + 5, 30, true, true, start));
        overview.mouseDrag(Event(start.x + 10, 30, true, true, start));
        // Without a drag under way the checks below would pass for no reason.
        ASSERT_EQ(recorder.began, std::vector<int> { 0 });

        Fill(c.rebuilt);
        EXPECT_EQ(overview.getNumChildComponents(), 0) << "the overlay goes with the drag";
        // An empty chain has no entry 2 to measure, so a fixed x serves. Otherwise this is x 303,
        // the spot where a drag of entry 0 ends at index 2, so a drag that outlived the rebuild
        // would show up as { 0, 2 }.
        const int end = c.rebuilt.empty() ? 400 : Middle(2) + 10;
        overview.mouseDrag(Event(end, 30, true, true, start));
        overview.mouseUp(Event(end, 30, false, true, start));
        EXPECT_TRUE(recorder.ended.empty());
        for (int i = 0; i < overview.getNumEntries(); ++i)
            EXPECT_EQ(overview.getEntry(i).id, i + 1) << "nothing moved";
        EXPECT_EQ(overview.getNumChildComponents(), 0);
    }
}

TEST_F(EffectOverview, DropsReportTheEntryLeftOfTheBoundary)
{
    Fill({ One, One, One });
    // The last case is x 227, three pixels past the boundary at 224, and still counts as a drop on
    // it.
    const std::pair<int, int> cases[] = { { 178, -1 }, { Right(2), 2 }, { Right(0) + 3, 0 } };
    for (const auto& [x, position] : cases)
    {
        const juce::DragAndDropTarget::SourceDetails details("ClipboardItem", nullptr, { x, 30 });
        // A drag container announces the entry before the drop, so the test keeps that order.
        overview.itemDragEnter(details);
        overview.itemDropped(details);
        EXPECT_EQ(recorder.drops.back(), position) << x;
        // The drop must also clear the hover, since no mouse move follows it here.
        EXPECT_EQ(overview.getHoverId(), 0);
    }
}

// Adds a clipboard on the same controller, so that the overview can be asked about a real current
// clip and its size.
class OverviewWithClipboard : public EffectOverview
{
protected:
    void SetUp() override
    {
        // The base goes first: the clipboard is given a controller that is already connected.
        EffectOverview::SetUp();
        clipboard = std::make_unique<ClipboardComponent>(&controller);
        clipboard->setSize(409, 300);
    }

    // The clipboard goes while the controller it points to still exists.
    void TearDown() override { clipboard.reset(); }

    // A clip of `units` units as the current clip.
    void CurrentClip(int units)
    {
        // Takes the way a user's clip takes: saved to a file, added to the list, then clicked to
        // make it current. The ids and the records need one item per unit, so both are sized from
        // `units`.
        ClipboardData clip;
        clip.name = "Clip";
        clip.supportFlags = 0xFF;
        clip.supportMask = 0xFF;
        clip.effectIds.assign(static_cast<size_t>(units), 0);
        clip.unitRecords.assign(static_cast<size_t>(units), juce::MemoryBlock(ClipFile::kUnitRecordSize, true));
        // The name depends only on the unit count, so a second clip of the same size would use the
        // same file.
        const auto file = ClipboardComponent::getClipsDirectory().getChildFile("c" + juce::String(units) + ".vpcd");
        ClipboardComponent::getClipsDirectory().createDirectory();
        controller.SaveClipboardFile(file, clip);
        clipboard->add(file);
        juce::MouseEvent click(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                               clipboard.get(), clipboard.get(), juce::Time::getCurrentTime(), {},
                               juce::Time::getCurrentTime(), 1, false);
        // Clicks the last row, where the added clip is expected.
        clipboard->cellClicked(clipboard->getNumRows() - 1, 1, click);
    }

    bool Interested()
    {
        // The overview wants both this description and the clipboard as the source; the drop check
        // test changes one at a time to show it.
        return overview.isInterestedInDragSource({ "ClipboardItem", clipboard.get(), { 0, 0 } });
    }

    std::unique_ptr<ClipboardComponent> clipboard;
};

TEST_F(OverviewWithClipboard, DropCheckCountsEmptyUnitsAsFree)
{
    SelectOnPedal(controller, pedal, 0);
    // The selection made on the pedal reaches the controller with a delay.
    ASSERT_TRUE(WaitFor([this] { return controller.GetPatchInfo().selected == 0; }));
    CurrentClip(2);
    Fill({ One, One, One, One, One, One, One, Empty, Empty });
    EXPECT_TRUE(Interested()) << "7 used + 2 = 9 of 9";
    Fill({ One, One, One, One, One, One, One, One, Empty });
    EXPECT_FALSE(Interested()) << "8 used + 2 > 9";
    EXPECT_FALSE(overview.isInterestedInDragSource({ "Other", clipboard.get(), { 0, 0 } }));
    EXPECT_FALSE(overview.isInterestedInDragSource({ "ClipboardItem", &overview, { 0, 0 } }));

    // One used unit plus two fits easily, so from here on only the power use can cause a refusal.
    Fill({ One });
    clipboard->setPatchPowerUse(1.01f);
    EXPECT_FALSE(Interested()) << "the pedal would be overloaded";

    // The pedal has reported no capacity here, so a clip with a load has no finite load.
    clipboard->setPatchPowerUse(0.0f);
    // Dividing the load of 10 by this capacity of zero gives no finite share.
    ASSERT_EQ(controller.GetFxInfo().dspCapacity, 0);
    VfmEffect effect;
    effect.id = 0x01000010;
    effect.dspLoad = 10.0f;
    effect.support = controller.GetGlobalData().supportVfm;
    auto record = clipboard->getRecords().back();
    // The record only points to the local `effect`, so it must be replaced before this function
    // returns; the last line does that.
    record.effectRecords = { &effect };
    clipboard->setRecordForTesting(clipboard->getNumRows() - 1, record);
    // Rules out an invalid clip as the reason for the refusal below.
    ASSERT_TRUE(clipboard->isSelectedItemValid());
    ASSERT_FALSE(std::isfinite(clipboard->getTotalPowerUseForSelectedItem()));
    EXPECT_FALSE(Interested()) << "a load that is no number counts as too much";
    clipboard->setRecordForTesting(clipboard->getNumRows() - 1, {});
}

namespace
{
// The Editor page's arrangement in small: the clipboard beside the overview under one drag
// container, so a row dragged out of the list travels the way the page's drags do.
struct DragHost : juce::Component, juce::DragAndDropContainer
{
};
} // namespace

TEST_F(OverviewWithClipboard, ARowDraggedFromTheClipboardDropsBetweenEffects)
{
    SelectOnPedal(controller, pedal, 0);
    ASSERT_TRUE(WaitFor([this] { return controller.GetPatchInfo().selected == 0; }));
    CurrentClip(2);
    Fill({ One, One, One });

    DragHost host;
    // Wide enough for the clipboard's 409 pixels and the overview, which spans 430 to 925.
    host.setSize(930, 300);
    clipboard->setTopLeftPosition(0, 0);
    host.addAndMakeVisible(*clipboard);
    const juce::Point<int> overviewAt(430, 100);
    overview.setTopLeftPosition(overviewAt);
    host.addAndMakeVisible(overview);
    // SendMouse() works on the host as a whole, so the host needs a real window, unlike the tests
    // that call the handlers directly.
    host.addToDesktop(0);
    host.setVisible(true);
    // Undoes the setup even when an ASSERT leaves the test early. Declared after `host`, it is
    // destroyed first, so the fixture's components are taken out while the host still exists.
    struct Detach
    {
        ~Detach()
        {
            for (auto* c : { static_cast<juce::Component*>(clipboard), static_cast<juce::Component*>(overview) })
                if (c != nullptr)
                    host.removeChildComponent(c);
            host.removeFromDesktop();
        }
        DragHost& host;
        juce::Component* clipboard;
        juce::Component* overview;
    } detach { host, clipboard.get(), &overview };
    ASSERT_TRUE(DispatchPending());

    // Dropped left of the first effect, on the last boundary, and near the first one.
    const std::pair<int, int> cases[] = { { 178, -1 }, { Right(2), 2 }, { Right(0) + 3, 0 } };
    for (const auto& [x, position] : cases)
    {
        SCOPED_TRACE(testing::Message() << "x " << x);
        const auto drops = recorder.drops.size();
        // The clipboard sits at the host's origin, so its row positions are host positions too.
        const auto row = clipboard->getRowPosition(0, true).getCentre();
        const auto target = overviewAt + juce::Point<int>(x, 30);
        SendMouse(host, row, true);
        // A press alone starts no drag; the row has to be moved. The eighth step lands exactly on
        // the target, for x 178 the host point (608, 130).
        for (int step = 1; step <= 8; ++step)
            SendMouse(host, row + (target - row) * step / 8, true);
        EXPECT_TRUE(host.isDragAndDropActive()) << "the list started a real drag";
        SendMouse(host, target, false);
        // Checked before back() is read, which needs a non-empty list.
        ASSERT_EQ(recorder.drops.size(), drops + 1) << "one drop per drag";
        EXPECT_EQ(recorder.drops.back(), position);
        // The container may finish the drag after the release, and the next case must not start
        // during it.
        EXPECT_TRUE(WaitFor([&host] { return !host.isDragAndDropActive(); }));
        // The released pointer hovers the effect under it until it moves back to the list.
        SendMouse(host, row, false);
        EXPECT_EQ(overview.getHoverId(), 0);
    }
    EXPECT_EQ(clipboard->getNumRows(), 1) << "a drop outside the list moves no row";
}
