// The two properties dialogs of the patch pool: the group dialog's rename with undo, and
// the patch dialog's filters, keys, result and effect lines.

#include "DialogHelpers.h"
#include "GuiFixture.h"
#include "PatchFixture.h"

#include "Device/TonewrightDevice.h"
#include "PatchLibrary/PatchGroupPropertiesComponent.h"
#include "PatchLibrary/PatchPageComponent.h"
#include "PatchLibrary/PatchPropertiesComponent.h"
#include "Utils/VfmHelper.h"
#include "VirtualPedal/VirtualPedal.h"

namespace
{
// Launches the content in a modal dialog window as the pool does; the window's result
// goes to `result`.
juce::DialogWindow* Launch(juce::Component* content, int width, int height, std::shared_ptr<int> result)
{
    // The window takes ownership of the content and deletes itself when it is dismissed, so a
    // caller passes a content made with new and must not use either pointer once the dialog has
    // closed.
    juce::DialogWindow::LaunchOptions options;
    content->setSize(width, height);
    options.content.setOwned(content);
    options.dialogTitle = "Test";
    auto* window = options.launchAsync();
    // The callback keeps its own share of the result, so a dismissal delivered late still writes
    // to live memory.
    juce::ModalComponentManager::getInstance()->attachCallback(
        window, juce::ModalCallbackFunction::create([result](int r) { *result = r; }));
    return window;
}
} // namespace

class PatchPropertiesDialogs : public GuiTest
{
protected:
    // The undo history is shared beyond a single fixture object, so it is emptied before and after
    // each test; otherwise steps from one test could be undone in the next.
    PatchPropertiesDialogs() { PatchPageComponent::ForgetSharedUndoHistory(); }

    void TearDown() override
    {
        // Cancelling only asks the windows to close. Waiting until they are gone keeps a dialog
        // from outliving the controller it was given.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE(WaitFor(NoWindowLeft));
        PatchPageComponent::ForgetSharedUndoHistory();
    }

    juce::ValueTree Group(bool withDevice)
    {
        // The setup passes no undo manager, so none of it can be undone. The two children are what
        // the count label later shows as "2".
        juce::ValueTree group("PatchGroup");
        group.setProperty("name", "Live", nullptr);
        if (withDevice)
            group.setProperty("device", "Old pedal", nullptr);
        group.appendChild(juce::ValueTree("Patch"), nullptr);
        group.appendChild(juce::ValueTree("Patch"), nullptr);
        return group;
    }

    DevicePatch Patch()
    {
        DevicePatch patch;
        patch.name = "Lead";
        patch.memo = "Bright";
        return patch;
    }

    // -1 means that no dialog has reported yet; the dialogs here end with 0 or 1.
    std::shared_ptr<int> result = std::make_shared<int>(-1);
    // The controller is built on the pedal's ports, so the pedal has to be declared first and is
    // destroyed last.
    VirtualPedal pedal;
    TW controller { pedal.Ports() };
};

