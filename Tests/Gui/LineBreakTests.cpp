#include "GuiFixture.h"
#include "PangoParagraph.h"
#include "Pixels.h"

#include "IRLibrary/WavRefusal.h"
#include "Shell/MessageText.h"
#include "Shell/TWDialogComponent.h"
#include "Text/AppFonts.h"
#include "Text/LineBreaks.h"
#include "Text/ReadingOrderLayout.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{
juce::String Utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

std::vector<uint32_t> CharactersOf(const juce::String& text)
{
    std::vector<uint32_t> chars;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        chars.push_back((uint32_t) p.getAndAdvance());
    return chars;
}

// Which library alone lets a line end at a place where the two libraries' rules differ.
enum class Alone
{
    neither,
    icu,
    pango,
};

// The two libraries' rules for where a line may end differ at a place only in these ways,
// and we follow ICU, which applies the Unicode rules (UAX #14) as they now stand, in each:
// 1. Inside what may be a number: after "." "," ":" "/" or "-" before a digit, after "%"
//    or a currency sign before a digit, "(" or "-". The rules keep these together in any
//    text (their number rule's pairs: "IS × NU", "PO × OP", ...), so ".5", "-5", "(,5"
//    and "%(" never break. Pango applies the rule's regular-expression form, which holds
//    only inside a number already begun, and so breaks "WAV,1" after its comma.
// 2. After a hyphen at the start of a text or after a space, before a letter: the rules
//    keep "-x" whole (a hyphen there is a sign or a bullet, not the end of a word).
// 3. After a space, before a "." "," or ":" that begins a number (" .5"): the rules let
//    the number start a line, as after any space. Pango keeps the sign with the word
//    before the space, as the rules did before they learnt of such numbers.
// Pango's rules are older than 2 and 3.
// Small kana and the prolonged sound mark (キャ, ッ, ー) are where ICU's Japanese rules
// would differ: they let a line start with them. We take ICU's strict rules, which keep
// them with the kana before them, as Pango does and as the Unicode rules do by default: a
// line that starts with ッ or ー splits one sound over two lines.
Alone DifferenceAt(const juce::String& text, int place)
{
    if (place <= 0 || place >= text.length())
        return Alone::neither;
    const auto classOf = [&text](int i) {
        return i < 0 || i >= text.length() ? -1 : u_getIntPropertyValue((UChar32) text[i], UCHAR_LINE_BREAK);
    };
    const int before = classOf(place - 1);
    const int after = classOf(place);
    const auto in = [](int c, std::initializer_list<int> classes) {
        return std::find(classes.begin(), classes.end(), c) != classes.end();
    };
    if (before == U_LB_SPACE && after == U_LB_INFIX_NUMERIC && classOf(place + 1) == U_LB_NUMERIC)
        return Alone::icu;
    if (after == U_LB_NUMERIC && in(before, { U_LB_INFIX_NUMERIC, U_LB_BREAK_SYMBOLS, U_LB_HYPHEN }))
        return Alone::pango;
    if (in(before, { U_LB_POSTFIX_NUMERIC, U_LB_PREFIX_NUMERIC })
        && in(after, { U_LB_OPEN_PUNCTUATION, U_LB_HYPHEN, U_LB_NUMERIC }))
        return Alone::pango;
    if (before == U_LB_HYPHEN && in(classOf(place - 2), { -1, U_LB_SPACE }) && after == U_LB_ALPHABETIC)
        return Alone::pango;
    return Alone::neither;
}

