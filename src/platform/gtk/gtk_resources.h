#pragma once

// The compiled-in data as the kit asks for it by number and type, and the
// application icon as GDK pictures.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <string_view>

#include <vector>

#include "platform/gtk/gtk_handles.h"
#include "platform/platform.h"
#include "skin/resource_pack.h"
#include "skin/resources.h"

namespace kavo::gtk {

// Type names the platform files its resources under (compared without
// regard to ASCII case).
inline constexpr std::u16string_view kIconType = u"ICON";
inline constexpr std::u16string_view kMenuType = u"MENU";

// The data compiled into the program, unless the program file ends in a
// resource pack (skin/resource_pack.h): a branded copy carries its brand's
// data there, and what the pack holds replaces what was compiled in.
class GtkResources : public IResourceProvider {
public:
    explicit GtkResources(const std::string& programPath = "/proc/self/exe");
    std::string_view FindResource(int id, std::u16string_view type) override;

private:
    std::vector<PackedResource> m_pack;
};

// The resource pack at the end of the file, or nothing when the file ends in
// none or cannot be read.
std::vector<PackedResource> ReadProgramPack(const std::string& path);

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
