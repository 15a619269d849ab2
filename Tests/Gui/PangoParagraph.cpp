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

    ~Fonts()
    {
        if (font != nullptr)
            pango_font_description_free(font);
        if (context != nullptr)
            g_object_unref(context);
        if (map != nullptr)
            g_object_unref(map);
    }

    PangoLayout* layOut(const juce::String& text, float width) const
    {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font);
        if (width > 0.0f)
        {
            pango_layout_set_width(layout, (int) ((double) width * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        }
        // The interface draws no hyphen where it breaks a word; Pango would, and would fit
        // a letter less.
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
        pango_layout_set_text(layout, text.toRawUTF8(), -1);
        return layout;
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
}

PangoParagraph::~PangoParagraph() = default;

std::vector<int> PangoParagraph::LineStarts(const juce::String& text, float width) const
{
    PangoLayout* layout = fonts->layOut(text, width);
    const char* utf8 = text.toRawUTF8();
    std::vector<int> starts;
    for (GSList* line = pango_layout_get_lines_readonly(layout); line != nullptr; line = line->next)
    {
        const auto* laidOut = static_cast<PangoLayoutLine*>(line->data);
        starts.push_back((int) g_utf8_pointer_to_offset(utf8, utf8 + laidOut->start_index));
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
