#include "App/MainContentComponent.h"

#include "App/AboutComponent.h"
#include "App/DeviceSettingsComponent.h"
#include "App/MainWindow.h"
#include "App/SettingsComponent.h"
#include "App/TWUpdaterProgressComponent.h"
#include "Editor/EditorPageComponent.h"
#include "EffectLibrary/EffectPageComponent.h"
#if QUORVA_TEST_HOOKS
#include "App/TestHooks/EditorPageTestHook.h"
#include "App/TestHooks/EffectPageTestHook.h"
#include "App/TestHooks/NewsPageTestHook.h"
#include "App/TestHooks/QuitTestHook.h"
#endif
#include "IRLibrary/IRPageComponent.h"
#include "PatchLibrary/PatchPageComponent.h"
#include "PatchLibrary/SavePatchDialog.h"
#include "PatchLibrary/SavePatchDialogComponent.h"
#include "Shell/News/NewsPageComponent.h"
#include "Shell/AppSettings.h"
#include "Shell/TWDialogComponent.h"
#include "Shell/MessageQueue.h"
#include "Utils/MessageThreadPosts.h"
#include "Utils/PropertyKeys.h"
#include "Utils/Utils.h"
#include "Shell/NoticeRegistration.h"

namespace
{
constexpr int kNavBarHeight = 98;
constexpr int kLoadingIndicatorSize = 100;
const juce::Colour kWindowBackground(28, 32, 38);
} // namespace

#if QUORVA_TEST_HOOKS
struct MainContentComponent::TestHooks
{
    std::unique_ptr<EffectPageTestHook> effectPage;
    std::unique_ptr<EditorPageTestHook> editorPage;
    std::unique_ptr<NewsPageTestHook> newsPage;
    std::unique_ptr<QuitTestHook> quit;
};
#else
struct MainContentComponent::TestHooks
{
};
#endif

MainContentComponent::MainContentComponent()
    : MainContentComponent(*TW::Device(), ServerConnection::Shared())
{
}

MainContentComponent::MainContentComponent(TW& deviceToUse, ServerConnection& serverToUse)
    : device(deviceToUse)
    , server(serverToUse)
    , navBar(deviceToUse, serverToUse)
{
    // The pages are built here, in index order (Effect, Patch, Editor, News, IR), each
    // registering itself with the controller and the server in its own constructor.

    addAndMakeVisible(navBar);
    // The Effect page follows the pedal while hidden; only choosing an emulated model
    // shows it.
    pages[kEffectPage] = std::make_unique<EffectPageComponent>(&deviceToUse);
#if QUORVA_TEST_HOOKS
    testHooks = std::make_unique<TestHooks>();
    testHooks->effectPage = EffectPageTestHook::Create(
        deviceToUse, static_cast<EffectPageComponent&>(*pages[kEffectPage]),
        [safe = juce::Component::SafePointer<MainContentComponent>(this)] {
            if (safe != nullptr)
                safe->navBar.SwitchToHomeTab();
        });
#endif
    // Hidden here as well, but its pool loads its index and imports older patches now.
    pages[kPatchPage] = std::make_unique<PatchPageComponent>(&deviceToUse);
    // Hidden too, but it follows every notice of the pedal.
    pages[kEditorPage] = std::make_unique<EditorPageComponent>(&deviceToUse);
    // The News page imports the patch archives linked from the news site into the Patch
    // page's pool.
    pages[kNewsPage] = std::make_unique<NewsPageComponent>(&PatchPage()->getPool(), &deviceToUse, &serverToUse);
    pages[kIRPage] = std::make_unique<IRPageComponent>(&deviceToUse);
    // The device patch list offers unsaved edits through the Save Changes dialog.
    SavePatchDialog::SetRunner(
        [d = &deviceToUse](int row) { return SavePatchDialogComponent::showSavePatchDialog(row, d); });
    // Of the pages only the IR page is a child at first; the others join when chosen.
    if (auto& irPage = pages[kIRPage])
        addAndMakeVisible(*irPage);
    navBar.addChangeListener(this);
#if QUORVA_TEST_HOOKS
    testHooks->editorPage = EditorPageTestHook::Create(deviceToUse, *EditorPage(), navBar.EditorButton());
    testHooks->newsPage = NewsPageTestHook::Create(*pages[kNewsPage], navBar.NewsButton());
    testHooks->quit = QuitTestHook::Create(deviceToUse);
#endif
    setSize(1280, 700);

    MainWindow::getApplicationCommandManager().registerAllCommandsForTarget(this);

    ListenForNotices(server, this);
    server.DownloadFiles();
    ListenForNotices(device, this);
}

