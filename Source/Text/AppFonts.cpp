#include "Text/AppFonts.h"

#include "Text/BidiCharacters.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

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

// What fontconfig is asked for a family in the weight asked for, with the configuration's
// and the defaults' additions.
FcPattern* familyPattern(FcConfig* config, const juce::String& family, bool bold)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toRawUTF8()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

InstalledFace findInstalledFace(FcConfig* config, const juce::String& family, bool bold)
{
    if (config == nullptr)
        return {};

    InstalledFace found;
    FcPattern* pattern = familyPattern(config, family, bold);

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

// A face read from its font file by FreeType, a few bytes at a time where it needs them
// (positional reads): the file's pages stay in the system's page cache, shared with every
// other process that reads the font, and the process keeps only the tables FreeType
// extracts and the glyphs drawn, where a copy in memory (a CJK collection is some 20 MB per
// weight) would be its own. Mapping the file would be shared too, but each glyph read
// through a mapping brings the pages around it into the process (some 50 kB a glyph of a
// CJK collection). Each glyph is made when it is first drawn, as the framework makes those
// of the faces its font scan finds: the outline in units of the face's height from ascender
// to descender, the advance and the kerning pairs, so that this face draws a font exactly
// as the framework's own face of the same file would.
class FileFace : public juce::CustomTypeface
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FileFace>;

    // Null when FreeType cannot read the face or it has no outlines.
    static Ptr Open(const juce::File& file, int index)
    {
        Ptr face(new FileFace(file, index));
        return face->face != nullptr ? face : nullptr;
    }

    ~FileFace() override
    {
        for (auto& shaper : shapers)
            if (shaper.font != nullptr)
                hb_font_destroy(shaper.font);
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }

    // The face's height from ascender to descender, in ems.
    float HeightInEms() const { return (float) (face->ascender - face->descender) / (float) face->units_per_EM; }

    // The face's height from ascender to descender in its own units, the unit its glyphs
    // are drawn in.
    float HeightInUnits() const { return (float) (face->ascender - face->descender); }

    // The face as HarfBuzz shapes it, made on first use, with its scale in the face's own
    // units. HarfBuzz reads the tables it needs through this face's FreeType face (from the
    // file, as the glyphs are read), each once. Without `ownPositioning` HarfBuzz sees no
    // positioning table and places marks itself, by the glyphs' extents. Null when HarfBuzz
    // cannot make it.
    hb_font_t* Shaper(bool ownPositioning)
    {
        auto& shaper = shapers[ownPositioning ? 0 : 1];
        std::call_once(shaper.made, [this, ownPositioning, &shaper] {
            hb_face_t* tables
                = hb_face_create_for_tables(ownPositioning ? readTable : readTableButPositioning, this, nullptr);
            hb_font_t* parent = hb_font_create(tables);
            hb_face_destroy(tables);
            // The glyphs' extents come from FreeType, which reads only the outlines asked for:
            // HarfBuzz would copy the whole outline table (some 15 MB of a CJK face) first.
            hb_font_t* font = hb_font_create_sub_font(parent);
            hb_font_destroy(parent);
            if (font != hb_font_get_empty())
            {
                hb_font_set_funcs(font, extentsFromFreeType(), this, nullptr);
                shaper.font = font;
            }
            else
            {
                hb_font_destroy(font);
            }
        });
        return shaper.font;
    }

protected:
    bool loadGlyphIfPossible(juce::juce_wchar character) override
    {
        const std::lock_guard<std::mutex> lock(faceMutex);
        const FT_UInt glyphIndex = FT_Get_Char_Index(face, (FT_ULong) character);
        if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING)
                != 0
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;
        const float scale = 1.0f / (float) (face->ascender - face->descender);
        juce::Path shape;
        if (!appendOutline(shape, face->glyph->outline, scale))
            return false;
        addGlyph(character, shape, (float) face->glyph->metrics.horiAdvance * scale);
        if (FT_HAS_KERNING(face))
            addKerning(character, glyphIndex);
        return true;
    }

