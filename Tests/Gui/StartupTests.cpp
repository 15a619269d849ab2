// Start-up: where the settings live, how the interface language is settled, and the main
// window the application opens.

#include "App/MainWindow.h"
#include "App/TonewrightApplication.h"
#include "Shell/TWDialogComponent.h"

#include "GuiFixture.h"
#include "ScopedEnv.h"

#include <cctype>
#include <string>

// Checks start-up from the stored settings to the main window and the way out of the application.
// The parameterised cases prepare the environment and perhaps a stored setting, run
// SettleLanguage, and then compare everything it leaves behind: its return value, the stored
// language, the global translation and the resolved font. The settings tests first settle the
// language, then close the settings, and only then look at the file or the defaults. The quit
// tests watch for the message manager's stop message.
struct LanguageCase
{
    const char* settingLanguage; // null: not set
    const char* locale;
    const char* language;
    bool translated;
    const char* sansFamily;
};

class StartupLanguage : public GuiTest, public ::testing::WithParamInterface<LanguageCase>
{
};

// The setting first, then the locale; the translation only for "ja".
TEST_P(StartupLanguage, SettingThenLocaleChooseTheLanguageAndTheTranslation)
{
    const auto expected = GetParam();
    // LC_ALL and LC_MESSAGES take precedence over LANG, so a value inherited from the machine
    // could override the locale of the case.
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", nullptr);
    ScopedEnv lang("LANG", expected.locale);
    if (expected.settingLanguage != nullptr)
    {
        // The setting is written before SettleLanguage runs, so the test must supply the storage
        // options itself before it asks for the user settings.
        GetAppSettings()->setStorageParameters(TonewrightApplication::SettingsOptions());
        GetAppSettings()->getUserSettings()->setValue(PropertyKeys::SettingLanguage, expected.settingLanguage);
    }

    EXPECT_EQ(TonewrightApplication::SettleLanguage(), expected.language);
    EXPECT_EQ(GetAppSettings()->getUserSettings()->getValue(PropertyKeys::Language), expected.language);
    EXPECT_EQ(juce::LocalisedStrings::getCurrentMappings() != nullptr, expected.translated);
    // TRANS gives back its argument when it finds no translation, so this also proves that the
    // installed mappings contain the word.
    EXPECT_EQ(TRANS("Eject") != "Eject", expected.translated);
    EXPECT_EQ(TonewrightLookAndFeel::ResolveFamily(juce::Font::getDefaultSansSerifFontName()), expected.sansFamily);
}

// The "de" case shows that a setting without a translation still wins: the language stays "de"
// under a Japanese locale, with untranslated text and the Latin font.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupLanguage,
    ::testing::Values(LanguageCase { nullptr, "ja_JP.UTF-8", "ja", true, "Noto Sans CJK JP" },
                      LanguageCase { nullptr, "en_GB.UTF-8", "en", false, "Liberation Sans" },
                      LanguageCase { "en", "ja_JP.UTF-8", "en", false, "Liberation Sans" },
                      LanguageCase { "ja", "C", "ja", true, "Noto Sans CJK JP" },
                      LanguageCase { "de", "ja_JP.UTF-8", "de", false, "Liberation Sans" }),
    [](const auto& info) {
        std::string name = std::string("setting_") + (info.param.settingLanguage ? info.param.settingLanguage : "none")
                           + "_locale_" + info.param.locale;
        // Test names may hold only letters, digits and underscores, so the first case becomes
        // "setting_none_locale_ja_JP_UTF_8". Each pair of setting and locale must stay unique, or
        // two names collide.
        for (auto& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST_F(GuiTest, SettingsFileLivesInTheUserConfigurationFolder)
{
    TonewrightApplication::SettleLanguage();
    AppSettings::Close();
    const auto file = home.folder().getChildFile(".config/Quorva for PX-70QR+/Quorva for PX-70QR+.settings");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_TRUE(file.loadFileAsString().contains("language"));
}

TEST_F(GuiTest, SettingsReadAfterReleaseGiveTheirDefaults)
{
    TonewrightApplication::SettleLanguage();
    // The stored false is the opposite of the default passed below, so a read that still reached
    // the stored value would fail.
    GetAppSettings()->getUserSettings()->setValue(PropertyKeys::NewApp, false);
    AppSettings::Close();
    EXPECT_EQ(GetAppSettings(), nullptr);
    EXPECT_TRUE(AppSettings::ReadBool(PropertyKeys::NewApp, true));
    EXPECT_EQ(AppSettings::ReadString(PropertyKeys::Language, "<nonexist>"), "<nonexist>");
}

TEST_F(GuiTest, MainWindowFitsTheContentAndKeepsItsMinimumSize)
{
    auto content = std::make_unique<juce::Component>();
    content->setSize(1280, 700);
    // The window takes ownership of the content, so this pointer may be used only while the window
    // lives.
    auto* shown = content.get();
    {
        MainWindow window("Quorva for PX-70QR+", std::move(content));
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.getContentComponent(), shown);
        EXPECT_EQ(shown->getWidth(), 1280);
        EXPECT_EQ(shown->getHeight(), 700);
        // 200 by 200 is meant to lie below both minimums; the constrained call applies the
        // window's limits, which a plain setBounds would bypass.
        window.setBoundsConstrained({ 0, 0, 200, 200 });
        EXPECT_EQ(window.getWidth(), MainWindow::kMinimumWidth);
        EXPECT_EQ(window.getHeight(), MainWindow::kMinimumHeight);
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &window.getLookAndFeel());
        EXPECT_NE(dynamic_cast<TonewrightLookAndFeel*>(&window.getLookAndFeel()), nullptr);

    }
}

// The quit path: open dialogs are closed first, and the quit follows once none is left.
TEST_F(GuiTest, QuitClosesOpenDialogsFirstAndQuitsAfterThem)
{
    TonewrightApplication app;
    auto dialog = std::make_unique<TWDialogComponent>("Busy", false, false);
    const auto handle = dialog->getHandle();
    // After release() the test no longer owns the dialog, so it follows the closing through the
    // handle taken beforehand.
    dialog.release()->show("Quorva for PX-70QR+", TWDialogComponent::kMessageWidth, TWDialogComponent::kMessageHeight);
    ASSERT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    const auto asked = std::chrono::steady_clock::now();
    app.systemRequestedQuit();
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_TRUE(WaitFor([&] { return handle->wasClosed(); }));
    EXPECT_TRUE(WaitFor([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
    // The clock was read before the request, so the measured span covers the whole wait between
    // asking and quitting.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(150));
}

TEST_F(GuiTest, CloseButtonQuitsLikeTheSystem)
{
    TonewrightApplication app;
    auto content = std::make_unique<juce::Component>();
    content->setSize(1280, 700);
    MainWindow window("Quorva for PX-70QR+", std::move(content));
    window.closeButtonPressed();
    // With no dialog open there is nothing to wait for, so the stop message is expected at once.
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}
