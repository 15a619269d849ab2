#include "Shell/AppFonts.h"

#include "Shell/AppSettings.h"
#include "Utils/PropertyKeys.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace
{
constexpr const char* kLatinFamily = "Liberation Sans";
constexpr const char* kJapaneseFamily = "Noto Sans CJK JP";

struct FaceStandIn
{
    const char* face;
    const char* family;
};

constexpr FaceStandIn kStandIns[] = {
    { AppFonts::kLatinFace, kLatinFamily },
    { AppFonts::kJapaneseFace, kJapaneseFamily },
    { "Lucida Grande", "Liberation Sans" },
    { "Times New Roman", "Liberation Serif" },
    { "Menlo", "Liberation Mono" },
};

// The characters a face has, as fontconfig lists them.
using Charset = std::shared_ptr<const FcCharSet>;

// fontconfig's face for the family in the weight asked for: its file, the face's index in
// it, its characters and the height the framework scales its glyphs to (ascender to
// descender) in ems. Empty when the family is not installed (fontconfig then offers some
// other family).
struct InstalledFace
{
    juce::File file;
    int index = -1;
    Charset charset;
    float heightInEms = 0.0f;
};

// A copy of `chars` of our own: the one in fontconfig's answer may live in its cache,
// which goes with the configuration.
Charset copyCharset(const FcCharSet* chars)
{
    FcCharSet* copy = FcCharSetCreate();
    FcBool changed = FcFalse;
    if (copy == nullptr || FcCharSetMerge(copy, chars, &changed) == FcFalse)
    {
        if (copy != nullptr)
            FcCharSetDestroy(copy);
        return nullptr;
    }
    return Charset(copy, [](const FcCharSet* set) { FcCharSetDestroy(const_cast<FcCharSet*>(set)); });
}

// A face's height from ascender to descender, in ems: the framework scales each face's
// glyphs to that height, reading the same two figures through FreeType.
float heightInEms(const juce::File& file, int index)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return 0.0f;
    float height = 0.0f;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.getFullPathName().toRawUTF8(), index, &face) == 0)
    {
        if (face->units_per_EM > 0 && face->ascender > face->descender)
            height = (float) (face->ascender - face->descender) / (float) face->units_per_EM;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return height;
}

