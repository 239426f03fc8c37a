// Process-level services: message boxes, the executable and desktop paths,
// the desktop entry, one-instance markers, the session autostart entry,
// the browser cache clean, opening addresses, monitors.

#include <glib/gstdio.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/gtk/desktop_entry.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/instance_marker.h"
#include "platform/gtk/render_policy.h"
#include "platform/gtk/window_shape.h"

namespace kavo::gtk {

namespace {

// Marker handles: the socket descriptor plus one (an unnamed marker, which
// nothing can find, is a handle without a socket).
struct Marker {
    int fd = -1;
};

// The machine-wide autostart folder: the first system configuration folder
// (XDG_CONFIG_DIRS, /etc/xdg by default) holds the entries every session
// starts.
std::string SystemAutostartFolder() {
    const gchar* const* dirs = g_get_system_config_dirs();
    std::string base = dirs && dirs[0] ? dirs[0] : "/etc/xdg";
    return base + "/autostart";
}

struct StartupKey {
    std::string folder;
};

struct BoxButton {
    const char* label;
    int id;
};

std::vector<BoxButton> ButtonsOf(unsigned type) {
    switch (type) {
        case kMbOkCancel:
            return {{"确定", kIdOk}, {"取消", kIdCancel}};
        case kMbYesNoCancel:
            return {{"是(_Y)", kIdYes}, {"否(_N)", kIdNo}, {"取消", kIdCancel}};
        case kMbYesNo:
            return {{"是(_Y)", kIdYes}, {"否(_N)", kIdNo}};
        default:
            return {{"确定", kIdOk}};
    }
}

GtkMessageType MessageTypeOf(unsigned icon) {
    switch (icon) {
        case kMbIconError:
            return GTK_MESSAGE_ERROR;
        case kMbIconQuestion:
            return GTK_MESSAGE_QUESTION;
        case kMbIconWarning:
            return GTK_MESSAGE_WARNING;
        case kMbIconInformation:
            return GTK_MESSAGE_INFO;
        default:
            return GTK_MESSAGE_OTHER;
    }
}

// The themes' names of the four message-box icons.
const char* IconNameOf(unsigned icon) {
    switch (icon) {
        case kMbIconError:
            return "dialog-error";
        case kMbIconQuestion:
            return "dialog-question";
        case kMbIconWarning:
            return "dialog-warning";
        case kMbIconInformation:
            return "dialog-information";
        default:
            return nullptr;
    }
}

constexpr int kBoxFocusAttempts = 40;
constexpr guint kBoxFocusRetryMs = 50;

struct BoxFocusRetry {
    GtkWidget* dialog = nullptr;
    int attempts = 0;
    SourceId timer;
};

struct BoxState {
    bool done = false;
    int response = GTK_RESPONSE_NONE;
    bool closable = false;  // Escape and the window manager's close answer
};

void BoxResponseThunk(GtkDialog*, gint response, gpointer data) {
    auto* state = static_cast<BoxState*>(data);
    if (response == GTK_RESPONSE_DELETE_EVENT && !state->closable) return;
    state->response = response;
    state->done = true;
}

gboolean BoxDeleteThunk(GtkWidget*, GdkEvent*, gpointer data) {
    // A box without a way to cancel cannot be closed, as on Windows.
    return static_cast<BoxState*>(data)->closable ? FALSE : TRUE;
}

// Asks for the focus again once the keys that called the box up (Alt+F4,
// say, seen only by the window manager) are released: until then a window
// manager counts the key press as newer than the box and refuses it.
gboolean BoxFocusRetryThunk(gpointer data) {
    return Guarded("message box focus timer", [&]() -> gboolean {
        auto* retry = static_cast<BoxFocusRetry*>(data);
        if (!retry->dialog) {
            retry->timer.Release();
            return G_SOURCE_REMOVE;
        }
        if (AnyKeyHeld(retry->dialog) && ++retry->attempts < kBoxFocusAttempts)
            return G_SOURCE_CONTINUE;
        gtk_window_present_with_time(GTK_WINDOW(retry->dialog), MarkUserActivity(retry->dialog));
        retry->timer.Release();
        return G_SOURCE_REMOVE;
    });
}

void BoxDestroyThunk(GtkWidget*, gpointer data) {
    static_cast<BoxState*>(data)->done = true;
}

gboolean ClearTimeoutThunk(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

}  // namespace

// ---- Message boxes --------------------------------------------------------------

int GtkPlatform::ShowMessageBox(WindowHandle owner, const WString& text, const WString& caption,
                                unsigned flags) {
    unsigned type = flags & kMbTypeMask;
    std::vector<BoxButton> buttons = ButtonsOf(type);
    GtkWindow* parent = DialogParent(owner);
    // Held across the modal loop, which may end with the box destroyed.
    GObjectPtr<GtkWidget> held = GObjectPtr<GtkWidget>::Share(gtk_message_dialog_new(
        parent, GTK_DIALOG_DESTROY_WITH_PARENT, MessageTypeOf(flags & kMbIconMask),
        GTK_BUTTONS_NONE, "%s", text.ToUtf8().c_str()));
    GtkWidget* dialog = held.Get();
    gtk_window_set_title(GTK_WINDOW(dialog), caption.ToUtf8().c_str());
    gtk_window_set_position(GTK_WINDOW(dialog),
                            parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    if (!parent) gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    for (const BoxButton& b : buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), b.label, b.id);
    if (const char* icon = IconNameOf(flags & kMbIconMask)) {
        GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
        gtk_widget_show(image);
    }
    // The first button is the default one: Return answers it whichever
    // button has the focus.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.front().id);
    if (GtkWidget* first =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), buttons.front().id))
        gtk_widget_grab_focus(first);

