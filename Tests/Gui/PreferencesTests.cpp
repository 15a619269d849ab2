// The Preferences and About dialogs: the settings they read and write (at once, to disk),
// the language for the next start, and the versions the About box shows.

#include "AppFixture.h"
#include "DialogHelpers.h"

#include "App/AboutComponent.h"
#include "App/SettingsComponent.h"
#include "App/TonewrightApplication.h"

namespace
{
// The settings file as the next start reads it: a fresh reader of the file on disk.
juce::String StoredValue(const char* key)
{
    // Loading the file anew means a value that sits only in the application's in-memory settings
    // is not seen. "<absent>" tells a missing key from one stored as an empty string.
    juce::PropertiesFile file(TonewrightApplication::SettingsOptions());
    return file.getValue(key, "<absent>");
}

// Walks the desktop's top-level components and compares each alert's name, which JUCE sets from
// its title. The match is exact, so a translated title has to be passed in translated.
int AlertsTitled(const juce::String& title)
{
    int shown = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)))
            shown += alert->getName() == title ? 1 : 0;
    return shown;
}

class Preferences : public GuiTest
{
protected:
    Preferences()
    {
        // The same options as in StoredValue, so the settings under test and the fresh reader use
        // one file.
        GetAppSettings()->setStorageParameters(TonewrightApplication::SettingsOptions());
    }
    ~Preferences() override
    {
        // Cancelling only starts the dismissal; the windows go as messages are dispatched. Without
        // the wait, a leftover alert could be counted by the next test's AlertsTitled.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        WaitFor([] { return NoWindowLeft(); });
    }
    static void Store(const char* key, const char* value)
    {
        // Null leaves the key untouched, which is how a case gets a setting that is truly absent.
        if (value != nullptr)
            GetAppSettings()->getUserSettings()->setValue(key, value);
    }
};

struct InitialLanguageCase
{
    const char* settingLanguage; // null: absent
    const char* language;        // null: absent
    bool japanese;
};

class PreferencesInitialLanguage : public Preferences, public ::testing::WithParamInterface<InitialLanguageCase>
{
};
} // namespace

TEST_P(PreferencesInitialLanguage, ChoiceFollowsTheStoredChoiceElseTheRunningLanguage)
{
    const auto c = GetParam();
    Store(PropertyKeys::SettingLanguage, c.settingLanguage);
    Store(PropertyKeys::Language, c.language);
    SettingsComponent settings;
    // Both buttons are checked, since one alone would not show that the two are never on or off
    // together.
    EXPECT_EQ(settings.JapaneseChoice().getToggleState(), c.japanese);
    EXPECT_EQ(settings.EnglishChoice().getToggleState(), !c.japanese);
}

// With no stored choice the running language decides, and English if that is absent too. A stored
// choice wins over it: "en" with "ja" running gives English. "<nonexist>" counts as no choice, so
// the last case falls back to "ja".
INSTANTIATE_TEST_SUITE_P(Stored, PreferencesInitialLanguage,
                         ::testing::Values(InitialLanguageCase { nullptr, nullptr, false },
                                           InitialLanguageCase { nullptr, "ja", true },
                                           InitialLanguageCase { nullptr, "en", false },
                                           InitialLanguageCase { "ja", "en", true },
                                           InitialLanguageCase { "en", "ja", false },
                                           InitialLanguageCase { "<nonexist>", "ja", true }));

TEST_F(Preferences, NewVersionNoticeIsWrittenToDiskOnEachClick)
{
    SettingsComponent settings;
    settings.setSize(535, 350);
    ASSERT_TRUE(settings.NewVersionCheckbox().getToggleState()) << "on by default";

    settings.NewVersionCheckbox().triggerClick();
    // triggerClick only posts the click, so it has to be dispatched before the file is read.
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(StoredValue(PropertyKeys::NewApp), "0");
    // The fallback passed is true, so false can only come from the stored "0".
    EXPECT_FALSE(AppSettings::ReadBool(PropertyKeys::NewApp, true));

    settings.NewVersionCheckbox().triggerClick();
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(StoredValue(PropertyKeys::NewApp), "1");

    // A new content shows what was stored.
    settings.NewVersionCheckbox().triggerClick();
    ASSERT_TRUE(DispatchPending());
    // Three clicks from on give off, on, off. Ending on off matters: it differs from the default,
    // so a component that ignored the stored value would fail here.
    SettingsComponent reopened;
    EXPECT_FALSE(reopened.NewVersionCheckbox().getToggleState());
    // The file is replaced whole: no temporary file is left beside it.
    const auto folder = TonewrightApplication::SettingsOptions().getDefaultFile().getParentDirectory();
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1);
}

TEST_F(Preferences, LanguageIsStoredForTheNextStartAndTheRunningOneKeepsItsOwn)
{
    Store(PropertyKeys::Language, "en");
    SettingsComponent settings;
    settings.setSize(535, 350);

    settings.JapaneseChoice().triggerClick();
    ASSERT_TRUE(WaitFor([] { return AlertsTitled("Language") == 1; }));
    EXPECT_EQ(StoredValue(PropertyKeys::SettingLanguage), "ja");
    EXPECT_EQ(AppSettings::ReadString(PropertyKeys::Language, ""), "en") << "the running interface keeps English";
    EXPECT_TRUE(settings.JapaneseChoice().getToggleState());
    EXPECT_FALSE(settings.EnglishChoice().getToggleState());

    // The choice already on still reports its click: stored again, told again once the
    // first notice has been answered.
    settings.JapaneseChoice().triggerClick();
    EXPECT_EQ(StoredValue(PropertyKeys::SettingLanguage), "ja");
    // The SafePointer turns null when the first alert is deleted. The count alone could not tell
    // the two notices apart, as it is 1 both before the first goes and after the second comes.
    const juce::Component::SafePointer<juce::Component> first(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(first, nullptr);
    first->exitModalState(0);
    ASSERT_TRUE(WaitFor([&first] { return first == nullptr && AlertsTitled("Language") == 1; }));

    // The next start settles on the stored choice.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE(WaitFor([] { return NoWindowLeft(); }));
    // Stands in for a restart: the settings are closed and opened again before the language is
    // settled.
    AppSettings::Close();
    AppSettings::Reopen();
    EXPECT_EQ(TonewrightApplication::SettleLanguage(), "ja");
    EXPECT_EQ(TRANS("LANGUAGE"), juce::String::fromUTF8("言語"));

    SettingsComponent next;
    next.EnglishChoice().triggerClick();
    // The interface now runs in Japanese, so the alert is looked for under its translated title.
    ASSERT_TRUE(WaitFor([] { return AlertsTitled(TRANS("Language")) == 1; }));
    EXPECT_EQ(StoredValue(PropertyKeys::SettingLanguage), "en");
    // Choosing English changes only the choice for the next start; the running language stays
    // "ja".
    EXPECT_EQ(StoredValue(PropertyKeys::Language), "ja");
}

TEST_F(Preferences, JapaneseInterfaceTranslatesEverythingButEnglish)
{
    // The translation is in place before the component is built, because the button texts are
    // checked straight after construction.
    SetLanguage("ja");
    UseJapaneseTranslation();
    SettingsComponent settings;
    EXPECT_EQ(settings.EnglishChoice().getButtonText(), "English");
    EXPECT_EQ(settings.JapaneseChoice().getButtonText(), juce::String::fromUTF8("日本語"));
    EXPECT_TRUE(settings.JapaneseChoice().getToggleState());
}
