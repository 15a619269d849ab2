#include "Shell/AppFonts.h"

#include "Shell/AppSettings.h"
#include "Utils/PropertyKeys.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>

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

// The file that fontconfig gives for the family in the weight asked for, when it holds
// that family as its first face (the framework loads a collection's first face only).
juce::File findCollectionFile(const juce::String& family, bool bold)
{
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr)
        return {};

    juce::File found;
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
        int index = -1;
        // fontconfig falls back to some other family when the one asked for is missing.
        if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch
            && family == juce::String::fromUTF8(reinterpret_cast<const char*>(matchedFamily))
            && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch
            && FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch && index == 0)
            found = juce::File(juce::String::fromUTF8(reinterpret_cast<const char*>(file)));
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

juce::Typeface::Ptr loadCollectionFace(const juce::String& family, bool bold)
{
    const juce::File file = findCollectionFile(family, bold);
    juce::MemoryBlock data;
    if (!file.existsAsFile() || !file.loadFileAsData(data) || data.isEmpty())
        return nullptr;
    juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    // A collection whose first face is another family would draw the wrong glyphs.
    if (face == nullptr || face->getName() != family)
        return nullptr;
    return face;
}

// The faces loaded so far, one per weight: a collection is some 20 MB, and the
// framework's own cache keeps only a few typefaces. Released with the framework's other
// objects at shutdown, while its font machinery still exists.
class CollectionFaces : private juce::DeletedAtShutdown
{
public:
    ~CollectionFaces() override { clearSingletonInstance(); }

    juce::Typeface::Ptr get(const juce::String& family, bool bold)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto key = std::make_pair(family, bold);
        auto it = faces.find(key);
        if (it == faces.end())
            it = faces.emplace(key, loadCollectionFace(family, bold)).first;
        return it->second;
    }

    JUCE_DECLARE_SINGLETON(CollectionFaces, false)

private:
    std::mutex mutex;
    std::map<std::pair<juce::String, bool>, juce::Typeface::Ptr> faces;
};

JUCE_IMPLEMENT_SINGLETON(CollectionFaces)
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

    return CollectionFaces::getInstance()->get(kJapaneseFamily, font.isBold());
}
} // namespace AppFonts