    bool closable = type == kMbOk || type == kMbOkCancel || type == kMbYesNoCancel;
    int response = RunOwnedDialog(owner, dialog, text.ToUtf8(), closable);
    gtk_widget_destroy(dialog);

    if (response == GTK_RESPONSE_DELETE_EVENT || response == GTK_RESPONSE_NONE) {
        for (const BoxButton& b : buttons)
            if (b.id == kIdCancel) return kIdCancel;
        return type == kMbOk ? kIdOk : buttons.back().id;
    }
    return response;
}

GtkWindow* GtkPlatform::DialogParent(WindowHandle owner) {
    NativeWindow* record = FindAlive(TopLevelOf(owner));
    return record && record->window ? GTK_WINDOW(record->window) : nullptr;
}

int GtkPlatform::RunOwnedDialog(WindowHandle owner, GtkWidget* dialog, const std::string& text,
                                bool closable) {
    NativeWindow* ownerRecord = FindAlive(TopLevelOf(owner));
    BoxState state;
    state.closable = closable;
    g_signal_connect(dialog, "response", G_CALLBACK(BoxResponseThunk), &state);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(BoxDeleteThunk), &state);
    g_signal_connect(dialog, "destroy", G_CALLBACK(BoxDestroyThunk), &state);

    // The box's text is published on its window, as any program can read a
    // box's text on Windows (accessibility and automation tools do).
    gtk_widget_realize(dialog);
    if (GdkWindow* gw = gtk_widget_get_window(dialog)) {
        gdk_property_change(gw, gdk_atom_intern_static_string("_KAVO_MESSAGE_TEXT"),
                            gdk_atom_intern_static_string("UTF8_STRING"), 8, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(text.data()),
                            static_cast<gint>(text.size()));
    }
    // The owner takes no input while its box is up.
    WindowHandle ownerHandle = ownerRecord ? ownerRecord->handle : nullptr;
    bool ownerWasEnabled = ownerRecord && !(ownerRecord->style & kWsDisabled);
    if (ownerWasEnabled)
        SetWindowField(ownerHandle, kGwlStyle,
                       static_cast<intptr_t>(ownerRecord->style | kWsDisabled));
    gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
    // A box answers what the user just did (often through the window
    // manager, whose key press we never see): it is mapped with the server's
    // current time as the user's last activity, so it takes the focus as a
    // Windows message box does.
    gtk_window_present_with_time(GTK_WINDOW(dialog), MarkUserActivity(dialog));
    BoxFocusRetry retry;
    retry.dialog = dialog;
    retry.timer.Reset(g_timeout_add(kBoxFocusRetryMs, BoxFocusRetryThunk, &retry));

    RunModalUntil(state.done);
    retry.timer.Reset();

    if (NativeWindow* o = FindAlive(ownerHandle); o && ownerWasEnabled) {
        SetWindowField(ownerHandle, kGwlStyle, static_cast<intptr_t>(o->style & ~kWsDisabled));
        if (o->visible && !o->minimized()) ActivateWindow(ownerHandle, Activation::kByProgram);
    }
    g_signal_handlers_disconnect_by_data(dialog, &state);
    return state.response;
}

