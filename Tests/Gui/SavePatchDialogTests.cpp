// The Save Changes dialog against the virtual pedal: stepping the destination round lists
// of 100, 1 and no slots, what a row outside the list shows, and that the dialog reports a
// save only once the pedal has stored the edit buffer: a refused save keeps it open, with
// an error, and Cancel or Escape send nothing.

#include "DialogHelpers.h"
#include "PatchPoolSupport.h"

#include "Device/TonewrightMessages.h"
#include "PatchLibrary/SavePatchDialogComponent.h"
#include "Shell/TonewrightLookAndFeel.h"

using namespace std::chrono_literals;

namespace
{
// Null means either that no modal dialog is open or that the one in front holds another content,
// such as an error message lying over the Save Changes dialog. A wait for null therefore shows
// that the dialog has left the front, and a wait for a given pointer that the same dialog has come
// back to it.
SavePatchDialogComponent* OpenSaveDialog()
{
    auto* window = ModalDialog();
    return window != nullptr ? dynamic_cast<SavePatchDialogComponent*>(window->getContentComponent()) : nullptr;
}

// The two text lines of one side of the dialog as its paint should draw them.
juce::Image ExpectedLines(const juce::String& numberLine, const juce::String& nameLine)
{
    // 105 by 30 is the size of the areas the tests clip from the rendered dialog, so the two
    // images compare one to one.
    juce::Image image(juce::Image::ARGB, 105, 30, true);
    juce::Graphics g(image);
    // The text is antialiased and its edges blend with what lies beneath, so the background has to
    // be the dialog's own colour for an exact match.
    g.fillAll(juce::Colour(28, 32, 38));
    g.setFont(TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::bold));
    g.setColour(juce::Colours::white);
    g.drawText(numberLine, 0, 0, 105, 15, juce::Justification::topRight, false);
    // The name line is shortened with an ellipsis when it is too wide; the number line above is
    // not.
    g.drawText(nameLine, 0, 15, 105, 15, juce::Justification::topRight, true);
    return image;
}

// Compares exactly, with no tolerance for a colour that is nearly right. The sizes come first so
// that both images are read within their bounds. Two empty images count as the same.
bool SameImage(const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                return false;
    return true;
}
} // namespace

// A test calls ConnectWith() first, since it fills the list and leaves the transcript empty; Run()
// then blocks until the dialog has closed, and SavesSent() counts what reached the pedal since the
// transcript was last cleared.
class SavePatchDialog : public PatchPoolTestBase
{
protected:
    // Connects to a pedal holding `count` patches and reads them.
    bool ConnectWith(size_t count)
    {
        // The pedal's memory gets its size before the controller connects, so the list read below
        // has `count` entries.
        pedal.Area<PatchArea>().Change([count](PedalPatches& p) { p.memory.resize(count); });
        controller.Initialize();
        if (!WaitFor([this] { return controller.IsConnected(); }))
            return false;
        controller.ExecuteCommand(Describe(TWCommand::SupportPatch));
        controller.ExecuteCommand(Describe(TWCommand::PatchInfo));
        controller.loadPatches();
        const bool settled = Settled();
        // Drops the traffic of connecting and reading, so that a test starts counting from
        // nothing. It must follow Settled(), or late messages would land in the cleared
        // transcript.
        pedal.Transcript().Clear();
        return settled && controller.GetPatchInfo().patches.size() == count;
    }

