/*
 * Feeds module files, as byte blocks or from disk, to the parser in ServerConnection and checks
 * what lands in the VfmEffect record or which error text comes back. One sample is spelled out
 * byte by byte and must equal what the fixture's builder makes from the same values, so the
 * remaining tests can build their inputs from Fields and change one thing at a time. A
 * ScopedLanguage has to be alive before each parse, because the interface language decides which
 * text and parameter chunks are read. Failures are checked twice where it matters: as the thrown
 * runtime_error and as the last error kept by the shared connection.
 */
#include "TempHome.h"
#include "VfmFixture.h"

#include "Utils/NestingLimit.h"
#include "Server/ServerConnection.h"
#include "Utils/VfmHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace VfmFixture;

namespace
{
// A module file written out byte by byte, independently of the fixture builder.
const unsigned char kHandWrittenHead[] = {
    'V', 'F', 'M', 'F',                             // 0: magic
    0, 0, 0, 0, 0, 0, 0, 0,                         // 4: not read
    0x06, 0x00, 0x00, 0x00,                         // 12: support flags 6
    0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // 16: support mask 0x0000000100000003
    // 24: support levels 0 to 31: level 0 = 0x10, level 1 = 0x20
    0x10, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 56: support levels 32 to 63: level 32 = 0x80
    0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x02,                                           // 88: support version 2
    0, 0, 0, 0, 0, 0, 0,                            // 89: not read
    0x23, 0x01, 0x00, 0x0B,                         // 96: id 0x0B000123
    'H', 'a', 'n', 'd', 'A', 'm', 'p', 0, 0, 0, 0,  // 100: display name
    'A', 'M', 'P', 0, 0, 0, 0, 0, 0, 0, 0,          // 111: category name
    0xA1, 0xB2, 0xC3,                               // 122: kept bytes
    0, 0, 0, 0, 0, 0, 0,                            // 125: not read
    0x4A, 0x00, 0x00, 0x00,                         // 132: icon size 74
    // 136: icon, a 3 x 3 1-bit BMP with a black centre (as ImageMagick writes it)
    0x42, 0x4d, 0x4a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3e, 0x00, 0x00, 0x00, 0x28, 0x00, //
    0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, //
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0xe0, 0x00, //
    0x00, 0x00, 0xa0, 0x00, 0x00, 0x00, 0xe0, 0x00, 0x00, 0x00,                                     //
    // 210: "TXE1", 12 bytes: "Clean amp", NUL, "ZZ"
    'T', 'X', 'E', '1', 12, 0, 0, 0, 'C', 'l', 'e', 'a', 'n', ' ', 'a', 'm', 'p', 0, 'Z', 'Z',
    // 230: "INFO", 20 bytes: kind flags 5, 12 unread bytes, load 12.5f (0x41480000)
    'I', 'N', 'F', 'O', 20, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x48, 0x41,
    // 258: "PRME", 122 bytes of JSON follow
    'P', 'R', 'M', 'E', 0x7A, 0, 0, 0};
// The offsets noted in the array hold only while no byte is added or dropped. The last chunk
// header starts at 258 and takes 8 bytes, a 4-byte tag and a 4-byte size, which gives 266.
static_assert(sizeof(kHandWrittenHead) == 266, "the hand-written layout is off");

// Must stay exactly 122 characters long, the size 0x7A stated in the chunk header that ends the
// array above. The second parameter leaves out "explanation" and "blackback" on purpose, so that
// the values for missing keys are tested too.
const char* const kHandWrittenJson = "{\"Parameters\":[{\"name\":\"Gain\",\"explanation\":\"Drive amount\","
                                     "\"blackback\":true,\"pedal\":false},{\"name\":\"Level\",\"pedal\":true}]}";

// Joins head and JSON into one file of 266 + 122 = 388 bytes.
Bytes handWrittenFile()
{
    // The length is passed explicitly because the head is full of zero bytes, and a plain C-string
    // conversion would stop at the first of them, right after the magic. The JSON has no zero
    // bytes and is appended without its terminator.
    return Bytes(reinterpret_cast<const char*>(kHandWrittenHead), sizeof(kHandWrittenHead)) + kHandWrittenJson;
}

// A complete module in both languages, built from its fields.
Fields bilingualFields()
{
    // The baseline that other tests copy and then alter. The two languages differ in every value
    // that is compared: English has one parameter with only "pedal" set, Japanese has two, the
    // first with only "blackback" set and the second without keys. A parser that mixed the chunks
    // up would therefore show it in the count, the names or the flags.
    Fields s;
    s.supportFlags = 0x4;
    s.supportMask = 1;
    s.id = 0x0B000777;
    s.displayName = "Bilingual";
    s.categoryName = "DRIVE";
    s.icon = readFixture("vfm/icon3_1bit.bmp");
    s.chunks = chunk("TXE1", "English text") + chunk("TXJ1", readFixture("vfm/text_ja.sjis")) + chunk("INFO", info(1, 3.0f))
               + chunk("PRME", "{\"Parameters\":[{\"name\":\"Tone\",\"explanation\":\"Bright\",\"pedal\":true}]}")
               + chunk("PRMJ", "{\"Parameters\":[{\"name\":\"Tone-J\",\"blackback\":true},{}]}");
    return s;
}

// Parses one block and turns the outcome into a string, so that tables can compare it directly.
// The caller owns the record and can inspect how far it was filled before the failure. Exceptions
// other than runtime_error are not caught here and fail the test.
std::string parseError(ServerConnection& server, const Bytes& bytes, VfmEffect& effect)
{
    auto data = block(bytes);
    try
    {
        // The last argument asks for a final parse, which sets kParsed on success. Passing true
        // here gives meaning to the later check that a failed parse leaves the state at
        // kNotParsed.
        server.ParseVfmFile(data, effect, true);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "(no error)";
}
} // namespace

// Checks the parser against bytes that do not come from the builder, so a layout mistake shared by
// builder and parser cannot hide.
TEST(VfmReader, HandWrittenFileGivesEveryField)
{
    ScopedLanguage english("en");
    VfmEffect effect;
    effect.fileName = "HANDAMP.VF2";
    auto data = block(handWrittenFile());
    ServerConnection::Shared().ParseVfmFile(data, effect, false);

    EXPECT_EQ(effect.support.flags, 6u);
    // Eight little-endian bytes, 03 00 00 00 01 00 00 00, form the mask. Its set bits 0, 1 and 32
    // match the three levels that are not zero below.
    EXPECT_EQ(effect.support.mask, 0x0000000100000003ull);
    std::array<uint8_t, 64> levels {};
    levels[0] = 0x10;
    levels[1] = 0x20;
    levels[32] = 0x80;
    EXPECT_EQ(effect.support.levels, levels);
    EXPECT_EQ(effect.support.version, 2);
    EXPECT_EQ(effect.id, 0x0B000123u);
    EXPECT_EQ(effect.displayName, "HandAmp");
    EXPECT_EQ(effect.categoryName, "AMP");
    EXPECT_EQ(effect.fileBytes, (std::array<uint8_t, 3> { 0xA1, 0xB2, 0xC3 }));
    // Has to stop the test on a mismatch, since the next line reads 74 bytes from the icon's
    // buffer.
    ASSERT_EQ(effect.icon.bmpSize, 74u);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(effect.icon.bmpData.get()), 74), readFixture("vfm/icon3_1bit.bmp"));
    // The chunk holds 12 bytes, 9 letters, a NUL and "ZZ". The text ends at the NUL, so the last
    // two bytes must not appear.
    EXPECT_EQ(effect.text, "Clean amp");
    EXPECT_EQ(effect.infoFlags, 5u);
    // Exact comparison is fine because 12.5 has an exact float representation and the value is
    // only copied from its bytes.
    EXPECT_EQ(effect.dspLoad, 12.5f);
    ASSERT_EQ(effect.parameters.size(), 2u);
    EXPECT_EQ(effect.parameters[0].name, "Gain");
    EXPECT_EQ(effect.parameters[0].explanation, "Drive amount");
    EXPECT_TRUE(effect.parameters[0].blackback);
    EXPECT_FALSE(effect.parameters[0].pedal);
    EXPECT_EQ(effect.parameters[1].name, "Level");
    // This parameter has no "explanation" and no "blackback" key; absent keys must give an empty
    // string and false, not an error.
    EXPECT_EQ(effect.parameters[1].explanation, "");
    EXPECT_FALSE(effect.parameters[1].blackback);
    EXPECT_TRUE(effect.parameters[1].pedal);
    // Only the flag makes a parse final.
    EXPECT_EQ(effect.parseState.load(), VfmEffect::kNotParsed);
}

