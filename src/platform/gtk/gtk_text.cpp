/*
 * Measures and draws text with Pango, rendering straight into the canvas's pixel buffer through a
 * cairo image surface created over it. One Pango context, set to grey anti-aliasing, serves every
 * layout. Font descriptions are cached by face, scaled size, bold and italic, and a fresh layout
 * is built for each measure or draw. Sizes are rescaled through the resolution callback at every
 * description lookup, so a resolution change makes new cache entries instead of altering old ones.
 * DrawText first updates the shared context from its cairo target, so the layouts made after that
 * follow the target's device scale.
 */
#include "platform/gtk/gtk_text.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

#include "platform/gtk/gtk_handles.h"

namespace kavo::gtk {

namespace {

// The family of the desktop's interface font ("Cantarell 11" -> "Cantarell").
std::string InterfaceFamily() {
    // Stays "Sans" when there are no settings, no font name, or the name yields no family.
    std::string family = "Sans";
    GtkSettings* settings = gtk_settings_get_default();
    gchar* name = nullptr;
    // g_object_get hands back a copy of the string that the caller must free; GChars takes it
    // over.
    if (settings) g_object_get(settings, "gtk-font-name", &name, nullptr);
    GChars owned(name);
    if (owned) {
        PangoFontDescriptionPtr d(pango_font_description_from_string(owned.Get()));
        // The family is copied out before d is released at the end of the block, because the
        // returned pointer belongs to the description.
        if (const char* f = pango_font_description_get_family(d.Get()); f && *f) family = f;
    }
    return family;
}

// The text for Pango: UTF-8, and for one-line text without line breaks.
std::string LayoutText(std::u16string_view text, bool singleLine) {
    std::u16string copy(text);
    // Single-line text drops CR and LF without putting anything in their place, so u"a\r\nb"
    // becomes "ab".
    if (singleLine) {
        std::u16string flat;
        for (char16_t c : copy)
            if (c != u'\r' && c != u'\n') flat += c;
        copy = flat;
    }
    return WString(copy).ToUtf8();
}

class PangoTextRenderer : public ITextRenderer {
public:
    explicit PangoTextRenderer(std::function<double()> resolution)
        : m_resolution(std::move(resolution)),
          m_context(pango_font_map_create_context(pango_cairo_font_map_get_default())),
          m_options(cairo_font_options_create()) {
        // Grey anti-aliasing: text may land on transparent pixels of a
        // layered window, where coloured fringes would show.
        cairo_font_options_set_antialias(m_options.Get(), CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(m_context.Get(), m_options.Get());
    }
    PangoTextRenderer(const PangoTextRenderer&) = delete;
    PangoTextRenderer& operator=(const PangoTextRenderer&) = delete;

    // Any face counts; only a positive size is required.
    bool IsAvailable(const FontSpec& font) override { return font.size > 0; }

    int GetLineHeight(const FontSpec& font) override {
        // Ascent plus descent, with no line gap, rounded to whole pixels by PANGO_PIXELS: 10240 +
        // 3072 units is 13312, which gives 13.
        PangoFontMetricsPtr metrics(
            pango_context_get_metrics(m_context.Get(), Description(font), nullptr));
        return PANGO_PIXELS(pango_font_metrics_get_ascent(metrics.Get()) +
                            pango_font_metrics_get_descent(metrics.Get()));
    }

    int MeasureText(const FontSpec& font, std::u16string_view text) override {
        // Line breaks are always stripped, so the width is that of the text as one line, in
        // logical pixels.
        GObjectPtr<PangoLayout> layout = NewLayout(font, LayoutText(text, true));
        int width = 0;
        pango_layout_get_pixel_size(layout.Get(), &width, nullptr);
        return width;
    }

    void DrawText(Canvas& canvas, const FontSpec& font, const Rect& rect, std::u16string_view text,
                  uint32_t rgb, unsigned flags) override {
        // The target rectangle is clipped in device pixels to the canvas clip and bounds; nothing
        // is drawn when that is empty, when the text is empty or when there is no buffer.
        Rect clip = canvas.ToDevice(rect).intersect(canvas.clip).intersect(canvas.bounds());
        if (clip.empty() || text.empty() || !canvas.pixels) return;
        // canvas.stride counts 32-bit pixels, so it is multiplied by 4 for cairo's stride in
        // bytes.
        CairoSurface target(cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(canvas.pixels), CAIRO_FORMAT_ARGB32, canvas.width,
            canvas.height, canvas.stride * 4));
        // On a scaled canvas Pango lays the text out in logical pixels and
        // cairo rasterises the outlines at device resolution.
        const double scale = canvas.scale.AsDouble();
        cairo_surface_set_device_scale(target.Get(), scale, scale);
        CairoContext context(cairo_create(target.Get()));
        cairo_t* cr = context.Get();
        // The device clip is divided back to user units because the device scale applies to it
        // too: at scale 2 a clip left of 40 becomes 20.
        cairo_rectangle(cr, clip.left / scale, clip.top / scale, clip.width() / scale,
                        clip.height() / scale);
        cairo_clip(cr);
        pango_cairo_update_context(cr, m_context.Get());
        // The anti-aliasing options are applied again after the update from the target.
        pango_cairo_context_set_font_options(m_context.Get(), m_options.Get());

        bool singleLine = (flags & kTextSingleLine) != 0;
        GObjectPtr<PangoLayout> owned = NewLayout(font, LayoutText(text, singleLine));
        PangoLayout* layout = owned.Get();
        // Centring wins when both kTextCenter and kTextRight are set.
        PangoAlignment align = (flags & kTextCenter)  ? PANGO_ALIGN_CENTER
                               : (flags & kTextRight) ? PANGO_ALIGN_RIGHT
                                                      : PANGO_ALIGN_LEFT;
        pango_layout_set_alignment(layout, align);
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        int x = rect.left;
        // Only text wider than the rectangle gets a layout width; it is then ellipsized at its end
        // and Pango aligns it within that width, so x stays at rect.left.
        if ((flags & kTextEndEllipsis) && width > rect.width()) {
            pango_layout_set_width(layout, rect.width() * PANGO_SCALE);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        } else if (align == PANGO_ALIGN_CENTER) {
            // Without a layout width Pango's alignment has no box to work in, so the offset is
            // computed here: a box of 100 and text of 60, centred, move x by 20; text wider than
            // the box gets a negative offset and is clipped.
            x += (rect.width() - width) / 2;
        } else if (align == PANGO_ALIGN_RIGHT) {
            x += rect.width() - width;
        }
        // The height is read again because setting a width and an ellipsis can change it.
        pango_layout_get_pixel_size(layout, nullptr, &height);
        int y = rect.top;
        // Vertical placement applies only to single-line text; multi-line text always starts at
        // rect.top.
        if (singleLine && (flags & kTextVCenter)) y += (rect.height() - height) / 2;
        if (singleLine && (flags & kTextBottom)) y += rect.height() - height;

        // rgb is 0xRRGGBB, each byte scaled to 0..1; the top byte is ignored.
        cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                             (rgb & 0xFF) / 255.0);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
        // The context is released before the flush so that all of its drawing has reached the
        // canvas's pixels.
        context.Reset();
        cairo_surface_flush(target.Get());
    }

private:
    using Key = std::tuple<std::u16string, int, bool, bool>;

