// The windows the main content opens (About, Preferences, device settings, the firmware
// updater) on the virtual pedal, and the About box's versions.

#include "AppFixture.h"
#include "DialogHelpers.h"

#include "App/AboutComponent.h"
#include "App/DeviceSettingsComponent.h"
#include "App/SettingsComponent.h"
#include "App/TWUpdaterProgressComponent.h"
#include "App/TonewrightApplication.h"
#include "VirtualPedal/PedalNotices.h"

#include <atomic>
#include <thread>

namespace
{
// Takes every dialog window on the desktop with exactly this title, modal or not. The pointers are
// not owned and hold only while the windows stay open, so the waits ask afresh on each pass.
std::vector<juce::DialogWindow*> Dialogs(const juce::String& title)
{
    std::vector<juce::DialogWindow*> found;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::Desktop::getInstance().getComponent(i)))
            if (window->getName() == title)
                found.push_back(window);
    return found;
}

class ShellWindows : public AppTest
{
protected:
    // Runs before the base class is torn down, so the windows close while the device they were
    // built on still exists. Cancelling only starts the closing; the wait lets the message loop
    // finish it.
    ~ShellWindows() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        WaitFor([] { return NoWindowLeft(); });
    }
};
} // namespace

// A width of 0 leaves the size unchecked. The title must match to the letter, trailing space
// included.
struct CommandWindowCase
{
    int command;
    const char* title;
    int width;
    int height;
};

class CommandWindows : public ShellWindows, public ::testing::WithParamInterface<CommandWindowCase>
{
};

TEST_P(CommandWindows, EachCommandOpensItsWindowWithAFreshContent)
{
    const auto c = GetParam();
    BuildDevice(false);
    auto& main = BuildContent();
    ASSERT_TRUE(main.perform(juce::ApplicationCommandTarget::InvocationInfo(c.command)));
    // Waits for a count of exactly one, so a command that opened two windows at once would fail
    // here.
    ASSERT_TRUE(WaitFor([&] { return Dialogs(c.title).size() == 1; }));
    auto* window = Dialogs(c.title).front();
    auto* shown = window->getContentComponent();
    ASSERT_NE(shown, nullptr);
    // The About box sizes itself; its window's native frame may round that.
    if (c.width > 0)
    {
        EXPECT_EQ(shown->getWidth(), c.width);
        EXPECT_EQ(shown->getHeight(), c.height);
    }
    EXPECT_FALSE(window->isResizable());

    // Run again: a second window with a content of its own.
    ASSERT_TRUE(main.perform(juce::ApplicationCommandTarget::InvocationInfo(c.command)));
    // The first window is still open, so a command that brought it to the front instead of opening
    // another would leave the count at 1.
    ASSERT_TRUE(WaitFor([&] { return Dialogs(c.title).size() == 2; }));
    EXPECT_NE(Dialogs(c.title)[0]->getContentComponent(), Dialogs(c.title)[1]->getContentComponent());
}

// GoogleTest takes no spaces in a test's name, so the title is cut down to its letters: "Device
// Settings" becomes "DeviceSettings".
INSTANTIATE_TEST_SUITE_P(Commands, CommandWindows,
                         ::testing::Values(CommandWindowCase { MainContentComponent::kShowAbout, "Version", 0, 0 },
                                           CommandWindowCase { MainContentComponent::kShowPreferences, "Preferences ",
                                                               535, 350 },
                                           CommandWindowCase { MainContentComponent::kShowDeviceSettings,
                                                               "Device Settings", 535, 475 }),
                         [](const auto& info) { return juce::String(info.param.title).retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toStdString(); });

TEST_F(ShellWindows, AboutBeforeAnyDeviceShowsAnEmptyFirmwareVersion)
{
    // The device is built but not initialized, so no pedal has told its version yet.
    BuildDevice(false);
    AboutComponent about(*device, true);
    EXPECT_EQ(about.VersionLabel().getText(), juce::String("Application Version: ") + TonewrightApplication::kApplicationVersion);
    EXPECT_EQ(about.ModelLabel().getText(), "Device Model: PX-70QR+");
    EXPECT_EQ(about.FirmwareLabel().getText(), "Firmware Version: ");
    EXPECT_FALSE(about.LegalLabel().getText().isEmpty());
}