// The interface's message font in one language, and Pango laying out in the same faces at
// the same size.
struct MessageFace
{
    explicit MessageFace(const juce::String& language)
        : font(TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::bold))
    {
        const juce::String family = TonewrightLookAndFeel::ResolveFamily(font.getTypefaceName());
        const juce::String latin = AppFonts::InstalledFamily(AppFonts::kLatinFace);
        const juce::String japanese = AppFonts::InstalledFamily(AppFonts::kJapaneseFace);
        families = family + ", " + (family == japanese ? latin : japanese);
        // The framework sizes a font by its line height, Pango by its em: the em that
        // gives the sample the framework's width.
        const juce::String sample = language == "ja"
                                        ? Utf8("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                               "\xe3\x81\x82\xe3\x81\x84\xe3\x82\xab\xe3\x82\xad\xe6\xbc\xa2\xe5\xad\x97")
                                        : juce::String("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        const float em = 100.0f * font.getStringWidthFloat(sample) / PangoParagraph(families, true, 100.0f).Width(sample);
        pango = std::make_unique<PangoParagraph>(families, true, em);
    }

    juce::Font font;
    juce::String families;
    std::unique_ptr<PangoParagraph> pango;
};

// The paragraphs of `text` and, for each, where its lines start in `glyphs`, a layout of
// `text` in the framework's glyphs: one glyph per character, a line separator ending its
// paragraph's last line.
std::vector<std::pair<juce::String, std::vector<int>>> LinesOf(juce::GlyphArrangement& glyphs,
                                                                const juce::String& text)
{
    std::vector<std::pair<juce::String, std::vector<int>>> paragraphs(1);
    if (glyphs.getNumGlyphs() != text.length())
    {
        ADD_FAILURE() << glyphs.getNumGlyphs() << " glyphs for " << text.length() << " characters: " << text;
        return {};
    }
    int paragraphStart = 0;
    for (int i = 0; i < text.length(); ++i)
    {
        const auto c = text[i];
        if (c == '\n')
        {
            paragraphs.emplace_back();
            paragraphStart = i + 1;
            continue;
        }
        if (i == paragraphStart || glyphs.getGlyph(i).getBaselineY() != glyphs.getGlyph(i - 1).getBaselineY())
            paragraphs.back().second.push_back(i - paragraphStart);
        paragraphs.back().first += juce::String::charToString(c);
    }
    return paragraphs;
}

// What a comparison with Pango found.
struct Verdict
{
    int lines = 0;
    int ruleDifferences = 0; // lines that end elsewhere where one library alone breaks
    int ties = 0; // lines within a fraction of a pixel of the width, which may end on either side of it
    int hanging = 0; // lines that end with spaces, which Pango counts
};

// Expects the lines of `paragraph` that start at `ours` to be Pango's lines of the whole
// paragraph at `width`: each line ends where Pango's ends, but where one library alone may
// break at either end (see DifferenceAt), where the longer of the two lines is as wide as
// the line within a fraction of a pixel (the two stand on either side of the width), or
// where spaces hang. After such a line the rest is compared with Pango's lines from where
// ours goes on, broken where Pango breaks the whole paragraph.
void ExpectLinesAsPango(const juce::String& paragraph, const std::vector<int>& ours, float width,
                        const MessageFace& face, const juce::String& what, Verdict& verdict)
{
    const int n = paragraph.length();
    const auto icu = LineBreaks::Allowed(CharactersOf(paragraph));
    const auto pangos = PangoParagraph::Allowed(paragraph);
    const auto rulesDiffer = [&](int place) {
        return icu[(size_t) place] != pangos[(size_t) place] && DifferenceAt(paragraph, place) != Alone::neither;
    };
    const auto whole = face.pango->LineStarts(paragraph, width);
    for (size_t k = 0; k < ours.size(); ++k)
    {
        ++verdict.lines;
        const int start = ours[k];
        const int ourEnd = k + 1 < ours.size() ? ours[k + 1] : n;
        auto theirs = whole;
        if (std::find(whole.begin(), whole.end(), start) == whole.end())
            theirs = face.pango->LineStarts(paragraph, start, width);
        const auto next = std::upper_bound(theirs.begin(), theirs.end(), start);
        const int pangoEnd = next != theirs.end() ? *next : n;
        if (ourEnd == pangoEnd)
            continue;
        if (rulesDiffer(ourEnd) || rulesDiffer(pangoEnd))
        {
            ++verdict.ruleDifferences;
            continue;
        }
        const juce::String withSpaces = paragraph.substring(start, std::max(ourEnd, pangoEnd));
        const juce::String longer = withSpaces.trimEnd();
        const float ourWidth = face.font.getStringWidthFloat(longer);
        const float pangoWidth = face.pango->Width(longer);
        // The two measure a line alike, kerned as the interface draws it, but for what
        // their sums of fractional advances differ by, and Pango's last glyph keeps its
        // kerning with a space that hangs after it ("Y "): a line as wide as the width
        // within a fraction of a pixel may end on either side of it.
        const bool tie = std::abs(std::max(ourWidth, pangoWidth) - width) <= 0.5f;
        if (tie && std::abs(ourWidth - pangoWidth) <= 0.5f)
        {
            ++verdict.ties;
            continue;
        }
        // Spaces at a line's end take no room in ours, as in the framework's own layout.
        // Pango counts them but the last, or at times all of them: a line whose spaces
        // would pass the width ends before its last word, or before its spaces.
        if (ourEnd > pangoEnd && ourWidth < width && withSpaces.length() > longer.length()
            && face.pango->Width(withSpaces) > width)
        {
            ++verdict.hanging;
            continue;
        }
        ADD_FAILURE() << what << " at width " << width << ": line " << k << " is \""
                      << paragraph.substring(start, ourEnd) << "\", Pango's \"" << paragraph.substring(start, pangoEnd)
                      << "\" (" << ourWidth << " and " << pangoWidth << " pixels wide by the framework and by Pango)";
    }
}

// The lines of a text as read from its layout, one string per line.
std::vector<juce::String> ReadLines(juce::GlyphArrangement& glyphs)
{
    std::vector<juce::String> lines;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph(i);
        if (i == 0 || glyph.getBaselineY() != glyphs.getGlyph(i - 1).getBaselineY())
            lines.emplace_back();
        if (glyph.getCharacter() != '\n')
            lines.back() += juce::String::charToString(glyph.getCharacter());
    }
    return lines;
}