MainContentComponent::~MainContentComponent()
{
    // Once these return, no notice is running in the content or will reach it.
    SavePatchDialog::SetRunner(nullptr);
    device.RemoveListener(this);
    server.RemoveListener(this);
    // Not waited for here: the quit has waited already (ReadyToQuit), and the controller's
    // own end waits for what is left.
    device.BeginShutdown(nullptr);
    server.Teardown();
    navBar.removeChangeListener(this);
}

bool MainContentComponent::ReadyToQuit(std::function<void()> retry)
{
#if QUORVA_TEST_HOOKS
    if (testHooks != nullptr && testHooks->quit != nullptr)
        testHooks->quit->QuitAsked();
#endif
    if (device.HasShutDown())
        return true;
    device.BeginShutdown(std::move(retry));
    return false;
}

void MainContentComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(16.0f));
    g.drawText("Tonewright 3", getLocalBounds(), juce::Justification::centred, true);
}

void MainContentComponent::resized()
{
    navBar.setBounds(0, 0, getWidth(), kNavBarHeight);
    for (auto& page : pages)
        if (page != nullptr)
            page->setBounds(0, kNavBarHeight, getWidth(), getHeight() - kNavBarHeight);
}

void MainContentComponent::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == &navBar)
        switchToSelectedPage();
}

PatchPageComponent* MainContentComponent::PatchPage() const
{
    return static_cast<PatchPageComponent*>(pages[kPatchPage].get());
}

EditorPageComponent* MainContentComponent::EditorPage() const
{
    return static_cast<EditorPageComponent*>(pages[kEditorPage].get());
}

void MainContentComponent::tellPedalTheScreen(AppScreen screen)
{
    // A pedal that refuses its asynchronous mode must not end the program from inside a
    // message callback: the refusal is logged (the controller's error list has it too), the
    // page shows all the same, and the switch goes on to end the editing phase.
    try
    {
        device.ChangeAppScreen(screen, false);
    }
    catch (const std::exception& error)
    {
        Utils::LogMsg("ChangeAppScreen(%d): %s", static_cast<int>(screen), error.what());
    }
}

void MainContentComponent::switchToSelectedPage()
{
    const int index = navBar.GetSelectedPage();
    for (auto& page : pages)
    {
        if (page == nullptr)
            continue;
        page->setVisible(false);
        removeChildComponent(page.get());
    }
    if (auto& page = pages[(size_t) index])
        addAndMakeVisible(*page);

    switch (index)
    {
    case kEffectPage:
        tellPedalTheScreen(kAppScreenEffectLibrary);
        break;
    case kPatchPage:
        tellPedalTheScreen(kAppScreenPatchLibrary);
        break;
    case kIRPage:
        tellPedalTheScreen(kAppScreenIRLibrary);
        break;
    case kEditorPage:
        if (device.IsConnected())
        {
            device.EnterEditorPage();
            if (auto* editor = EditorPage())
                editor->SelectCurrentPatch(true);
            MainWindow::getApplicationCommandManager().commandStatusChanged();
            return;
        }
        break;
    default:
        // The News page tells the pedal nothing.
        break;
    }
    // Leaving the editor, or any switch while connected, ends the editing phase.
    if (device.IsConnected())
    {
        device.LeaveEditorPage();
        if (auto* editor = EditorPage())
            editor->DeselectCurrentPatch();
    }
    MainWindow::getApplicationCommandManager().commandStatusChanged();
}