    // Runs the dialog modally, as the device patch list does, while `drive` works it from
    // the message loop; returns what the dialog returned. Whatever `drive` leaves open is
    // closed afterwards.
    bool Run(int row, std::function<void(SavePatchDialogComponent&)> drive)
    {
        // Queued before the dialog opens, because showSavePatchDialog() below does not return
        // until the dialog is closed; the callback then runs from the message loop that the dialog
        // keeps going.
        juce::MessageManager::callAsync([this, drive] {
            if (!WaitFor([] { return OpenSaveDialog() != nullptr; }))
            {
                ADD_FAILURE() << "no Save Changes dialog";
                return;
            }
            // An ASSERT that fails inside `drive` returns from `drive` alone, so the closing step
            // below is still queued and Run() can return.
            drive(*OpenSaveDialog());
            juce::MessageManager::callAsync([] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); });
        });
        return SavePatchDialogComponent::showSavePatchDialog(row, &controller);
    }

    // The Patch Save requests the pedal received: F0 52 00 6E 64 0D ...
    size_t SavesSent()
    {
        size_t n = 0;
        // The size check keeps the read of byte 5 within the message. Bytes 1 to 3 are not
        // compared.
        for (const auto& message : pedal.Transcript().Messages())
            if (message.size() > 5 && message[0] == 0xF0 && message[4] == 0x64 && message[5] == 0x0D)
                ++n;
        return n;
    }
};

TEST_F(SavePatchDialog, StepsWrapRoundTheList)
{
    struct Case
    {
        const char* what;
        int start;
        bool next;
        int expected;
    };
    struct List
    {
        size_t slots;
        std::vector<Case> cases;
    };
    // The expected rows follow one rule: a step past the last slot gives 0, and a step below 0
    // gives the slot count less one. From -1, back gives -2 and so 99 of 100 slots; with no slots,
    // back from 0 gives 0 - 1 = -1.
    const List lists[] = {
        { 100,
          {
              { "after the last comes the first", 99, true, 0 },
              { "before the first comes the last", 0, false, 99 },
              { "next", 5, true, 6 },
              { "previous", 5, false, 4 },
              { "next with no row selected", -1, true, 0 },
              { "previous with no row selected", -1, false, 99 },
          } },
        { 1, { { "next stays", 0, true, 0 }, { "previous stays", 0, false, 0 } } },
        // An empty list is what a controller holds without a pedal.
        { 0,
          {
              { "next", -1, true, 0 },
              { "previous", 0, false, -1 },
              { "previous with no row selected", -1, false, -1 },
          } },
    };
    for (const auto& list : lists)
    {
        SCOPED_TRACE(testing::Message() << list.slots << " slots");
        // Each list has a pedal and a controller of its own, so no slot count carries over from
        // the list before.
        VirtualPedal ownPedal;
        TW own(ownPedal.Ports());
        // With no slots the controller is not even initialized, and its list stays empty.
        if (list.slots != 0)
        {
            ownPedal.Area<PatchArea>().Change([&](PedalPatches& p) { p.memory.resize(list.slots); });
            own.Initialize();
            ASSERT_TRUE(WaitFor([&] { return own.IsConnected(); }));
            own.ExecuteCommand(Describe(TWCommand::SupportPatch));
            own.ExecuteCommand(Describe(TWCommand::PatchInfo));
            own.loadPatches();
        }
        ASSERT_EQ(own.GetPatchInfo().patches.size(), list.slots);
        for (const auto& c : list.cases)
        {
            SCOPED_TRACE(c.what);
            SavePatchDialogComponent dialog(c.start, &own);
            // The start row is taken as given, even when it lies outside the list.
            EXPECT_EQ(dialog.getDestinationPatch(), c.start);
            (c.next ? dialog.getNextButton() : dialog.getPrevButton()).triggerClick();
            // triggerClick() only posts the click; the step happens when the message is
            // dispatched.
            ASSERT_TRUE(DispatchPending());
            EXPECT_EQ(dialog.getDestinationPatch(), c.expected);
            // Stepping moves the destination and leaves the source where the dialog was opened.
            EXPECT_EQ(dialog.getSourcePatch(), c.start);
        }
        own.Shutdown();
    }
}

