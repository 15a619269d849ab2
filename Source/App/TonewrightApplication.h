#pragma once

#include "App/MainWindow.h"
#include "Platform/DesktopWindowRoles.h"
#include "Platform/XEventQueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The application object: settings, interface language, the main window, and the quit and
// shutdown sequence. Everything here runs on the message thread.
class TonewrightApplication : public juce::JUCEApplication
{
public:
    TonewrightApplication() = default;
    ~TonewrightApplication() override;

    const juce::String getApplicationName() override { return kApplicationName; }
    const juce::String getApplicationVersion() override { return kApplicationVersion; }
    bool moreThanOneInstanceAllowed() override { return false; }
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String&) override {}
    // Closes the modal windows first, retrying every 200 ms, and lets the main content shut
    // the pedal down off the message thread; quits once both are done. Called again while
    // a quit is under way (a quit signal, the menu), it joins that quit; only a second quit
    // signal ends the process at once.
    void systemRequestedQuit() override;

    static constexpr const char* kApplicationName = "Quorva for PX-70QR+";
    static constexpr const char* kApplicationVersion = "1.0.0.16";

    // Where the settings file lives: "~/.config/Quorva for PX-70QR+/Quorva for
    // PX-70QR+.settings".
    static juce::PropertiesFile::Options SettingsOptions();
    // Gives the application's settings their file, settles the interface language
    // ("settingLanguage", else the system's), writes it under "language" and installs the
    // Japanese translation for "ja" (clears any translation otherwise). Returns the language.
    static juce::String SettleLanguage();

    // Retries the quit 200 ms after modal windows had to be closed. There is one at a time,
    // the application's: a quit asked again before the retry is due (a second Ctrl+Q, a
    // close request, a quit signal) waits for the same retry, and a quit that ends the
    // application while the retry is pending takes it down with the rest.
    class AsyncQuitRetrier : private juce::Timer
    {
    public:
        // Starts the 200 ms unless they already run.
        void Start();

    private:
        void timerCallback() override;
    };

private:
    std::unique_ptr<Platform::XEventQueueWatch> xEventQueueWatch;
    // Dialogs owned by the main window and placed over it, and the program's icon.
    std::unique_ptr<Platform::DesktopWindowRoles> windowRoles;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<AsyncQuitRetrier> quitRetrier;
};
