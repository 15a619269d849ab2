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
#include <vector>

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

using MessageFit::Needed;

struct ListCase
{
    const char* what;
    std::vector<MessageText::NameList> parts;
};

// Names of 20 to 150 characters of Latin, Japanese, Hebrew and Arabic words.
juce::String LongName(int number, int length, int script)
{
    static const char* const words[] = { "Cab Pack Vol 3 - 4x12 V-type closed back dynamic mic cap edge ",
                                         "日本語のキャビネットの部屋の録音 ",
                                         "קובץ הקלטה ארוך מאוד של חדר גדול עם הדהוד ",
                                         "غرفة التسجيل الكبيرة مع صدى طويل " };
    auto name = juce::String(number).paddedLeft('0', 2) + " ";
    while (name.length() + 4 < length)
        name << juce::String::fromUTF8(words[script % 4]);
    return name.substring(0, length - 4).trimEnd() + ".wav";
}

juce::StringArray LongNames(int count, int length, int script)
{
    juce::StringArray names;
    for (int i = 1; i <= count; ++i)
        names.add(LongName(i, length, script));
    return names;
}

std::vector<ListCase> ListCases()
{
    const auto hebrew = juce::String::fromUTF8("קובץ הקלטה ארוך מאוד של חדר גדול עם הדהוד ");
    const auto japanese = juce::String::fromUTF8("日本語のキャビネット ");
    const auto arrow = " " + juce::String::charToString(0x2192) + " 061 ";
    // Names that leave less than a comma's room on their line, and names that fill half of one.
    juce::StringArray uneven;
    for (const int length : { 60, 100, 14, 45, 44, 150, 30, 31 })
        uneven.add(LongName(uneven.size() + 1, length, 0));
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
                          Numbered("Cab Pack Vol 3 - 4x12 V-type closed back", 7, 150), {}, 7, false } } });
    for (const int length : { 70, 100 })
        for (int script = 0; script < 4; ++script)
            cases.push_back({ "names one after another, each as long as it may be",
                              { { "These files could not be added to the IR pool:", LongNames(30, length, script), {},
                                  30, false } } });
    cases.push_back({ "names one after another, long and short",
                      { { "These patches were not written to the pedal:", uneven, {}, 10, false },
                        { "The list shows what the pedal holds.", {}, {}, 0, true } } });
    cases.push_back({ "Hebrew and Japanese names with what their slots show",
                      { { "The other characters of these names became spaces:",
                          { juce::String::repeatedString(hebrew, 4), juce::String::repeatedString(japanese, 10), "Short" },
                          { arrow + "(no name)", arrow + "(no name)", arrow + "\"Short\"" },
                          10,
                          true } } });
    return cases;
}

// What `message`, composed of `parts`, shows of each list as the message window lays it out:
// its text, then each name on one line with what follows it on that line, as many names as
// the list may show and then how many it leaves out. The number of names each list shows.
std::vector<int> ExpectListsShownWhole(const juce::String& message, const std::vector<MessageText::NameList>& parts)
{
    std::vector<int> shownPerList;
    const auto paragraphs = MessageFit::Paragraphs(message);
    EXPECT_EQ(paragraphs.size(), (int) parts.size());
    int from = 0;
    for (size_t p = 0; p < parts.size() && (int) p < paragraphs.size(); ++p)
    {
        const auto& part = parts[p];
        const int paragraphStart = from;
        from += paragraphs[(int) p].length() + 2;
        EXPECT_TRUE(paragraphs[(int) p].startsWith(part.text)) << paragraphs[(int) p];
        if (part.names.isEmpty())
        {
            EXPECT_EQ(paragraphs[(int) p], part.text);
            shownPerList.push_back(0);
            continue;
        }
        const int listStart = paragraphStart + part.text.length() + (part.text.isEmpty() ? 0 : 1);
        const auto entries = MessageFit::EntriesOf(message, listStart, part.oneALine);
        int names = (int) entries.size();
        const bool counted = names > 0 && entries.back().text.startsWith(MessageText::LeftOut(0).upToFirstOccurrenceOf("0", false, false));
        if (counted)
            --names;
        EXPECT_GE(names, 1);
        EXPECT_LE(names, part.most);
        EXPECT_EQ(counted, names < part.names.size());
        if (counted)
        {
            EXPECT_EQ(entries.back().text, MessageText::LeftOut(part.names.size() - names));
        }
        for (int n = 0; n < (int) entries.size(); ++n)
        {
            const auto& entry = entries[(size_t) n];
            // As the window lays the message out, the entry and the comma after it stand on
            // one line.
            EXPECT_EQ(MessageFit::OnOneLine(message, entry.place), "") << "entry " << n << ": " << entry.text;
            if (n >= names)
                continue;
            auto line = entry.text;
            // A right-to-left name with a note is isolated in a left-to-right line.
            auto note = part.notes[n];
            if (note.isNotEmpty() && TextDirection::NeedsReordering(part.names[n]))
            {
                EXPECT_TRUE(line.startsWith(juce::String::charToString(0x200E) + juce::String::charToString(0x2068)));
                line = line.substring(2);
                note = juce::String::charToString(0x2069) + note;
            }
            EXPECT_TRUE(MessageFit::Shows(line, part.names[n], note)) << "name " << n << ": " << line;
        }
        // Names listed together keep what tells them apart: two names are never shown alike.
        for (int n = 0; n < names; ++n)
            for (int m = n + 1; m < names; ++m)
                if (part.names[n] != part.names[m])
                {
                    EXPECT_NE(entries[(size_t) n].text.trimCharactersAtEnd(","), entries[(size_t) m].text.trimCharactersAtEnd(","))
                        << "names " << n << " and " << m << ":\n" << part.names[n] << "\n" << part.names[m];
                }
        shownPerList.push_back(names);
    }
    return shownPerList;
}

