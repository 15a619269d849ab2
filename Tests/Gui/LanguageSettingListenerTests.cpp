/*
 * Stores or removes the language setting, then checks the listener's answer twice: directly, and
 * through the IsEnglish result of a server connection it is registered with.
 */
#include "GuiFixture.h"

#include "Server/ServerConnection.h"
#include "Shell/LanguageSettingListener.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// The interface's answer decides the language of every patch and module text the server
// connection's readers pick.
class LanguageSettingListenerTest : public GuiTest
{
};

TEST_F(LanguageSettingListenerTest, TheStoredLanguageDecidesIsEnglish)
{
    struct Case
    {
        std::optional<std::string> stored;
        std::string answer;
        bool english;
    };
    // With no language stored the answer is the literal "<nonexist>", which counts as not English.
    const std::vector<Case> cases = {
        { "en", "en", true },
        { "ja", "ja", false },
        { std::nullopt, "<nonexist>", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.answer);
        OpenSettings();
        auto* settings = GetAppSettings()->getUserSettings();
        if (c.stored)
            settings->setValue(PropertyKeys::Language, juce::String(*c.stored));
        else
            settings->removeValue(PropertyKeys::Language);

        LanguageSettingListener listener;
        // Starting from "en" means the "ja" and "<nonexist>" cases pass only if GetLanguage
        // overwrites the string; the "en" case alone could not show that.
        std::string code = "en";
        listener.GetLanguage(code);
        EXPECT_EQ(code, c.answer);

        ServerConnection server("http://127.0.0.1:1", {});
        server.AddListener(&listener);
        EXPECT_EQ(server.IsEnglish(), c.english);
        server.RemoveListener(&listener);
    }
}
