/*
 * Creates and tears down the GTK platform, and handles its window-level parts: styles, titles,
 * icons, tray menus and notices, services and browser host children. CreateGtkPlatform must run
 * first, because it fixes the program name and the X11 backend before GTK starts. The constructor
 * then records the instance as the current platform, which GTK callbacks reach through
 * CurrentPlatform. Widgets find their window handle through data stored on the widget under one
 * key.
 */
#include "platform/gtk/gtk_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/gtk/gtk_text.h"
#include "platform/gtk/health_services.h"
#include "platform/gtk/gtk_tray.h"
#include "platform/gtk/gtk_update_services.h"
#include "platform/gtk/render_policy.h"

namespace kavo {

// Exits the process with status 1 when GTK cannot open an X display, after printing the DISPLAY
// value to stderr.
std::unique_ptr<Platform> CreateGtkPlatform() {
    // The program's name keys WebKit's data folders and the window class
    // the desktop groups our windows by.
    g_set_prgname("kavo");
    // X11 only, also in a Wayland session (through XWayland): the client
    // places its own windows (the pane on the login window, centring, the
    // settings popup, full screen at the origin), which Wayland does not
    // let a program do.
    // A session that names its backend (GDK_BACKEND=wayland) would
    // otherwise leave GTK with no backend it may use.
    g_unsetenv("GDK_BACKEND");
    // The allowed backends must be set before GTK opens its display.
    gdk_set_allowed_backends("x11");
    // Set now, while no other thread reads the environment.
    gtk::PrepareGtkGl(gtk::SurelySoftwareGl());
    const bool opened = gtk_init_check(nullptr, nullptr);
    if (!opened) {
        const char* display = g_getenv("DISPLAY");
        std::fprintf(stderr,
                      "kavo: cannot open an X display (DISPLAY=%s); on Wayland the client "
                      "needs XWayland\n",
                      display && *display ? display : "unset");
        std::exit(1);
    }
    return std::make_unique<gtk::GtkPlatform>();
}

namespace gtk {

namespace {

// The last platform constructed becomes current, and its destructor clears it only if it is still
// the current one.
GtkPlatform* g_current = nullptr;
constexpr const char* kHandleKey = "kavo-window";

}  // namespace

GtkPlatform* CurrentPlatform() {
    return g_current;
}

// Returns null for a null widget, or for one that was never given a handle.
WindowHandle HandleOfWidget(GtkWidget* widget) {
    return widget ? static_cast<WindowHandle>(g_object_get_data(G_OBJECT(widget), kHandleKey))
                  : nullptr;
}

void SetHandleOfWidget(GtkWidget* widget, WindowHandle handle) {
    g_object_set_data(G_OBJECT(widget), kHandleKey, handle);
}

GtkPlatform::GtkPlatform()
    : m_textRenderer(MakePangoTextRenderer()),
      m_tray(std::make_unique<GtkTray>(*this)) {
    g_current = this;
}

// The tray goes first. Each window's timers are dropped before its widget is destroyed, and the
// records are cleared before the cursor and the browsers are released.
GtkPlatform::~GtkPlatform() {
    m_tray.reset();
    m_firstFrameTimer.Reset();
    for (auto& entry : Records()) {
        NativeWindow& w = Of(*entry.second);
        w.timers.clear();
        if (w.window) gtk_widget_destroy(w.window);
    }
    ClearRecords();
    m_cursor.Reset();
    m_browsers.reset();
    if (g_current == this) g_current = nullptr;
}

// The overlay's sensitivity changes only when the disabled bit differs between the old and new
// style.
void GtkPlatform::ApplyStyle(WindowRecord& record, uint32_t oldStyle) {
    NativeWindow& w = Of(record);
    bool wasDisabled = (oldStyle & kWsDisabled) != 0;
    if (w.overlay && wasDisabled != ((w.style & kWsDisabled) != 0))
        gtk_widget_set_sensitive(w.overlay, (w.style & kWsDisabled) == 0);
}

// Tool windows and owned windows stay off the taskbar.
void GtkPlatform::ApplyExStyle(WindowRecord& record) {
    NativeWindow& w = Of(record);
    if (w.window)
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w.window),
                                         (w.exStyle & kWsExToolWindow) != 0 || w.owner != nullptr);
}

void GtkPlatform::ApplyTitle(WindowRecord& record) {
    NativeWindow& w = Of(record);
    if (w.window) gtk_window_set_title(GTK_WINDOW(w.window), w.text.ToUtf8().c_str());
}