InstalledFace findInstalledFace(FcConfig* config, const juce::String& family, bool bold)
{
    if (config == nullptr)
        return {};

    InstalledFace found;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toRawUTF8()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result))
    {
        FcChar8* matchedFamily = nullptr;
        FcChar8* file = nullptr;
        FcCharSet* chars = nullptr;
        int index = -1;
        // fontconfig falls back to some other family when the one asked for is missing.
        if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch
            && family == juce::String::fromUTF8(reinterpret_cast<const char*>(matchedFamily))
            && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch
            && FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
        {
            found.file = juce::File(juce::String::fromUTF8(reinterpret_cast<const char*>(file)));
            found.index = index;
            if (FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch)
                found.charset = copyCharset(chars);
            found.heightInEms = heightInEms(found.file, index);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

// The face of a family packaged as a collection. The framework loads a collection's first
// face only, so the family must be that one.
juce::Typeface::Ptr loadCollectionFace(const InstalledFace& installed, const juce::String& family)
{
    juce::MemoryBlock data;
    if (installed.index != 0 || !installed.file.existsAsFile() || !installed.file.loadFileAsData(data) || data.isEmpty())
        return nullptr;
    juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    // A collection whose first face is another family would draw the wrong glyphs.
    if (face == nullptr || face->getName() != family)
        return nullptr;
    return face;
}

// The framework's own face of a family of single font files, as its font scan found it.
juce::Typeface::Ptr loadScannedFace(const juce::String& family, bool bold)
{
    juce::Typeface::Ptr face =
        juce::Typeface::createSystemTypefaceFor(juce::Font(family, 12.0f, bold ? juce::Font::bold : juce::Font::plain));
    if (face == nullptr || face->getName() != family)
        return nullptr;
    return face;
}

// The family that lends its glyphs to `family`.
juce::String lendingFamilyOf(const juce::String& family)
{
    return family == kJapaneseFamily ? kLatinFamily : kJapaneseFamily;
}

// What a family needs to draw the characters it lacks with the lending family: the
// characters of both, and the scale that brings the lent glyphs to its own em.
struct Lending
{
    Charset ownChars;
    Charset lendingChars;
    float scale = 1.0f;
};

// What is known of the installed faces, kept for the rest of the run, one per family and
// weight: a collection's face (some 20 MB; the framework's own cache keeps only a few
// typefaces), the faces that lend their glyphs, and what each family needs to borrow them.
// Each is looked up on its first use: a run that draws only ASCII asks fontconfig nothing,
// and one that draws no character its family lacks loads no other face. One fontconfig
// configuration serves all lookups. Released with the framework's other objects at
// shutdown, while its font machinery still exists.
class InstalledFaces : private juce::DeletedAtShutdown
{
public:
    ~InstalledFaces() override
    {
        if (fontconfig != nullptr)
            FcConfigDestroy(fontconfig);
        clearSingletonInstance();
    }

    juce::Typeface::Ptr collectionFace(const juce::String& family, bool bold)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return find(collectionFaces, family, bold,
                    [this, &family, bold] { return loadCollectionFace(installed(family, bold), family); });
    }

    // The face that lends its glyphs to `family`.
    juce::Typeface::Ptr lendingFace(const juce::String& family, bool bold)
    {
        const juce::String lender = lendingFamilyOf(family);
        if (lender == kJapaneseFamily)
            return collectionFace(lender, bold);
        const std::lock_guard<std::mutex> lock(mutex);
        return find(scannedFaces, lender, bold, [&lender, bold] { return loadScannedFace(lender, bold); });
    }

    // Null when fontconfig does not know `family` or the one that lends to it.
    std::shared_ptr<const Lending> lending(const juce::String& family, bool bold)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return find(lendings, family, bold, [this, &family, bold]() -> std::shared_ptr<const Lending> {
            const InstalledFace own = installed(family, bold);
            const InstalledFace lender = installed(lendingFamilyOf(family), bold);
            if (own.charset == nullptr || lender.charset == nullptr || !(own.heightInEms > 0.0f)
                || !(lender.heightInEms > 0.0f))
                return nullptr;
            return std::make_shared<const Lending>(Lending { own.charset, lender.charset, lender.heightInEms / own.heightInEms });
        });
    }

    JUCE_DECLARE_SINGLETON(InstalledFaces, false)

private:
    template <typename Value, typename Load>
    static Value find(std::map<std::pair<juce::String, bool>, Value>& known, const juce::String& family, bool bold,
                      Load load)
    {
        const auto key = std::make_pair(family, bold);
        auto it = known.find(key);
        if (it == known.end())
            it = known.emplace(key, load()).first;
        return it->second;
    }

    // With the mutex held.
    InstalledFace installed(const juce::String& family, bool bold)
    {
        if (fontconfig == nullptr)
            fontconfig = FcInitLoadConfigAndFonts();
        return findInstalledFace(fontconfig, family, bold);
    }

    std::mutex mutex;
    FcConfig* fontconfig = nullptr;
    std::map<std::pair<juce::String, bool>, juce::Typeface::Ptr> collectionFaces;
    std::map<std::pair<juce::String, bool>, juce::Typeface::Ptr> scannedFaces;
    std::map<std::pair<juce::String, bool>, std::shared_ptr<const Lending>> lendings;
};

JUCE_IMPLEMENT_SINGLETON(InstalledFaces)

// The glyph numbers of the lending face carry this bit, so that a glyph goes back to the
// face that numbered it. The faces' own numbers (characters, for the framework's FreeType
// faces) stay far below it.
constexpr int kLentGlyph = 1 << 30;

// A face that draws each character its own face lacks with the lending face, when that one
// has it, at the own face's em size. Everything else (line metrics, hinting, kerning within
// a run) is its own face's. A text of ASCII only goes to the own face untouched.
class FaceWithFallback : public juce::Typeface
{
public:
    FaceWithFallback(juce::Typeface::Ptr ownFace, bool isBold)
        : juce::Typeface(ownFace->getName(), ownFace->getStyle())
        , own(std::move(ownFace))
        , bold(isBold)
    {
    }

    float getAscent() const override { return own->getAscent(); }
    float getDescent() const override { return own->getDescent(); }
    float getHeightToPointsFactor() const override { return own->getHeightToPointsFactor(); }
    bool isHinted() const override { return own->isHinted(); }

    float getStringWidth(const juce::String& text) override
    {
        if (isAscii(text))
            return own->getStringWidth(text);
        float width = 0.0f;
        forEachRun(text, [&](const juce::String& run, const Lent* lent) {
            width += lent != nullptr ? lent->face->getStringWidth(run) * lent->scale : own->getStringWidth(run);
        });
        return width;
    }

