#pragma once

// Small move-only owners of GObject references, cairo and Pango objects, GDK
// events, GLib allocations and GLib sources, so that every reference the
// platform takes is given back on every path, and a record that holds one
// gives it back when the record goes.

#include <cairo.h>
#include <gdk/gdk.h>
#include <glib-object.h>
#include <pango/pango.h>

#include <utility>

namespace kavo::gtk {

// One pointer and the function that gives it back.
template <typename T, void (*Free)(T*)>
class Owner {
public:
    Owner() = default;
    // Takes over a reference (or allocation) the caller holds.
    explicit Owner(T* p) : m_p(p) {}
    ~Owner() { Reset(); }
    Owner(Owner&& other) noexcept : m_p(other.Release()) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    T* Get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Hands the reference to the caller.
    T* Release() { return std::exchange(m_p, nullptr); }
    void Reset(T* p = nullptr) {
        if (T* old = std::exchange(m_p, p)) Free(old);
    }

private:
    T* m_p = nullptr;
};

template <typename T>
void UnrefObject(T* object) {
    g_object_unref(object);
}

// A counted reference to a GObject.
template <typename T>
class GObjectPtr : public Owner<T, UnrefObject<T>> {
public:
    using Owner<T, UnrefObject<T>>::Owner;
    // Adds a reference of its own.
    static GObjectPtr Share(T* object) {
        if (object) g_object_ref(object);
        return GObjectPtr(object);
    }
    // Takes over a new object's floating reference (a widget not yet in a
    // container), so that the object outlives its removal from one.
    static GObjectPtr Sink(T* object) {
        if (object) g_object_ref_sink(object);
        return GObjectPtr(object);
    }
};

using CairoSurface = Owner<cairo_surface_t, cairo_surface_destroy>;
using CairoContext = Owner<cairo_t, cairo_destroy>;
using CairoRegion = Owner<cairo_region_t, cairo_region_destroy>;
using CairoFontOptions = Owner<cairo_font_options_t, cairo_font_options_destroy>;
using PangoFontDescriptionPtr = Owner<PangoFontDescription, pango_font_description_free>;
using PangoFontMetricsPtr = Owner<PangoFontMetrics, pango_font_metrics_unref>;
using PangoAttrListPtr = Owner<PangoAttrList, pango_attr_list_unref>;
using GdkEventPtr = Owner<GdkEvent, gdk_event_free>;
using GListPtr = Owner<GList, g_list_free>;
using GErrorPtr = Owner<GError, g_error_free>;
using GVariantPtr = Owner<GVariant, g_variant_unref>;
using GUriPtr = Owner<GUri, g_uri_unref>;

inline void FreeChars(gchar* text) {
    g_free(text);
}
// A string GLib allocated.
using GChars = Owner<gchar, FreeChars>;

// A GLib source (a timeout) removed when its owner goes. A source whose
// callback ends it by returning G_SOURCE_REMOVE must be released there.
class SourceId {
public:
    SourceId() = default;
    explicit SourceId(guint id) : m_id(id) {}
    ~SourceId() { Reset(); }
    SourceId(SourceId&& other) noexcept : m_id(other.Release()) {}
    SourceId& operator=(SourceId&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;

    guint Get() const { return m_id; }
    explicit operator bool() const { return m_id != 0; }
    // Forgets a source that has ended itself.
    guint Release() { return std::exchange(m_id, 0u); }
    void Reset(guint id = 0) {
        if (guint old = std::exchange(m_id, id)) g_source_remove(old);
    }

private:
    guint m_id = 0;
};

}  // namespace kavo::gtk