// Sets the big icon, then the small one, skipping handles without a pixbuf; with neither, the list
// is empty.
void GtkPlatform::ApplyIcons(WindowRecord& record) {
    NativeWindow& w = Of(record);
    if (!w.window) return;
    GListPtr list;
    for (IconHandle h : {w.bigIcon, w.smallIcon})
        if (h && IconOf(h)->pixbuf)
            list = GListPtr(g_list_append(list.Release(), IconOf(h)->pixbuf.Get()));
    gtk_window_set_icon_list(GTK_WINDOW(w.window), list.Get());
}

bool GtkPlatform::InitializeComponents() {
    return true;
}

void GtkPlatform::UninitializeComponents() {}

IUpdateServices* GtkPlatform::UpdateServices() {
    // Never destroyed: a check may still be running on its thread while the
    // process ends. The services hold no state.
    static IUpdateServices* const services = CreateGtkUpdateServices().release();
    return services;
}

namespace {
GtkHealthServices& Health() {
    static GtkHealthServices services;
    return services;
}
}  // namespace

IHealthServices* GtkPlatform::HealthServices() {
    return &Health();
}

void GtkPlatform::KeepCrashReports(std::string_view package, std::string_view version) {
    Health().KeepCrashReports(package, version);
}

// The icon handle is a pointer to a heap GtkIcon, which DestroyIcon deletes.
IconHandle GtkPlatform::LoadIconResource(int id, int cx, int cy) {
    GObjectPtr<GdkPixbuf> pixbuf(DecodeIcon(Resources().FindResource(id, kIconType), cx, cy));
    if (!pixbuf) return nullptr;
    auto* icon = new GtkIcon{std::move(pixbuf)};
    return reinterpret_cast<IconHandle>(icon);
}

bool GtkPlatform::GetIconPixels(IconHandle icon, IconPixels& pixels) {
    return icon && PixbufToArgb(IconOf(icon)->pixbuf.Get(), pixels);
}

// Clears every record's reference to the icon before deleting it.
void GtkPlatform::DestroyIcon(IconHandle icon) {
    if (!icon) return;
    for (auto& entry : Records()) {
        WindowRecord& w = *entry.second;
        if (w.bigIcon == icon) w.bigIcon = nullptr;
        if (w.smallIcon == icon) w.smallIcon = nullptr;
    }
    delete IconOf(icon);
}

// A modify carrying balloon text becomes a desktop notice instead of a tray change.
bool GtkPlatform::NotifyTrayIcon(unsigned action, const TrayIconData& data) {
    if (action == kNimModify && (data.flags & kNifInfo)) {
        ShowDesktopNotice(data.infoTitle, data.info);
        return true;
    }
    return m_tray->Notify(action, data);
}

bool GtkPlatform::IsTrayIconReachable(WindowHandle owner, unsigned id) {
    return m_tray->Reachable(owner, id);
}

// The menu is parsed from its resource, and the tray runs it inside RunModalUntil so messages keep
// flowing while it is open.
int GtkPlatform::TrackMenu(int menuId, int subMenuIndex, WindowHandle owner, Point screenPoint,
                           unsigned flags) {
    std::vector<MenuEntry> items =
        ParseMenuPopup(Resources().FindResource(menuId, kMenuType), subMenuIndex);
    return m_tray->TrackMenu(items, owner, screenPoint, flags,
                             [this](const bool& done) { RunModalUntil(done); });
}

std::unique_ptr<IBrowserPeer> GtkPlatform::CreateBrowser(WindowHandle parent, const Rect& rect) {
    if (!FindAlive(parent)) return nullptr;
    auto peer = std::make_unique<GtkBrowserPeer>(*this, parent, rect);
    if (!peer->Valid()) return nullptr;
    return peer;
}

// Removes every occurrence of the peer; an unknown peer changes nothing.
void GtkPlatform::UnregisterPeer(GtkBrowserPeer* peer) {
    m_peers.erase(std::remove(m_peers.begin(), m_peers.end(), peer), m_peers.end());
}

// Works only under a parent that has an overlay. The class name KavoBrowserHost is what OnKey
// tests to treat key input as browser input.
WindowHandle GtkPlatform::CreateChildForWidget(WindowHandle parent, GtkWidget* widget,
                                               const Rect& rect) {
    NativeWindow* p = FindAlive(parent);
    if (!p || !p->overlay) return nullptr;
    auto record = std::make_unique<NativeWindow>();
    NativeWindow& w = *record;
    w.className = u"KavoBrowserHost";
    w.style = kWsChild | kWsVisible | kWsClipSiblings;
    w.parent = parent;
    w.rect = rect;
    w.visible = true;
    // w stays valid after the move because it refers to the heap object, not to the unique_ptr;
    // the handle exists before BuildChild runs.
    WindowHandle handle = AddRecord(std::move(record));
    BuildChild(w, widget);
    return handle;
}

}  // namespace gtk
}  // namespace kavo
