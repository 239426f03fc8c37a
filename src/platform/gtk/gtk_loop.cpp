// The message loop over GTK's main context, timers, painting and window
// shapes.

#include <algorithm>
#include <cstring>

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/shape_math.h"
#include "platform/gtk/window_shape.h"

namespace kavo::gtk {

namespace {

// Shortest timer period; StartTimer raises a request of 0 ms to 10 ms.
constexpr unsigned kMinimumTimerMs = 10;

// Owned by its GLib timeout source and deleted through FreeTimerData when that source is
// destroyed.
struct TimerData {
    WindowHandle window;
    uintptr_t id;
};

// Runs on each timeout and always asks to continue, so a timer repeats until its source is
// removed. When no platform is current, nothing is posted.
gboolean TimerThunk(gpointer data) {
    Guarded("window timer", [&] {
        auto* t = static_cast<TimerData*>(data);
        if (GtkPlatform* p = CurrentPlatform()) p->OnTimer(t->window, t->id);
    });
    return G_SOURCE_CONTINUE;
}

void FreeTimerData(gpointer data) {
    delete static_cast<TimerData*>(data);
}

// Unites the rectangles, each moved by dx and dy, into one region; an empty list gives an empty
// region.
CairoRegion RegionOf(const std::vector<Rect>& rects, int dx = 0, int dy = 0) {
    CairoRegion region(cairo_region_create());
    for (const Rect& r : rects) {
        cairo_rectangle_int_t c{r.left + dx, r.top + dy, r.width(), r.height()};
        cairo_region_union_rectangle(region.Get(), &c);
    }
    return region;
}

// Window shapes are set on the X window, in device pixels: shapes worked out
// in logical pixels are enlarged by the window's (whole-number) scale.
std::vector<Rect> DeviceShape(std::vector<Rect> rects, int scale) {
    // Example: scale 2 turns {1,2,3,4} into {2,4,6,8}. A scale of 1 or less returns the list
    // unchanged.
    if (scale <= 1) return rects;
    for (Rect& r : rects) r = {r.left * scale, r.top * scale, r.right * scale, r.bottom * scale};
    return rects;
}

// The result is at least 1, and it is 1 for a null widget.
int ScaleFactorOf(GtkWidget* widget) {
    return widget ? std::max(gtk_widget_get_scale_factor(widget), 1) : 1;
}

}  // namespace

// ---- Timers and messages ------------------------------------------------------

bool GtkPlatform::StartTimer(WindowHandle window, uintptr_t id, unsigned milliseconds) {
    // Fails for a dead window. Restarting an id first stops the old timer, so each id holds at
    // most one map entry.
    NativeWindow* w = FindAlive(window);
    if (!w) return false;
    StopTimer(window, id);
    w->timers[id] =
        SourceId(g_timeout_add_full(G_PRIORITY_DEFAULT, std::max(milliseconds, kMinimumTimerMs),
                                    TimerThunk, new TimerData{window, id}, FreeTimerData));
    return true;
}

// False when the window is dead or has no timer with that id; removing the map entry is all this
// function does itself.
bool GtkPlatform::StopTimer(WindowHandle window, uintptr_t id) {
    NativeWindow* w = FindAlive(window);
    if (!w) return false;
    auto it = w->timers.find(id);
    if (it == w->timers.end()) return false;
    w->timers.erase(it);
    return true;
}

// Timer messages are posted rather than sent, so they reach windows in order with other queued
// messages.
void GtkPlatform::OnTimer(WindowHandle window, uintptr_t id) {
    if (!FindAlive(window)) return;
    // As on Windows, a timer that is already waiting in the queue is not
    // queued twice.
    for (const Message& m : m_queue)
        if (m.window == window && m.message == kWmTimer && m.wParam == id) return;
    m_queue.push_back({window, kWmTimer, id, 0});
}

bool GtkPlatform::DispatchInput(const Message& message) {
    // Messages posted before this input come first, as Windows retrieves them.
    char16_t keyChar = m_keyChar;
    m_keyChar = 0;
    while (!m_queue.empty()) {
        Message queued = m_queue.front();
        m_queue.pop_front();
        ProcessMessage(queued, m_preTranslator);
    }
    m_keyChar = keyChar;
    // Processed with the loop's pre-translator, which RunModalUntil sets to null while a modal box
    // runs.
    bool consumed = ProcessMessage(message, m_preTranslator);
    m_keyChar = 0;
    return consumed;
}

// Takes a ready message first; only when there is none does it block in one GLib iteration, which
// runs GTK handlers that can queue more. The caller's pre-translator is in force until the quit
// message comes. Then the previous pre-translator is restored, and the quit message's wParam
// becomes the return value.
int GtkPlatform::RunMessageLoop(IMessagePreTranslator* preTranslator) {
    IMessagePreTranslator* saved = m_preTranslator;
    m_preTranslator = preTranslator;
    for (;;) {
        Message message;
        if (NextMessage(message)) {
            if (message.message == kWmQuit) {
                m_preTranslator = saved;
                return static_cast<int>(message.wParam);
            }
            ProcessMessage(message, preTranslator);
            continue;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
}

// done is read by reference on each round, so a message handler or GTK callback reached from here
// must set it for the loop to end.
void GtkPlatform::RunModalUntil(const bool& done) {
    // A modal box's own loop: messages of every window keep flowing, without
    // the kit's pre-translation, and the quit message waits for the outer loop.
    IMessagePreTranslator* saved = m_preTranslator;
    m_preTranslator = nullptr;
    while (!done) {
        Message message;
        // Posted messages come first, then pending paints, and only then a blocking GLib
        // iteration.
        if (!m_queue.empty()) {
            message = m_queue.front();
            m_queue.pop_front();
            ProcessMessage(message, nullptr);
        } else if (NextPaint(message)) {
            ProcessMessage(message, nullptr);
        } else {
            g_main_context_iteration(nullptr, TRUE);
        }
    }
    m_preTranslator = saved;
}

// ---- Painting -------------------------------------------------------------------

void GtkPlatform::EndPaint(WindowHandle) {}

// Uses the top-level widget, else the drawing area. With no handle at all, the root window's
// factor is used.
Scale GtkPlatform::GetWindowScale(WindowHandle window) {
    NativeWindow* w = FindAlive(window);
    GtkWidget* widget = w ? (w->window ? w->window : w->area) : nullptr;
    int factor = 1;
    if (widget) {
        factor = gtk_widget_get_scale_factor(widget);
    } else if (!window) {
        // No window: the screen's, which X11 gives every window alike.
        if (GdkWindow* root = gdk_get_default_root_window())
            factor = gdk_window_get_scale_factor(root);
    }
    // Whole-number factors only: 2 gives Scale{2, 1}, while 1 or an unknown window gives the
    // default Scale.
    return factor > 1 ? Scale{factor, 1} : Scale{};
}

// The backing holds device pixels and carries the scale as its device
// scale, so drawing it in the widget's logical coordinates is 1:1 on screen.
void GtkPlatform::EnsureBacking(NativeWindow& w, const Canvas& canvas, bool alpha) {
    cairo_format_t format = alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    const int width = canvas.width, height = canvas.height;
    // Only a whole canvas scale becomes the device scale, so 4/2 gives 2; any other scale gives 1.
    const double scale = canvas.scale.IsWhole() ? canvas.scale.num / canvas.scale.den : 1;
    cairo_surface_t* backing = w.backing.Get();
    double sx = 0, sy = 0;
    if (backing) cairo_surface_get_device_scale(backing, &sx, &sy);
    // The existing backing is kept when size, format and device scale all match, so repeated
    // presents only copy pixels.
    if (backing && cairo_image_surface_get_width(backing) == width &&
        cairo_image_surface_get_height(backing) == height &&
        cairo_image_surface_get_format(backing) == format && sx == scale)
        return;
    // On X11 a surface made for the window lives in memory shared with the
    // server, so each draw is one transfer instead of a conversion into a
    // fresh shared buffer first.
    GdkWindow* target = w.area ? gtk_widget_get_window(w.area) : nullptr;
    // Without a realized drawing area, the backing is a plain image surface.
    w.backing.Reset(target ? gdk_window_create_similar_image_surface(target, format, width,
                                                                     height, 1)
                           : cairo_image_surface_create(format, width, height));
    cairo_surface_set_device_scale(w.backing.Get(), scale, scale);
}

// Copies the device pixels under a logical rectangle from the canvas into the backing, then asks
// GTK to redraw them. Example: at scale 2 the logical {10,10,20,20} becomes the device
// {20,20,40,40}. That rectangle is clipped to the canvas, copied row by row and turned back into
// logical coordinates by ToLogicalCover for the redraw.
void GtkPlatform::CopyToBacking(NativeWindow& w, const Canvas& canvas, const Rect& logical) {
    const Rect area = canvas.ToDevice(logical);
    Rect r = area.intersect(canvas.bounds());
    cairo_surface_t* backing = w.backing.Get();
    if (r.empty() || !backing) return;
    // Cairo needs a flush before its image data is written directly, and the surface must be
    // marked dirty afterwards.
    cairo_surface_flush(backing);
    unsigned char* data = cairo_image_surface_get_data(backing);
    int stride = cairo_image_surface_get_stride(backing);
    // Both sides take four bytes per pixel. The backing must therefore match the canvas size,
    // which EnsureBacking makes sure of before each copy.
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(data + static_cast<size_t>(y) * stride + static_cast<size_t>(r.left) * 4,
                    canvas.row(y) + r.left, static_cast<size_t>(r.width()) * 4);
    cairo_surface_mark_dirty(backing);
    const Rect q = canvas.scale.ToLogicalCover(r);
    if (w.area) gtk_widget_queue_draw_area(w.area, q.left, q.top, q.width(), q.height());
}

// An opaque present clears the layered flag, and a colour-keyed window recomputes its shape from
// the new pixels.
void GtkPlatform::PresentOpaque(WindowHandle window, const Canvas& canvas, const Rect& area) {
    NativeWindow* w = FindAlive(window);
    if (!w || !canvas.pixels || canvas.width <= 0 || canvas.height <= 0) return;
    w->layered = false;
    EnsureBacking(*w, canvas, false);
    CopyToBacking(*w, canvas, area);
    if (w->colorKeyed) UpdateContentShape(window);
}

// Copies the whole canvas. The content and click shapes are recomputed only when the alpha
// fingerprint changes or no content shape exists yet.
void GtkPlatform::PresentLayered(WindowHandle window, const Canvas& canvas) {
    NativeWindow* w = FindAlive(window);
    if (!w || !canvas.pixels || canvas.width <= 0 || canvas.height <= 0) return;
    w->exStyle |= kWsExLayered;
    w->layered = true;
    EnsureBacking(*w, canvas, true);
    CopyToBacking(*w, canvas, canvas.scale.ToLogicalCover(canvas.bounds()));
    uint64_t fingerprint =
        AlphaFingerprint(canvas.pixels, canvas.width, canvas.height, canvas.stride);
    if (fingerprint != w->alphaShapeHash || !w->contentShape) {
        w->alphaShapeHash = fingerprint;
        w->contentShape =
            RegionOf(AlphaShape(canvas.pixels, canvas.width, canvas.height, canvas.stride));
        w->clickShape = ClickShape(canvas.pixels, canvas.width, canvas.height, canvas.stride);
        ApplyShape(*w);
    }
}

// Marks a top-level's first draw once. Then it paints the backing with the source operator, so the
// backing's alpha replaces what is underneath. Without a backing, a layered window is cleared to
// transparent and any other window is filled white. FALSE lets drawing continue in other handlers.
gboolean GtkPlatform::OnDraw(WindowHandle window, cairo_t* cr) {
    NativeWindow* w = FindAlive(window);
    if (!w) return FALSE;
    if (w->window && !w->drawn) NoteToplevelDrawn(window);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (w->backing) {
        cairo_set_source_surface(cr, w->backing.Get(), 0, 0);
    } else if (w->layered) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
    } else {
        cairo_set_source_rgb(cr, 1, 1, 1);
    }
    cairo_paint(cr);
    return FALSE;
}

// Needs the layered extended style. The alpha argument is ignored, and the shape is recomputed
// only when the use of a key or the key colour changes.
bool GtkPlatform::SetLayeredAttributes(WindowHandle window, uint32_t colorKey, uint8_t,
                                       unsigned flags) {
    NativeWindow* w = FindAlive(window);
    if (!w || !(w->exStyle & kWsExLayered)) return false;
    bool keyed = (flags & kLwaColorKey) != 0;
    if (keyed != w->colorKeyed || colorKey != w->colorKey) {
        w->colorKeyed = keyed;
        w->colorKey = colorKey;
        UpdateContentShape(window);
    }
    return true;
}

// Stores the rounded rectangle for ApplyShape and applies it at once; redraw then invalidates the
// whole window.
void GtkPlatform::SetRoundRegion(WindowHandle window, const Rect& rect, int ellipseWidth,
                                 int ellipseHeight, bool redraw) {
    NativeWindow* w = FindAlive(window);
    if (!w) return;
    w->hasRoundRegion = true;
    w->roundRect = rect;
    w->roundEllipse = {ellipseWidth, ellipseHeight};
    ApplyShape(*w);
    if (redraw) InvalidateRectangle(window, nullptr);
}

// For a colour-keyed window, the content shape is what ColorKeyShape yields for the key. It is
// taken from the backing, or is the whole window before any backing exists. Each visible browser's
// area is replaced by the same test run on that browser's snapshot.
void GtkPlatform::UpdateContentShape(WindowHandle window) {
    NativeWindow* w = FindAlive(window);
    // A window without colour keying drops a stale content shape, unless it is layered, because a
    // layered window's content shape comes from its alpha.
    if (!w || !w->colorKeyed) {
        if (w && !w->layered && w->contentShape) {
            w->contentShape.Reset();
            ApplyShape(*w);
        }
        return;
    }
    uint32_t key = RgbOfColorRef(w->colorKey);
    // Regions are built in device pixels, which are k times the logical ones.
    const int k = ScaleFactorOf(w->window);
    CairoRegion region;
    if (cairo_surface_t* backing = w->backing.Get()) {
        cairo_surface_flush(backing);
        auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(backing));
        region = RegionOf(ColorKeyShape(pixels, cairo_image_surface_get_width(backing),
                                        cairo_image_surface_get_height(backing),
                                        cairo_image_surface_get_stride(backing) / 4, key));
    } else {
        // Before the first present, the whole window counts as content, at least 1 by 1.
        cairo_rectangle_int_t all{0, 0, std::max(w->rect.width(), 1) * k,
                                  std::max(w->rect.height(), 1) * k};
        region.Reset(cairo_region_create_rectangle(&all));
    }
    // A browser shows its own pixels over the window: until its first
    // snapshot it shows nothing, so a page never flashes its key colour.
    for (GtkBrowserPeer* peer : m_peers) {
        if (peer->Parent() != window || !peer->IsVisible()) continue;
        Rect placed = peer->Placement();
        cairo_rectangle_int_t cut{placed.left * k, placed.top * k, placed.width() * k,
                                  placed.height() * k};
        cairo_region_subtract_rectangle(region.Get(), &cut);
        Size size = peer->SnapshotSize();
        const std::vector<uint32_t>& pixels = peer->SnapshotPixels();
        // While a browser has no snapshot, its area stays cut out.
        if (pixels.empty() || size.cx <= 0 || size.cy <= 0) continue;
        // A scaled page's snapshot normally comes in device pixels already.
        const int enlarge = size.cx >= placed.width() * k ? 1 : k;
        const int grid = k / enlarge;
        CairoRegion page = RegionOf(
            DeviceShape(ColorKeyShape(pixels.data(), std::min(size.cx, placed.width() * grid),
                                      std::min(size.cy, placed.height() * grid), size.cx, key),
                        enlarge),
            placed.left * k, placed.top * k);
        cairo_region_union(region.Get(), page.Get());
    }
    // Equal regions skip ApplyShape, so repeated presents of the same pixels do not reshape the X
    // window.
    bool same = w->contentShape && cairo_region_equal(region.Get(), w->contentShape.Get());
    w->contentShape = std::move(region);
    if (!same) ApplyShape(*w);
}

// Builds the bounding and input shapes from the round region, the content shape and the click
// shape, then hands them to the X window and the click catcher.
void GtkPlatform::ApplyShape(NativeWindow& w) {
    if (!w.window) return;
    // Realizing first makes sure the GdkWindow that the shapes are set on exists.
    gtk_widget_realize(w.window);
    GdkWindow* gw = gtk_widget_get_window(w.window);
    if (!gw) return;
    CairoRegion shape;
    if (w.hasRoundRegion) {
        const int k = ScaleFactorOf(w.window);
        // The round rectangle is clipped to the window plus one pixel, and its size is then capped
        // at the window's.
        Rect r = w.roundRect.intersect({0, 0, w.rect.width() + 1, w.rect.height() + 1});
        shape = RegionOf(DeviceShape(RoundRectShape(std::min(r.width() - 1, w.rect.width()),
                                                    std::min(r.height() - 1, w.rect.height()),
                                                    w.roundEllipse.cx, w.roundEllipse.cy),
                                     k),
                         r.left * k, r.top * k);
    }
    // With a compositor a layered window blends its alpha itself and only
    // clicks need cutting; without one the shape cuts what is shown.
    bool blends =
        w.layered && !w.colorKeyed && gtk_widget_is_composited(w.window) &&
        gdk_window_get_visual(gw) == gdk_screen_get_rgba_visual(gdk_window_get_screen(gw));
    // Starts from the round shape alone; when the window does not blend, the content shape narrows
    // it below.
    CairoRegion bounding(shape ? cairo_region_copy(shape.Get()) : nullptr);
    CairoRegion input;
    // Every pixel of a per-pixel-alpha window that is not fully transparent
    // takes clicks, the soft edges of the artwork too, as on Windows.
    CairoRegion softEdges;
    if (cairo_region_t* content = w.contentShape.Get()) {
        if (blends) {
            // When blending, only clicks are cut: the input shape is the click shape, kept within
            // any round shape.
            input = RegionOf(w.clickShape);
            if (shape) cairo_region_intersect(input.Get(), shape.Get());
        } else {
            if (bounding) {
                cairo_region_intersect(bounding.Get(), content);
            } else {
                bounding.Reset(cairo_region_copy(content));
            }
            // Not shown without a compositor, they take clicks through a
            // window of their own.
            if (w.layered && !w.colorKeyed) {
                // Soft edges are the click pixels outside the content shown, again kept within any
                // round shape.
                softEdges = RegionOf(w.clickShape);
                cairo_region_subtract(softEdges.Get(), content);
                if (shape) cairo_region_intersect(softEdges.Get(), shape.Get());
            }
        }
    }
    SetWindowShape(gw, bounding.Get(), input.Get());
    SetClickCatcher(w.window, w.area, softEdges.Get());
}

}  // namespace kavo::gtk