// Every text of the translation file, English and Japanese, with its line breaks.
std::vector<juce::String> TranslationTexts(bool japanese)
{
    const juce::LocalisedStrings strings(juce::File(QUORVA_SOURCE_DIR "/Resources/Localization/strings.trans"), false);
    const auto& mappings = strings.getMappings();
    std::vector<juce::String> texts;
    for (int i = 0; i < mappings.size(); ++i)
        texts.push_back((japanese ? mappings.getAllValues()[i] : mappings.getAllKeys()[i]).replace("\\n", "\n"));
    return texts;
}

// Random texts of Japanese (kana large and small, the prolonged sound mark, kanji,
// Japanese punctuation and brackets) and Latin (letters, digits, spaces, signs) in runs of
// either.
juce::String RandomMix(std::mt19937& random)
{
    static const juce::String japanese = Utf8(
        "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x8b\xe3\x81\x8d\xe3\x81\xae\xe3\x81\xa7\xe3\x81\xa3\xe3\x82\x83"
        "\xe3\x82\x87\xe3\x81\x81\xe3\x82\xa2\xe3\x82\xa4\xe3\x82\xab\xe3\x82\xaf\xe3\x83\x95\xe3\x83\x83\xe3\x83\xa3"
        "\xe3\x83\xa5\xe3\x82\xa1\xe3\x83\xbc\xe6\xbc\xa2\xe5\xad\x97\xe8\xa1\xa8\xe7\xa4\xba\xe8\xa8\xad\xe5\xae\x9a"
        "\xe3\x80\x81\xe3\x80\x82\xe3\x80\x8c\xe3\x80\x8d\xe3\x83\xbb\xef\xbc\x81\xef\xbc\x9f\xef\xbc\x88\xef\xbc\x89"
        "\xe3\x80\x85");
    static const juce::String latin = "abcdefgXYZ0123456789  -/.,:()\"'%";
    juce::String text;
    const int runs = std::uniform_int_distribution<int>(1, 6)(random);
    for (int r = 0; r < runs; ++r)
    {
        const juce::String& from = (r % 2 == 0) == (random() % 2 == 0) ? japanese : latin;
        const int length = std::uniform_int_distribution<int>(1, 14)(random);
        for (int i = 0; i < length; ++i)
            text += juce::String::charToString(from[std::uniform_int_distribution<int>(0, from.length() - 1)(random)]);
        if (random() % 3 == 0)
            text += " ";
    }
    return text.trim();
}

// The seed of this run's generated texts: QUORVA_LINE_BREAK_SEED when set (to replay a run
// that failed), otherwise a new one each run.
unsigned SeedForThisRun()
{
    if (const char* given = std::getenv("QUORVA_LINE_BREAK_SEED"))
        return (unsigned) std::strtoul(given, nullptr, 10);
    return std::random_device()();
}
} // namespace

// The cut-short WAV message of the Japanese interface fills its first line: Japanese breaks
// between its characters, so the line does not end after the Latin word before the long
// Japanese run, as it did when lines broke at spaces alone ("次の WAV" alone on it).
TEST_F(GuiTest, TheCutShortWavMessageInJapaneseFillsItsFirstLine)
{
    SetLanguage("ja");
    UseJapaneseTranslation();
    const juce::String intro = WavRefusalReason(WavFileCheck::Verdict::CutShort);
    ASSERT_TRUE(intro.startsWith(Utf8("\xe6\xac\xa1\xe3\x81\xae WAV"))) << intro;
    const juce::String message = intro + "\nRoom 412.wav";
    auto glyphs = MessageText::LayOut(message, TWDialogComponent::kMessageWidth);
    const auto lines = ReadLines(glyphs);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].trim(), Utf8("\xe6\xac\xa1\xe3\x81\xae WAV"));
    EXPECT_GT(lines[0].length(), 12) << lines[0];

    const MessageFace face("ja");
    Verdict verdict;
    const float width = (float) TWDialogComponent::kMessageWidth - 16.0f;
    for (const auto& [paragraph, starts] : LinesOf(glyphs, message))
        ExpectLinesAsPango(paragraph, starts, width, face, "the cut-short message", verdict);
    // The box is as tall as its lines.
    const int height = TWDialogComponent::HeightFor(message, TWDialogComponent::kMessageHeight);
    EXPECT_LE(glyphs.getBoundingBox(0, -1, true).getBottom(), (float) height - 42.0f);
    for (const auto& line : lines)
        std::cout << "[ line ] " << line << "\n";
}

