#include "App/TonewrightApplication.h"

#if QUORVA_TEST_HOOKS
#include "App/TestHooks/HeldIrDeleteTestHook.h"
#include "App/TestHooks/HeldQuitRetryTestHook.h"
#include "App/TestHooks/QuitThreadTestHook.h"
#include "App/TestHooks/ServerWaitsTestHook.h"
#include "App/TestHooks/XRoundTripTestHook.h"
#endif
#include "Device/Common/MidiPorts.h"
#include "Device/TonewrightDevice.h"
#include "Platform/DesktopWindowRoles.h"
#include "Platform/QuitSignals.h"
#include "Platform/XDisplayCheck.h"
#include "Shell/AppSettings.h"
#include "Shell/MessageQueue.h"
#include "Utils/AppUtils.h"
#include "Utils/MessageThreadPosts.h"
#include "Utils/PropertyKeys.h"
#include "VirtualPedal/PortSelection.h"

#include "WindowIcons.h"

#include <png.h>

#include <csignal>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
// The program's icon at every size compiled in, with its colours as the files hold them
// (the framework's own decoder would premultiply them by their alpha, and give back nearby
// colours where the alpha is not full).
std::vector<Platform::DesktopWindowRoles::Icon> WindowIconPictures()
{
    std::vector<Platform::DesktopWindowRoles::Icon> icons;
    for (int i = 0; i < WindowIcons::namedResourceListSize; ++i)
    {
        int size = 0;
        const char* data = WindowIcons::getNamedResource(WindowIcons::namedResourceList[i], size);
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        if (data == nullptr || !png_image_begin_read_from_memory(&image, data, static_cast<size_t>(size)))
            continue;
        image.format = PNG_FORMAT_ARGB;
        std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        {
            png_image_free(&image);
            continue;
        }
        Platform::DesktopWindowRoles::Icon icon;
        icon.width = static_cast<int>(image.width);
        icon.height = static_cast<int>(image.height);
        for (size_t at = 0; at + 3 < bytes.size(); at += 4)
            icon.argb.push_back((std::uint32_t { bytes[at] } << 24) | (std::uint32_t { bytes[at + 1] } << 16)
                                | (std::uint32_t { bytes[at + 2] } << 8) | std::uint32_t { bytes[at + 3] });
        icons.push_back(std::move(icon));
    }
    return icons;
}

// A quit signal takes the same path as the window's close button, on the message thread.
// The handler lives until the process ends, so that a second quit signal is heard through
// the whole quit, the shutdown after the message loop included.
std::unique_ptr<Platform::QuitSignalHandler>& quitSignals()
{
    static std::unique_ptr<Platform::QuitSignalHandler> handler;
    return handler;
}

void askToQuit()
{
    MessageThreadPosts::Post([] {
        if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
    });
}
} // namespace

TonewrightApplication::~TonewrightApplication()
{
#if QUORVA_TEST_HOOKS
    QuitThreadTestHook::Say("Application: the framework's teardown follows");
    QuitThreadTestHook::Finish();
#endif
    AppSettings::Close();
    quitRetrier.reset();
    mainWindow.reset();
    // A start that met another instance never reached initialise; nothing of the start's
    // outlives the framework.
    Platform::CloseCheckedDisplay();
}

juce::PropertiesFile::Options TonewrightApplication::SettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = kApplicationName;
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Application Support";
    // On Linux the framework would use a hidden folder in the home; settings belong in the
    // user's configuration folder.
    options.folderName = juce::String(".config/") + kApplicationName;
    return options;
}

juce::String TonewrightApplication::SettleLanguage()
{
    auto* settings = GetAppSettings();
    if (settings == nullptr)
        return {};
    settings->setStorageParameters(SettingsOptions());
    auto* user = settings->getUserSettings();

    juce::String language = user->getValue(PropertyKeys::SettingLanguage, "<nonexist>");
    if (language == "<nonexist>")
        language = juce::String::fromUTF8(AppUtils::GetLanguage().c_str());
    user->setValue(PropertyKeys::Language, language);

    if (language == "ja")
    {
        const juce::String path = juce::String::fromUTF8(AppUtils::GetLocalizationFile().c_str());
        const juce::File file = path.isNotEmpty() ? juce::File(path) : juce::File();
        if (path.isNotEmpty() && file.existsAsFile())
            juce::LocalisedStrings::setCurrentMappings(new juce::LocalisedStrings(file, false));
    }
    else
    {
        juce::LocalisedStrings::setCurrentMappings(nullptr);
    }
    return language;
}