juce::ApplicationCommandTarget* MainContentComponent::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void MainContentComponent::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.addArray({ kShowAbout, kShowPreferences, kShowDeviceSettings, kAllInitialize });
}

void MainContentComponent::getCommandInfo(juce::CommandID command, juce::ApplicationCommandInfo& result)
{
    const juce::String category = "General";
    const bool emulatingDevice = device.GetDeviceVersion().id == TW::kEmulatingDeviceId;
    switch (command)
    {
    case kShowAbout:
        result.setInfo(TRANS("Version"), "Shows version box", category, 0);
        break;
    case kShowPreferences:
        result.setInfo(TRANS("Preferences "), "Shows the settings window", category, 0);
        result.addDefaultKeypress(',', juce::ModifierKeys::commandModifier);
        break;
    case kShowDeviceSettings:
        result.setInfo(TRANS("Device Settings..."), "Shows the device settings window", category, 0);
        result.setActive(emulatingDevice);
        break;
    case kAllInitialize:
        result.setInfo(TRANS("ALL Initialize..."), "Initialize device settings", category, 0);
        result.setActive(emulatingDevice);
        break;
    default:
        break;
    }
}

bool MainContentComponent::perform(const InvocationInfo& info)
{
    switch (info.commandID)
    {
    case kShowAbout:
        showAboutWindow();
        return true;
    case kShowPreferences:
        showSettingsWindow();
        return true;
    case kShowDeviceSettings:
        showDeviceSettingsWindow();
        return true;
    case kAllInitialize:
        confirmAllInitialize();
        return true;
    default:
        return false;
    }
}

void MainContentComponent::confirmAllInitialize()
{
    // The box is modal but answers through its callback, so the message loop keeps running;
    // the controller's initialisation runs on a thread of its own and returns at once.
    MessageQueue::ShowAlert(
        juce::MessageBoxOptions()
            .withIconType(juce::MessageBoxIconType::NoIcon)
            .withTitle(TRANS("ALL Initialize?"))
            .withMessage(TRANS("Are you sure you want to restore default settings and patches on this device?"))
            .withButton(TRANS("OK"))
            .withButton(TRANS("Cancel")),
        [safe = juce::Component::SafePointer<MainContentComponent>(this)](int result) {
            if (result != 0 && safe != nullptr)
                safe->device.AllInitialize();
        });
}

namespace
{
// Launches `content` in a dialog window that owns it and deletes it when it closes; the
// call returns at once. A size of 0 keeps the content's own size.
void launchDialog(std::unique_ptr<juce::Component> content, const juce::String& title, int width, int height,
                  bool nativeLook)
{
    if (width > 0)
        content->setSize(width, height);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(content.release());
    options.dialogTitle = title;
    if (!nativeLook)
        options.dialogBackgroundColour = kWindowBackground;
    options.useNativeTitleBar = nativeLook;
    options.resizable = false;
    options.launchAsync();
}
} // namespace

void MainContentComponent::showAboutWindow()
{
    launchDialog(std::make_unique<AboutComponent>(device, server.IsEnglish()), TRANS("Version"), 0, 0, true);
}

void MainContentComponent::showSettingsWindow()
{
    launchDialog(std::make_unique<SettingsComponent>(), TRANS("Preferences "), 535, 350, false);
}

void MainContentComponent::showDeviceSettingsWindow()
{
    launchDialog(std::make_unique<DeviceSettingsComponent>(device), TRANS("Device Settings"), 535, 475, false);
}

void MainContentComponent::showModalMessageBox(const juce::String& message, const juce::String& title, int height)
{
    MessageThreadPosts::Post([content = juce::Component::SafePointer<MainContentComponent>(this), message, title,
                                     height] {
        if (content == nullptr)
            return;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        auto dialog = std::make_unique<TWDialogComponent>(message, true, false);
        dialog.release()->show(title, TWDialogComponent::kMessageWidth, height);
    });
}

