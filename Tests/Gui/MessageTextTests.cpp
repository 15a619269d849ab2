// The messages that list names (MessageText::Compose), as the message window lays them out:
// every line whole above the OK button, each name on one line, shortened in its middle,
// each list as many names as the window holds and then the count of the rest.

#include <gtest/gtest.h>

#include "DialogHelpers.h"
#include "GuiFixture.h"
#include "MessageFit.h"
#include "PangoLine.h"

#include "Shell/MessageText.h"
#include "Shell/TWDialogComponent.h"
#include "Text/TextDirection.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace
{
juce::StringArray Numbered(const juce::String& stem, int count, int length)
{
    juce::StringArray names;
    for (int i = 1; i <= count; ++i)
    {
        auto name = juce::String(i).paddedLeft('0', 2) + " " + stem;
        while (name.length() + 4 < length)
            name << " " << stem;
        names.add(name.substring(0, length - 4) + ".wav");
    }
    return names;
}

// The height the message window needs for `message`, uncapped.
int Needed(const juce::String& message)
{
    return (int) std::ceil(MessageText::LayOut(message, TWDialogComponent::kMessageWidth)
                               .getBoundingBox(0, -1, true)
                               .getBottom())
           + MessageText::kButtonRoom;
}

struct ListCase
{
    const char* what;
    std::vector<MessageText::NameList> parts;
};

std::vector<ListCase> ListCases()
{
    const auto hebrew = juce::String::fromUTF8("קובץ הקלטה ארוך מאוד של חדר גדול עם הדהוד ");
    const auto japanese = juce::String::fromUTF8("日本語のキャビネット ");
    const auto arrow = " " + juce::String::charToString(0x2192) + " 061 ";
    std::vector<ListCase> cases;
    cases.push_back({ "twelve names of 100 characters", { { "These files were not imported:",
                                                            Numbered("Cab Pack Vol 3 - 4x12 V-type closed back", 12, 100),
                                                            {}, 10, true } } });
    cases.push_back({ "sixty short names that the list may show all of",
                      { { "These files were not imported:", Numbered("Room", 60, 11), {}, 60, true } } });
    cases.push_back({ "two lists of twenty names of 150 characters each",
                      { { "Invalid IR data.", Numbered("Refused take", 1, 150), {}, 1, true },
                        { "The import stopped there, so these files were not imported:",
                          Numbered("Cab Pack Vol 3 - dynamic mic cap edge", 20, 150), {}, 20, true },
                        { "No slot was left for these files, which were not imported:",
                          Numbered("Room 20pc - 48k 24b", 20, 150), {}, 20, true } } });
    cases.push_back({ "a pool's three names of 150 characters, one after another",
                      { { "These files could not be added to the IR pool:",
                          Numbered("Cab Pack Vol 3 - 4x12 V-type closed back", 7, 150), {}, 3, false } } });
    cases.push_back({ "Hebrew and Japanese names with what their slots show",
                      { { "The other characters of these names became spaces:",
                          { juce::String::repeatedString(hebrew, 4), juce::String::repeatedString(japanese, 10), "Short" },
                          { arrow + "(no name)", arrow + "(no name)", arrow + "\"Short\"" },
                          10,
                          true } } });
    return cases;
}
} // namespace

using MessageTexts = GuiTest;