// All cases share one group, and only the last one renames it. The closing undo must give
// "Before": had the dialog's rename joined the earlier transaction, it would go back to "Live".
TEST_F(PatchPropertiesDialogs, TheGroupDialogRenamesWithUndoAndChangesNothingOtherwise)
{
    auto group = Group(false);
    // An earlier operation to be undone.
    auto* undo = PatchPageComponent::SharedUndoManager();
    undo->beginNewTransaction();
    group.setProperty("name", "Before", undo);

    struct Case
    {
        const char* what;
        juce::String typed;
        int key;
        int result;
        juce::String name;
    };
    const Case cases[] = {
        { "Return without a change", "Before", juce::KeyPress::returnKey, 1, "Before" },
        { "Escape after typing", "Other", juce::KeyPress::escapeKey, 0, "Before" },
        // A name that would leave an empty row keeps the old one.
        { "OK with nothing typed", "", juce::KeyPress::returnKey, 1, "Before" },
        { "OK with blanks alone", juce::String(juce::CharPointer_UTF8(" \xe3\x80\x80 ")), juce::KeyPress::returnKey, 1, "Before" },
        { "slashes and colons cannot be typed", "A/B:C", juce::KeyPress::returnKey, 1, "ABC" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        *result = -1;
        auto* content = new PatchGroupPropertiesComponent(group);
        auto* window = Launch(content, 352, 176, result);
        content->getNameEditor().grabKeyboardFocus();
        // With the old name selected, the insertion replaces it, and an empty insertion clears the
        // field. Inserting also passes through the editor's input filter, which turns "A/B:C" into
        // "ABC".
        content->getNameEditor().selectAll();
        content->getNameEditor().insertTextAtCaret(c.typed);
        ASSERT_TRUE(PressKey(*window, c.key));
        ASSERT_TRUE(WaitFor([&] { return *result != -1; }));
        EXPECT_EQ(*result, c.result);
        EXPECT_EQ(group["name"].toString(), c.name);
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
    undo->undo();
    EXPECT_EQ(group["name"].toString(), "Before");
}

TEST_F(PatchPropertiesDialogs, TheGroupDialogShowsTheDeviceOnlyWhenTheGroupHasOne)
{
    for (bool withDevice : { false, true })
    {
        SCOPED_TRACE(withDevice);
        // No window is needed here, because isVisible() reads the label's own flag and not whether
        // it is on screen.
        PatchGroupPropertiesComponent dialog(Group(withDevice));
        EXPECT_EQ(dialog.getCountValueLabel().getText(), "2");
        EXPECT_EQ(dialog.getDeviceValueLabel().isVisible(), withDevice);
        if (withDevice)
        {
            EXPECT_EQ(dialog.getDeviceValueLabel().getText(), "Old pedal");
        }
    }
}

// Unlike the group dialog, OK gives 1 only if the name or comment differs; an unchanged OK gives
// 0, as Escape does.
TEST_F(PatchPropertiesDialogs, ThePatchDialogReportsWhetherATextChanged)
{
    struct Case
    {
        const char* what;
        juce::String name;
        juce::String comment;
        // 0 stands for a click on the OK button instead of a key press.
        int key;
        int result;
        std::string newName;
        std::string newComment;
    };
    const Case cases[] = {
        { "OK without a change", "Lead", "Bright", 0, 0, "Lead", "Bright" },
        { "only the comment", "Lead", "Dark", 0, 1, "Lead", "Dark" },
        { "Escape after a change", "Solo", "Dark", juce::KeyPress::escapeKey, 0, "Lead", "Bright" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        *result = -1;
        // The dialog writes its texts into this patch through the pointer, so each case starts
        // from a fresh one.
        auto patch = Patch();
        auto* content = new PatchPropertiesComponent(&patch, &controller);
        auto* window = Launch(content, 352, 347, result);
        content->getNameEditor().setText(c.name);
        content->getCommentEditor().setText(c.comment);
        if (c.key == 0)
            content->getOkButton().triggerClick();
        else
            ASSERT_TRUE(PressKey(*window, c.key));
        ASSERT_TRUE(WaitFor([&] { return *result != -1; }));
        EXPECT_EQ(*result, c.result);
        EXPECT_EQ(patch.name, c.newName);
        EXPECT_EQ(patch.memo, c.newComment);
        ASSERT_TRUE(WaitFor(NoWindowLeft));
    }
}

TEST_F(PatchPropertiesDialogs, ReturnInTheNameFieldDoesNotClose)
{
    auto patch = Patch();
    auto* content = new PatchPropertiesComponent(&patch, &controller);
    auto* window = Launch(content, 352, 347, result);
    content->getNameEditor().grabKeyboardFocus();
    PressKey(*window, juce::KeyPress::returnKey);
    // A close would arrive as a message, so pending ones are dispatched before checking that no
    // result came.
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(*result, -1);
    EXPECT_EQ(ModalDialog(), window);
}

TEST_F(PatchPropertiesDialogs, TheEnglishFiltersLetSomeSignsIntoTheNameOnly)
{
    auto patch = Patch();
    PatchPropertiesComponent dialog(&patch, &controller);
    auto& name = dialog.getNameEditor();
    auto& comment = dialog.getCommentEditor();
    // The field is emptied first so that "Lead" takes up none of the room. Both slashes are
    // dropped before the text is cut to ten characters: "$%~abc0123456789" becomes "$%~abc0123".
    name.setText({});
    name.insertTextAtCaret("$%~ab/c\\0123456789");
    EXPECT_EQ(name.getText(), "$%~abc0123");
    comment.setText({});
    comment.insertTextAtCaret("$%~ab/c");
    EXPECT_EQ(comment.getText(), "abc");
}

TEST_F(PatchPropertiesDialogs, FiveUnitsWithATwoSlotAmplifier)
{
    PatchFixture::FakeFacts facts;
    VfmEffect comp;
    comp.id = 0x01000001;
    comp.displayName = "Comp  ";
    VfmEffect amp;
    amp.id = 0x04000002;
    amp.displayName = "Big Amp";
    VfmEffect bypass;
    bypass.id = 0;
    facts.deviceEffects = { &comp, &amp };
    facts.bypass = &bypass;

    DevicePatch patch;
    // The third unit, with id 1 behind the amplifier of type 1, repeats the amplifier's name in
    // brackets. Units with id 0 show their number counted from 1, and the fifth has no entry in
    // units at all. The blanks padding "Comp" are trimmed.
    patch.effectIds = { comp.id, amp.id, 1, 0, 0 };
    patch.units.resize(4);
    patch.units[1].type = 1;
    EXPECT_EQ(PatchPropertiesComponent::effectLines(patch, 5), "Comp\nBig Amp\n(Big Amp)\n(4)\n(5)\n");
    // Fewer records than units: the rest are their unit numbers.
    patch.effectIds = { comp.id };
    patch.units.resize(1);
    EXPECT_EQ(PatchPropertiesComponent::effectLines(patch, 3), "Comp\n(2)\n(3)\n");
}
