#pragma once

// The compiled-in data as the kit asks for it by number and type, and the
// application icon as GDK pictures.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <string_view>

#include "platform/gtk/gtk_handles.h"
#include "platform/platform.h"
#include "skin/resources.h"

namespace kavo::gtk {

// Type names the platform files its resources under (compared without
// regard to ASCII case).
inline constexpr std::u16string_view kIconType = u"ICON";
inline constexpr std::u16string_view kMenuType = u"MENU";

class GtkResources : public IResourceProvider {
public:
    std::string_view FindResource(int id, std::u16string_view type) override;
};

// An icon handle points at one of these.
struct GtkIcon {
    GObjectPtr<GdkPixbuf> pixbuf;
};

inline GtkIcon* IconOf(IconHandle handle) {
    return reinterpret_cast<GtkIcon*>(handle);
}

// Decodes an icon file (.ico, or any picture GDK reads) and scales it to
// cx by cy: a new reference, or null when it cannot be read or the size is
// not positive.
GdkPixbuf* DecodeIcon(std::string_view bytes, int cx, int cy);

// Straight-alpha 0xAARRGGBB pixels of a picture.
bool PixbufToArgb(GdkPixbuf* pixbuf, IconPixels& out);

}  // namespace kavo::gtk