// Every message of the translation file, in English and in Japanese, wrapped in a message
// box as the box wraps it, breaks its lines where Pango breaks them at the same width.
TEST_F(GuiTest, EveryMessageBreaksItsLinesWherePangoDoes)
{
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        const MessageFace face(language);
        const float width = (float) TWDialogComponent::kMessageWidth - 16.0f;
        Verdict verdict;
        int wrapped = 0;
        for (const auto& text : TranslationTexts(juce::String(language) == "ja"))
        {
            auto glyphs = MessageText::LayOut(text, TWDialogComponent::kMessageWidth);
            for (const auto& [paragraph, starts] : LinesOf(glyphs, text))
            {
                wrapped += starts.size() > 1 ? 1 : 0;
                ExpectLinesAsPango(paragraph, starts, width, face, juce::String(language) + ": " + text, verdict);
            }
        }
        std::cout << "[ " << language << " ] " << wrapped << " wrapped paragraphs, " << verdict.lines
                  << " lines; ends where one library alone breaks: " << verdict.ruleDifferences
                  << ", ties of measure: " << verdict.ties << ", spaces that hang: " << verdict.hanging << "\n";
        EXPECT_GT(wrapped, 10) << language;
        // Ties are rare: the two measure the same texts nearly alike.
        EXPECT_LE(verdict.ties * 20, verdict.lines) << language;
    }
}

// Where a line may end, by our rules and by Pango's, over every text of the translation
// file and over generated mixes of Japanese and Latin: the same but where the comment on
// DifferenceAt says.
TEST_F(GuiTest, LineBreakPlacesAreThoseOfPangoButWhereTheUnicodeRulesSayOtherwise)
{
    const unsigned seed = SeedForThisRun();
    std::mt19937 random(seed);
    std::vector<juce::String> texts = TranslationTexts(false);
    for (const auto& text : TranslationTexts(true))
        texts.push_back(text);
    for (int i = 0; i < 2000; ++i)
        texts.push_back(RandomMix(random));
    int differences = 0;
    for (const auto& text : texts)
    {
        for (const auto& paragraph : juce::StringArray::fromLines(text))
        {
            const auto ours = LineBreaks::Allowed(CharactersOf(paragraph));
            const auto theirs = PangoParagraph::Allowed(paragraph);
            ASSERT_EQ(ours.size(), theirs.size());
            for (int place = 0; place < (int) ours.size(); ++place)
            {
                if (ours[(size_t) place] == theirs[(size_t) place])
                    continue;
                ++differences;
                EXPECT_EQ(DifferenceAt(paragraph, place), ours[(size_t) place] ? Alone::icu : Alone::pango)
                    << "seed " << seed << ": \"" << paragraph.substring(0, place) << "|" << paragraph.substring(place)
                    << "\": " << (ours[(size_t) place] ? "ICU" : "Pango") << " alone breaks there";
            }
        }
    }
    std::cout << "[ seed " << seed << " ] " << texts.size() << " texts, " << differences
              << " places where one library alone breaks\n";
}

// Generated mixes of Japanese and Latin at random widths, wrapped as every wrapped text is,
// break their lines where Pango does (the seed is printed; QUORVA_LINE_BREAK_SEED repeats a
// run).
TEST_F(GuiTest, GeneratedJapaneseAndLatinBreakTheirLinesWherePangoDoes)
{
    const unsigned seed = SeedForThisRun();
    std::cout << "[ seed ] " << seed << "\n";
    std::mt19937 random(seed);
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        const MessageFace face(language);
        Verdict verdict;
        for (int i = 0; i < 150; ++i)
        {
            const juce::String text = RandomMix(random);
            const float width = (float) std::uniform_int_distribution<int>(40, 340)(random);
            juce::GlyphArrangement glyphs;
            TextDirection::AddJustifiedText(glyphs, face.font, text, 0.0f, 20.0f, width, juce::Justification::left);
            for (const auto& [paragraph, starts] : LinesOf(glyphs, text))
                ExpectLinesAsPango(paragraph, starts, width, face,
                                   "seed " + juce::String(seed) + ", " + language + ", text " + juce::String(i) + " \""
                                       + text + "\"",
                                   verdict);
        }
        std::cout << "[ " << language << " ] " << verdict.lines << " lines; ends where one library alone breaks: "
                  << verdict.ruleDifferences << ", ties of measure: " << verdict.ties << ", spaces that hang: " << verdict.hanging << "\n";
    }
}