private:
    FileFace(const juce::File& file, int index)
    {
        if (FT_Init_FreeType(&library) != 0)
        {
            library = nullptr;
            return;
        }
        // Only a regular file: a FIFO or a device in fontconfig's list would block or never end.
        const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
        {
            ::close(fd);
            return;
        }
        stream.size = (unsigned long) status.st_size;
        stream.descriptor.value = fd;
        stream.read = readAt;
        stream.close = closeFile;
        FT_Open_Args args {};
        args.flags = FT_OPEN_STREAM;
        args.stream = &stream;
        // FreeType closes the stream itself when the face cannot be opened.
        if (FT_Open_Face(library, &args, index, &face) != 0)
        {
            face = nullptr;
            return;
        }
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
            FT_Set_Charmap(face, face->charmaps[0]);
        if ((face->face_flags & FT_FACE_FLAG_SCALABLE) == 0 || face->units_per_EM == 0
            || face->ascender <= face->descender)
        {
            FT_Done_Face(face);
            face = nullptr;
            return;
        }
        const auto text = [](const char* s) { return s != nullptr ? juce::String::fromUTF8(s) : juce::String(); };
        setCharacteristics(text(face->family_name), text(face->style_name),
                           (float) face->ascender / (float) (face->ascender - face->descender), L' ');
    }

    // Adds `outline`'s contours to `path`, scaled by `scale` and with y upwards: on-curve
    // points joined by lines, conic (quadratic) and cubic off-curve points by curves, a
    // contour that begins off the curve started where the curve through its last point
    // ends. False for a malformed cubic.
    static bool appendOutline(juce::Path& path, const FT_Outline& outline, float scale)
    {
        const auto point = [&](int i) {
            return juce::Point<float>(scale * (float) outline.points[i].x, -scale * (float) outline.points[i].y);
        };
        const auto tag = [&](int i) { return FT_CURVE_TAG(outline.tags[i]); };
        for (int c = 0; c < outline.n_contours; ++c)
        {
            const int first = c == 0 ? 0 : outline.contours[c - 1] + 1;
            const int last = outline.contours[c];
            for (int p = first; p <= last; ++p)
            {
                const auto here = point(p);
                if (p == first)
                {
                    if (tag(p) == FT_CURVE_TAG_CONIC)
                    {
                        auto start = point(last);
                        if (tag(last) != FT_CURVE_TAG_ON)
                            start = juce::Point<float>((here.x + start.x) * 0.5f, (here.y + start.y) * 0.5f);
                        path.startNewSubPath(start);
                    }
                    else
                    {
                        path.startNewSubPath(here);
                    }
                }

                if (tag(p) == FT_CURVE_TAG_ON)
                {
                    if (p != first)
                        path.lineTo(here);
                }
                else if (tag(p) == FT_CURVE_TAG_CONIC)
                {
                    const int next = p == last ? first : p + 1;
                    auto end = point(next);
                    if (tag(next) == FT_CURVE_TAG_CONIC)
                        end = juce::Point<float>((here.x + end.x) * 0.5f, (here.y + end.y) * 0.5f);
                    else
                        ++p;
                    path.quadraticTo(here, end);
                }
                else if (tag(p) == FT_CURVE_TAG_CUBIC)
                {
                    const int control = p + 1;
                    const int end = p == last - 1 ? first : p + 2;
                    if (p >= last || tag(control) != FT_CURVE_TAG_CUBIC || tag(end) != FT_CURVE_TAG_ON)
                        return false;
                    path.cubicTo(here, point(control), point(end));
                    p += 2;
                }
            }
            path.closeSubPath();
        }
        return true;
    }

    // The face's kerning of `character` before each other character it has.
    void addKerning(juce::juce_wchar character, FT_UInt glyphIndex)
    {
        const float height = (float) (face->ascender - face->descender);
        FT_UInt rightIndex = 0;
        FT_ULong right = FT_Get_First_Char(face, &rightIndex);
        while (rightIndex != 0)
        {
            FT_Vector kerning;
            if (FT_Get_Kerning(face, glyphIndex, rightIndex, FT_KERNING_UNSCALED, &kerning) == 0 && kerning.x != 0)
                addKerningPair(character, (juce::juce_wchar) right, (float) kerning.x / height);
            right = FT_Get_Next_Char(face, right, &rightIndex);
        }
    }

    // FreeType's read of `count` bytes at `offset`, or its seek to `offset` when `count` is 0
    // (0 for a seek within the file). A file that shrank gives fewer bytes, which FreeType
    // takes as an error.
    static unsigned long readAt(FT_Stream from, unsigned long offset, unsigned char* buffer, unsigned long count)
    {
        if (count == 0)
            return offset <= from->size ? 0 : 1;
        unsigned long done = 0;
        while (done < count)
        {
            const ssize_t got = ::pread((int) from->descriptor.value, buffer + done, count - done, (off_t) (offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += (unsigned long) got;
        }
        return done;
    }

    static void closeFile(FT_Stream from)
    {
        ::close((int) from->descriptor.value);
        from->descriptor.value = -1;
    }

    // One of the face's tables, read for HarfBuzz; an empty one when the face has none.
    static hb_blob_t* readTable(hb_face_t*, hb_tag_t tag, void* self)
    {
        auto* fileFace = static_cast<FileFace*>(self);
        const std::lock_guard<std::mutex> lock(fileFace->faceMutex);
        // Tag 0 asks for the whole file: HarfBuzz needs it only for faces it reads itself.
        FT_ULong length = 0;
        if (tag == 0 || FT_Load_Sfnt_Table(fileFace->face, tag, 0, nullptr, &length) != 0 || length == 0)
            return nullptr;
        auto* data = static_cast<FT_Byte*>(std::malloc(length));
        if (data == nullptr)
            return nullptr;
        if (FT_Load_Sfnt_Table(fileFace->face, tag, 0, data, &length) != 0)
        {
            std::free(data);
            return nullptr;
        }
        return hb_blob_create(reinterpret_cast<const char*>(data), (unsigned int) length, HB_MEMORY_MODE_WRITABLE,
                              data, std::free);
    }

    // HarfBuzz's functions for a face that asks FreeType for its glyphs' extents and its
    // parent for everything else.
    static hb_font_funcs_t* extentsFromFreeType()
    {
        static hb_font_funcs_t* const funcs = [] {
            hb_font_funcs_t* made = hb_font_funcs_create();
            hb_font_funcs_set_glyph_extents_func(made, glyphExtents, nullptr, nullptr);
            hb_font_funcs_make_immutable(made);
            return made;
        }();
        return funcs;
    }

    // `glyph`'s ink box in the face's units (the shaper's scale), as HarfBuzz takes it: y up.
    static hb_bool_t glyphExtents(hb_font_t*, void* self, hb_codepoint_t glyph, hb_glyph_extents_t* extents, void*)
    {
        auto* fileFace = static_cast<FileFace*>(self);
        const std::lock_guard<std::mutex> lock(fileFace->faceMutex);
        if (FT_Load_Glyph(fileFace->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0)
            return false;
        const FT_Glyph_Metrics& metrics = fileFace->face->glyph->metrics;
        extents->x_bearing = (hb_position_t) metrics.horiBearingX;
        extents->y_bearing = (hb_position_t) metrics.horiBearingY;
        extents->width = (hb_position_t) metrics.width;
        extents->height = -(hb_position_t) metrics.height;
        return true;
    }

    static hb_blob_t* readTableButPositioning(hb_face_t* tables, hb_tag_t tag, void* self)
    {
        return tag == HB_TAG('G', 'P', 'O', 'S') ? nullptr : readTable(tables, tag, self);
    }

    // A library of the face's own: FreeType's faces of one library must not be opened or
    // closed by two threads at once.
    FT_Library library = nullptr;
    // The face's file, open for as long as the face: FreeType reads through it.
    FT_StreamRec stream {};
    FT_Face face = nullptr;
    // A glyph drawn and a table read for HarfBuzz use the FreeType face one at a time.
    std::mutex faceMutex;
    struct Shaping
    {
        std::once_flag made;
        hb_font_t* font = nullptr;
    };
    Shaping shapers[2]; // with the face's positioning, and without
};

// The family whose face lends its glyphs to `family` first.
juce::String lendingFamilyOf(const juce::String& family)
{
    return family == kJapaneseFamily ? kLatinFamily : kJapaneseFamily;
}

// An installed face that can lend its glyphs: where it is and which characters it has.
struct Candidate
{
    juce::File file;
    int index = -1;
    Charset charset;

    bool Has(juce::juce_wchar c) const
    {
        return charset != nullptr && FcCharSetHasChar(charset.get(), (FcChar32) c) != FcFalse;
    }
};

using Candidates = std::vector<Candidate>;

// What a family needs to draw the characters it lacks with other faces: its characters,
// its height (the lent glyphs are scaled to its em) and the face of the other family of
// the pair, which lends first. After that one comes fontconfig's fallback order
// (InstalledFaces::fallbackOrder).
struct Lending
{
    Charset ownChars;
    float ownHeightInEms = 0.0f;
    Candidate pair; // without characters when that family is not installed
};

// The glyph numbers of a lent glyph carry this bit and the number of the face that lent it
// (above kFaceShift), so that the glyph goes back to that face. The faces' own numbers
// (characters, for the framework's FreeType faces and ours) stay below kFaceShift.
constexpr int kLentGlyph = 1 << 30;
constexpr int kFaceShift = 21;
constexpr int kMaxFaces = (kLentGlyph >> kFaceShift) - 1;
constexpr int kOwnGlyphMask = (1 << kFaceShift) - 1;

// A face that lends its glyphs, the scale that brings them to the borrowing face's em, and
// the tag its glyph numbers carry.
struct Lent
{
    juce::Typeface::Ptr face;
    float scale = 1.0f;
    int tag = 0;
};

// What is known of the installed faces, kept for the rest of the run: the faces read from
// their files, one per file and index in it (the framework's own cache keeps only a few
// typefaces, and reading one again would cost its parsing each time); what each family and
// weight needs to borrow glyphs; and fontconfig's fallback order for each. Each is looked
// up on its first use: a run that draws only ASCII asks fontconfig nothing, one that draws
// no character its family lacks loads no other face, and fontconfig's order is sorted for
// the first character the pair lacks. One fontconfig configuration serves all lookups.
// Released with the framework's other objects at shutdown, while its font machinery still
// exists.
class InstalledFaces : private juce::DeletedAtShutdown
{
public:
    ~InstalledFaces() override
    {
        faces.clear();
        if (fontconfig != nullptr)
            FcConfigDestroy(fontconfig);
        clearSingletonInstance();
    }

    // The face of a family the framework's font scan does not find.
    juce::Typeface::Ptr collectionFace(const juce::String& family, bool bold)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return find(collectionFaces, family, bold, [this, &family, bold]() -> juce::Typeface::Ptr {
            const InstalledFace own = installed(family, bold);
            const int id = faceId(own.file, own.index);
            // A face whose file names it otherwise would draw the wrong glyphs.
            if (id == 0 || faces[(size_t) id - 1]->getName() != family)
                return nullptr;
            return faces[(size_t) id - 1].get();
        });
    }

    // The face read from the file fontconfig has for `family` in `style`, the file the
    // framework's font scan reads a face of that name from. Null when fontconfig has no face
    // of that family and style.
    FileFace::Ptr scannedFace(const juce::String& family, const juce::String& style)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto key = std::make_pair(family, style);
        auto it = scannedFaces.find(key);
        if (it == scannedFaces.end())
        {
            if (fontconfig == nullptr)
                fontconfig = FcInitLoadConfigAndFonts();
            int id = 0;
            if (fontconfig != nullptr)
            {
                FcPattern* pattern = FcPatternCreate();
                FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toRawUTF8()));
                FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.toRawUTF8()));
                FcConfigSubstitute(fontconfig, pattern, FcMatchPattern);
                FcDefaultSubstitute(pattern);
                FcResult result = FcResultNoMatch;
                if (FcPattern* match = FcFontMatch(fontconfig, pattern, &result))
                {
                    FcChar8* matchedFamily = nullptr;
                    FcChar8* matchedStyle = nullptr;
                    FcChar8* file = nullptr;
                    int index = -1;
                    const auto same = [](const FcChar8* a, const juce::String& b) {
                        return b == juce::String::fromUTF8(reinterpret_cast<const char*>(a));
                    };
                    // fontconfig offers the nearest face when there is no such one.
                    if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch
                        && same(matchedFamily, family)
                        && FcPatternGetString(match, FC_STYLE, 0, &matchedStyle) == FcResultMatch
                        && same(matchedStyle, style) && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch
                        && FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
                        id = faceId(juce::File(juce::String::fromUTF8(reinterpret_cast<const char*>(file))), index);
                    FcPatternDestroy(match);
                }
                FcPatternDestroy(pattern);
            }
            it = scannedFaces.emplace(key, id).first;
        }
        return it->second > 0 ? faces[(size_t) it->second - 1] : nullptr;
    }

    // Null when fontconfig does not know `family`.
    std::shared_ptr<const Lending> lending(const juce::String& family, bool bold)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return find(lendings, family, bold, [this, &family, bold]() -> std::shared_ptr<const Lending> {
            const InstalledFace own = installed(family, bold);
            if (own.charset == nullptr || !(own.heightInEms > 0.0f))
                return nullptr;
            const InstalledFace pair = installed(lendingFamilyOf(family), bold);
            return std::make_shared<const Lending>(
                Lending { own.charset, own.heightInEms, Candidate { pair.file, pair.index, pair.charset } });
        });
    }

    // The installed faces in fontconfig's fallback order for `family` in this weight (the
    // order the desktop's applications draw a missing character with), each that adds
    // characters to the ones before it. Faces with colour glyphs only are left out: what
    // draws here is the outline.
    std::shared_ptr<const Candidates> fallbackOrder(const juce::String& family, bool bold)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return find(orders, family, bold, [this, &family, bold] {
            auto order = std::make_shared<Candidates>();
            if (fontconfig == nullptr)
                fontconfig = FcInitLoadConfigAndFonts();
            if (fontconfig == nullptr)
                return std::shared_ptr<const Candidates>(order);
            FcPattern* pattern = familyPattern(fontconfig, family, bold);
            FcResult result = FcResultNoMatch;
            if (FcFontSet* sorted = FcFontSort(fontconfig, pattern, FcTrue, nullptr, &result))
            {
                for (int i = 0; i < sorted->nfont; ++i)
                {
                    FcPattern* font = sorted->fonts[i];
                    FcChar8* file = nullptr;
                    FcCharSet* chars = nullptr;
                    int index = 0;
                    FcBool flag = FcFalse;
                    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch
                        || FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch
                        || FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch
                        || (FcPatternGetBool(font, FC_SCALABLE, 0, &flag) == FcResultMatch && flag == FcFalse)
                        || (FcPatternGetBool(font, FC_COLOR, 0, &flag) == FcResultMatch && flag != FcFalse))
                        continue;
                    order->push_back(Candidate { juce::File(juce::String::fromUTF8(reinterpret_cast<const char*>(file))),
                                                 index, copyCharset(chars) });
                }
                FcFontSetDestroy(sorted);
            }
            FcPatternDestroy(pattern);
            return std::shared_ptr<const Candidates>(order);
        });
    }

    // `candidate`'s face, read on first use, with its glyphs scaled to the em of a face
    // `ownHeightInEms` high. No face when it cannot be read.
    Lent lend(const Candidate& candidate, float ownHeightInEms)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return lentFace(faceId(candidate.file, candidate.index), ownHeightInEms);
    }

    // The face whose glyph numbers carry `tag`.
    Lent lent(int tag, float ownHeightInEms)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return lentFace((tag & ~kLentGlyph) >> kFaceShift, ownHeightInEms);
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

    // With the mutex held. The number of the face at `index` in `file` (from 1), read on
    // first use and kept; 0 when it cannot be read, or when as many faces as glyph numbers
    // can tell apart are kept already (far more than a desktop's fallback order holds).
    int faceId(const juce::File& file, int index)
    {
        if (file == juce::File() || index < 0)
            return 0;
        const auto key = std::make_pair(file.getFullPathName(), index);
        auto it = faceIds.find(key);
        if (it == faceIds.end())
        {
            int id = 0;
            if (faces.size() < (size_t) kMaxFaces)
                if (auto face = FileFace::Open(file, index))
                {
                    faces.push_back(face);
                    id = (int) faces.size();
                }
            it = faceIds.emplace(key, id).first;
        }
        return it->second;
    }

    // With the mutex held.
    Lent lentFace(int id, float ownHeightInEms)
    {
        if (id <= 0 || id > (int) faces.size() || !(ownHeightInEms > 0.0f))
            return {};
        const auto& face = faces[(size_t) id - 1];
        return { face.get(), face->HeightInEms() / ownHeightInEms, kLentGlyph | (id << kFaceShift) };
    }

    std::mutex mutex;
    FcConfig* fontconfig = nullptr;
    std::vector<FileFace::Ptr> faces;
    std::map<std::pair<juce::String, int>, int> faceIds;
    std::map<std::pair<juce::String, juce::String>, int> scannedFaces;
    std::map<std::pair<juce::String, bool>, juce::Typeface::Ptr> collectionFaces;
    std::map<std::pair<juce::String, bool>, std::shared_ptr<const Lending>> lendings;
    std::map<std::pair<juce::String, bool>, std::shared_ptr<const Candidates>> orders;
};

