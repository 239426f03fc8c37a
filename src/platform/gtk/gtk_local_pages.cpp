/*
 * Serves pages and pictures from the skin archive compiled into the program to WebKit under the
 * kavo scheme. The archive is opened from its resource on the first request and kept for the rest
 * of the run. Serve turns the request path into a member name and reads that member up to a size
 * limit. It answers with the bytes and a content type picked by extension, or with a not-found
 * error. RegisterLocalPages installs the handler, wrapped by Guarded, and LocalPageAddressOf
 * builds the matching address.
 */
#include "platform/gtk/gtk_local_pages.h"

#include <gio/gio.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gtk/gtk_guard.h"
#include "platform/gtk/gtk_handles.h"
#include "platform/gtk/gtk_resources.h"
#include "resource_ids.h"
#include "skin/zip_archive.h"

namespace kavo::gtk {

namespace {

// Upper bound passed to the archive read: 4 MiB.
constexpr size_t kMaxPageBytes = 4194304;

// The open is tried on the first call only. A missing or unreadable resource is not retried, and
// every later call then returns nullptr.
const SkinArchive* Archive() {
    static SkinArchive archive;
    static bool tried = false;
    if (!tried) {
        tried = true;
        GtkResources resources;
        std::string_view bytes = resources.FindResource(IDR_SKIN_ARCHIVE, u"ZIPRES");
        if (!bytes.empty())
            archive.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    return archive.IsOpen() ? &archive : nullptr;
}

// Picks by extension, ignoring case, so "Offline.HTML" is text/html. Anything not listed is sent
// as application/octet-stream.
const char* ContentType(const std::string& name) {
    auto endsWith = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return name.size() >= n && g_ascii_strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
    };
    if (endsWith(".html") || endsWith(".htm")) return "text/html";
    if (endsWith(".png")) return "image/png";
    if (endsWith(".css")) return "text/css";
    return "application/octet-stream";
}

void Serve(WebKitURISchemeRequest* request) {
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    // Leading slashes are stripped, so a request path of "/offline.html" becomes the member name
    // "offline.html"; a path of only slashes leaves an empty name and the not-found error.
    std::string name = path ? path : "";
    while (!name.empty() && name[0] == '/') name.erase(0, 1);
    std::vector<uint8_t> bytes;
    const SkinArchive* archive = Archive();
    if (name.empty() || !archive ||
        !archive->Read(WString::FromUtf8(name).view(), bytes, kMaxPageBytes)) {
        const GErrorPtr error(
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page %s", name.c_str()));
        webkit_uri_scheme_request_finish_error(request, error.Get());
        return;
    }
    const gsize size = bytes.size();
    // The bytes are copied because the vector ends with this call; the memory stream frees the
    // copy with g_free.
    gpointer copy = g_memdup2(bytes.data(), size);
    const GObjectPtr<GInputStream> stream(
        g_memory_input_stream_new_from_data(copy, static_cast<gssize>(size), g_free));
    webkit_uri_scheme_request_finish(request, stream.Get(), static_cast<gint64>(size),
                                     ContentType(name));
}

void ServeThunk(WebKitURISchemeRequest* request, gpointer) {
    Guarded("kavo: page request", [&] { Serve(request); });
}

}  // namespace

void RegisterLocalPages(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, kLocalPageScheme, ServeThunk, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_local(
        webkit_web_context_get_security_manager(context), kLocalPageScheme);
}

WString LocalPageAddressOf(const WString& member) {
    return WString::FromUtf8(std::string(kLocalPageScheme) + "://skin/") + member;
}

}  // namespace kavo::gtk