// ---- Process -----------------------------------------------------------------------

void GtkPlatform::EndProcess(int code) {
    std::fflush(nullptr);
    _exit(code);
}

WString GtkPlatform::GetExecutablePath() {
    char buffer[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return WString();
    return WString::FromUtf8(std::string_view(buffer, static_cast<size_t>(n)));
}

WString GtkPlatform::GetDesktopFolder() {
    const gchar* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
    if (!desktop || !*desktop) return WString();
    std::string path = desktop;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return WString::FromUtf8(path);
}

bool GtkPlatform::SaveShortcut(const WString& linkPath, const WString& target) {
    std::string path = DesktopEntryPath(linkPath.ToUtf8());
    GChars folder(g_path_get_dirname(path.c_str()));
    std::string name = GChars(g_path_get_basename(path.c_str())).Get();
    const std::string suffix = ".desktop";
    name = name.substr(0, name.size() - suffix.size());
    // A desktop that is not there yet is made, as the session would have.
    if (g_mkdir_with_parents(folder.Get(), 0755) != 0) return false;
    std::string entry = ApplicationEntry(name, target.ToUtf8());
    if (!g_file_set_contents(path.c_str(), entry.data(), static_cast<gssize>(entry.size()),
                             nullptr))
        return false;
    // Desktops launch only entries marked executable.
    g_chmod(path.c_str(), 0755);
    return true;
}

// ---- One-instance markers -------------------------------------------------------------

MarkerHandle GtkPlatform::OpenInstanceMarker(const WString& name) {
    if (name.IsEmpty()) return nullptr;
    if (!InstanceMarkerExists(InstanceSocketName(getuid(), name.ToUtf8()))) return nullptr;
    return reinterpret_cast<MarkerHandle>(new Marker{});
}

MarkerHandle GtkPlatform::CreateInstanceMarker(const WString& name) {
    auto* marker = new Marker{};
    if (!name.IsEmpty())
        marker->fd = CreateInstanceMarkerSocket(InstanceSocketName(getuid(), name.ToUtf8()));
    return reinterpret_cast<MarkerHandle>(marker);
}

void GtkPlatform::CloseInstanceMarker(MarkerHandle handle) {
    auto* marker = reinterpret_cast<Marker*>(handle);
    if (!marker) return;
    if (marker->fd >= 0) close(marker->fd);
    delete marker;
}

// ---- Start with the session --------------------------------------------------------------

StartupKeyHandle GtkPlatform::OpenStartupKey() {
    std::string folder = SystemAutostartFolder();
    // As with the machine-wide Run key, only an account that may write
    // there gets a handle.
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0 || access(folder.c_str(), W_OK) != 0)
        return nullptr;
    return reinterpret_cast<StartupKeyHandle>(new StartupKey{folder});
}

