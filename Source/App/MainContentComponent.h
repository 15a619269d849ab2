#pragma once

#include "App/NavBarComponent.h"
#include "Device/TonewrightDevice.h"
#include "Shell/LanguageSettingListener.h"
#include "Shell/LoadingIndicatorComponent.h"
#include "Server/ServerConnection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class PatchPageComponent;
class EditorPageComponent;

// The content of the main window: the navigation bar above one page at a time, the target
// of the application's commands, the reactions to the device state and the messages the
// controller raises for the whole application. Its destructor shuts the controller and the
// server connection down.
//
// Notices arrive on the controller's and the server's threads; every reaction is posted to
// the message thread with a SafePointer (see the rule at the top of
// Utils/ThreadSafeBroadcaster.h), so a notice never waits for the message thread and never
// reaches a content that is gone.
class MainContentComponent : public juce::Component,
                             public juce::ChangeListener,
                             public juce::ApplicationCommandTarget,
                             public TonewrightDeviceDelegate,
                             public LanguageSettingListener
{
public:
    enum CommandIDs
    {
        kShowAbout = 0x2100,
        kShowPreferences = 0x2101,
        kShowDeviceSettings = 0x2103,
        kAllInitialize = 0x2105,
    };

    enum PageIndex
    {
        kEffectPage = 0,
        kPatchPage = 1,
        kEditorPage = 2,
        kNewsPage = 3,
        kIRPage = 4,
    };

    // The application's content, on TW::Device() and ServerConnection::Shared().
    MainContentComponent();
    // A content on the given controller and server connection (tests).
    MainContentComponent(TW& device, ServerConnection& server);
    // Starts the controller's shutdown, which it does not wait for: see ReadyToQuit.
    ~MainContentComponent() override;

    // The quit's first step, on the message thread, which never waits for the pedal: true
    // once the controller has shut down. Otherwise starts that shutdown on a thread of its
    // own (once) and returns false at once; the window goes on painting while the pedal's
    // patch writes end, and `retry` is called, on that thread, when the shutdown has ended.
    bool ReadyToQuit(std::function<void()> retry);

    void paint(juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands(juce::Array<juce::CommandID>&) override;
    void getCommandInfo(juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform(const InvocationInfo&) override;

    void showAboutWindow();
    void showSettingsWindow();
    void showDeviceSettingsWindow();
    // Asks before the pedal is reset to its factory settings and patches.
    void confirmAllInitialize();
    // Closes every modal window, then shows the message with an OK button.
    void showModalMessageBox(const juce::String& message, const juce::String& title, int height);

    // TonewrightDeviceDelegate
    void StateChangedTo(DeviceState state) override;
    void EffectsUpdated() override;
    void EffectsUpgraded(std::vector<FxUpgradeInfo> upgraded) override;
    void HwError(HwErrorType error) override;

    // ConnectionListener (the language answer is LanguageSettingListener's)
    void AllVfmDownloaded() override;

    // The text and height of the message that lists upgraded effect modules.
    static std::pair<juce::String, int> UpgradedEffectsMessage(const std::vector<FxUpgradeInfo>& upgraded);

    // For tests.
    NavBarComponent& NavBar() { return navBar; }
    LoadingIndicatorComponent& LoadingIndicator() { return loadingIndicator; }
    juce::Component* Page(int index) const { return pages[(size_t) index].get(); }
    // The Patch page; built at start, never null.
    PatchPageComponent* PatchPage() const;
    // The Editor page; built at start, never null.
    EditorPageComponent* EditorPage() const;

private:
    // The reaction to the device's reaching `state`, on the message thread, once for each
    // state announced and in the order announced.
    void updateForState(DeviceState state);
    void switchToSelectedPage();
    // Tells the pedal which library page shows; a refusal is logged, never thrown.
    void tellPedalTheScreen(AppScreen screen);

    TW& device;
    ServerConnection& server;

    NavBarComponent navBar;
    // The pages by index, each built by its own part of the interface and placed here; an
    // empty slot is a page this build does not have yet.
    std::array<std::unique_ptr<juce::Component>, 5> pages;
    // The hooks of test builds, each only when a test asks for it (App/TestHooks/); a
    // build without tests has none, and this stays empty. Declared here the same way in
    // every build, so that the content is one class wherever its header is read.
    struct TestHooks;
    std::unique_ptr<TestHooks> testHooks;
    LoadingIndicatorComponent loadingIndicator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainContentComponent)
};