// Each name takes one line, shortened in its middle when it is longer; a list shows as many
// names as the window holds, up to its share, and then how many it leaves out; the whole
// message stands above the OK button of the window that shows it. In either language.
TEST_F(MessageTexts, AListOfLongNamesTakesALineAPerNameAndCountsTheRest)
{
    for (const juce::String language : { "en", "ja" })
    {
        if (language == "ja")
            UseJapaneseTranslation();
        else
            juce::LocalisedStrings::setCurrentMappings(nullptr);
        juce::Component owner;
        for (const auto& c : ListCases())
        {
            SCOPED_TRACE(language + ": " + c.what);
            const auto message = MessageText::Compose(c.parts);
            SCOPED_TRACE(message);
            EXPECT_LE(Needed(message), 560);
            const auto paragraphs = MessageFit::Paragraphs(message);
            std::vector<int> shownPerList;
            ASSERT_EQ(paragraphs.size(), (int) c.parts.size());
            for (size_t p = 0; p < c.parts.size(); ++p)
            {
                const auto& part = c.parts[p];
                juce::StringArray lines;
                lines.addLines(paragraphs[(int) p]);
                juce::StringArray textLines;
                textLines.addLines(part.text);
                ASSERT_GT(lines.size(), textLines.size());
                for (int l = 0; l < textLines.size(); ++l)
                    EXPECT_EQ(lines[l], textLines[l]);
                lines.removeRange(0, textLines.size());
                // The names, one a line or one after another.
                juce::StringArray shown;
                if (part.oneALine)
                    shown = lines;
                else
                {
                    ASSERT_EQ(lines.size(), 1);
                    for (auto rest = lines[0]; rest.isNotEmpty();)
                    {
                        shown.add(rest.upToFirstOccurrenceOf(", ", false, false));
                        rest = rest.fromFirstOccurrenceOf(", ", false, false);
                    }
                }
                int names = shown.size();
                const bool counted = names > 0 && shown[names - 1].startsWith(MessageText::LeftOut(0).upToFirstOccurrenceOf("0", false, false));
                if (counted)
                    --names;
                ASSERT_GE(names, 1);
                EXPECT_LE(names, part.most);
                EXPECT_EQ(counted, names < part.names.size());
                if (counted)
                {
                    EXPECT_EQ(shown[names], MessageText::LeftOut(part.names.size() - names));
                }
                for (int n = 0; n < names; ++n)
                {
                    auto line = shown[n];
                    // A right-to-left name with a note is isolated in a left-to-right line.
                    auto note = part.notes[n];
                    if (note.isNotEmpty() && TextDirection::NeedsReordering(part.names[n]))
                    {
                        EXPECT_TRUE(line.startsWith(juce::String::charToString(0x200E) + juce::String::charToString(0x2068)));
                        line = line.substring(2);
                        note = juce::String::charToString(0x2069) + note;
                    }
                    EXPECT_TRUE(MessageFit::Shows(line, part.names[n], note)) << "name " << n << ": " << line;
                    EXPECT_EQ(MessageFit::LinesOf(shown[n]), 1) << "name " << n << ": " << line;
                }
                // As many as fit: one more name would not.
                if (counted && c.parts.size() == 1 && names < part.most)
                {
                    juce::StringArray more(lines);
                    more.insert(names, part.names[names].substring(0, 3) + MessageFit::Ellipsis());
                    if (part.names.size() - names - 1 > 0)
                        more.set(names + 1, MessageText::LeftOut(part.names.size() - names - 1));
                    else
                        more.remove(names + 1);
                    const auto longer = textLines.joinIntoString("\n") + "\n" + more.joinIntoString("\n");
                    EXPECT_GT(Needed(longer), 560);
                }
                shownPerList.push_back(names);
            }
            // Lists that give up names share the room: none shows two more than another.
            if (c.parts.size() == 3)
            {
                EXPECT_LE(std::abs(shownPerList[1] - shownPerList[2]), 1);
            }

            // And so the window shows it.
            TWDialogComponent::ShowMessage(&owner, message, "Error");
            ASSERT_TRUE(WaitFor([] { return ModalDialog() != nullptr; }));
            EXPECT_EQ(MessageOf(ModalDialog()), message);
            EXPECT_EQ(MessageFit::TextUnderTheButton(*ModalDialog(), message), "");
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            ASSERT_TRUE(WaitFor(NoWindowLeft));
        }
    }
    juce::LocalisedStrings::setCurrentMappings(nullptr);
}

// Names of every script, shortened: generated from a printed seed, each becomes one line
// that starts and ends as the name does, and the cut never parts a letter from the marks
// written on it: it falls where the desktop's text layout (Pango) lets a caret stand.
TEST_F(MessageTexts, AShortenedNameKeepsEachLetterWithItsMarks)
{
    const auto seed = std::random_device {}();
    std::printf("seed %u\n", seed);
    SCOPED_TRACE("seed " + juce::String(seed));
    std::mt19937 random(seed);
    const std::vector<juce::String> pieces {
        "Cab", " ", "4x12", "-", juce::String::fromUTF8("é"), juce::String::fromUTF8("e\u0301"),
        juce::String::fromUTF8("a\u0308\u0323"), juce::String::fromUTF8("חדר"), juce::String::fromUTF8("غرفة"),
        juce::String::fromUTF8("日本語"), juce::String::fromUTF8("\u0928\u093F"), "Room", "V30",
    };
    for (int round = 0; round < 40; ++round)
    {
        juce::String name;
        const int length = std::uniform_int_distribution<int>(20, 120)(random);
        while (name.length() < length)
            name << pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
        SCOPED_TRACE(name);
        const auto message = MessageText::Compose({ { {}, { name }, {}, 1, true } });
        EXPECT_EQ(MessageFit::LinesOf(message), 1) << message;
        ASSERT_TRUE(MessageFit::Shows(message, name)) << message;
        const int at = message.indexOf(MessageFit::Ellipsis());
        if (at < 0)
            continue;
        const int tailStart = name.length() - (message.length() - at - 1);
        const PangoLine pango(name, "Liberation Sans, Noto Sans CJK JP", 15.0f);
        EXPECT_TRUE(pango.isCaretPlace(at)) << "the start ends inside a letter: " << message;
        EXPECT_TRUE(pango.isCaretPlace(tailStart)) << "the end starts inside a letter: " << message;
    }
}