TEST_F(SavePatchDialog, ShowsNumberAndNameWithoutTrailingSpacesAndDashesForARowOutsideTheList)
{
    ASSERT_TRUE(ConnectWith(100));
    auto patch = controller.GetPatchInfo().patches[6];
    patch.name = "Lead   ";
    // The padded name goes into the controller's own entry, from which the dialog takes its text;
    // the expected lines below have "Lead" without the three spaces.
    ASSERT_TRUE(controller.StorePatchEntry(6, patch));
    const auto number = juce::String(controller.GetPatchNumber(6, nullptr, nullptr, nullptr));
    ASSERT_TRUE(number.isNotEmpty());

    SavePatchDialogComponent dialog(6, &controller);
    // The steppers, at half their images' size, lie right of the destination's lines.
    EXPECT_EQ(dialog.getPrevButton().getBounds(), juce::Rectangle<int>(310, 32, 22, 15));
    // The destination's lines end at x 195 + 105 = 300, ten pixels left of the steppers. The upper
    // stepper ends at y 32 + 15 = 47, which leaves one pixel between the two.
    EXPECT_EQ(dialog.getNextButton().getBounds(), juce::Rectangle<int>(310, 48, 22, 15));
    dialog.getPrevButton().setVisible(false);
    dialog.getNextButton().setVisible(false);
    auto image = Render(dialog);
    // Source at x 32 and destination at x 195 show the same text, as both start on row 6.
    EXPECT_TRUE(SameImage(image.getClippedImage({ 32, 28, 105, 30 }).createCopy(), ExpectedLines("PATCH " + number, "Lead")));
    EXPECT_TRUE(SameImage(image.getClippedImage({ 195, 28, 105, 30 }).createCopy(), ExpectedLines("PATCH " + number, "Lead")));

    // Before any selection, and once a disconnect has emptied the list.
    SavePatchDialogComponent none(-1, &controller);
    none.getPrevButton().setVisible(false);
    none.getNextButton().setVisible(false);
    image = Render(none);
    EXPECT_TRUE(SameImage(image.getClippedImage({ 195, 28, 105, 30 }).createCopy(), ExpectedLines("PATCH ---", "")));
    controller.Shutdown();
    // The same dialog is painted again after this, so its lines must come from the list as it is
    // at paint time, not from a copy made when it was built.
    ASSERT_TRUE(WaitFor([&] { return controller.GetPatchInfo().patches.empty(); }, 10s));
    image = Render(dialog);
    EXPECT_TRUE(SameImage(image.getClippedImage({ 32, 28, 105, 30 }).createCopy(), ExpectedLines("PATCH ---", "")));
}

