#pragma once

#include "App/WorkerThreads.h"
#include "Device/TonewrightDevice.h"
#include "Shell/QsImageButton.h"
#include "Shell/TWImageComponent.h"
#include "Server/ServerConnection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The band across the top of the main window: the page buttons, Eject and Reload, the
// Emulation button, the picture of the device, and the notices of a newer application
// version and newer firmware. Its change broadcasts tell the main content which page to
// show. Only the IR page's button is on the bar; the others are built but never added.
//
// Notices from the controller and the server arrive on their threads. The bar reads there
// only what those threads may read (settings through AppSettings, copies of the
// controller's records) and does everything else on the message thread, posted with a
// SafePointer, so that a notice never waits for the message thread and never reaches a
// bar that is gone.
class NavBarComponent : public juce::Component,
                        public juce::ChangeBroadcaster,
                        public juce::Button::Listener,
                        public ConnectionListener,
                        public TonewrightDeviceDelegate
{
public:
    // The application's bar, on TW::Device() and ServerConnection::Shared().
    NavBarComponent();
    // A bar on the given controller and server connection (tests).
    NavBarComponent(TW& device, ServerConnection& server);
    ~NavBarComponent() override;

    // 0 Effect, 1 Patch, 2 Editor, 3 News, 4 IR.
    int GetSelectedPage() const;
    // Selects the Effect page; the main content has switched to it when this returns.
    void SwitchToHomeTab();

    void paint(juce::Graphics&) override;
    void resized() override;
    void buttonClicked(juce::Button*) override;

    // ConnectionListener
    void ServerStatusChanged(ServerStatus status) override;
    void AppVersionChanged() override;
    // ConnectionListener and TonewrightDeviceDelegate
    void FirmwareVersionChanged() override;
    // TonewrightDeviceDelegate
    void StateChanged() override;

    // The Emulation menu's answer: the model at the 1-based position `index` of the valid
    // models (0 or less: dismissed). Does nothing when the bar is gone.
    static void deviceMenuCallback(int result, NavBarComponent* bar);
    void deviceMenuSelection(int index);

    // The application's own version, compared with the server's.
    static constexpr const char* kAppVersion = "1.0.0.16";
    // The cache key of the device picture.
    static constexpr const char* kDeviceImageKey = "archive/TONEWRIGHT/KVX_for_PX70QR_Plus/model_image/PX70QR_Plus.png";

    // For tests: the children as the user sees them.
    QsImageButton& EjectButton() { return ejectButton; }
    QsImageButton& ReloadButton() { return reloadButton; }
    QsImageButton& EmulationButton() { return emulationButton; }
    QsImageButton& IRButton() { return irButton; }
    // Never children of the bar; tests and the test builds' Editor and News page hooks
    // click them.
    QsImageButton& EditorButton() { return editorButton; }
    QsImageButton& NewsButton() { return newsButton; }
    // The button of a page by its index (GetSelectedPage); only the IR page's is a child.
    QsImageButton& PageButton(int index) { return *pageButtons()[index]; }
    TWImageComponent& DeviceImage() { return deviceImage; }
    // The Emulation menu as it would open now; empty when the pedal emulates nothing.
    juce::PopupMenu DeviceMenu() { return buildDeviceMenu(); }
    // Waits for the Eject and Reload threads started so far.
    void WaitForWorkers() { workers.JoinAll(); }
    // The Eject and Reload threads not joined yet.
    size_t UnjoinedWorkers() { return workers.Unjoined(); }

private:
    void updateForState();
    void showDeviceMenu();
    juce::PopupMenu buildDeviceMenu();
    // The server connection's valid emulatable models, in list order.
    std::vector<EmulatableModel> validModels();
    void showNewVersionNotice();
    void createCacheDeviceImageIfNeeded();
    bool loadDeviceImageFromCache();
    void selectPage(QsImageButton& page);
    juce::Array<QsImageButton*> pageButtons();

    TW& device;
    ServerConnection& server;

    TWImageComponent deviceImage { "deviceImage" };
    QsImageButton ejectButton { "Eject" };
    QsImageButton reloadButton { "Reload" };
    QsImageButton emulationButton { "Emulation" };
    QsImageButton effectButton { "Effect" };
    QsImageButton editorButton { "Editor" };
    QsImageButton patchButton { "Patch" };
    QsImageButton newsButton { "News" };
    QsImageButton irButton { "IR" };

    // Declared last: joined first, while everything the workers use still exists.
    WorkerThreads workers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NavBarComponent)
};
