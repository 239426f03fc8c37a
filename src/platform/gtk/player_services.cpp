// What the game window offers the player on Linux: sound off through each
// web view's own mute, the player's kept choices in a key file of the
// client's data folder, files written to the pictures folder, notices as
// desktop notifications, and hiding every window of the client at once.

#include <gio/gio.h>

#include <string>

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/page_popup.h"

// Last: Xlib's macros (None, Bool, Status) clash with names above.
#include <gtk/gtkx.h>

namespace kavo::gtk {

namespace {

constexpr const char* kPlayerGroup = "player";
constexpr const char* kPlayerFile = "player.ini";

std::string PlayerFilePath() {
    return std::string(g_get_user_data_dir()) + "/" + g_get_prgname() + "/" + kPlayerFile;
}

using KeyFile = Owner<GKeyFile, g_key_file_unref>;

KeyFile LoadPlayerFile() {
    KeyFile file(g_key_file_new());
    g_key_file_load_from_file(file.Get(), PlayerFilePath().c_str(), G_KEY_FILE_KEEP_COMMENTS,
                              nullptr);
    return file;
}

std::string Reason(const GError* error) {
    return error && error->message ? error->message : "unknown error";
}

void NoticeSent(GObject* source, GAsyncResult* result, gpointer) {
    // A desktop without a notification service: the notice is lost, as a
    // balloon is where the tray has no room for one.
    GErrorPtr error;
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    error.Reset(raw);
}

}  // namespace

void GtkPlatform::SetSoundMuted(bool muted) {
    m_soundMuted = muted;
    for (GtkBrowserPeer* peer : m_peers) peer->SetMuted(muted);
    MutePagePopups(muted);
}

bool GtkPlatform::LoadPlayerValue(const WString& name, WString& value) {
    KeyFile file = LoadPlayerFile();
    GChars text(g_key_file_get_string(file.Get(), kPlayerGroup, name.ToUtf8().c_str(), nullptr));
    if (!text) return false;
    value = WString::FromUtf8(text.Get());
    return true;
}

bool GtkPlatform::SavePlayerValue(const WString& name, const WString& value) {
    KeyFile file = LoadPlayerFile();
    g_key_file_set_string(file.Get(), kPlayerGroup, name.ToUtf8().c_str(), value.ToUtf8().c_str());
    const std::string path = PlayerFilePath();
    GChars folder(g_path_get_dirname(path.c_str()));
    if (g_mkdir_with_parents(folder.Get(), 0700) != 0) return false;
    return g_key_file_save_to_file(file.Get(), path.c_str(), nullptr);
}

WString GtkPlatform::GetPicturesFolder() {
    // XDG_PICTURES_DIR of the user's user-dirs.dirs, read afresh: the
    // player may have moved it since the client started.
    g_reload_user_special_dirs_cache();
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    if (pictures && *pictures) return WString::FromUtf8(pictures);
    return WString::FromUtf8(std::string(g_get_home_dir()) + "/Pictures");
}

bool GtkPlatform::SaveNewFile(const WString& path, std::string_view bytes, std::string& reason) {
    const std::string file = path.ToUtf8();
    GChars folder(g_path_get_dirname(file.c_str()));
    if (g_mkdir_with_parents(folder.Get(), 0755) != 0) {
        reason = std::string(folder.Get()) + ": " + g_strerror(errno);
        return false;
    }
    GObjectPtr<GFile> target(g_file_new_for_path(file.c_str()));
    GError* raw = nullptr;
    GObjectPtr<GFileOutputStream> out(
        g_file_create(target.Get(), G_FILE_CREATE_NONE, nullptr, &raw));
    GErrorPtr error(raw);
    if (!out) {
        reason = Reason(error.Get());
        return false;
    }
    gsize written = 0;
    bool ok = g_output_stream_write_all(G_OUTPUT_STREAM(out.Get()), bytes.data(), bytes.size(),
                                        &written, nullptr, &raw);
    error.Reset(raw);
    raw = nullptr;
    // Closing flushes: a full disk may show only now.
    const bool closed = g_output_stream_close(G_OUTPUT_STREAM(out.Get()), nullptr, ok ? &raw : nullptr);
    if (ok && !closed) {
        error.Reset(raw);
        ok = false;
    }
    if (!ok) {
        reason = Reason(error.Get());
        // No half picture is left behind.
        g_file_delete(target.Get(), nullptr, nullptr);
    }
    return ok;
}

void GtkPlatform::ShowDesktopNotice(const WString& title, const WString& text) {
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!bus) return;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    const std::string app = m_applicationName.ToUtf8();
    g_dbus_connection_call(
        bus.Get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, g_get_prgname(),
                      title.ToUtf8().c_str(), text.ToUtf8().c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, NoticeSent, nullptr);
}

void GtkPlatform::HideClientWindows(bool hide) {
    if (hide) {
        m_hiddenWindows.clear();
        m_hiddenGtkWindows.clear();
        for (const auto& [handle, record] : Records()) {
            auto* w = static_cast<NativeWindow*>(record.get());
            if (!w->isChild() && w->visible && !w->destroying)
                m_hiddenWindows.push_back(w->handle);
        }
        for (WindowHandle window : m_hiddenWindows) ShowNativeWindow(window, kSwHide);
        // The pages' own windows and boxes, which are GTK's alone. Menus
        // and the tray's embedded icon are not the player's windows.
        GListPtr all(gtk_window_list_toplevels());
        for (GList* item = all.Get(); item; item = item->next) {
            GtkWidget* widget = GTK_WIDGET(item->data);
            if (HandleOfWidget(widget) || GTK_IS_PLUG(widget) ||
                gtk_window_get_window_type(GTK_WINDOW(widget)) != GTK_WINDOW_TOPLEVEL ||
                !gtk_widget_get_visible(widget))
                continue;
            m_hiddenGtkWindows.push_back(GObjectPtr<GtkWidget>::Share(widget));
            gtk_widget_hide(widget);
        }
        return;
    }
    for (WindowHandle window : m_hiddenWindows)
        if (IsWindowAlive(window)) ShowNativeWindow(window, kSwShowNa);
    for (const auto& widget : m_hiddenGtkWindows) gtk_widget_show(widget.Get());
    m_hiddenWindows.clear();
    m_hiddenGtkWindows.clear();
}

}  // namespace kavo::gtk