JUCE_IMPLEMENT_SINGLETON(InstalledFaces)

// A face that draws each character its own face lacks with the face that lends it: the
// other family of the pair when that one has it, otherwise the first face in fontconfig's
// fallback order that has it, at the own face's em size; a letter with a combining mark
// it lacks goes whole, marks and all, to the first of those faces that has them all.
// Everything else (line metrics, hinting, kerning within a run) is its own face's. A text
// of ASCII only goes to the own face untouched.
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
                glyphs.add(lent != nullptr && runGlyphs[i] >= 0 ? (runGlyphs[i] & kOwnGlyphMask) | lent->tag
                                                                : runGlyphs[i]);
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
        const Lent lent = lentFace(glyph);
        if (lent.face == nullptr || !lent.face->getOutlineForGlyph(glyph & kOwnGlyphMask, path))
            return false;
        path.applyTransform(juce::AffineTransform::scale(lent.scale));
        return true;
    }

    juce::EdgeTable* getEdgeTableForGlyph(int glyph, const juce::AffineTransform& transform, float fontHeight) override
    {
        if (!isLent(glyph))
            return own->getEdgeTableForGlyph(glyph, transform, fontHeight);
        const Lent lent = lentFace(glyph);
        if (lent.face == nullptr)
            return nullptr;
        return lent.face->getEdgeTableForGlyph(glyph & kOwnGlyphMask,
                                               juce::AffineTransform::scale(lent.scale).followedBy(transform),
                                               fontHeight * lent.scale);
    }

    // The face that draws `glyph` (one of this face's numbers), and the scale its glyphs
    // are drawn at in this face's units.
    std::pair<juce::Typeface::Ptr, float> FaceOf(int glyph) const
    {
        if (!isLent(glyph))
            return { own, 1.0f };
        const Lent lent = lentFace(glyph);
        return { lent.face, lent.scale };
    }