    // The character height in Pango units at the desktop's font resolution.
    int PangoSize(int size) const {
        // Sizes below 1 are raised to 1 before conversion to Pango units.
        const int units = std::max(size, 1) * PANGO_SCALE;
        const double resolution = m_resolution ? m_resolution() : 0;
        // An unknown, non-positive or NaN resolution, or exactly 96, leaves the size as given.
        if (!(resolution > 0) || resolution == 96) return units;
        // Resolution is capped at 768, and the size is scaled by it over 96: size 12 at 120 dpi is
        // 12288 * 120 / 96 = 15360 units, which is 15 pixels.
        const double scaled = units * std::min(resolution, 96.0 * 8) / 96;
        return std::max(static_cast<int>(std::lround(scaled)), 1);
    }

    PangoFontDescription* Description(const FontSpec& font) {
        const int size = PangoSize(font.size);
        // The key holds the scaled size, so the same font at another resolution gets its own
        // entry.
        Key key{font.face.str(), size, font.bold, font.italic};
        auto it = m_fonts.find(key);
        // The cached description stays owned by the map; callers must not free it.
        if (it != m_fonts.end()) return it->second.Get();
        PangoFontDescriptionPtr owned(pango_font_description_new());
        PangoFontDescription* d = owned.Get();
        // An empty face takes the desktop's interface family as it stands when the entry is
        // created.
        std::string family = font.face.IsEmpty() ? InterfaceFamily() : font.face.ToUtf8();
        pango_font_description_set_family(d, family.c_str());
        // The size is the character height in pixels, as Windows' negative
        // LOGFONT heights give it: Pango's absolute size is the em height.
        pango_font_description_set_absolute_size(d, size);
        pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        m_fonts[key] = std::move(owned);
        return d;
    }

    GObjectPtr<PangoLayout> NewLayout(const FontSpec& font, const std::string& text) {
        // Built on the shared context, so it inherits the font options and, inside DrawText, the
        // target's transform.
        GObjectPtr<PangoLayout> layout(pango_layout_new(m_context.Get()));
        pango_layout_set_font_description(layout.Get(), Description(font));
        pango_layout_set_text(layout.Get(), text.c_str(), static_cast<int>(text.size()));
        if (font.underline) {
            // One underline attribute covers the whole text; the layout keeps its own reference to
            // the list, so attrs can release its reference at the end of the block.
            PangoAttrListPtr attrs(pango_attr_list_new());
            pango_attr_list_insert(attrs.Get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
            pango_layout_set_attributes(layout.Get(), attrs.Get());
        }
        return layout;
    }

    // Called at each description lookup; when empty, sizes are not scaled.
    std::function<double()> m_resolution;
    GObjectPtr<PangoContext> m_context;
    CairoFontOptions m_options;
    std::map<Key, PangoFontDescriptionPtr> m_fonts;
};

}  // namespace

double ScreenFontResolution() {
    GdkScreen* screen = gdk_screen_get_default();
    // gdk_screen_get_resolution reports a negative value when no resolution is set; that case and
    // a missing screen both give 0.
    const double resolution = screen ? gdk_screen_get_resolution(screen) : 0;
    return resolution > 0 ? resolution : 0;
}

std::unique_ptr<ITextRenderer> MakePangoTextRenderer(std::function<double()> resolution) {
    return std::make_unique<PangoTextRenderer>(std::move(resolution));
}

}  // namespace kavo::gtk