// `message` with its list `list`, one a line, showing one more of its names: shortened to
// three letters, with its note.
juce::String OneMoreName(const juce::String& message, const MessageText::NameList& part, int shown, int list)
{
    auto paragraphs = MessageFit::Paragraphs(message);
    // Without the count of the names left out.
    auto paragraph = paragraphs[list].upToLastOccurrenceOf("\n", false, false);
    paragraph << "\n" << part.names[shown].substring(0, 3) << MessageFit::Ellipsis() << part.notes[shown];
    if (shown + 1 < part.names.size())
        paragraph << "\n" << MessageText::LeftOut(part.names.size() - shown - 1);
    paragraphs.set(list, paragraph);
    return paragraphs.joinIntoString("\n\n");
}
} // namespace

class MessageTexts : public GuiTest
{
};

// Each name stands on one line of the window with what follows it there (its note, its
// comma), shortened in its middle when it is longer; a list shows as many names as the
// window holds, up to its share, and then how many it leaves out; the whole message stands
// above the OK button of the window that shows it. In either language.
TEST_F(MessageTexts, AListOfLongNamesTakesALineAPerNameAndCountsTheRest)
{
    for (const juce::String language : { "en", "ja" })
    {
        UseLanguage(language);
        juce::Component owner;
        for (const auto& c : ListCases())
        {
            SCOPED_TRACE(language + ": " + c.what);
            const auto message = MessageText::Compose(c.parts);
            SCOPED_TRACE(message);
            EXPECT_LE(Needed(message), 560);
            const auto shownPerList = ExpectListsShownWhole(message, c.parts);
            ASSERT_EQ(shownPerList.size(), c.parts.size());
            // As many as fit: one more name in a list that leaves names out would not.
            for (size_t p = 0; p < c.parts.size(); ++p)
                if (shownPerList[p] < std::min(c.parts[p].most, c.parts[p].names.size()) && c.parts[p].oneALine)
                {
                    EXPECT_GT(Needed(OneMoreName(message, c.parts[p], shownPerList[p], (int) p)), 560) << "list " << p;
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
    UseLanguage("en");
}

// A message of many lists of hundreds of names each, as a drop of many files refused for
// every reason would tell them: the lists share the window, each naming its files while the
// window holds them, and the message is composed in a moment, however many names there are.
TEST_F(MessageTexts, ManyListsOfHundredsOfNamesShareTheWindow)
{
    constexpr int kLists = 8;
    for (const bool oneALine : { false, true })
        for (const int count : { 5, 400 })
        {
            SCOPED_TRACE(juce::String(oneALine ? "one a line, " : "one after another, ") + juce::String(count) + " names");
            std::vector<MessageText::NameList> parts;
            for (int p = 0; p < kLists; ++p)
                parts.push_back({ "These files could not be added to the IR pool:",
                                  Numbered("Room " + juce::String(p), count, 14), {}, count, oneALine });
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto message = MessageText::Compose(parts);
            const auto took = juce::Time::getMillisecondCounterHiRes() - started;
            std::printf("%s, %d names a list: composed in %.0f ms\n", oneALine ? "one a line" : "one after another",
                        count, took);
            SCOPED_TRACE(message);
            EXPECT_LE(Needed(message), MessageText::kTallestMessage);
            const auto shownPerList = ExpectListsShownWhole(message, parts);
            ASSERT_EQ(shownPerList.size(), parts.size());
            for (size_t p = 0; p < parts.size(); ++p)
            {
                // A few short names one after another take a line or two: all of them, in
                // every list.
                if (count == 5 && !oneALine)
                {
                    EXPECT_EQ(shownPerList[p], count) << "list " << p;
                }
                if (shownPerList[p] < count && oneALine)
                {
                    EXPECT_GT(Needed(OneMoreName(message, parts[p], shownPerList[p], (int) p)),
                              MessageText::kTallestMessage)
                        << "list " << p;
                }
                // The lists share the room: the later ones give up names first.
                if (p > 0)
                {
                    EXPECT_LE(shownPerList[p], shownPerList[p - 1] + 1) << "list " << p;
                }
            }
            // Well within the time a user waits for a message, on a busy machine too.
            EXPECT_LT(took, 5000.0);
        }
}

// Lists generated from a printed seed (QUORVA_LIST_SEED replays one): names of every script
// and length, one a line or one after another, one to three lists in a message. Each name
// stands on one line of the message as the window lays it out, with what follows it there;
// the message fits the window; and a list leaves names out only when the window would not
// hold one more.
TEST_F(MessageTexts, GeneratedListsKeepEachNameToALineAndGiveUpNamesOnlyForTheWindow)
{
    const char* replay = std::getenv("QUORVA_LIST_SEED");
    const auto seed = replay != nullptr ? (unsigned) std::strtoul(replay, nullptr, 10) : std::random_device {}();
    std::printf("seed %u (QUORVA_LIST_SEED replays it)\n", seed);
    SCOPED_TRACE("seed " + juce::String(seed));
    std::mt19937 random(seed);
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto arrow = " " + juce::String::charToString(0x2192) + " ";
    const char* const intros[] = { "These files could not be added to the IR pool:",
                                   "These WAV files hold fewer samples than their header states; they may have been cut short. Copy or download them again:",
                                   "The other characters of these names became spaces:", "" };
    for (const juce::String language : { "en", "ja" })
    {
        UseLanguage(language);
        for (int round = 0; round < 12; ++round)
        {
            std::vector<MessageText::NameList> parts(pick(1, 3));
            for (auto& part : parts)
            {
                part.text = TRANS(intros[pick(0, 3)]);
                part.oneALine = pick(0, 1) == 1;
                part.most = pick(0, 3) == 0 ? pick(1, 12) : 1000;
                const int count = pick(1, part.oneALine ? 30 : 16);
                // Notes say what a slot shows after a name, one a line.
                const bool noted = part.oneALine && pick(0, 1) == 1;
                for (int n = 0; n < count; ++n)
                {
                    part.names.add(LongName(n + 1, pick(6, 150), pick(0, 3)));
                    if (noted)
                        part.notes.add(arrow + juce::String(pick(1, 100)).paddedLeft('0', 3) + " \"Room\"");
                }
            }
            const auto message = MessageText::Compose(parts);
            SCOPED_TRACE("round " + juce::String(round) + ": " + message);
            EXPECT_LE(Needed(message), 560);
            const auto shownPerList = ExpectListsShownWhole(message, parts);
            ASSERT_EQ(shownPerList.size(), parts.size());
            // (A list of names one after another may hold one more name on a line it has:
            // only one a line, each name is sure to take a line more.)
            for (size_t p = 0; p < parts.size(); ++p)
                if (shownPerList[p] < std::min(parts[p].most, parts[p].names.size()) && parts[p].oneALine)
                {
                    EXPECT_GT(Needed(OneMoreName(message, parts[p], shownPerList[p], (int) p)), 560)
                        << "list " << p << " left names out";
                }
        }
    }
    UseLanguage("en");
}

// Five files of 112 characters whose names differ only in their middle ("Take 1" to "Take 5"),
// and names that differ in two places: a list one after another, as the pool's messages
// list files, and one a line, in both languages. Each shows the place where it differs
// from the others, and no two are shown alike.
TEST_F(MessageTexts, NamesThatDifferOnlyInTheirMiddleAreShownApart)
{
    juce::StringArray takes;
    for (int take = 1; take <= 5; ++take)
    {
        const auto name = "Cab Pack Vol 3 - 4x12 V30 closed back, dynamic mic at cap edge - Take " + juce::String(take)
                          + " - room 20pc Studio Capture Final Mix.wav";
        ASSERT_EQ(name.length(), 112);
        takes.add(name);
    }
    juce::StringArray twice;
    for (const auto* first : { "A", "B" })
        for (const auto* second : { "1", "2" })
            twice.add(juce::String("Cab Pack Vol 3 - 4x12 V30 closed back mic ") + first
                      + " at cap edge 1in 0deg dynamic - room blend 20pc - Take " + second + " - Studio Capture Final Mix.wav");
    for (const juce::String language : { "en", "ja" })
    {
        UseLanguage(language);
        for (const auto& names : { takes, twice })
            for (const bool oneALine : { false, true })
            {
                MessageText::NameList list;
                list.text = TRANS("These files could not be added to the IR pool:");
                list.names = names;
                list.most = names.size();
                list.oneALine = oneALine;
                const auto message = MessageText::Compose({ list });
                SCOPED_TRACE(language + ":\n" + message);
                ASSERT_EQ(ExpectListsShownWhole(message, { list }), std::vector<int> { names.size() });
                EXPECT_LE(Needed(message), MessageText::kTallestMessage);
            }
        // Each of the five shows its take.
        MessageText::NameList list;
        list.names = takes;
        list.most = takes.size();
        list.oneALine = false;
        const auto message = MessageText::Compose({ list });
        const auto entries = MessageFit::EntriesOf(message, 0, false);
        ASSERT_EQ(entries.size(), 5u) << message;
        for (int take = 1; take <= 5; ++take)
            EXPECT_TRUE(entries[(size_t) take - 1].text.contains(juce::String(take) + " - ")) << entries[(size_t) take - 1].text;
    }
    UseLanguage("en");
}

// Names generated from a printed seed (QUORVA_APART_SEED replays one) that share long starts
// and ends and differ in one or two places anywhere between them, in every script and at
// lengths up to 200 characters: in every list no two are shown alike, each stands on one
// line as the window lays it out and shows only characters of its own, in order.
TEST_F(MessageTexts, GeneratedNamesAlikeButForAFewCharactersAreShownApart)
{
    const char* replay = std::getenv("QUORVA_APART_SEED");
    const auto seed = replay != nullptr ? (unsigned) std::strtoul(replay, nullptr, 10) : std::random_device {}();
    std::printf("seed %u (QUORVA_APART_SEED replays it)\n", seed);
    SCOPED_TRACE("seed " + juce::String(seed));
    std::mt19937 random(seed);
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const char* const words[] = { "Cab Pack Vol 3 - 4x12 V30 closed back dynamic mic cap edge room blend ",
                                  "日本語のキャビネットの部屋の録音 ", "קובץ הקלטה ארוך מאוד של חדר גדול ",
                                  "Cafe\xcc\x81 Re\xcc\x81sume\xcc\x81 " };
    const char* const variants[] = { "1", "2", "3", "A", "B", "11", "12", "AB", "BA", "ア", "イ", "ב", "é", "e\xcc\x81" };
    const auto text = [&](int length, int script) {
        juce::String piece;
        const auto source = juce::String::fromUTF8(words[script]);
        const int start = pick(0, source.length() - 1);
        while (piece.length() < length)
            piece << source.substring(start) << source;
        return piece.substring(0, length);
    };
    for (const juce::String language : { "en", "ja" })
    {
        UseLanguage(language);
        for (int round = 0; round < 16; ++round)
        {
            const int script = pick(0, 3);
            const auto head = text(pick(0, 90), script);
            const auto between = text(pick(0, 40), pick(0, 3));
            const auto tail = text(pick(0, 70), script) + ".wav";
            const bool twoPlaces = pick(0, 1) == 1;
            MessageText::NameList list;
            list.oneALine = pick(0, 1) == 1;
            list.most = 1000;
            const int count = pick(2, list.oneALine ? 20 : 12);
            for (int attempts = 0; list.names.size() < count && attempts < 200; ++attempts)
            {
                auto name = head + juce::String::fromUTF8(variants[pick(0, 13)]);
                if (twoPlaces)
                    name << between << juce::String::fromUTF8(variants[pick(0, 13)]);
                name << tail;
                list.names.addIfNotAlreadyThere(name);
            }
            const auto message = MessageText::Compose({ list });
            SCOPED_TRACE("round " + juce::String(round) + ":\n" + list.names.joinIntoString("\n") + "\nshown:\n" + message);
            EXPECT_LE(Needed(message), MessageText::kTallestMessage);
            ExpectListsShownWhole(message, { list });
        }
    }
    UseLanguage("en");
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
