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

InstalledFace findInstalledFace(const juce::String& family, bool bold)
{
    FcConfig* config = FcInitLoadConfigAndFonts();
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
    FcConfigDestroy(config);
    return found;
}

// The face of a family packaged as a collection. The framework loads a collection's first
// face only, so the family must be that one.
juce::Typeface::Ptr loadCollectionFace(const juce::String& family, bool bold)
{
    const InstalledFace installed = findInstalledFace(family, bold);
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

// What is known of the installed faces, kept for the rest of the run, one per family and
// weight: a collection's face (some 20 MB; the framework's own cache keeps only a few
// typefaces), the faces that lend their glyphs, and each family's characters and height.
// Released with the framework's other objects at shutdown, while its font machinery still
// exists.
class InstalledFaces : private juce::DeletedAtShutdown
{
public:
    ~InstalledFaces() override { clearSingletonInstance(); }

    juce::Typeface::Ptr collectionFace(const juce::String& family, bool bold)
    {
        return find(collectionFaces, family, bold, loadCollectionFace);
    }

    // The face that lends its glyphs for `family`.
    juce::Typeface::Ptr lendingFace(const juce::String& family, bool bold)
    {
        return family == kJapaneseFamily ? collectionFace(family, bold) : find(scannedFaces, family, bold, loadScannedFace);
    }

    InstalledFace installed(const juce::String& family, bool bold)
    {
        return find(installedFaces, family, bold, findInstalledFace);
    }

    JUCE_DECLARE_SINGLETON(InstalledFaces, false)

private:
    template <typename Value, typename Load>
    Value find(std::map<std::pair<juce::String, bool>, Value>& known, const juce::String& family, bool bold, Load load)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto key = std::make_pair(family, bold);
        auto it = known.find(key);
        if (it == known.end())
            it = known.emplace(key, load(family, bold)).first;
        return it->second;
    }

    std::mutex mutex;
    std::map<std::pair<juce::String, bool>, juce::Typeface::Ptr> collectionFaces;
    std::map<std::pair<juce::String, bool>, juce::Typeface::Ptr> scannedFaces;
    std::map<std::pair<juce::String, bool>, InstalledFace> installedFaces;
};

JUCE_IMPLEMENT_SINGLETON(InstalledFaces)

// The glyph numbers of the lending face carry this bit, so that a glyph goes back to the
// face that numbered it. The faces' own numbers (characters, for the framework's FreeType
// faces) stay far below it.
constexpr int kLentGlyph = 1 << 30;

// A face that draws each character its own face lacks with the lending face, when that one
// has it, at the own face's em size. Everything else (line metrics, hinting, kerning within
// a run) is its own face's.
class FaceWithFallback : public juce::Typeface
{
public:
    // The framework scales each face's glyphs to its own ascender-to-descender height; the
    // lent glyphs are scaled by `lentScale` to the own face's em.
    FaceWithFallback(juce::Typeface::Ptr ownFace, Charset ownCharset, juce::Typeface::Ptr lendingFace,
                     Charset lendingCharset, float lentScale)
        : juce::Typeface(ownFace->getName(), ownFace->getStyle())
        , own(std::move(ownFace))
        , ownChars(std::move(ownCharset))
        , lending(std::move(lendingFace))
        , lendingChars(std::move(lendingCharset))
        , scale(lentScale)
    {
    }

    float getAscent() const override { return own->getAscent(); }
    float getDescent() const override { return own->getDescent(); }
    float getHeightToPointsFactor() const override { return own->getHeightToPointsFactor(); }
    bool isHinted() const override { return own->isHinted(); }

    float getStringWidth(const juce::String& text) override
    {
        float width = 0.0f;
        forEachRun(text, [&](const juce::String& run, bool lent) { width += faceOf(lent).getStringWidth(run) * scaleOf(lent); });
        return width;
    }

    void getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        xOffsets.add(0.0f);
        float x = 0.0f;
        forEachRun(text, [&](const juce::String& run, bool lent) {
            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            faceOf(lent).getGlyphPositions(run, runGlyphs, runOffsets);
            const float runScale = scaleOf(lent);
            for (int i = 0; i < runGlyphs.size() && i + 1 < runOffsets.size(); ++i)
            {
                glyphs.add(lent && runGlyphs[i] >= 0 ? runGlyphs[i] | kLentGlyph : runGlyphs[i]);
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
        if (!lending->getOutlineForGlyph(glyph & ~kLentGlyph, path))
            return false;
        path.applyTransform(juce::AffineTransform::scale(scale));
        return true;
    }

    juce::EdgeTable* getEdgeTableForGlyph(int glyph, const juce::AffineTransform& transform, float fontHeight) override
    {
        if (!isLent(glyph))
            return own->getEdgeTableForGlyph(glyph, transform, fontHeight);
        return lending->getEdgeTableForGlyph(glyph & ~kLentGlyph, juce::AffineTransform::scale(scale).followedBy(transform),
                                             fontHeight * scale);
    }

private:
    static bool isLent(int glyph) { return glyph >= 0 && (glyph & kLentGlyph) != 0; }

    juce::Typeface& faceOf(bool lent) const { return lent ? *lending : *own; }
    float scaleOf(bool lent) const { return lent ? scale : 1.0f; }

    // ASCII, its control characters included, always stays with the own face.
    bool drawsLent(juce::juce_wchar c) const
    {
        return c >= 0x80 && FcCharSetHasChar(ownChars.get(), c) == FcFalse
               && FcCharSetHasChar(lendingChars.get(), c) != FcFalse;
    }

    // Calls `fn` with each longest run of `text` that one face draws, in order.
    template <typename Fn>
    void forEachRun(const juce::String& text, Fn&& fn) const
    {
        auto runStart = text.getCharPointer();
        auto p = runStart;
        bool runLent = false;
        while (!p.isEmpty())
        {
            const auto here = p;
            const bool lent = drawsLent(p.getAndAdvance());
            if (here == runStart)
            {
                runLent = lent;
            }
            else if (lent != runLent)
            {
                fn(juce::String(runStart, here), runLent);
                runStart = here;
                runLent = lent;
            }
        }
        if (p != runStart)
            fn(juce::String(runStart, p), runLent);
    }

    const juce::Typeface::Ptr own;
    const Charset ownChars;
    const juce::Typeface::Ptr lending;
    const Charset lendingChars;
    const float scale;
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
    const juce::String family = face->getName();
    const juce::String lendingFamily = family == kJapaneseFamily ? kLatinFamily : kJapaneseFamily;
    auto* faces = InstalledFaces::getInstance();
    const InstalledFace ownFacts = faces->installed(family, bold);
    const InstalledFace lendingFacts = faces->installed(lendingFamily, bold);
    auto lendingFace = faces->lendingFace(lendingFamily, bold);
    if (ownFacts.charset == nullptr || lendingFacts.charset == nullptr || lendingFace == nullptr
        || !(ownFacts.heightInEms > 0.0f) || !(lendingFacts.heightInEms > 0.0f))
        return face;
    return new FaceWithFallback(std::move(face), ownFacts.charset, std::move(lendingFace), lendingFacts.charset,
                                lendingFacts.heightInEms / ownFacts.heightInEms);
}
} // namespace AppFonts