    void getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        if (isAscii(text))
        {
            own->getGlyphPositions(text, glyphs, xOffsets);
            return;
        }
        xOffsets.add(0.0f);
        float x = 0.0f;
        forEachRun(text, [&](const juce::String& run, const Lent* lent) {
            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            (lent != nullptr ? *lent->face : *own).getGlyphPositions(run, runGlyphs, runOffsets);
            const float runScale = lent != nullptr ? lent->scale : 1.0f;
            for (int i = 0; i < runGlyphs.size() && i + 1 < runOffsets.size(); ++i)
            {
                glyphs.add(lent != nullptr && runGlyphs[i] >= 0 ? runGlyphs[i] | kLentGlyph : runGlyphs[i]);
                xOffsets.add(x + runOffsets[i + 1] * runScale);
            }
            if (!runOffsets.isEmpty())
                x += runOffsets.getLast() * runScale;
        });
    }

    bool getOutlineForGlyph(int glyph, juce::Path& path) override
    {
        if (!isLent(glyph))
            return own->getOutlineForGlyph(glyph, path);
        const Lent lent = lentFace();
        if (lent.face == nullptr || !lent.face->getOutlineForGlyph(glyph & ~kLentGlyph, path))
            return false;
        path.applyTransform(juce::AffineTransform::scale(lent.scale));
        return true;
    }

    juce::EdgeTable* getEdgeTableForGlyph(int glyph, const juce::AffineTransform& transform, float fontHeight) override
    {
        if (!isLent(glyph))
            return own->getEdgeTableForGlyph(glyph, transform, fontHeight);
        const Lent lent = lentFace();
        if (lent.face == nullptr)
            return nullptr;
        return lent.face->getEdgeTableForGlyph(glyph & ~kLentGlyph,
                                               juce::AffineTransform::scale(lent.scale).followedBy(transform),
                                               fontHeight * lent.scale);
    }

private:
    // The lending face and the scale of its glyphs.
    struct Lent
    {
        juce::Typeface::Ptr face;
        float scale = 1.0f;
    };

    static bool isLent(int glyph) { return glyph >= 0 && (glyph & kLentGlyph) != 0; }

    static bool isAscii(const juce::String& text)
    {
        for (auto p = text.getCharPointer(); !p.isEmpty();)
            if (p.getAndAdvance() >= 0x80)
                return false;
        return true;
    }

    Lent lentFace() const
    {
        auto* faces = InstalledFaces::getInstance();
        const auto lending = faces->lending(getName(), bold);
        if (lending == nullptr)
            return {};
        return { faces->lendingFace(getName(), bold), lending->scale };
    }

    // Calls `fn` with each longest run of `text` that one face draws, in order: `lent` is
    // null for the own face's runs. ASCII, its control characters included, always stays
    // with the own face, and so does every character when nothing can be lent.
    template <typename Fn>
    void forEachRun(const juce::String& text, Fn&& fn) const
    {
        auto* faces = InstalledFaces::getInstance();
        const auto lending = faces->lending(getName(), bold);
        Lent lent;
        const auto drawsLent = [&](juce::juce_wchar c) {
            if (c < 0x80 || lending == nullptr || FcCharSetHasChar(lending->ownChars.get(), c) != FcFalse
                || FcCharSetHasChar(lending->lendingChars.get(), c) == FcFalse)
                return false;
            // The lending face is loaded for the first character it draws.
            if (lent.face == nullptr)
                lent = { faces->lendingFace(getName(), bold), lending->scale };
            return lent.face != nullptr;
        };

        auto runStart = text.getCharPointer();
        auto p = runStart;
        bool runLent = false;
        while (!p.isEmpty())
        {
            const auto here = p;
            const bool lentHere = drawsLent(p.getAndAdvance());
            if (here == runStart)
            {
                runLent = lentHere;
            }
            else if (lentHere != runLent)
            {
                fn(juce::String(runStart, here), runLent ? &lent : nullptr);
                runStart = here;
                runLent = lentHere;
            }
        }
        if (p != runStart)
            fn(juce::String(runStart, p), runLent ? &lent : nullptr);
    }

    const juce::Typeface::Ptr own;
    const bool bold;
};
} // namespace

namespace AppFonts
{
juce::String InstalledFamily(const juce::String& faceName)
{
    for (const auto& standIn : kStandIns)
        if (faceName == standIn.face)
            return standIn.family;
    return faceName;
}

juce::String ResolveFamily(const juce::String& typefaceName)
{
    const bool isSans = typefaceName == juce::Font::getDefaultSansSerifFontName();
    const bool isSerif = typefaceName == juce::Font::getDefaultSerifFontName();
    const bool isFixed = typefaceName == juce::Font::getDefaultMonospacedFontName();
    if (!isSans && !isSerif && !isFixed)
        return InstalledFamily(typefaceName);

    if (AppSettings::ReadString(PropertyKeys::Language, "<nonexist>") == "ja")
        return InstalledFamily(kJapaneseFace);
    return InstalledFamily(isSans ? "Lucida Grande" : isSerif ? "Times New Roman" : "Menlo");
}

juce::Typeface::Ptr FindCollectionTypeface(const juce::Font& font)
{
    if (font.getTypefaceName() != kJapaneseFamily)
        return nullptr;

    return InstalledFaces::getInstance()->collectionFace(kJapaneseFamily, font.isBold());
}

juce::Typeface::Ptr WithFallback(juce::Typeface::Ptr face, bool bold)
{
    if (face == nullptr)
        return face;
    return new FaceWithFallback(std::move(face), bold);
}
} // namespace AppFonts