TEST_F(ShellWindows, AboutShowsTheConnectedPedalsFirmwareOfThatMoment)
{
    BuildDevice(false);
    device->Initialize();
    ASSERT_TRUE(WaitForState(Connected));
    const auto firmware = juce::String::fromUTF8(device->GetDeviceVersion().firmwareVersion.c_str());
    // Without this check an empty version would let the comparisons below pass on the label's
    // prefix alone.
    ASSERT_FALSE(firmware.isEmpty());
    AboutComponent about(*device, true);
    EXPECT_EQ(about.FirmwareLabel().getText(), "Firmware Version: " + firmware);

    // Built once: a disconnect while it is open changes nothing.
    device->Disconnect();
    ASSERT_TRUE(WaitForState(Disconnected));
    EXPECT_EQ(about.FirmwareLabel().getText(), "Firmware Version: " + firmware);
}

// `x` is the left edge of the three version labels, `legalX` that of the legal line. Both move by
// the same 30 pixels: 160 to 130 and 70 to 40.
struct AboutLayoutCase
{
    bool english;
    int x;
    int legalX;
};

class AboutLayout : public ShellWindows, public ::testing::WithParamInterface<AboutLayoutCase>
{
};

TEST_P(AboutLayout, LabelsMoveLeftForOtherLanguages)
{
    const auto c = GetParam();
    BuildDevice(false);
    AboutComponent about(*device, c.english);
    // The box sets its own height and the labels hang from its bottom edge, so the expected
    // positions are counted up from there. The version labels are 16 high and 20 apart, which
    // leaves gaps of 4.
    const int h = about.getHeight();
    EXPECT_EQ(about.VersionLabel().getBounds(), juce::Rectangle<int>(c.x, h - 180, 200, 16));
    EXPECT_EQ(about.ModelLabel().getBounds(), juce::Rectangle<int>(c.x, h - 160, 200, 16));
    EXPECT_EQ(about.FirmwareLabel().getBounds(), juce::Rectangle<int>(c.x, h - 140, 200, 16));
    EXPECT_EQ(about.LegalLabel().getBounds(), juce::Rectangle<int>(c.legalX, h - 32, 400, 16));
}

INSTANTIATE_TEST_SUITE_P(Languages, AboutLayout,
                         ::testing::Values(AboutLayoutCase { true, 160, 70 }, AboutLayoutCase { false, 130, 40 }));

TEST_F(ShellWindows, AboutFollowsTheContentsLanguageAnswer)
{
    // Set before the content is built and the command is run, so that the box opens with this
    // language in force.
    SetLanguage("ja");
    BuildDevice(false);
    auto& main = BuildContent();
    main.perform(juce::ApplicationCommandTarget::InvocationInfo(MainContentComponent::kShowAbout));
    ASSERT_TRUE(WaitFor([] { return Dialogs("Version").size() == 1; }));
    auto* about = dynamic_cast<AboutComponent*>(Dialogs("Version").front()->getContentComponent());
    ASSERT_NE(about, nullptr);
    // 130 is the left edge for languages other than English; in English it would be 160.
    EXPECT_EQ(about->VersionLabel().getX(), 130);
}

// --- The firmware-update window ---

namespace
{
// The status is a plain int that Raise() casts to the enum, so a table can also hold a value the
// window does not act on, such as 7.
struct Notice
{
    int status;
    float value;
};

// The text, progress and button are those expected after the last of the notices, which are raised
// in the order given.
struct FirmwareCase
{
    const char* name;
    std::vector<Notice> notices;
    const char* text;
    float progress;
    bool okShown;
};

class FirmwareWindow : public ShellWindows, public ::testing::WithParamInterface<FirmwareCase>
{
};

// The notices come on a thread of the controller, as they do from the pedal.
void Raise(TonewrightDeviceDelegate& window, const std::vector<Notice>& notices)
{
    // The calling thread waits in join(), so the notices have all been raised when Raise()
    // returns, and the references the thread captured stay valid. It is also the message thread: a
    // FirmwareUpdater() that waited for it would hang here. What the window posts is handled at
    // the caller's next dispatch.
    std::thread notifier([&] {
        for (const auto& n : notices)
            window.FirmwareUpdater((TonewrightDeviceDelegate::FirmwareUpdateStatus) n.status, n.value);
    });
    notifier.join();
}
} // namespace

