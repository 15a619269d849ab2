#include "PangoParagraph.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangoft2.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Pango lays out with fontconfig's default configuration, which the library keeps until
// FcFini; it is let go at the end, before the leak checker looks.
void ReleaseFontsAtExit()
{
    static const bool registered = std::atexit(FcFini) == 0;
    (void) registered;
}
} // namespace

struct PangoParagraph::Fonts
{
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    PangoFontDescription* font = nullptr;
    juce::String firstFamily;
    PangoFont* first = nullptr; // the first family's face, which draws every character it has

    ~Fonts()
    {
        if (first != nullptr)
            g_object_unref(first);
        if (font != nullptr)
            pango_font_description_free(font);
        if (context != nullptr)
            g_object_unref(context);
        if (map != nullptr)
            g_object_unref(map);
    }

    // `text` laid out at `width` (one line when it is 0), its glyphs as the interface
    // draws them: each character the first family has in it (Pango would draw a space
    // between Japanese characters in the Japanese face), and as the framework kerns a face,
    // only by its kerning table: Pango's kerning is off in the runs of a face that has none
    // (the Japanese face: its kerning is in its positioning table alone). A place
    // `breakable` (one per place 0..n, when given) does not allow is no line's end.
    PangoLayout* layOut(const juce::String& text, float width, const std::vector<bool>* breakable = nullptr) const
    {
        const char* utf8 = text.toRawUTF8();
        PangoAttrList* attributes = pango_attr_list_new();
        // The interface draws no hyphen where it breaks a word; Pango would, and would fit
        // a letter less.
        pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
        for (const char* at = utf8; *at != 0;)
        {
            const char* end = at;
            while (*end != 0 && pango_font_has_char(first, g_utf8_get_char(end)))
                end = g_utf8_next_char(end);
            if (end != at)
            {
                PangoAttribute* family = pango_attr_family_new(firstFamily.toRawUTF8());
                family->start_index = (guint) (at - utf8);
                family->end_index = (guint) (end - utf8);
                pango_attr_list_insert(attributes, family);
            }
            at = *end != 0 ? g_utf8_next_char(end) : end;
        }
        PangoLayout* line = pango_layout_new(context);
        pango_layout_set_font_description(line, font);
        PangoAttrList* families = pango_attr_list_copy(attributes);
        pango_layout_set_attributes(line, families);
        pango_attr_list_unref(families);
        pango_layout_set_text(line, utf8, -1);
        for (GSList* run = pango_layout_get_line_readonly(line, 0)->runs; run != nullptr; run = run->next)
        {
            const PangoItem* item = static_cast<PangoGlyphItem*>(run->data)->item;
            if (item->analysis.font == nullptr || HasKerningTable(item->analysis.font))
                continue;
            PangoAttribute* noKerning = pango_attr_font_features_new("kern 0");
            noKerning->start_index = (guint) item->offset;
            noKerning->end_index = (guint) (item->offset + item->length);
            pango_attr_list_insert(attributes, noKerning);
        }
        g_object_unref(line);
        if (breakable != nullptr)
        {
            // Breaks off at a place: around the character before it and the one after.
            const auto offsetOf = [utf8](int character) { return (guint) (g_utf8_offset_to_pointer(utf8, character) - utf8); };
            for (int place = 1; place + 1 < (int) breakable->size(); ++place)
            {
                if ((*breakable)[(size_t) place])
                    continue;
                PangoAttribute* noBreak = pango_attr_allow_breaks_new(FALSE);
                noBreak->start_index = offsetOf(place - 1);
                noBreak->end_index = offsetOf(place + 1);
                pango_attr_list_insert(attributes, noBreak);
            }
        }
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font);
        if (width > 0.0f)
        {
            pango_layout_set_width(layout, (int) ((double) width * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        }
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
        pango_layout_set_text(layout, utf8, -1);
        return layout;
    }

    // Whether `font`'s face has a kerning table, the only kerning the framework applies.
    static bool HasKerningTable(PangoFont* font)
    {
        hb_font_t* shaper = pango_font_get_hb_font(font);
        if (shaper == nullptr)
            return false;
        hb_blob_t* table = hb_face_reference_table(hb_font_get_face(shaper), HB_TAG('k', 'e', 'r', 'n'));
        const bool has = hb_blob_get_length(table) > 0;
        hb_blob_destroy(table);
        return has;
    }
};

PangoParagraph::PangoParagraph(const juce::String& families, bool bold, float emSize)
    : fonts(std::make_unique<Fonts>())
{
    ReleaseFontsAtExit();
    fonts->map = pango_ft2_font_map_new();
    fonts->context = pango_font_map_create_context(fonts->map);
    // Advances at their design widths, unrounded, as the interface's faces draw them.
    pango_context_set_round_glyph_positions(fonts->context, FALSE);
    fonts->font = pango_font_description_new();
    pango_font_description_set_family(fonts->font, families.toRawUTF8());
    pango_font_description_set_weight(fonts->font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(fonts->font, (double) emSize * PANGO_SCALE);
    fonts->firstFamily = families.upToFirstOccurrenceOf(",", false, false).trim();
    PangoFontDescription* first = pango_font_description_copy(fonts->font);
    pango_font_description_set_family(first, fonts->firstFamily.toRawUTF8());
    fonts->first = pango_font_map_load_font(fonts->map, fonts->context, first);
    pango_font_description_free(first);
}

PangoParagraph::~PangoParagraph() = default;

std::vector<int> PangoParagraph::LineStarts(const juce::String& text, float width) const
{
    return LineStarts(text, 0, width);
}

std::vector<int> PangoParagraph::LineStarts(const juce::String& paragraph, int from, float width) const
{
    const juce::String text = paragraph.substring(from);
    std::vector<bool> breakable;
    if (from > 0)
    {
        const auto whole = Allowed(paragraph);
        breakable.assign(whole.begin() + from, whole.end());
        // Only where the rest alone would break and the whole would not (next to its
        // start): turning breaks off also keeps a word too long for a line whole.
        const auto alone = Allowed(text);
        for (size_t place = 0; place < breakable.size(); ++place)
            breakable[place] = breakable[place] || !alone[place];
    }
    PangoLayout* layout = fonts->layOut(text, width, from > 0 ? &breakable : nullptr);
    const char* utf8 = text.toRawUTF8();
    std::vector<int> starts;
    for (GSList* line = pango_layout_get_lines_readonly(layout); line != nullptr; line = line->next)
    {
        const auto* laidOut = static_cast<PangoLayoutLine*>(line->data);
        starts.push_back(from + (int) g_utf8_pointer_to_offset(utf8, utf8 + laidOut->start_index));
    }
    g_object_unref(layout);
    return starts;
}

float PangoParagraph::Width(const juce::String& text) const
{
    PangoLayout* layout = fonts->layOut(text, 0.0f);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    g_object_unref(layout);
    return (float) w / (float) PANGO_SCALE;
}

std::vector<bool> PangoParagraph::Allowed(const juce::String& text)
{
    const int n = text.length();
    std::vector<PangoLogAttr> attributes((size_t) n + 1);
    const char* utf8 = text.toRawUTF8();
    pango_get_log_attrs(utf8, (int) std::strlen(utf8), -1, pango_language_from_string("ja"), attributes.data(), n + 1);
    std::vector<bool> allowed((size_t) n + 1, false);
    for (int i = 1; i < n; ++i)
        allowed[(size_t) i] = attributes[(size_t) i].is_line_break;
    allowed[(size_t) n] = n > 0;
    return allowed;
}