private:
    static bool isLent(int glyph) { return glyph >= 0 && (glyph & kLentGlyph) != 0; }

    static bool isAscii(const juce::String& text)
    {
        for (auto p = text.getCharPointer(); !p.isEmpty();)
            if (p.getAndAdvance() >= 0x80)
                return false;
        return true;
    }

    // The face that lent `glyph`.
    Lent lentFace(int glyph) const
    {
        auto* faces = InstalledFaces::getInstance();
        const auto lending = faces->lending(getName(), bold);
        if (lending == nullptr)
            return {};
        return faces->lent(glyph, lending->ownHeightInEms);
    }

    // Calls `fn` with each longest run of `text` that one face draws, in order: `lent` is
    // null for the own face's runs. A letter and the combining marks after it are drawn by
    // one face, so that the marks stand where that face's positioning puts them on that
    // face's letter: the own face when it has them all, otherwise the first lending face
    // that has them all; only when no face has them all is each character drawn by the
    // face that has it. Every other character, ASCII (its control characters included)
    // always, stays with the own face when it has it, and so does every character no
    // installed face has.
    template <typename Fn>
    void forEachRun(const juce::String& text, Fn&& fn) const
    {
        auto* faces = InstalledFaces::getInstance();
        const auto lending = faces->lending(getName(), bold);
        std::shared_ptr<const Candidates> order;
        // The faces this text borrows from, each read for the first character it draws.
        std::deque<std::pair<const Candidate*, Lent>> lenders;
        const auto ownHas = [&](juce::juce_wchar c) {
            return c < 0x80 || lending == nullptr || FcCharSetHasChar(lending->ownChars.get(), (FcChar32) c) != FcFalse;
        };
        // The first face of the pair and fallback order that has every one of `chars`.
        const auto candidateFor = [&](const juce::juce_wchar* chars, size_t count) -> const Candidate* {
            const auto hasAll = [chars, count](const Candidate& candidate) {
                return std::all_of(chars, chars + count, [&](juce::juce_wchar c) { return candidate.Has(c); });
            };
            if (hasAll(lending->pair))
                return &lending->pair;
            if (order == nullptr)
                order = faces->fallbackOrder(getName(), bold);
            for (const auto& entry : *order)
                if (hasAll(entry))
                    return &entry;
            return nullptr;
        };
        const auto lentBy = [&](const Candidate* candidate) -> const Lent* {
            if (candidate == nullptr)
                return nullptr;
            for (const auto& known : lenders)
                if (known.first == candidate)
                    return known.second.face != nullptr ? &known.second : nullptr;
            lenders.emplace_back(candidate, faces->lend(*candidate, lending->ownHeightInEms));
            return lenders.back().second.face != nullptr ? &lenders.back().second : nullptr;
        };

        std::vector<juce::juce_wchar> chars;
        std::vector<juce::CharPointer_UTF8> starts;
        for (auto p = text.getCharPointer(); !p.isEmpty();)
        {
            starts.push_back(p);
            chars.push_back(p.getAndAdvance());
        }
        starts.push_back(text.getCharPointer().findTerminatingNull());

        std::vector<const Lent*> lents(chars.size(), nullptr);
        for (size_t i = 0; i < chars.size();)
        {
            size_t end = i + 1;
            if (chars[i] >= 0x20 && chars[i] != 0x7F)
                while (end < chars.size() && BidiCharacters::IsCombiningMark((FriBidiChar) chars[end]))
                    ++end;
            const juce::juce_wchar* const first = chars.data() + i;
            if (std::all_of(first, first + (end - i), ownHas))
            {
                i = end;
                continue;
            }
            if (const Lent* whole = end > i + 1 ? lentBy(candidateFor(first, end - i)) : nullptr)
            {
                std::fill(lents.begin() + (std::ptrdiff_t) i, lents.begin() + (std::ptrdiff_t) end, whole);
                i = end;
                continue;
            }
            for (; i < end; ++i)
                if (!ownHas(chars[i]))
                    lents[i] = lentBy(candidateFor(&chars[i], 1));
        }

        size_t runStart = 0;
        for (size_t i = 1; i <= chars.size(); ++i)
            if (i == chars.size() || lents[i] != lents[runStart])
            {
                fn(juce::String(starts[runStart], starts[i]), lents[runStart]);
                runStart = i;
            }
    }

    const juce::Typeface::Ptr own;
    const bool bold;
};