// A wrapped line is no wider than its width as it is drawn: its last glyph takes its own
// advance, without its kerning with the glyph that starts the next line ("Y|." "A|V" "T|A"
// end lines of this text, whose pairs kern).
TEST_F(GuiTest, AWrappedLineIsNoWiderAsDrawnThanItsWidth)
{
    SetLanguage("en");
    const juce::Font font = TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::bold);
    const juce::String text = Utf8("Could not read LAVA_AVENUE_TAYLOR_WAVY_VAT_TAPE_AWAY.YT_LATE_WAVE_AVATAR.wav");
    for (const auto justification :
         { juce::Justification::left, juce::Justification::horizontallyCentred, juce::Justification::right })
    {
        SCOPED_TRACE(justification == juce::Justification::left ? "left" : justification == juce::Justification::right ? "right" : "centred");
        int lines = 0;
        for (int width = 40; width < 200; ++width)
        {
            juce::GlyphArrangement glyphs;
            TextDirection::AddJustifiedText(glyphs, font, text, 0.0f, 20.0f, (float) width, justification);
            // Each line from where the layout starts it, as wide as it is drawn on its own.
            for (int i = 0; i < glyphs.getNumGlyphs();)
            {
                const auto baseline = glyphs.getGlyph(i).getBaselineY();
                const float start = glyphs.getGlyph(i).getLeft();
                juce::String line;
                for (; i < glyphs.getNumGlyphs() && glyphs.getGlyph(i).getBaselineY() == baseline; ++i)
                    line += juce::String::charToString(glyphs.getGlyph(i).getCharacter());
                ++lines;
                juce::GlyphArrangement drawn;
                drawn.addLineOfText(font, line.trimEnd(), 0.0f, 0.0f);
                EXPECT_LE(start + drawn.getBoundingBox(0, -1, true).getRight(), (float) width + 0.001f)
                    << "\"" << line << "\" at width " << width;
            }
        }
        EXPECT_GT(lines, 160 * 3);
    }
}

namespace
{
const char* NameOf(juce::Justification justification)
{
    return justification == juce::Justification::left    ? "left"
           : justification == juce::Justification::right ? "right"
                                                          : "centred";
}

// A line as its glyphs are drawn: from the left edge of its leftmost glyph to the right
// edge of its rightmost one, each glyph as wide as `font` draws its character alone (so no
// kerning with a neighbour counts, the way it is drawn at a line's end), spaces and marks
// that stand on a letter left out.
struct DrawnLine
{
    juce::String text;
    float left = 0.0f;
    float right = 0.0f;
};

std::vector<DrawnLine> DrawnLines(juce::GlyphArrangement& glyphs, const juce::Font& font)
{
    std::vector<DrawnLine> lines;
    std::map<juce::juce_wchar, float> widths;
    bool inked = false;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph(i);
        if (i == 0 || glyph.getBaselineY() != glyphs.getGlyph(i - 1).getBaselineY())
        {
            lines.emplace_back();
            inked = false;
        }
        auto& line = lines.back();
        const auto c = glyph.getCharacter();
        if (c != '\n' && c != '\r')
            line.text += juce::String::charToString(c);
        if (glyph.isWhitespace() || u_charType((UChar32) c) == U_NON_SPACING_MARK)
            continue;
        auto width = widths.find(c);
        if (width == widths.end())
            width = widths.emplace(c, font.getStringWidthFloat(juce::String::charToString(c))).first;
        const float left = glyph.getLeft();
        line.left = inked ? std::min(line.left, left) : left;
        line.right = inked ? std::max(line.right, left + width->second) : left + width->second;
        inked = true;
    }
    return lines;
}
} // namespace