void MainContentComponent::StateChangedTo(DeviceState state)
{
    // The state goes with the call: read when the call runs, a state reached in between
    // would be told twice and the one before it never.
    MessageThreadPosts::Post([content = juce::Component::SafePointer<MainContentComponent>(this), state] {
        if (content != nullptr)
            content->updateForState(state);
    });
}

void MainContentComponent::updateForState(DeviceState state)
{
    // One line per reaction, so that a person or a script watching the program sees the
    // pedal come and go.
    juce::Logger::writeToLog(juce::String("Device state: ") + DeviceStateName(state));

    if (loadingIndicator.isVisible() && state != Loading)
    {
        loadingIndicator.setVisible(false);
        removeChildComponent(&loadingIndicator);
    }

    switch (state)
    {
    case Loading:
    {
        const int x = (int) ((getWidth() - std::min(getWidth(), 720)) * 0.25);
        const int y = (int) (getHeight() * 0.5 - 50);
        loadingIndicator.setBounds(x, y, kLoadingIndicatorSize, kLoadingIndicatorSize);
        addAndMakeVisible(loadingIndicator);
        break;
    }
    case UpgradingFx:
    {
        auto dialog = std::make_unique<TWDialogComponent>(TRANS("Updating Effects..."), false, false);
        dialog.release()->show(TRANS("Quorva for PX-70QR+"), TWDialogComponent::kMessageWidth,
                               TWDialogComponent::kMessageHeight);
        break;
    }
    case Connected:
        if (auto* editor = EditorPage(); editor != nullptr && editor->isVisible())
        {
            device.EnterEditorPage();
            editor->SelectCurrentPatch(false);
            editor->repaint();
        }
        if (auto& effectPage = pages[kEffectPage])
            effectPage->repaint();
        MainWindow::getApplicationCommandManager().commandStatusChanged();
        break;
    case Disconnected:
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        MainWindow::getApplicationCommandManager().commandStatusChanged();
        break;
    case AllInitializing:
        for (auto index : { kEffectPage, kPatchPage, kEditorPage })
            if (auto& page = pages[(size_t) index])
                page->repaint();
        break;
    case FirmwareUpdating:
        // Its window owns it; a second state 8 opens a second window.
        (new TWUpdaterProgressComponent(device))->show();
        break;
    case Offline:
    case Unloading:
    case Error:
    default:
        // Error shows nothing here: the pages draw the state themselves.
        break;
    }
}

void MainContentComponent::EffectsUpdated()
{
    MessageThreadPosts::Post([content = juce::Component::SafePointer<MainContentComponent>(this)] {
        if (content == nullptr)
            return;
        if (auto& effectPage = content->pages[kEffectPage])
            effectPage->repaint();
    });
}

std::pair<juce::String, int> MainContentComponent::UpgradedEffectsMessage(const std::vector<FxUpgradeInfo>& upgraded)
{
    const int count = (int) upgraded.size();
    if (count == 0 || count > 10)
        return { juce::String(count) + " " + TRANS("Effects were successfully updated."), 124 };
    juce::String text;
    for (const auto& fx : upgraded)
        text << juce::String::fromUTF8(fx.displayName.c_str()) << ": version " << juce::String::fromUTF8(fx.oldVersion.c_str())
             << " to " << juce::String::fromUTF8(fx.newVersion.c_str()) << "\n\n";
    return { text, count <= 2 ? 124 : 40 * count + 44 };
}

void MainContentComponent::EffectsUpgraded(std::vector<FxUpgradeInfo> upgraded)
{
    const auto message = UpgradedEffectsMessage(upgraded);
    showModalMessageBox(message.first, TRANS("Updated Effects"), message.second);
}

void MainContentComponent::HwError(HwErrorType error)
{
    if (error != kHwErrorNoSpace)
        return;
    showModalMessageBox(TRANS("The effect storage space on the device is full.Please delete effects from the device "
                              "to make more space available."),
                        TRANS("Error"), 124);
}

void MainContentComponent::AllVfmDownloaded()
{
    device.Initialize();
}
