/*
 * Reads a resource pack appended to the program file and serves resources from it, falling back to
 * data compiled into the program. It also decodes icon bytes into scaled GDK pictures and converts
 * a picture into packed ARGB pixels. The constructor reads the pack once, and FindResource
 * searches it first, so a pack entry with the same id and type wins over the compiled-in data.
 */
#include "platform/gtk/gtk_resources.h"

#include <cstdio>

#include "resource_ids.h"
#include "resources/embedded_resources.h"
#include "skin/wstring.h"

namespace kavo::gtk {

// Reads the fixed-size trailer at the end of the file to learn the pack's size, then seeks back
// that many bytes from the end and reads them. Any failed open, seek or read leaves the result
// empty.
std::vector<PackedResource> ReadProgramPack(const std::string& path) {
    std::vector<PackedResource> pack;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return pack;
    std::string bytes(kResourcePackTrailerBytes, '\0');
    if (fseeko(file, 0, SEEK_END) == 0) {
        const off_t size = ftello(file);
        if (size >= static_cast<off_t>(kResourcePackTrailerBytes) &&
            fseeko(file, size - static_cast<off_t>(kResourcePackTrailerBytes), SEEK_SET) == 0 &&
            std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
            const uint64_t packSize = ResourcePackSize(bytes);
            // A zero size, or one larger than the whole file, means the file carries no pack.
            if (packSize && packSize <= static_cast<uint64_t>(size) &&
                fseeko(file, size - static_cast<off_t>(packSize), SEEK_SET) == 0) {
                bytes.assign(static_cast<size_t>(packSize), '\0');
                if (std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size())
                    ReadResourcePack(bytes, pack);
            }
        }
    }
    std::fclose(file);
    return pack;
}

GtkResources::GtkResources(const std::string& programPath) : m_pack(ReadProgramPack(programPath)) {}

std::string_view GtkResources::FindResource(int id, std::u16string_view type) {
    for (const PackedResource& r : m_pack) {
        // The first pack entry with this id and a type equal to the asked one, ignoring ASCII
        // case, is returned.
        if (r.id == id && EqualsIgnoringAsciiCase(type, WString::FromUtf8(r.type).str()))
            return r.bytes;
    }
    if (id == IDR_SKIN_ARCHIVE && EqualsIgnoringAsciiCase(type, u"ZIPRES"))
        return resources::SkinArchive();
    if (id == IDR_CLIENT_CONFIG && EqualsIgnoringAsciiCase(type, u"XML"))
        return resources::ClientConfig();
    if (id == IDI_APP && EqualsIgnoringAsciiCase(type, kIconType)) return resources::AppIcon();
    if (id == IDR_TRAY_MENU && EqualsIgnoringAsciiCase(type, kMenuType))
        return resources::TrayMenu();
    if (id == IDR_OPERATOR && EqualsIgnoringAsciiCase(type, u"XML"))
        return resources::OperatorDocument();
    // An unknown id or type gives an empty view.
    return {};
}

GdkPixbuf* DecodeIcon(std::string_view bytes, int cx, int cy) {
    if (bytes.empty() || cx <= 0 || cy <= 0) return nullptr;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    bool ok = gdk_pixbuf_loader_write(loader.Get(), reinterpret_cast<const guchar*>(bytes.data()),
                                      bytes.size(), nullptr);
    // The loader is closed even when the write failed, and the picture is used only if both steps
    // succeeded.
    ok = gdk_pixbuf_loader_close(loader.Get(), nullptr) && ok;
    GdkPixbuf* decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader.Get()) : nullptr;
    if (!decoded) return nullptr;
    // At the asked size the loader's picture is handed out as a new reference, so it outlives the
    // loader.
    if (gdk_pixbuf_get_width(decoded) == cx && gdk_pixbuf_get_height(decoded) == cy)
        return GObjectPtr<GdkPixbuf>::Share(decoded).Release();
    // Any other size gives a new scaled copy; for example, a 48 by 48 picture asked for at 16 by
    // 16.
    return gdk_pixbuf_scale_simple(decoded, cx, cy, GDK_INTERP_HYPER);
}

bool PixbufToArgb(GdkPixbuf* pixbuf, IconPixels& out) {
    if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return false;
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (width <= 0 || height <= 0 || channels < (alpha ? 4 : 3)) return false;
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    out.width = width;
    out.height = height;
    out.argb.assign(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        // Rows are reached through the rowstride, which can be wider than width times channels.
        const guchar* p = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x, p += channels) {
            // Without alpha every pixel is opaque. For example, bytes 10, 20, 30, 128 become
            // 0x800A141E.
            uint32_t a = alpha ? p[3] : 0xFF;
            out.argb[static_cast<size_t>(y) * width + x] =
                (a << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        }
    }
    return true;
}

}  // namespace kavo::gtk