// The face read from a file that draws `glyph` of `face`, and the scale its glyphs are drawn
// at in `face`'s units; no face when that file is not known.
std::pair<FileFace::Ptr, float> fileFaceOf(juce::Typeface& face, int glyph)
{
    if (auto* withFallback = dynamic_cast<FaceWithFallback*>(&face))
    {
        const auto [drawing, scale] = withFallback->FaceOf(glyph);
        if (drawing == nullptr)
            return { nullptr, 0.0f };
        const auto behind = fileFaceOf(*drawing, glyph & kOwnGlyphMask);
        return { behind.first, behind.second * scale };
    }
    if (auto* fileFace = dynamic_cast<FileFace*>(&face))
        return { fileFace, 1.0f };
    // One of the framework's scanned faces: its numbers are its characters, read from the
    // file fontconfig has for its name.
    return { InstalledFaces::getInstance()->scannedFace(face.getName(), face.getStyle()), 1.0f };
}

// Whether each of `glyphs` in the shaped cluster stands for one of its characters, each once.
bool oneGlyphPerCharacter(const hb_glyph_info_t* glyphs, unsigned int count, size_t characters)
{
    if (count != characters)
        return false;
    std::vector<bool> seen(characters, false);
    for (unsigned int i = 0; i < count; ++i)
    {
        const auto cluster = (size_t) glyphs[i].cluster;
        if (cluster >= characters || seen[cluster])
            return false;
        seen[cluster] = true;
    }
    return true;
}
// `characters` (a letter and the marks on it) shaped with `shaper`, in units of `unit` per
// face unit; `allMoved` tells whether the shaping moved each mark from where its advance
// puts it. Nothing when it does not give one glyph for each character.
std::optional<AppFonts::MarkPlaces> shapeCluster(hb_font_t* shaper, const std::vector<juce::juce_wchar>& characters,
                                                 float unit, bool& allMoved)
{
    hb_buffer_t* buffer = hb_buffer_create();
    // Each mark keeps its own cluster, so that each glyph can be told which character it draws.
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_CHARACTERS);
    std::vector<hb_codepoint_t> codepoints(characters.begin(), characters.end());
    hb_buffer_add_codepoints(buffer, codepoints.data(), (int) codepoints.size(), 0, (int) codepoints.size());
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(shaper, buffer, nullptr, 0);

    unsigned int count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    std::optional<AppFonts::MarkPlaces> places;
    allMoved = true;
    if (infos != nullptr && positions != nullptr && oneGlyphPerCharacter(infos, count, characters.size()))
    {
        // Each glyph's origin on the pen's way through the cluster, in visual order whatever
        // the script's direction, then taken relative to the letter's.
        std::vector<juce::Point<float>> origins(characters.size());
        float letterAdvance = 0.0f;
        hb_position_t penX = 0, penY = 0;
        for (unsigned int i = 0; i < count; ++i)
        {
            const auto& at = positions[i];
            origins[infos[i].cluster] = { (float) (penX + at.x_offset) * unit, -(float) (penY + at.y_offset) * unit };
            if (infos[i].cluster == 0)
                letterAdvance = (float) at.x_advance * unit;
            else if (at.x_offset == 0 && at.y_offset == 0)
                allMoved = false;
            penX += at.x_advance;
            penY += at.y_advance;
        }
        places = AppFonts::MarkPlaces { letterAdvance, {} };
        for (const auto& origin : origins)
            places->origins.push_back(origin - origins.front());
    }
    hb_buffer_destroy(buffer);
    return places;
}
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