void TonewrightApplication::initialise(const juce::String&)
{
    // A write to a pipe whose reader has gone (the web view's helper after a crash) must
    // fail with EPIPE, not end the application; the framework leaves SIGPIPE at its default.
    std::signal(SIGPIPE, SIG_IGN);
    // The framework has just put its own SIGINT handler over an ignore the application was
    // started with; blocked, it never ran.
    Platform::keepIgnoredQuitSignalsIgnored();
    // The start's display check kept its connection so that the server had a client until
    // now; with SIGPIPE ignored, a server gone meanwhile cannot end the process as it goes.
    Platform::HandDisplayToFramework();
    MessageThreadPosts::Open();
    // Which pedal the device talks to is decided once, before the first device exists:
    // the device code only asks for the default ports.
    SetDefaultMidiPorts(SelectMidiPorts());
#if QUORVA_TEST_HOOKS
    HeldIrDeleteTestHook::Install();
    // Before the main content, which starts the server connection.
    ServerWaitsTestHook::Install();
#endif
    SettleLanguage();
    quitSignals() = std::make_unique<Platform::QuitSignalHandler>(askToQuit);
    xEventQueueWatch = std::make_unique<Platform::XEventQueueWatch>();
    windowRoles = std::make_unique<Platform::DesktopWindowRoles>(WindowIconPictures());
    mainWindow = std::make_unique<MainWindow>(getApplicationName());
#if QUORVA_TEST_HOOKS
    QuitThreadTestHook::Install(*TW::Device());
    XRoundTripTestHook::Install();
#endif
}

void TonewrightApplication::shutdown()
{
    // The message loop has ended, and the framework takes its queue down once this object
    // has gone: from here on no thread of ours posts to it (a post in progress is waited
    // for), and what would still be posted, such as the quit's own retry, is dropped.
    MessageThreadPosts::Close();
    // A first quit signal has no quit left to join, and a second one still ends the process.
    if (quitSignals() != nullptr)
        quitSignals()->StopAsking();
    // A retry still pending when the quit went ahead is no longer needed.
    quitRetrier.reset();
    mainWindow.reset();
    windowRoles.reset();
    xEventQueueWatch.reset();
    // The controller's quit thread may not have ended yet: the retry it posted can have
    // been taken (or another request found the pedal shut down) before the thread got out
    // of its post. Joined here, before the framework goes, not at the controller's own end
    // among the static objects. By now it has only that tail left: the quit waited for the
    // pedal's shutdown, and the main content started it if nothing had.
#if QUORVA_TEST_HOOKS
    QuitThreadTestHook::Say("Application: joining the quit thread");
#endif
    TW::Device()->Shutdown();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    AppSettings::Close();
}

void TonewrightApplication::systemRequestedQuit()
{
    // The quit closes every window: a message still waiting its turn would open in the
    // closed one's place and hold the quit up once more.
    MessageQueue::ForgetWaiting();
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        if (quitRetrier == nullptr)
            quitRetrier = std::make_unique<AsyncQuitRetrier>();
        quitRetrier->Start();
        return;
    }
    // The pedal is shut down off the message thread first, the window painting meanwhile;
    // the quit goes on when that has ended.
    if (mainWindow != nullptr && !mainWindow->ReadyToQuit(askToQuit))
        return;
    quit();
}

void TonewrightApplication::AsyncQuitRetrier::Start()
{
    if (!isTimerRunning())
        startTimer(200);
}

void TonewrightApplication::AsyncQuitRetrier::timerCallback()
{
#if QUORVA_TEST_HOOKS
    if (HeldQuitRetryTestHook::Holding())
        return;
#endif
    // Stopped first: the quit started again below starts it again when it has modal
    // windows left to close.
    stopTimer();
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
