/*
 * Drives the text editor input filters through a real juce::TextEditor and compares the text that
 * ends up in it. A table of cases runs twice, once with key presses and once through the
 * clipboard, so each row must give the same result either way. Behaviour that belongs to pasting
 * alone, such as refusing a whole paste or coping with very long ones, has its own tests. The
 * Shift-JIS helpers are checked directly, without an editor.
 */
#include "GuiFixture.h"
#include "Shell/TWEditableLabelCellComponent.h"
#include "Shell/TWTextFilters.h"
#include "Waiting.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>

namespace
{
enum class Entry
{
    typed,
    pasted
};

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Entry.
void PrintTo(Entry entry, std::ostream* out)
{
    *out << (entry == Entry::typed ? "typed" : "pasted");
}

// Enters `input` the way a user does: key by key, or with the paste shortcut.
void Enter(juce::TextEditor& editor, const juce::String& input, Entry how)
{
    if (how == Entry::typed)
    {
        // The pointer steps by whole code points, not bytes, so 日 arrives as one key press.
        for (auto p = input.getCharPointer(); !p.isEmpty(); ++p)
            editor.keyPressed(juce::KeyPress((int) *p, juce::ModifierKeys(), *p));
        return;
    }
    // The paste reads the system clipboard, so the text has to be there before the shortcut is
    // sent. Whatever the clipboard held is replaced.
    juce::SystemClipboard::copyTextToClipboard(input);
    editor.keyPressed(juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0));
}

// Non-ASCII literals need this, because juce::String's plain const char* constructor expects
// ASCII.
juce::String U(const char* utf8)
{
    return juce::String::fromUTF8(utf8);
}

struct FilterCase
{
    const char* what;
    // A factory rather than a filter, because the editor deletes the filter it is given and each
    // run needs a fresh one.
    std::function<juce::TextEditor::InputFilter*()> makeFilter;
    juce::String initial;
    juce::Range<int> selection; // empty: caret at the end
    juce::String input;
    juce::String expected;
};

const char* const kNames = TWEditableLabelCellComponent::kNameCharacters;

// Tests and their names look rows up by index in a newly built list, so the order must be the same
// on every call.
std::vector<FilterCase> Cases()
{
    const auto names = [](int limit) {
        return [limit] { return new TWCharacterRestrictionFilter(kNames, limit, false); };
    };
    // An empty character list allows all characters, and the final true makes the limit count
    // Shift-JIS bytes instead of characters.
    const auto bytes = [](int limit) {
        return [limit] { return new TWCharacterRestrictionFilter({}, limit, true); };
    };
    const auto fileNames = [] { return new BlockCharsEditorFilter(); };

    // With "ABCDEFGHIJ" and 2 to 5 selected, 7 characters remain, so a limit of 10 admits XYZ and
    // drops W. "ABCD" plus three two-byte kanji is 4 + 6 = 10 bytes, exactly the limit. "A🎸B€ü"
    // would count as 1 + 4 + 1 + 3 + 2 = 11 bytes, over its limit of 10, so the pasted run passes
    // only if unsafe characters are dropped before the length is checked. A limit of 0 means none.
    return {
        { "name characters only", names(20), "", {}, U("AB/cd:é!"), "ABcd!" },
        { "character limit", names(5), "", {}, "ABCDEFG", "ABCDE" },
        { "selection makes room", names(10), "ABCDEFGHIJ", { 2, 5 }, "XYZW", "ABXYZFGHIJ" },
        { "full text refuses", names(10), "ABCDEFGHIJ", {}, "K", "ABCDEFGHIJ" },
        { "byte limit reached exactly", bytes(10), "ABCD", {}, U("日本語"), U("ABCD日本語") },
        { "half-width katakana is one byte", bytes(6), "ABCD", {}, U("ｱｲ"), U("ABCDｱｲ") },
        { "Shift-JIS-unsafe characters are dropped", bytes(10), "", {}, U("A🎸B€ü"), "AB" },
        { "file-name characters removed", fileNames, "", {}, "a/b:c*d?e\"f<g>h|i\\j", "abcdefghij" },
        { "no limit", [] { return new TWCharacterRestrictionFilter({}, 0, false); }, "x", {}, U("日本/"),
          U("x日本/") },
    };
}

class TextFilter : public GuiTest, public ::testing::WithParamInterface<std::tuple<size_t, Entry>>
{
};
} // namespace