// Ties the builder to the hand-written layout, byte for byte. If the layout changes, both have to
// change together, or the tests that use the builder would check a different format.
TEST(VfmReader, BuilderMatchesTheHandWrittenFile)
{
    Fields s;
    s.supportFlags = 6;
    s.supportMask = 0x0000000100000003ull;
    s.levels[0] = 0x10;
    s.levels[1] = 0x20;
    s.levels[32] = 0x80;
    s.supportVersion = 2;
    s.id = 0x0B000123;
    s.displayName = "HandAmp";
    s.categoryName = "AMP";
    s.fileBytes = { 0xA1, 0xB2, 0xC3 };
    s.icon = readFixture("vfm/icon3_1bit.bmp");
    // The length 12 keeps the bytes after the embedded NUL; without it the chunk would hold only
    // "Clean amp" and its stated size would be 9.
    s.chunks = chunk("TXE1", Bytes("Clean amp\0ZZ", 12)) + chunk("INFO", info(5, 12.5f)) + chunk("PRME", kHandWrittenJson);
    EXPECT_EQ(build(s), handWrittenFile());
}

// Parses the same bilingual module under several language settings. Text and parameters must
// follow the language, while the id and the load, which are stored once per file, must stay the
// same.
TEST(VfmReader, LanguageChoosesTextAndParameterChunks)
{
    struct Case
    {
        const char* language;
        std::string text;
        std::vector<std::string> names;
        bool firstBlackback;
        bool firstPedal;
    };
    const std::vector<Case> cases = {
        { "en", "English text", { "Tone" }, false, true },
        // Shift-JIS in the file, UTF-8 in the record; a parameter without keys is kept empty.
        { "ja", "\xE3\x82\xA2\xE3\x83\xB3\xE3\x83\x97\xE3\x82\xB7\xE3\x83\x9F\xE3\x83\xA5\xE3\x83\xAC\xE3\x83\xBC"
                "\xE3\x82\xBF\xE3\x83\xBC",
          { "Tone-J", "" }, true, false },
        // Anything but "en" is the Japanese interface.
        { "<nonexist>", "", { "Tone-J", "" }, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        ScopedLanguage language(c.language);
        VfmEffect effect;
        auto data = block(build(bilingualFields()));
        ServerConnection::Shared().ParseVfmFile(data, effect, true);
        if (!c.text.empty())
        {
            EXPECT_EQ(effect.text, c.text);
        }
        // Guards the indexing below: a shorter list would be read out of range, both in the loop
        // and at parameters[0].
        ASSERT_EQ(effect.parameters.size(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(effect.parameters[i].name, c.names[i]);
        EXPECT_EQ(effect.parameters[0].blackback, c.firstBlackback);
        EXPECT_EQ(effect.parameters[0].pedal, c.firstPedal);
        EXPECT_EQ(effect.id, 0x0B000777u);
        EXPECT_EQ(effect.dspLoad, 3.0f);
        EXPECT_EQ(effect.parseState.load(), VfmEffect::kParsed);
    }
}

// Parses one block twice into the same record. The name set beforehand wins over "Bilingual" from
// the file, whereas the empty category name is filled in. Each pass adds the single English
// parameter, so the list ends with two entries.
TEST(VfmReader, KeepsAGivenDisplayNameAndAddsParameters)
{
    ScopedLanguage english("en");
    VfmEffect effect;
    effect.displayName = "Chosen";
    auto data = block(build(bilingualFields()));
    ServerConnection::Shared().ParseVfmFile(data, effect, false);
    ServerConnection::Shared().ParseVfmFile(data, effect, false);
    EXPECT_EQ(effect.displayName, "Chosen");
    EXPECT_EQ(effect.categoryName, "DRIVE");
    // The reader appends; emptying the list is the loader's job.
    EXPECT_EQ(effect.parameters.size(), 2u);
}

// Pins each error text together with the point at which parsing stops. The id left in the record
// shows the order of the checks: magic and parameter chunk come before the header is read, so the
// id stays 0, while icon, text and INFO problems are found after the id has been stored.
TEST(VfmReader, ErrorTexts)
{
    const std::string path = "/modules/DIST_100.vf2";
    const std::string name = "DIST.VF2";
    const std::string invalid = "Invalid VFM file: " + path + " (" + name + ")";

    struct Case
    {
        const char* what;
        std::function<Bytes()> file;
        // Zero means that no particular id is expected; the rows with 0 get past the id check
        // although the file carries 0x0B000777.
        uint32_t expectedId;
        std::string error;
        uint32_t idAfter; // how far the record was filled
    };
    // Makes a file factory from a change to the baseline. The change is captured by value because
    // the returned function runs later, in the loop below, when the argument of this call is gone.
    auto with = [](std::function<void(Fields&)> change) {
        return [change] {
            Fields s = bilingualFields();
            change(s);
            return build(s);
        };
    };
    const Bytes good = build(bilingualFields());
    // Most rows keep a PRME chunk, since a missing one would be reported first and hide the fault
    // under test. For the cut inside the icon, 150 bytes leave 14 of the icon's 74, and the
    // 10-byte chunk added after them brings the file to 160, short of the 210 where the icon
    // should end. The 4 GiB size checks the range arithmetic: in 32 bits, 136 + 0xFFFFFFFF wraps
    // to 135, which would look like a position inside the file.
    const std::vector<Case> cases = {
        { "no VFMF", with([](Fields& s) { s.magic = "VFMX"; }), 0, invalid, 0 },
        { "VFMF without room for a size", [] { return Bytes("VFMF"); }, 0, invalid, 0 },
        { "no parameter chunk for the language",
          with([](Fields& s) { s.chunks = chunk("PRMJ", "{}") + chunk("TXE1", "t") + chunk("INFO", info(0, 0)); }), 0,
          "PRMx chunk not found in " + path + " (" + name + ")", 0 },
        { "an id other than the expected one", [good] { return good; }, 0x0B000001,
          "Invalid VFM effect ID of " + name, 0x0B000777 },
        { "no text chunk", with([](Fields& s) { s.chunks = chunk("INFO", info(0, 0)) + chunk("PRME", "{}"); }), 0,
          "TEXT chunk not found in " + path, 0x0B000777 },
        { "a text chunk only in the icon",
          with([](Fields& s) {
              // Puts a well-formed text chunk inside the icon's bytes. It must not be found, so
              // the search for text has to begin behind the icon and not at the start of the file.
              s.icon = chunk("TXE1", "hidden") + s.icon;
              s.chunks = chunk("INFO", info(0, 0)) + chunk("PRME", "{}");
          }),
          0, "TEXT chunk not found in " + path, 0x0B000777 },
        { "no INFO chunk", with([](Fields& s) { s.chunks = chunk("TXE1", "t") + chunk("PRME", "{}"); }), 0,
          "INFO chunk not found in " + path, 0x0B000777 },
        { "header cut short", [] { return Bytes("VFMF") + le32(0) + chunk("PRME", "{}"); }, 0, invalid, 0 },
        { "file cut inside the icon", [good] { return good.substr(0, 150) + chunk("PRME", "{}"); }, 0, invalid, 0x0B000777 },
        { "icon larger than the file", with([](Fields& s) { s.statedIconSize = 1000000; }), 0, invalid, 0x0B000777 },
        { "icon size of 4 GiB", with([](Fields& s) { s.statedIconSize = 0xFFFFFFFF; }), 0, invalid, 0x0B000777 },
        { "text chunk running past the end",
          with([](Fields& s) { s.chunks = chunk("PRME", "{}") + chunk("INFO", info(0, 0)) + chunk("TXE1", "short", 4096); }), 0,
          "TEXT chunk not found in " + path, 0x0B000777 },
        { "INFO shorter than 20 bytes at the end",
          with([](Fields& s) { s.chunks = chunk("PRME", "{}") + chunk("TXE1", "t") + chunk("INFO", Bytes(12, '\1')); }), 0,
          "INFO chunk not found in " + path, 0x0B000777 },
    };

    ScopedLanguage english("en");
    auto& server = ServerConnection::Shared();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VfmEffect effect;
        effect.localPath = path;
        effect.fileName = name;
        effect.expectedId = c.expectedId;
        EXPECT_EQ(parseError(server, c.file(), effect), c.error);
        // The same text has to be both thrown and recorded. As the connection is shared between
        // the rows, each row must replace the error left by the one before.
        EXPECT_EQ(server.GetLastErrorString(), c.error);
        EXPECT_EQ(effect.id, c.idAfter);
        EXPECT_EQ(effect.parseState.load(), VfmEffect::kNotParsed);
    }
}

TEST(VfmReader, TruncationsOfAGoodFileNeverReadPastTheEnd)
{
    // Every prefix of a good file that ends before its INFO data is complete fails with
    // one of the reader's texts; the sanitizer build catches any read beyond the block.
    ScopedLanguage english("en");
    const std::string path = "/m/CUT_1.vf2";
    const std::vector<std::string> texts = { "Invalid VFM file: " + path + " (CUT.VF2)",
                                             "PRMx chunk not found in " + path + " (CUT.VF2)",
                                             "TEXT chunk not found in " + path, "INFO chunk not found in " + path };
    Fields s = bilingualFields();
    // INFO comes last, so every shorter prefix lacks at least part of it and has to fail. In the
    // baseline order a cut after PRME could still parse, because only the Japanese chunk would be
    // missing.
    s.chunks = chunk("PRME", "{\"Parameters\":[]}") + chunk("TXE1", "words") + chunk("INFO", info(1, 1.0f));
    const Bytes good = build(s);
    // Runs from the empty block up to and including the whole file. The last round is the control:
    // it must parse, which shows that the failures before it come from the cut alone.
    for (size_t length = 0; length <= good.size(); ++length)
    {
        SCOPED_TRACE(length);
        VfmEffect effect;
        effect.localPath = path;
        effect.fileName = "CUT.VF2";
        const std::string error = parseError(ServerConnection::Shared(), good.substr(0, length), effect);
        if (length == good.size())
            EXPECT_EQ(error, "(no error)");
        else
            EXPECT_NE(std::find(texts.begin(), texts.end(), error), texts.end()) << error;
    }
}

// Checks the depth limit on both sides of its edge, and that over-deep text is reported as a
// missing parameter chunk.
TEST(VfmReader, ParameterTextNestedDeeperThanAnyModuleIsRefused)
{
    // The object itself is the first level; `arrays` more follow it.
    auto nested = [](int arrays) {
        // The deep arrays sit under a key of their own, next to a normal parameter list. With
        // kMaxDepth - 1 arrays inside the object the depth is exactly kMaxDepth and "Deep" must
        // still be read; one array more is refused. The 60,000-bracket row does not use this
        // helper and never closes its brackets, so the refusal cannot depend on balanced text.
        return "{\"Parameters\":[{\"name\":\"Deep\"}],\"x\":" + std::string(static_cast<size_t>(arrays), '[')
               + std::string(static_cast<size_t>(arrays), ']') + "}";
    };
    const std::string path = "/m/DEEP_1.vf2";
    const struct
    {
        const char* what;
        std::string json;
        std::string error; // empty: parses
    } cases[] = {
        { "at the limit", nested(NestingLimit::kMaxDepth - 1), "" },
        { "one past it", nested(NestingLimit::kMaxDepth), "PRMx chunk not found in " + path + " (DEEP.VF2)" },
        // 60 KB, enough to run JUCE's parser out of a thread's stack.
        { "60,000 brackets", "{\"Parameters\":" + std::string(60000, '[') + "}", "PRMx chunk not found in " + path + " (DEEP.VF2)" },
    };
    ScopedLanguage english("en");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Fields s = bilingualFields();
        s.chunks = chunk("TXE1", "t") + chunk("INFO", info(0, 0)) + chunk("PRME", c.json);
        VfmEffect effect;
        effect.localPath = path;
        effect.fileName = "DEEP.VF2";
        const std::string error = parseError(ServerConnection::Shared(), build(s), effect);
        if (c.error.empty())
        {
            EXPECT_EQ(error, "(no error)");
            ASSERT_EQ(effect.parameters.size(), 1u);
            EXPECT_EQ(effect.parameters[0].name, "Deep");
        }
        else
        {
            EXPECT_EQ(error, c.error);
            // Refused before any header field was read.
            EXPECT_EQ(effect.id, 0u);
            // Nothing may be kept from refused text, not even parameters that come before the part
            // that is too deep, as in the row one past the limit.
            EXPECT_TRUE(effect.parameters.empty());
        }
    }
}

// Gives the test below a temporary home folder to write its module files in.
class VfmReaderFile : public TempHomeTest
{
};

// Covers parseVfmFile, which takes only the record and reads the file named by its localPath; the
// overload-like ParseVfmFile, with a capital P, takes the bytes directly. A missing file and a
// folder give the same stream error, while an empty file has a message of its own.
TEST_F(VfmReaderFile, ReadsFromTheLocalPath)
{
    ScopedLanguage english("en");
    const auto folder = home.folder().getChildFile("modules");
    const auto good = folder.getChildFile("GOOD_1.vf2");
    const auto empty = folder.getChildFile("EMPTY_1.vf2");
    // Written before the table is used, so that the folder exists when its own path is tried as a
    // module file.
    writeFile(good, build(bilingualFields()));
    writeFile(empty, "");

    struct Case
    {
        std::string localPath;
        std::string error; // empty: parses
    };
    const std::string missing = folder.getChildFile("MISSING_1.vf2").getFullPathName().toStdString();
    const std::vector<Case> cases = {
        { good.getFullPathName().toStdString(), "" },
        { missing, "parseVfmFile: Unable to create input stream for file " + missing },
        { folder.getFullPathName().toStdString(),
          "parseVfmFile: Unable to create input stream for file " + folder.getFullPathName().toStdString() },
        { empty.getFullPathName().toStdString(), "VFM file: " + empty.getFullPathName().toStdString() + " - zero length!" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.localPath);
        VfmEffect effect;
        effect.localPath = c.localPath;
        try
        {
            ServerConnection::Shared().parseVfmFile(effect);
            // Reached only when nothing was thrown, so a row that expects an error fails here
            // instead of passing unnoticed.
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(effect.id, 0x0B000777u);
            // Reading from disk fills the record but does not make the parse final, so the state
            // is unchanged even on success.
            EXPECT_EQ(effect.parseState.load(), VfmEffect::kNotParsed);
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(e.what(), c.error);
            EXPECT_EQ(ServerConnection::Shared().GetLastErrorString(), c.error);
        }
    }
}