juce::String ResolveFamily(const juce::String& typefaceName, bool japaneseInterface)
{
    const bool isSans = typefaceName == juce::Font::getDefaultSansSerifFontName();
    const bool isSerif = typefaceName == juce::Font::getDefaultSerifFontName();
    const bool isFixed = typefaceName == juce::Font::getDefaultMonospacedFontName();
    if (!isSans && !isSerif && !isFixed)
        return InstalledFamily(typefaceName);

    if (japaneseInterface)
        return InstalledFamily(kJapaneseFace);
    return InstalledFamily(isSans ? "Lucida Grande" : isSerif ? "Times New Roman" : "Menlo");
}

juce::Typeface::Ptr FindCollectionTypeface(const juce::Font& font)
{
    if (font.getTypefaceName() != kJapaneseFamily)
        return nullptr;

    return InstalledFaces::getInstance()->collectionFace(kJapaneseFamily, font.isBold());
}

juce::Typeface::Ptr ReadFace(const juce::File& file, int faceIndex)
{
    return FileFace::Open(file, faceIndex).get();
}

std::optional<MarkPlaces> PlaceMarks(juce::Typeface& face, const std::vector<juce::juce_wchar>& characters,
                                     const std::vector<int>& glyphs)
{
    if (characters.size() < 2 || glyphs.size() != characters.size())
        return std::nullopt;
    FileFace::Ptr file;
    float scale = 0.0f;
    for (const int glyph : glyphs)
    {
        const auto [drawing, drawingScale] = fileFaceOf(face, glyph);
        // Anchors place marks on letters of their own face only.
        if (drawing == nullptr || (file != nullptr && (drawing != file || drawingScale != scale)))
            return std::nullopt;
        file = drawing;
        scale = drawingScale;
    }
    if (!(scale > 0.0f))
        return std::nullopt;
    const float unit = scale / file->HeightInUnits();
    // The face's own anchors where it has them for each of the marks; where it lacks one
    // (a mark its anchors do not attach, left where its advance puts it), HarfBuzz's
    // placement by the glyphs' extents for the whole letter, so that the marks stack.
    std::optional<MarkPlaces> places;
    for (const bool ownPositioning : { true, false })
    {
        hb_font_t* shaper = file->Shaper(ownPositioning);
        if (shaper == nullptr)
            continue;
        bool allMoved = false;
        auto shaped = shapeCluster(shaper, characters, unit, allMoved);
        if (!shaped)
            continue;
        places = std::move(shaped);
        if (allMoved)
            break;
    }
    return places;
}

juce::Typeface::Ptr WithFallback(juce::Typeface::Ptr face, bool bold)
{
    if (face == nullptr)
        return face;
    return new FaceWithFallback(std::move(face), bold);
}
} // namespace AppFonts