TEST_P(FirmwareWindow, FollowsTheNotices)
{
    const auto c = GetParam();
    BuildDevice(false);
    // Allocated with new because the dialog window that show() opens deletes its content when it
    // closes.
    auto* window = new TWUpdaterProgressComponent(*device);
    juce::Component::SafePointer<TWUpdaterProgressComponent> safe(window);
    window->show();
    // Checked without a wait: the window is on the desktop as soon as show() returns.
    ASSERT_EQ(Dialogs("Firmware Updater").size(), 1u);
    EXPECT_EQ(window->getWidth(), 352);
    EXPECT_EQ(window->getHeight(), 124);
    EXPECT_EQ(window->StatusText(), "Downloading...");
    EXPECT_FALSE(window->OkButton().isVisible());

    Raise(*window, c.notices);
    ASSERT_TRUE(DispatchPending());
    // The raw pointer is used below, so the window must still exist after the notices.
    ASSERT_NE(safe.getComponent(), nullptr);
    EXPECT_EQ(window->StatusText(), c.text);
    EXPECT_FLOAT_EQ(window->Progress(), c.progress);
    EXPECT_EQ(window->OkButton().isVisible(), c.okShown);
}

// An update's value is scaled by 0.9: 0.5 gives 0.45, and 1.0 gives 0.9, so a full bar waits for
// the final notice. Before any notice the progress is -1, and after success or failure 2. Status 7
// changes nothing: the progress stays at 0.3 * 0.9 = 0.27 and does not go to 0.72.
INSTANTIATE_TEST_SUITE_P(
    Notices, FirmwareWindow,
    ::testing::Values(FirmwareCase { "none", {}, "Downloading...", -1.0f, false },
                      FirmwareCase { "half", { { 1, 0.5f } }, "Updating...", 0.45f, false },
                      FirmwareCase { "whole", { { 1, 1.0f } }, "Updating...", 0.9f, false },
                      FirmwareCase { "done", { { 1, 0.3f }, { 2, 1.0f } }, "Complete! Please restart the device.", 2.0f,
                                     true },
                      FirmwareCase { "failed", { { 1, 0.3f }, { 3, 0.0f } }, "Error updating device firmware.", 2.0f,
                                     true },
                      FirmwareCase { "unknown", { { 1, 0.3f }, { 7, 0.8f } }, "Updating...", 0.27f, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellWindows, FirmwareBarIsDrawnInTwoColoursBelowNinetyPercent)
{
    BuildDevice(false);
    TWUpdaterProgressComponent window(*device);
    window.setSize(352, 124);
    Raise(window, { { 1, 1.0f } });
    ASSERT_TRUE(DispatchPending());
    const auto image = Render(window);
    // The bar has a margin of 32 on either side: 352 - 64 = 288 wide, of which 0.9 * 288 = 259.2,
    // cut to 259, is filled. The samples lie two pixels to each side of the edges, at x 289, 293
    // and 322, clear of any blending there.
    const int barWidth = 352 - 64;
    const int filled = (int) (0.9f * (float) barWidth);
    EXPECT_EQ(image.getPixelAt(32 + filled - 2, 80), juce::Colour(33, 145, 175));
    EXPECT_EQ(image.getPixelAt(32 + filled + 2, 80), juce::Colour(30, 97, 134));
    EXPECT_EQ(image.getPixelAt(32 + barWidth + 2, 80), juce::Colour(28, 32, 38));

    Raise(window, { { 2, 1.0f } });
    ASSERT_TRUE(DispatchPending());
    // x 40 lies within the bar's span of 32 to 320, so the background colour there shows that the
    // bar is gone.
    EXPECT_EQ(Render(window).getPixelAt(40, 80), juce::Colour(28, 32, 38)) << "finished: no bar";
}

TEST_F(ShellWindows, StateEightOpensAWindowEachTime)
{
    BuildDevice(false);
    BuildContent();
    device->Announce(FirmwareUpdating);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Dialogs("Firmware Updater").size(), 1u);
    // The first window has not been closed; the same state announced again adds a second one
    // beside it.
    device->Announce(FirmwareUpdating);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Dialogs("Firmware Updater").size(), 2u);
}

