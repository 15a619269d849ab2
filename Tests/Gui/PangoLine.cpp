#include "PangoLine.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangoft2.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace
{
float ToPixels(int units)
{
    return (float) units / (float) PANGO_SCALE;
}

// Pango lays out with fontconfig's default configuration, which the library keeps until
// FcFini; left alone, the leak checker reports a part of it lost when the process ends. It
// is let go at the end, before the check.
void ReleaseFontsAtExit()
{
    static const bool registered = std::atexit(FcFini) == 0;
    (void) registered;
}

// One font map for every line: it finds each face, and the fallback faces of each script,
// once. Made after FcFini is registered, it is let go before it.
PangoFontMap* SharedFonts()
{
    ReleaseFontsAtExit();
    struct Fonts
    {
        PangoFontMap* map = pango_ft2_font_map_new();
        ~Fonts() { g_object_unref(map); }
    };
    static const Fonts fonts;
    return fonts.map;
}
} // namespace

struct PangoLine::Layout
{
    PangoContext* context = nullptr;
    PangoLayout* layout = nullptr;

    ~Layout()
    {
        if (layout != nullptr)
            g_object_unref(layout);
        if (context != nullptr)
            g_object_unref(context);
    }
};

PangoLine::PangoLine(const juce::String& lineText, const juce::String& families, float emSize)
    : layout(std::make_unique<Layout>())
    , text(lineText)
    , count(lineText.length())
{
    layout->context = pango_font_map_create_context(SharedFonts());
    // Advances at their design widths, unrounded, as the interface's faces draw them.
    pango_context_set_round_glyph_positions(layout->context, FALSE);
    layout->layout = pango_layout_new(layout->context);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, families.toRawUTF8());
    pango_font_description_set_absolute_size(font, (double) emSize * PANGO_SCALE);
    pango_layout_set_font_description(layout->layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout->layout, text.toRawUTF8(), -1);
}

PangoLine::~PangoLine() = default;

int PangoLine::byteOf(int index) const
{
    const char* utf8 = text.toRawUTF8();
    return (int) (g_utf8_offset_to_pointer(utf8, index) - utf8);
}

int PangoLine::indexOf(int byte) const
{
    const char* utf8 = text.toRawUTF8();
    return (int) g_utf8_pointer_to_offset(utf8, utf8 + byte);
}

float PangoLine::width() const
{
    int w = 0, h = 0;
    pango_layout_get_size(layout->layout, &w, &h);
    return ToPixels(w);
}

bool PangoLine::isRightToLeft() const
{
    return pango_layout_get_line_readonly(layout->layout, 0)->resolved_dir == PANGO_DIRECTION_RTL;
}

float PangoLine::caretX(int index) const
{
    PangoRectangle strong, weak;
    pango_layout_get_cursor_pos(layout->layout, byteOf(index), &strong, &weak);
    return ToPixels(strong.x);
}

int PangoLine::indexAt(float x) const
{
    int byte = 0, trailing = 0;
    pango_layout_xy_to_index(layout->layout, juce::roundToInt(x * PANGO_SCALE), 0, &byte, &trailing);
    // `trailing` counts the characters of the grapheme clicked on.
    return indexOf(byte) + trailing;
}

int PangoLine::step(int index, int direction) const
{
    int byte = 0, trailing = 0;
    pango_layout_move_cursor_visually(layout->layout, TRUE, byteOf(index), 0, direction > 0 ? 1 : -1, &byte,
                                      &trailing);
    if (byte < 0 || byte == std::numeric_limits<int>::max())
        return index;
    return indexOf(byte) + trailing;
}

bool PangoLine::isCaretPlace(int index) const
{
    int n = 0;
    const PangoLogAttr* attributes = pango_layout_get_log_attrs_readonly(layout->layout, &n);
    return index >= 0 && index < n && attributes[index].is_cursor_position;
}

juce::Range<float> PangoLine::extentOf(int index) const
{
    PangoRectangle box;
    pango_layout_index_to_pos(layout->layout, byteOf(index), &box);
    const float a = ToPixels(box.x), b = ToPixels(box.x + box.width);
    return { std::min(a, b), std::max(a, b) };
}

bool PangoLine::isDrawnRightToLeft(int index) const
{
    // Pango gives the box of a character drawn right to left from its right end leftwards.
    PangoRectangle box;
    pango_layout_index_to_pos(layout->layout, byteOf(index), &box);
    return box.width < 0;
}