// Lines placed and broken by where their glyphs are drawn, in every alignment: each stays
// within its width and stands where its alignment puts it by its glyphs as drawn.
TEST_F(GuiTest, ALineIsPlacedAndBrokenByWhereItsGlyphsAreDrawn)
{
    SetLanguage("en");
    struct Case
    {
        const char* what;
        const char* utf8;
        float size;
        int style;
        float width;
    };
    const Case cases[] = {
        // "WAVY " ended at 60.24: placed by its "Y" kerned towards the space after it.
        { "a line ending before a space after a glyph that kerns with it", "AVATAR WAVY TAYLOR", 15.0f,
          juce::Font::bold, 60.0f },
        // The line "q\u0303" was placed by its mark, which stands on the letter and ended
        // the line before the letter did.
        { "a line ending with a letter that carries a mark", "XTy.w'AA q\xcc\x83  J.RW yLfKW'Va fLw-YfT", 12.0f,
          juce::Font::plain, 61.0f },
        // Drawn right to left, the comma goes to the other end of "AJKFTr", whose "r" then
        // no longer kerns with it: the line measured in logical order was narrower than drawn.
        { "a Latin line of a right-to-left paragraph",
          "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d vVrWvYT- AJKFTr, \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", 15.0f,
          juce::Font::plain, 48.0f },
    };
    for (const auto& c : cases)
    {
        const juce::Font font = TonewrightLookAndFeel::GetAppFont(c.size, c.style);
        for (const auto justification :
             { juce::Justification::left, juce::Justification::horizontallyCentred, juce::Justification::right })
        {
            SCOPED_TRACE(juce::String(c.what) + ", " + NameOf(justification));
            juce::GlyphArrangement glyphs;
            TextDirection::AddJustifiedText(glyphs, font, Utf8(c.utf8), 0.0f, 20.0f, c.width, justification);
            const auto lines = DrawnLines(glyphs, font);
            EXPECT_GE(lines.size(), 2u);
            for (const auto& line : lines)
            {
                EXPECT_LE(line.right, c.width + 0.001f) << "\"" << line.text << "\" from " << line.left << " to " << line.right;
                // Where the alignment puts it, by its glyphs as drawn.
                const float margin = justification == juce::Justification::left    ? line.left
                                     : justification == juce::Justification::right ? c.width - line.right
                                                                                   : line.left - (c.width - line.right);
                EXPECT_NEAR(margin, 0.0f, 0.001f) << "\"" << line.text << "\" from " << line.left << " to " << line.right;
            }
        }
    }
}

