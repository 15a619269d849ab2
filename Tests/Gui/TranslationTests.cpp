#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace
{
const juce::File kSourceRoot(QUORVA_SOURCE_DIR);

// The texts the code passes through the translation: the literals of TRANS("...") in the
// interface's sources and in the screenshot tool, with their escapes resolved as the
// compiler resolves them.
std::set<juce::String> TranslatedLiterals()
{
    std::set<juce::String> texts;
    const std::regex literal(R"re(TRANS\s*\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\))re");
    const std::regex piece(R"re("((?:[^"\\]|\\.)*)")re");
    for (const char* folder : { "Source", "Tools" })
    {
        for (const auto& entry : juce::RangedDirectoryIterator(kSourceRoot.getChildFile(folder), true, "*.cpp;*.h"))
        {
            const std::string code = entry.getFile().loadFileAsString().toStdString();
            for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it)
            {
                // Adjacent literals ("a" "b") are one text.
                std::string joined;
                const std::string pieces = (*it)[1].str();
                for (std::sregex_iterator p(pieces.begin(), pieces.end(), piece), pend; p != pend; ++p)
                    joined += (*p)[1].str();
                texts.insert(juce::String::fromUTF8(joined.c_str())
                                 .replace("\\n", "\n")
                                 .replace("\\\"", "\"")
                                 .replace("\\\\", "\\"));
            }
        }
    }
    return texts;
}
} // namespace

TEST(Translation, JapaneseFileCoversEveryTranslatedText)
{
    const juce::File file = kSourceRoot.getChildFile("Resources/Localization/strings.trans");
    ASSERT_TRUE(file.existsAsFile());
    const juce::LocalisedStrings japanese(file, false);
    EXPECT_EQ(japanese.getLanguageName(), "Japanese");

    const auto texts = TranslatedLiterals();
    // Guards the scan itself: these are certainly in use.
    EXPECT_TRUE(texts.count("No Device Found") == 1);
    EXPECT_TRUE(texts.count("Cancel") == 1);

    const juce::String missing = "\x01missing";
    for (const auto& text : texts)
    {
        const juce::String translated = japanese.translate(text, missing);
        EXPECT_NE(translated, missing) << "no Japanese text for \"" << text << "\"";
        EXPECT_TRUE(translated.isNotEmpty()) << text;
    }
}
