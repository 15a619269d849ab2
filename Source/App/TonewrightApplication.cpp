#include "App/TonewrightApplication.h"

#include "Device/Common/MidiPorts.h"
#include "Platform/QuitSignals.h"
#include "Shell/AppSettings.h"
#include "Utils/AppUtils.h"
#include "Utils/PropertyKeys.h"
#include "VirtualPedal/PortSelection.h"

#include <csignal>

namespace
{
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
    quitSignals() = std::make_unique<Platform::QuitSignalHandler>(askToQuit);
    mainWindow = std::make_unique<MainWindow>(getApplicationName());
}

void TonewrightApplication::shutdown()
{
    // The message loop is gone: a first quit signal has no quit left to join, and a second
    // one still ends the process.
    if (quitSignals() != nullptr)
        quitSignals()->StopAsking();
    mainWindow.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    AppSettings::Close();
}

void TonewrightApplication::systemRequestedQuit()
{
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