TEST_P(TextFilter, HoldsForTypedAndPastedText)
{
    const auto [index, how] = GetParam();
    const FilterCase c = Cases().at(index);
    juce::TextEditor editor;
    editor.setInputFilter(c.makeFilter(), true);
    editor.setText(c.initial, false);
    // A default Range is { 0, 0 }; highlighting that would put the caret at the start, and the
    // input would land before the initial text.
    if (c.selection.isEmpty())
        editor.moveCaretToEnd();
    else
        editor.setHighlightedRegion(c.selection);

    Enter(editor, c.input, how);
    EXPECT_EQ(editor.getText(), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFilter,
                         ::testing::Combine(::testing::Range<size_t>(0, Cases().size()),
                                            ::testing::Values(Entry::typed, Entry::pasted)),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so a
                             // description with punctuation other than a hyphen needs another
                             // replacement here. The suffix keeps the two runs of a row distinct.
                             return juce::String(Cases().at(std::get<0>(info.param)).what)
                                        .replaceCharacters(" -", "__")
                                        .toStdString()
                                 + (std::get<1>(info.param) == Entry::typed ? "_typed" : "_pasted");
                         });

// Kept out of the table because typing the same input would let the three kanji in one by one and
// refuse only the X.
TEST_F(GuiTest, ByteLimitRefusesAPasteThatWouldPassIt)
{
    juce::TextEditor editor;
    editor.setInputFilter(new TWCharacterRestrictionFilter({}, 10, true), true);
    editor.setText("ABCD", false);
    editor.moveCaretToEnd();
    Enter(editor, U("日本語X"), Entry::pasted); // 7 bytes onto 4: refused whole
    EXPECT_EQ(editor.getText(), "ABCD");
    Enter(editor, U("日本語"), Entry::pasted);
    // The text now stands at 10 of 10 bytes, so even a single one-byte key is refused.
    Enter(editor, "E", Entry::typed);
    EXPECT_EQ(editor.getText(), U("ABCD日本語"));
}

TEST_F(GuiTest, FiltersTakePastesOfAnyLength)
{
    const juce::String huge = juce::String::repeatedString("A", 100000);
    const juce::String hugeWithGuitar = huge + U("🎸") + huge;

    juce::TextEditor limited;
    limited.setInputFilter(new TWCharacterRestrictionFilter(kNames, 20, false), true);
    // A character limit trims the paste to what fits, while the byte limit below refuses it whole:
    // 200,000 bytes remain without the guitar, against a limit of 200.
    Enter(limited, hugeWithGuitar, Entry::pasted);
    EXPECT_EQ(limited.getText(), juce::String::repeatedString("A", 20));

    juce::TextEditor byteLimited;
    byteLimited.setInputFilter(new TWCharacterRestrictionFilter({}, 200, true), true);
    Enter(byteLimited, hugeWithGuitar, Entry::pasted);
    EXPECT_TRUE(byteLimited.isEmpty());

    juce::TextEditor roomy;
    // The limit is above the 200,000 bytes that remain, so only the unsafe character is lost.
    roomy.setInputFilter(new TWCharacterRestrictionFilter({}, 300000, true), true);
    const auto start = std::chrono::steady_clock::now();
    const auto cpuBefore = ThreadCpuTime();
    Enter(roomy, hugeWithGuitar, Entry::pasted);
    const auto cpu = ThreadCpuTime() - cpuBefore;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(roomy.getText(), huge + huge);
    // The unsafe character is found by halving, not by converting 200,000 characters one by
    // one: a few tens of milliseconds of work where one by one took a minute and a half. The
    // bound is a hang detector on the work the paste did on this thread, which a machine busy
    // with other work does not lengthen as it does the time on the clock (the paste goes
    // through the X server's clipboard as well).
    const auto cpuMs = std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count();
    std::cout << "[ paste   ] 200,001 characters: " << cpuMs << " ms of processor time, "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms on the clock" << std::endl;
    EXPECT_LT(cpuMs, 20000) << "ms of processor time";

    juce::TextEditor fileName;
    fileName.setInputFilter(new BlockCharsEditorFilter(), true);
    Enter(fileName, juce::String::repeatedString("a/", 50000), Entry::pasted);
    EXPECT_EQ(fileName.getText(), juce::String::repeatedString("a", 50000));
}

TEST(TextFilterBytes, ShiftJisLengthCountsThePedalsBytes)
{
    struct Case
    {
        const char* text;
        int bytes;
    };
    const Case cases[] = {
        { "", 0 },
        { "ABC", 3 },
        { "日本", 4 },
        { "ｱ", 1 },
        // A character Shift-JIS cannot hold counts with its UTF-8 length (4 bytes).
        { "A🎸", 5 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWCharacterRestrictionFilter::ShiftJisLength(U(c.text)), c.bytes) << c.text;
    // Unlike the length count, which includes characters Shift-JIS cannot hold, this removes them
    // and keeps the rest in order.
    EXPECT_EQ(TWCharacterRestrictionFilter::KeepShiftJisCharacters(U("é日🎸b")), U("日b"));
}
