#pragma once

#include "MessageLoopFixture.h"
#include "PrivateXServer.h"
#include "Shell/AppSettings.h"
#include "Shell/TonewrightLookAndFeel.h"
#include "TempHome.h"
#include "Utils/PropertyKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Starts the test program's own X server before the framework looks for a display.
struct PrivateDisplay
{
    PrivateDisplay()
    {
        std::string error;
        if (!PrivateXServer::EnsureStarted(error))
            ADD_FAILURE() << "cannot start a private X server: " << error;
    }
};

// Sends one mouse event at `at` (in `window`'s coordinates) through the window, as the
// window system delivers it.
inline void SendMouse(juce::Component& window, juce::Point<int> at, bool buttonDown)
{
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto mods = buttonDown ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), mods,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis());
}

// A test of the interface: an X server of its own, a message loop, the application's look-and-feel as the default
// (as the main window installs it), fresh settings in a temporary home, English unless the
// test chooses otherwise, and no translation.
class GuiTest : private PrivateDisplay, public MessageLoopFixture
{
protected:
    GuiTest()
    {
        AppSettings::Reopen();
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        juce::LocalisedStrings::setCurrentMappings(nullptr);
        // The X server's own pointer waits in the screen's last corner, off the windows the
        // tests open at the top left: its crossing events carry no button, so one arriving
        // in the middle of a gesture sent with SendMouse would release the press.
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
        juce::Desktop::setMousePosition(screen.getBottomRight() - juce::Point<int>(1, 1));
    }

    ~GuiTest() override
    {
        juce::LocalisedStrings::setCurrentMappings(nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        AppSettings::Close();
        AppSettings::Reopen();
        // Fonts resolved for one language must not carry over into the next test.
        juce::Typeface::clearTypefaceCache();
    }

    // Gives the settings the application's storage and writes the interface language, as
    // start-up does.
    static void SetLanguage(const juce::String& language)
    {
        OpenSettings();
        GetAppSettings()->getUserSettings()->setValue(PropertyKeys::Language, language);
        juce::Typeface::clearTypefaceCache();
    }

    static void OpenSettings()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Quorva for PX-70QR+";
        options.filenameSuffix = "settings";
        options.osxLibrarySubFolder = "Application Support";
        GetAppSettings()->setStorageParameters(options);
    }

    // Installs the Japanese translation file of the source tree.
    static void UseJapaneseTranslation()
    {
        const juce::File file(QUORVA_SOURCE_DIR "/Resources/Localization/strings.trans");
        juce::LocalisedStrings::setCurrentMappings(new juce::LocalisedStrings(file, false));
    }

    // The interface in `language` ("en" or "ja"), its setting and its texts.
    static void UseLanguage(const juce::String& language)
    {
        SetLanguage(language);
        if (language == "ja")
            UseJapaneseTranslation();
        else
            juce::LocalisedStrings::setCurrentMappings(nullptr);
    }

    // Dispatches every message posted so far (the message queue is first in, first out).
    bool DispatchPending()
    {
        auto flushed = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([flushed] { *flushed = true; });
        return WaitFor([flushed] { return *flushed; });
    }

    // Paints a component into an image of its size, on a background of `background`.
    static juce::Image Render(juce::Component& component, juce::Colour background = juce::Colours::transparentBlack)
    {
        juce::Image image(juce::Image::ARGB, std::max(1, component.getWidth()), std::max(1, component.getHeight()), true);
        juce::Graphics g(image);
        g.fillAll(background);
        component.paintEntireComponent(g, true);
        return image;
    }

    TempHome home;
    TonewrightLookAndFeel lookAndFeel;
};