// Generated texts of words whose letters kern with one another and with the space, some
// with a letter carrying a mark or a Hebrew word (laid out by our own layout rather than
// the framework's glyphs; a Hebrew word first makes the paragraph right-to-left), wrapped
// at random widths in every alignment, at every size of 12 to 20, regular and bold: no
// line as drawn passes its width or starts before it (the seed is printed;
// QUORVA_LINE_BREAK_SEED repeats a run).
TEST_F(GuiTest, GeneratedLinesAreNoWiderAsDrawnThanTheirWidthInEveryAlignment)
{
    SetLanguage("en");
    const unsigned seed = SeedForThisRun();
    std::cout << "[ seed ] " << seed << "\n";
    std::mt19937 random(seed);
    static const juce::String letters = "AVWTYLPFKRJXavwyTYrfo.,-'AVWY";
    static const juce::String others[] = { Utf8("q\xcc\x83"), Utf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d") };
    const auto textOf = [&] {
        juce::String text;
        const int words = std::uniform_int_distribution<int>(2, 9)(random);
        for (int w = 0; w < words; ++w)
        {
            if (w > 0)
                text += random() % 5 == 0 ? "  " : " ";
            if (random() % 10 == 0)
            {
                text += others[random() % 2];
                continue;
            }
            const int length = std::uniform_int_distribution<int>(1, 8)(random);
            for (int i = 0; i < length; ++i)
                text += juce::String::charToString(letters[std::uniform_int_distribution<int>(0, letters.length() - 1)(random)]);
        }
        return text;
    };
    int lines = 0;
    int passing = 0;
    for (int size = 12; size <= 20; ++size)
        for (const int style : { (int) juce::Font::plain, (int) juce::Font::bold })
        {
            const juce::Font font = TonewrightLookAndFeel::GetAppFont((float) size, style);
            for (int i = 0; i < 60; ++i)
            {
                const juce::String text = textOf();
                const float width = (float) std::uniform_int_distribution<int>(40, 160)(random);
                for (const auto justification :
                     { juce::Justification::left, juce::Justification::horizontallyCentred, juce::Justification::right })
                {
                    juce::GlyphArrangement glyphs;
                    TextDirection::AddJustifiedText(glyphs, font, text, 0.0f, 20.0f, width, justification);
                    for (const auto& line : DrawnLines(glyphs, font))
                    {
                        ++lines;
                        if (line.left >= -0.001f && line.right <= width + 0.001f)
                            continue;
                        if (++passing <= 10)
                            ADD_FAILURE() << "seed " << seed << ", size " << size << (style == juce::Font::bold ? " bold" : "")
                                          << ", " << NameOf(justification) << " at width " << width << ": \"" << line.text
                                          << "\" of \"" << text << "\" is drawn from " << line.left << " to " << line.right;
                    }
                }
            }
        }
    std::cout << "[ lines ] " << lines << " lines, " << passing << " of them outside their width\n";
    EXPECT_EQ(passing, 0);
    EXPECT_GT(lines, 9 * 2 * 60 * 3 * 2);
}

// At every width, no line starts with a small kana, the prolonged sound mark or closing
// punctuation, and none ends with an opening bracket; a run too long for a line is still
// broken, and nothing is lost.
TEST_F(GuiTest, JapaneseLinesKeepTheirKinsokuAtEveryWidth)
{
    SetLanguage("ja");
    const juce::Font font = TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::bold);
    const juce::String neverFirst = Utf8("\xe3\x81\xa3\xe3\x82\x83\xe3\x82\x85\xe3\x82\x87\xe3\x83\x83\xe3\x83\xa3"
                                         "\xe3\x83\xa5\xe3\x83\xa7\xe3\x82\xa1\xe3\x82\xa3\xe3\x82\xa7\xe3\x83\xbc"
                                         "\xe3\x80\x81\xe3\x80\x82\xe3\x80\x8d\xef\xbc\x89\xef\xbc\x81");
    const juce::String neverLast = Utf8("\xe3\x80\x8c\xef\xbc\x88");
    const char* cases[] = {
        // キャンセル / コンピューターにつながっているか「確認」してください。
        "\xe3\x82\xad\xe3\x83\xa3\xe3\x83\xb3\xe3\x82\xbb\xe3\x83\xab",
        "\xe3\x82\xb3\xe3\x83\xb3\xe3\x83\x94\xe3\x83\xa5\xe3\x83\xbc\xe3\x82\xbf\xe3\x83\xbc\xe3\x81\xab\xe3\x81\xa4"
        "\xe3\x81\xaa\xe3\x81\x8c\xe3\x81\xa3\xe3\x81\xa6\xe3\x81\x84\xe3\x82\x8b\xe3\x81\x8b\xe3\x80\x8c\xe7\xa2\xba"
        "\xe8\xaa\x8d\xe3\x80\x8d\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84\xe3\x80\x82",
        // ファームウェア（最新）をダウンロードしています…
        "\xe3\x83\x95\xe3\x82\xa1\xe3\x83\xbc\xe3\x83\xa0\xe3\x82\xa6\xe3\x82\xa7\xe3\x82\xa2\xef\xbc\x88\xe6\x9c\x80"
        "\xe6\x96\xb0\xef\xbc\x89\xe3\x82\x92\xe3\x83\x80\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\xad\xe3\x83\xbc\xe3\x83\x89"
        "\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x84\xe3\x81\xbe\xe3\x81\x99\xe2\x80\xa6",
    };
    for (const char* utf8 : cases)
    {
        const juce::String text = Utf8(utf8);
        const int full = (int) std::ceil(font.getStringWidthFloat(text));
        bool brokeInside = false;
        for (int width = 16; width <= full + 2; ++width)
        {
            juce::GlyphArrangement glyphs;
            TextDirection::AddJustifiedText(glyphs, font, text, 0.0f, 20.0f, (float) width, juce::Justification::left);
            const auto lines = ReadLines(glyphs);
            juce::String joined;
            // A line may end so only when it is a run with no other place to break that is
            // wider than the line alone.
            const auto forced = [](const juce::String& line, const juce::String& next) {
                const auto allowed = LineBreaks::Allowed(CharactersOf(line + next));
                return std::none_of(allowed.begin() + 1, allowed.begin() + 1 + line.length(), [](bool b) { return b; });
            };
            for (size_t k = 0; k < lines.size(); ++k)
            {
                joined += lines[k];
                const auto& line = lines[k];
                if (k > 0 && neverFirst.containsChar(line[0]))
                {
                    EXPECT_TRUE(forced(lines[k - 1], line)) << utf8 << " at " << width << ": a line starts with " << line;
                }
                if (k + 1 < lines.size() && neverLast.containsChar(line.getLastCharacter()))
                {
                    EXPECT_TRUE(forced(line, lines[k + 1])) << utf8 << " at " << width << ": a line ends with " << line;
                }
            }
            EXPECT_EQ(joined, text) << width;
            brokeInside = brokeInside || lines.size() > 1;
        }
        EXPECT_TRUE(brokeInside) << utf8;
    }
}

