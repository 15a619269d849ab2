#include "App/TonewrightApplication.h"

#include "Device/Common/MidiPorts.h"
#include "Platform/QuitSignals.h"
#include "Shell/AppSettings.h"
#include "Utils/AppUtils.h"
#include "Utils/PropertyKeys.h"
#include "VirtualPedal/PortSelection.h"

#include <atomic>
#include <csignal>

namespace
{
// A quit signal takes the same path as the window's close button, on the message thread.
// The watcher lives until the process ends, so that a quit signal is heard through the
// whole quit, the shutdown after the message loop included.
std::unique_ptr<Platform::QuitSignalWatcher>& quitSignalWatcher()
{
    static std::unique_ptr<Platform::QuitSignalWatcher> watcher;
    return watcher;
}

// Set by the first request to quit, whatever asked (a signal, the window, the menu). A quit
// waits for the pedal's patch writes to end, and a user who will not wait sends another
// signal: that one ends the process at once.
std::atomic<bool> quitUnderway { false };

void askToQuit()
{
    juce::MessageManager::callAsync([] {
        if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
    });
}
} // namespace

TonewrightApplication::~TonewrightApplication()
{
    AppSettings::Close();
    mainWindow.reset();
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
    // Which pedal the device talks to is decided once, before the first device exists:
    // the device code only asks for the default ports.
    SetDefaultMidiPorts(SelectMidiPorts());
    SettleLanguage();
    quitSignalWatcher() = std::make_unique<Platform::QuitSignalWatcher>([](int signal) {
        if (quitUnderway.exchange(true))
            Platform::EndProcessBySignal(signal);
        askToQuit();
    });
    mainWindow = std::make_unique<MainWindow>(getApplicationName());
}

void TonewrightApplication::shutdown()
{
    // From here on the message loop is gone: a quit signal can only end the process.
    quitUnderway = true;
    mainWindow.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    AppSettings::Close();
}

void TonewrightApplication::systemRequestedQuit()
{
    quitUnderway = true;
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // Deletes itself when it fires.
        new AsyncQuitRetrier();
        return;
    }
    // The pedal is shut down off the message thread first, the window painting meanwhile;
    // the quit goes on when that has ended.
    if (mainWindow != nullptr && !mainWindow->ReadyToQuit(askToQuit))
        return;
    quit();
}

void TonewrightApplication::AsyncQuitRetrier::timerCallback()
{
    stopTimer();
    delete this;
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