bool GtkPlatform::SetStartupValue(StartupKeyHandle handle, const WString& name,
                                  const WString& commandLine) {
    auto* key = reinterpret_cast<StartupKey*>(handle);
    std::string file = name.ToUtf8();
    if (!key || !IsPlainFileName(file)) return false;
    std::string entry = StartupEntry(file, commandLine.ToUtf8());
    std::string path = key->folder + "/" + file + ".desktop";
    return g_file_set_contents(path.c_str(), entry.data(), static_cast<gssize>(entry.size()),
                               nullptr);
}

void GtkPlatform::CloseStartupKey(StartupKeyHandle handle) {
    delete reinterpret_cast<StartupKey*>(handle);
}

// ---- Browser cache ---------------------------------------------------------------------

CacheCleanResult GtkPlatform::CleanBrowserCache() {
    CacheCleanResult result;
    bool done = false, success = false, timedOut = false;
    Browsers().ClearFetchedContent([&done, &success](bool ok) {
        success = ok;
        done = true;
    });
    // Synchronous, as the client expects: input waits until the clean is over.
    constexpr guint kCleanTimeoutSeconds = 20;
    SourceId timeout(g_timeout_add_seconds(kCleanTimeoutSeconds, ClearTimeoutThunk, &timedOut));
    ++m_inputBlocked;
    while (!done && !timedOut) g_main_context_iteration(nullptr, TRUE);
    --m_inputBlocked;
    if (timedOut) timeout.Release();  // it ended itself
    result.completed = done && success;
    return result;
}

// ---- Opening addresses ---------------------------------------------------------------------

bool GtkPlatform::OpenInDefaultBrowser(const WString& address) {
    std::string uri = address.ToUtf8();
    // Only web addresses are opened: a page must not make the desktop open
    // files or run handlers of other schemes.
    GChars scheme(g_uri_parse_scheme(uri.c_str()));
    bool web = scheme && (g_ascii_strcasecmp(scheme.Get(), "http") == 0 ||
                          g_ascii_strcasecmp(scheme.Get(), "https") == 0);
    if (!web) return false;
    if (GChars opener{g_find_program_in_path("xdg-open")}) {
        gchar* argv[] = {opener.Get(), const_cast<gchar*>(uri.c_str()), nullptr};
        gchar** environment = g_get_environ();
        for (const std::string& name : ClientOnlyVariables())
            environment = g_environ_unsetenv(environment, name.c_str());
        const bool started = g_spawn_async(nullptr, argv, environment, G_SPAWN_STDOUT_TO_DEV_NULL,
                                           nullptr, nullptr, nullptr, nullptr);
        g_strfreev(environment);
        return started;
    }
    GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
    for (const std::string& name : ClientOnlyVariables())
        g_app_launch_context_unsetenv(context.Get(), name.c_str());
    return g_app_info_launch_default_for_uri(uri.c_str(), context.Get(), nullptr);
}

void GtkPlatform::SetApplicationName(const WString& name) {
    m_applicationName = name;
}

// ---- Screen -------------------------------------------------------------------------------

MonitorInfo GtkPlatform::GetMonitorInfoNear(WindowHandle window) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = nullptr;
    if (NativeWindow* w = FindAlive(TopLevelOf(window)); w && !w->minimized()) {
        Rect r = ScreenRectOf(*w);
        monitor = gdk_display_get_monitor_at_point(display, r.left + r.width() / 2,
                                                   r.top + r.height() / 2);
    }
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    MonitorInfo info;
    if (!monitor) return info;
    GdkRectangle g, a;
    gdk_monitor_get_geometry(monitor, &g);
    gdk_monitor_get_workarea(monitor, &a);
    GdkRectangle desktop;
    if (DesktopWorkArea(display, desktop)) gdk_rectangle_intersect(&g, &desktop, &a);
    info.monitor = {g.x, g.y, g.x + g.width, g.y + g.height};
    info.workArea = {a.x, a.y, a.x + a.width, a.y + a.height};
    return info;
}

}  // namespace kavo::gtk