TEST_F(SavePatchDialog, OkStoresTheEditBufferIntoTheChosenSlotOnly)
{
    ASSERT_TRUE(ConnectWith(100));
    // The pedal plays an edited patch: its edit buffer is the content of slot 2.
    pedal.Area<PatchArea>().Change([](PedalPatches& p) { p.editBuffer = p.memory[2]; });
    const auto before = Memory();
    // If the two slots were equal, storing slot 2's content into slot 9 would leave no trace to
    // check.
    ASSERT_NE(before[2], before[9]);

    struct Case
    {
        const char* what;
        int key;
    };
    const Case cases[] = { { "the OK button", 0 }, { "Return", juce::KeyPress::returnKey } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Three steps on from row 6 give row 9, so source and destination differ and a save to the
        // wrong one shows.
        const bool saved = Run(6, [&](SavePatchDialogComponent& dialog) {
            for (int i = 0; i < 3; ++i)
                dialog.getNextButton().triggerClick();
            // The clicks are only posted, so OK has to wait until all three steps have been taken.
            ASSERT_TRUE(WaitFor([&] { return dialog.getDestinationPatch() == 9; }));
            if (c.key == 0)
                dialog.getOkButton().triggerClick();
            else
                ASSERT_TRUE(PressKey(*ModalDialog(), c.key));
            EXPECT_TRUE(WaitFor([] { return OpenSaveDialog() == nullptr; }));
        });
        EXPECT_TRUE(saved);
        ASSERT_TRUE(Settled());
        auto expected = before;
        // The whole memory is compared, which also covers the slots that must not change. In the
        // second case slot 9 already holds this content from the first, so there the count of one
        // save is what proves the store.
        expected[9] = before[2];
        EXPECT_EQ(Memory(), expected);
        EXPECT_EQ(SavesSent(), 1u);
        pedal.Transcript().Clear();
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}

TEST_F(SavePatchDialog, CancelAndEscapeSendNothing)
{
    ASSERT_TRUE(ConnectWith(100));
    const auto before = Memory();
    struct Case
    {
        const char* what;
        bool escape;
    };
    const Case cases[] = { { "the Cancel button", false }, { "Escape", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bool saved = Run(4, [&](SavePatchDialogComponent& dialog) {
            if (c.escape)
                ASSERT_TRUE(PressEscape(*ModalDialog()));
            else
                dialog.getCancelButton().triggerClick();
            EXPECT_TRUE(WaitFor([] { return OpenSaveDialog() == nullptr; }));
        });
        EXPECT_FALSE(saved);
        // Waits for the traffic to end first; a request still on its way would otherwise escape
        // the count.
        ASSERT_TRUE(Settled());
        EXPECT_EQ(SavesSent(), 0u);
        EXPECT_EQ(Memory(), before);
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}

TEST_F(SavePatchDialog, AFailedSaveShowsAnErrorAndKeepsTheDialogOpen)
{
    EngineTest::ScopedTimings shortTimeout { WithShortCommandTimeout() };
    ASSERT_TRUE(ConnectWith(100));
    pedal.Area<PatchArea>().Change([](PedalPatches& p) { p.editBuffer = p.memory[2]; });
    const auto before = Memory();
    // The refusal meets the first request; the second OK below goes through, which makes two
    // requests in all.
    pedal.Script(Messages::Patch_Save, Refusing(8, 1));

    const bool saved = Run(5, [&](SavePatchDialogComponent& dialog) {
        dialog.getOkButton().triggerClick();
        ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr && ModalDialog()->getName() == "Error"; }, 5s));
        // The dialog is still there, under the message, and nothing was stored.
        auto* content = &dialog;
        EXPECT_TRUE(content->isShowing());
        EXPECT_EQ(Memory(), before);
        // Becomes null once the message is deleted. The wait below needs that and the same dialog
        // in front again before OK is clicked a second time.
        juce::Component::SafePointer<juce::Component> error(ModalDialog());
        ModalDialog()->exitModalState(0);
        ASSERT_TRUE(WaitFor([&] { return error == nullptr && OpenSaveDialog() == content; }));

        // Asked again, the pedal stores it: now the dialog reports a save.
        dialog.getOkButton().triggerClick();
        EXPECT_TRUE(WaitFor([] { return OpenSaveDialog() == nullptr; }, 5s));
    });
    EXPECT_TRUE(saved);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(SavesSent(), 2u);
    auto expected = before;
    // No step was taken, so the destination is still the row the dialog was opened on.
    expected[5] = before[2];
    EXPECT_EQ(Memory(), expected);
}

TEST_F(SavePatchDialog, ARowOutsideTheListStoresNothing)
{
    ASSERT_TRUE(ConnectWith(100));
    const auto before = Memory();
    struct Case
    {
        const char* what;
        int row;
        bool disconnect;
    };
    // With no pedal the list is empty, as when the pedal goes while the dialog is open.
    const Case cases[] = { { "no row selected", -1, false }, { "an empty list", 0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.disconnect)
        {
            controller.Disconnect();
            ASSERT_TRUE(WaitFor([&] { return controller.GetPatchInfo().patches.empty(); }, 10s));
        }
        // Cleared after the disconnect, so that its traffic is not in the count.
        pedal.Transcript().Clear();
        const bool saved = Run(c.row, [&](SavePatchDialogComponent& dialog) {
            // The error and the dialog are both left open here; Run() cancels them, and the dialog
            // then returns false.
            dialog.getOkButton().triggerClick();
            ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr && ModalDialog()->getName() == "Error"; }));
            EXPECT_TRUE(dialog.isShowing());
        });
        EXPECT_FALSE(saved);
        EXPECT_EQ(SavesSent(), 0u);
        EXPECT_EQ(Memory(), before);
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}