// A question box in either language holds every line of its title and message inside its
// edges and above its buttons, however long a Japanese run: the box grows for lines the
// framework's own layout would not have made. No text reaches the box's right edge.
TEST_F(GuiTest, AQuestionBoxHoldsEveryLineOfItsTextAboveItsButtons)
{
    const char* messages[] = {
        "Are you sure you want to restore default settings and patches on this device?",
        "A new version of VELK Quorva for PX-70QR+ is available on our web site.",
        ("These WAV files hold fewer samples than their header states; they may have been cut short. Copy or download "
         "them again:"),
        "These WAV files are still being written, or were finished just now. Try again in a few seconds:",
    };
    for (const char* language : { "en", "ja" })
    {
        SetLanguage(language);
        if (juce::String(language) == "ja")
            UseJapaneseTranslation();
        auto& lookAndFeel = dynamic_cast<TonewrightLookAndFeel&>(juce::LookAndFeel::getDefaultLookAndFeel());
        for (const char* english : messages)
        {
            for (int repeat = 1; repeat <= 4; repeat *= 2)
            {
                juce::String message;
                for (int r = 0; r < repeat; ++r)
                    message += TRANS(english);
                const std::unique_ptr<juce::AlertWindow> box(lookAndFeel.createAlertWindow(
                    TRANS("Quorva for PX-70QR+"), message, TRANS("OK"), TRANS("Cancel"), {},
                    juce::MessageBoxIconType::NoIcon, 2, nullptr));
                const auto what = juce::String(language) + " \"" + message + "\"";
                int buttonsTop = box->getHeight();
                for (auto* child : box->getChildren())
                    if (dynamic_cast<juce::Button*>(child) != nullptr)
                        buttonsTop = std::min(buttonsTop, child->getY());
                ASSERT_EQ(box->getNumButtons(), 2) << what;
                const auto text = lookAndFeel.layOutAlertText(*box, { 10, 10, box->getWidth() - 20, box->getHeight() - 10 });
                ASSERT_GT(text.getNumGlyphs(), message.length() / 2) << what;
                const auto ink = text.getBoundingBox(0, -1, false);
                EXPECT_LE(ink.getBottom(), (float) buttonsTop) << what;
                EXPECT_GE(ink.getX(), 10.0f) << what;
                EXPECT_LE(ink.getRight(), (float) box->getWidth() - 10.0f) << what;

                // As drawn: nothing of the text in the last columns inside the box's edge,
                // where a line too long for the box would run out of it.
                const auto image = Render(*box);
                int edgeInk = 0;
                for (int y = 31; y < buttonsTop; ++y)
                    for (int x = box->getWidth() - 6; x < box->getWidth() - 1; ++x)
                        edgeInk += image.getPixelAt(x, y).getRed() > 90 ? 1 : 0;
                EXPECT_EQ(edgeInk, 0) << what;
            }
        }
    }
}

// A label with room for several lines wraps its text as every wrapped text is wrapped
// (TextDirection::DrawFittedText, whose lines are those of the layout the tests above
// compare with Pango's), in more than one line.
TEST_F(GuiTest, AWrappedLabelBreaksItsLinesAsMessagesDo)
{
    SetLanguage("ja");
    UseJapaneseTranslation();
    juce::Label label;
    label.setText(WavRefusalReason(WavFileCheck::Verdict::CutShort), juce::dontSendNotification);
    label.setFont(TonewrightLookAndFeel::GetAppFont(15.0f, juce::Font::plain));
    label.setJustificationType(juce::Justification::topLeft);
    label.setBorderSize({});
    label.setSize(220, 80);
    label.setColour(juce::Label::textColourId, juce::Colours::white);
    const auto drawn = Render(label);

    juce::Image expected(juce::Image::ARGB, label.getWidth(), label.getHeight(), true);
    {
        juce::Graphics g(expected);
        g.setColour(juce::Colours::white);
        g.setFont(label.getFont());
        TextDirection::DrawFittedText(g, label.getText(), label.getLocalBounds(), juce::Justification::topLeft,
                                      (int) (80.0f / label.getFont().getHeight()), label.getMinimumHorizontalScale());
    }
    EXPECT_TRUE(Pixels::Same(drawn, expected));
    // Rows of ink with blank rows between them: lines.
    int bands = 0;
    bool inked = false;
    for (int y = 0; y < drawn.getHeight(); ++y)
    {
        bool any = false;
        for (int x = 0; x < drawn.getWidth() && !any; ++x)
            any = drawn.getPixelAt(x, y).getAlpha() > 0;
        bands += any && !inked ? 1 : 0;
        inked = any;
    }
    EXPECT_GE(bands, 3);
}