TEST_F(ShellWindows, NoNoticeWritesTheWindowAfterItsOkButton)
{
    BuildDevice(false);
    // Not in a window, so that it outlives its OK button for the check.
    TWUpdaterProgressComponent window(*device);
    // Ends on the failure notice, whose text is the one that must survive everything below.
    Raise(window, { { 1, 0.5f }, { 3, 0.0f } });
    ASSERT_TRUE(DispatchPending());
    ASSERT_TRUE(window.OkButton().isVisible());

    window.OkButton().triggerClick();
    ASSERT_TRUE(DispatchPending());
    // A notice that was on its way, and one raised through the controller afterwards.
    Raise(window, { { 1, 0.2f } });
    // A delegate that stays, to tell when the controller's list has delivered.
    TonewrightDeviceDelegate marker;
    device->AddListener(&marker);
    // Shared with the callback, so the flag outlives this test's scope if the wait below fails and
    // the callback runs later.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    // If the window were still on the controller's list, this would change its text to the one for
    // a completed update.
    device->AsyncForEachListener([](TonewrightDeviceDelegate*& d) {
        d->FirmwareUpdater(TonewrightDeviceDelegate::kFirmwareUpdateFinished, 1.0f);
    });
    // Queued after the notice above, so once the marker has been reached here, that notice has
    // been through the list.
    device->AsyncForEachListener([delivered, &marker](TonewrightDeviceDelegate*& d) {
        if (d == &marker)
            delivered->store(true);
    });
    ASSERT_TRUE(WaitFor([delivered] { return delivered->load(); }));
    // The marker is a local object, so it has to leave the list before it goes out of scope.
    device->RemoveListener(&marker);
    // Handles whatever the notices may have posted to the message thread, so that a late write
    // would show in the checks below.
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(window.StatusText(), "Error updating device firmware.");
    EXPECT_TRUE(window.OkButton().isVisible());
}

TEST_F(ShellWindows, OkClosesTheWindowWhichDeletesItsContent)
{
    BuildDevice(false);
    auto* window = new TWUpdaterProgressComponent(*device);
    juce::Component::SafePointer<TWUpdaterProgressComponent> safe(window);
    window->show();
    Raise(*window, { { 2, 1.0f } });
    ASSERT_TRUE(DispatchPending());
    window->OkButton().triggerClick();
    ASSERT_TRUE(WaitFor([] { return NoWindowLeft(); }));
    // The wait ends when the window is gone; this dispatch runs what is still pending, so the
    // deletion has taken place before the check.
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(safe.getComponent(), nullptr);
}

TEST_F(ShellWindows, FirmwareWindowFinishesWhenThePedalReportsTheUpdateDone)
{
    BuildDevice(false);
    device->Initialize();
    ASSERT_TRUE(WaitForState(Connected));
    TWUpdaterProgressComponent window(*device);
    Raise(window, { { 1, 0.5f } });
    pedal.SendNotice(PedalNotices::UpdateDone());
    // Only the first notice was raised by hand. This one comes from the pedal through the
    // controller, which reaches the window though show() was not called, and it arrives in its own
    // time, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return window.Progress() == TWUpdaterProgressComponent::kFinished; }));
    EXPECT_EQ(window.StatusText(), "Complete! Please restart the device.");
    EXPECT_TRUE(window.OkButton().isVisible());
}
