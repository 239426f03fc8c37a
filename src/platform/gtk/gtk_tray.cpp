/*
 * Manages tray icons, choosing a backend for each icon when it is added: an AppIndicator when a
 * StatusNotifierItem host is registered on the session bus, otherwise a GtkStatusIcon for the X11
 * tray. Icons live in m_icons under their owner window and id. Notify adds, modifies and deletes
 * them, Apply pushes the picture, tooltip and callback message, and Remove tears each one down.
 * Status icon clicks are posted to the owner as its callback message, and indicator menu choices
 * are posted as command messages. TrackMenu pops up a transient menu and runs the caller's modal
 * loop until the menu closes, using the last recorded click as the popup's triggering event.
 */
#include "platform/gtk/gtk_tray.h"

#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <cstdlib>

#include "platform/gtk/gtk_handles.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_resources.h"
#include "resource_ids.h"
#include "skin/xml_document.h"

// Last: Xlib's macros (None, Cursor, Status) clash with names above.
#include <gdk/gdkx.h>

namespace kavo::gtk {

namespace {

constexpr uint32_t kWmLButtonDownMsg = kWmLButtonDown;

// Serves both the press and release signals; data is the GtkTray that connected it.
gboolean IconButtonThunk(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
    return Guarded("tray icon button event",
                   [&] { return static_cast<GtkTray*>(data)->OnIconButton(icon, event); });
}

// Shared by pointer between TrackMenu and the menu's signal handlers: done ends the modal loop,
// and chosen holds the picked command, 0 when there is none.
struct MenuState {
    bool done = false;
    int chosen = 0;
};

void IndicatorItemThunk(GtkMenuItem* item, gpointer data) {
    Guarded("tray menu item", [&] { static_cast<GtkTray*>(data)->OnIndicatorItem(item); });
}

// Whether a StatusNotifierItem host is registered on the session bus: only
// then does a StatusNotifierItem show anywhere. Asked each time, as hosts
// come and go with the panel that runs them.
bool StatusNotifierHostPresent() {
    // These are blocking calls; any failure to reach the bus or the watcher counts as no host.
    const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return false;
    // NO_AUTO_START keeps the query from launching a watcher, and the call gives up after 2000 ms.
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus.Get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr));
    if (!reply) return false;
    GVariant* inner = nullptr;
    g_variant_get(reply.Get(), "(v)", &inner);
    // Takes ownership of the unwrapped value; anything other than a boolean true answers false.
    const GVariantPtr value(inner);
    return g_variant_is_of_type(value.Get(), G_VARIANT_TYPE_BOOLEAN) &&
           g_variant_get_boolean(value.Get());
}

// Whether a host of the X11 system tray protocol holds the screen's tray
// selection.
bool X11TrayPresent() {
    GdkDisplay* display = gdk_display_get_default();
    // Only an X11 display can have this tray, so any other display answers false.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    char name[40];
    // The selection is per screen, for example _NET_SYSTEM_TRAY_S0 on screen 0.
    std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, name, False)) != None;
}

void MenuItemThunk(GtkMenuItem* item, gpointer data) {
    // Records the item's command; the deactivate handler, not this one, ends the loop.
    static_cast<MenuState*>(data)->chosen =
        GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "kavo-command"));
}

void MenuDoneThunk(GtkMenuShell*, gpointer data) {
    // Set when the menu closes, with or without a choice; runModal watches it through its
    // reference.
    static_cast<MenuState*>(data)->done = true;
}

}  // namespace

// index counts Popup elements among the root's children, 0 being the first; running out of
// siblings gives an empty list.
std::vector<MenuEntry> ParseMenuPopup(std::string_view xml, int index) {
    std::vector<MenuEntry> items;
    XmlDocument document;
    // Empty or unparsable XML gives no entries.
    if (xml.empty() || !document.LoadFromMem(xml.data(), xml.size())) return items;
    XmlNode popup = document.GetRoot().GetChild(u"Popup");
    for (int i = 0; i < index && popup.IsValid(); ++i) {
        do {
            popup = popup.GetSibling();
        } while (popup.IsValid() && popup.GetName() != u"Popup");
    }
    if (!popup.IsValid()) return items;
    for (XmlNode item = popup.GetChild(); item.IsValid(); item = item.GetSibling()) {
        if (item.GetName() != u"Item") continue;
        std::string id = WString(item.GetAttributeValue(u"id")).ToUtf8();
        char* end = nullptr;
        long value = std::strtol(id.c_str(), &end, 10);
        // The id must be a whole decimal string from 1 to 65535: "12" is kept, while "12a", "0",
        // "70000" and "" are dropped, which leaves 0 free to mean no choice.
        if (id.empty() || *end != '\0' || value <= 0 || value > 0xFFFF) continue;
        items.push_back(
            {static_cast<int>(value), WString(item.GetAttributeValue(u"text")).ToUtf8()});
    }
    return items;
}

GtkTray::GtkTray(GtkPlatform& platform) : m_platform(platform) {}

// An icon is reachable when it exists and some tray host can show it; an owner of the X11 tray
// selection counts for either backend.
bool GtkTray::Reachable(WindowHandle owner, unsigned id) const {
    auto it = m_icons.find({owner, id});
    if (it == m_icons.end()) return false;
    const Icon& icon = it->second;
    if (icon.indicator) return StatusNotifierHostPresent() || X11TrayPresent();
    return gtk_status_icon_is_embedded(icon.status.Get()) || X11TrayPresent();
}

GtkTray::~GtkTray() {
    // Each icon is torn down so that handlers pointing at this tray are disconnected and picture
    // files are removed.
    for (auto& entry : m_icons) Remove(entry.second);
    m_icons.clear();
}

// flags pick which fields of data apply. kNifMessage also enables notifications; until then
// OnIconButton ignores clicks.
void GtkTray::Apply(Icon& icon, const TrayIconData& data, unsigned flags) {
    if (flags & kNifMessage) {
        icon.callbackMessage = data.callbackMessage;
        icon.notifies = true;
    }
    if (icon.indicator) {
        // A missing icon, or one without a pixbuf, gives a null picture.
        GdkPixbuf* picture =
            (flags & kNifIcon) && data.icon ? IconOf(data.icon)->pixbuf.Get() : nullptr;
        // A tip-only change passes no picture, which updates just the title.
        if (picture || (flags & kNifTip)) SetIndicatorPicture(icon, picture, data.tip.ToUtf8());
        return;
    }
    // A status icon keeps its previous picture when the new icon has no pixbuf.
    if ((flags & kNifIcon) && data.icon && IconOf(data.icon)->pixbuf)
        gtk_status_icon_set_from_pixbuf(icon.status.Get(), IconOf(data.icon)->pixbuf.Get());
    if (flags & kNifTip) {
        std::string tip = data.tip.ToUtf8();
        gtk_status_icon_set_tooltip_text(icon.status.Get(), tip.c_str());
    }
}

void GtkTray::AddIndicator(Icon& icon, const TrayIconData& data) {
    // The host asks for the menu whenever it likes, so it is built ahead:
    // the tray menu's items, whose choice reaches the owner as the command of
    // the menu it shows on a right click would.
    icon.menu = GObjectPtr<GtkWidget>::Sink(gtk_menu_new());
    for (const MenuEntry& entry :
         ParseMenuPopup(m_platform.Resources().FindResource(IDR_TRAY_MENU, kMenuType), 0)) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
        g_object_set_data(G_OBJECT(item), "kavo-command", GINT_TO_POINTER(entry.id));
        // Each item carries its command and owner, because OnIndicatorItem receives only the item.
        g_object_set_data(G_OBJECT(item), "kavo-owner", data.owner);
        g_signal_connect(item, "activate", G_CALLBACK(IndicatorItemThunk), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(icon.menu.Get()), item);
        gtk_widget_show(item);
    }
    // Hosts load the picture by name from a folder of ours.
    if (const GChars folder{g_dir_make_tmp("kavo-tray-XXXXXX", nullptr)})
        icon.pictureFolder = folder.Get();
    // The indicator's name is the program name, with the icon id appended when it is non-zero: id
    // 2 gives "<prgname>-2".
    std::string name =
        std::string(g_get_prgname()) + (data.id ? "-" + std::to_string(data.id) : std::string());
    AppIndicator* indicator =
        app_indicator_new(name.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    icon.indicator.Reset(G_OBJECT(indicator));
    if (!icon.pictureFolder.empty())
        app_indicator_set_icon_theme_path(indicator, icon.pictureFolder.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(icon.menu.Get()));
}

void GtkTray::SetIndicatorPicture(Icon& icon, GdkPixbuf* picture, const std::string& tip) {
    auto* indicator = APP_INDICATOR(icon.indicator.Get());
    // The title is updated whatever then happens to the picture.
    app_indicator_set_title(indicator, tip.c_str());
    if (!picture || icon.pictureFolder.empty()) return;
    // A new name for each picture: hosts keep what they loaded by name.
    std::string name = "kavo-tray-" + std::to_string(++icon.pictureSerial);
    std::string file = icon.pictureFolder + "/" + name + ".png";
    std::string old =
        icon.pictureFolder + "/kavo-tray-" + std::to_string(icon.pictureSerial - 1) + ".png";
    // If saving fails, the indicator keeps its previous picture.
    if (!gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr)) return;
    app_indicator_set_icon_full(indicator, name.c_str(), tip.c_str());
    // The old file is removed only after the indicator points at the new name.
    g_remove(old.c_str());
}

void GtkTray::OnIndicatorItem(GtkMenuItem* item) {
    auto owner = static_cast<WindowHandle>(g_object_get_data(G_OBJECT(item), "kavo-owner"));
    int command = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "kavo-command"));
    // Commands are dropped while the owner is gone or input is blocked; otherwise they are posted,
    // not sent.
    if (!m_platform.IsWindowAlive(owner) || m_platform.InputBlocked()) return;
    m_platform.PostWindowMessage(owner, kWmCommand, MakeWParam(command, 0), 0);
}

void GtkTray::Remove(Icon& icon) {
    if (icon.indicator) {
        // Set to passive before it is released, so the host stops showing it.
        app_indicator_set_status(APP_INDICATOR(icon.indicator.Get()), APP_INDICATOR_STATUS_PASSIVE);
        icon.indicator.Reset();
        if (icon.menu) {
            GList* items = gtk_container_get_children(GTK_CONTAINER(icon.menu.Get()));
            // Disconnecting the items' handlers stops an activation that arrives after removal
            // from reaching this tray.
            for (GList* item = items; item; item = item->next)
                g_signal_handlers_disconnect_by_data(item->data, this);
            g_list_free(items);
        }
        icon.menu.Reset();
        if (!icon.pictureFolder.empty()) {
            // Only the current picture remains, so removing it leaves the folder empty for
            // g_rmdir.
            std::string file =
                icon.pictureFolder + "/kavo-tray-" + std::to_string(icon.pictureSerial) + ".png";
            g_remove(file.c_str());
            g_rmdir(icon.pictureFolder.c_str());
        }
        return;
    }
    // An icon with neither backend object has nothing to remove.
    if (!icon.status) return;
    g_signal_handlers_disconnect_by_data(icon.status.Get(), this);
    gtk_status_icon_set_visible(icon.status.Get(), FALSE);
    icon.status.Reset();
}

bool GtkTray::Notify(unsigned action, const TrayIconData& data) {
    auto key = std::make_pair(data.owner, data.id);
    auto it = m_icons.find(key);
    switch (action) {
        case kNimAdd: {
            // Adding fails for an existing key, a dead owner or a tip longer than 127 characters.
            if (it != m_icons.end() || !m_platform.IsWindowAlive(data.owner) ||
                data.tip.GetLength() > 127)
                return false;
            Icon icon;
            // The backend is fixed when the icon is added; a host that appears later does not move
            // existing icons.
            if (StatusNotifierHostPresent()) {
                AddIndicator(icon, data);
                Apply(icon, data, data.flags);
                // Activated only after Apply, so the first picture and title are in place when it
                // shows.
                app_indicator_set_status(APP_INDICATOR(icon.indicator.Get()),
                                         APP_INDICATOR_STATUS_ACTIVE);
                m_icons[key] = std::move(icon);
                return true;
            }
            icon.status.Reset(gtk_status_icon_new());
            GtkStatusIcon* status = icon.status.Get();
            gtk_status_icon_set_name(status, g_get_prgname());
            // Owner and id are stored on the status icon so OnIconButton can find its entry.
            g_object_set_data(G_OBJECT(status), "kavo-owner", data.owner);
            g_object_set_data(G_OBJECT(status), "kavo-id", GUINT_TO_POINTER(data.id));
            g_signal_connect(status, "button-press-event", G_CALLBACK(IconButtonThunk), this);
            g_signal_connect(status, "button-release-event", G_CALLBACK(IconButtonThunk), this);
            Apply(icon, data, data.flags);
            gtk_status_icon_set_visible(status, TRUE);
            m_icons[key] = std::move(icon);
            return true;
        }
        case kNimModify:
            // Modify keeps the same tip limit and applies only the flagged fields.
            if (it == m_icons.end() || data.tip.GetLength() > 127) return false;
            Apply(it->second, data, data.flags);
            return true;
        case kNimDelete:
            if (it == m_icons.end()) return false;
            Remove(it->second);
            m_icons.erase(it);
            return true;
        default:
            return false;
    }
}

gboolean GtkTray::OnIconButton(GtkStatusIcon* status, GdkEventButton* event) {
    // This handler always returns TRUE, so GTK does no further handling of these button events.
    auto owner = static_cast<WindowHandle>(g_object_get_data(G_OBJECT(status), "kavo-owner"));
    unsigned id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(status), "kavo-id"));
    auto it = m_icons.find({owner, id});
    // Clicks are dropped for unknown icons, for icons that never got kNifMessage, for dead owners
    // and while input is blocked.
    if (it == m_icons.end() || !it->second.notifies || !m_platform.IsWindowAlive(owner))
        return TRUE;
    if (m_platform.InputBlocked()) return TRUE;
    m_platform.NoteUserTime(event->time);
    uint32_t mouse = 0;
    bool left = event->button == 1, right = event->button == 3;
    // Only buttons 1 and 3 map to messages. GTK reports a double click as press, release, press,
    // double-press, release, so the owner sees down, up, down, double-click, up.
    if (event->type == GDK_BUTTON_PRESS)
        mouse = left ? kWmLButtonDownMsg : right ? kWmRButtonDown : 0;
    else if (event->type == GDK_2BUTTON_PRESS)
        mouse = left ? kWmLButtonDblClk : right ? kWmRButtonDblClk : 0;
    else if (event->type == GDK_BUTTON_RELEASE)
        mouse = left ? kWmLButtonUp : right ? kWmRButtonUp : 0;
    if (!mouse) return TRUE;
    // The click is kept so that TrackMenu can pass it as the popup's triggering event.
    m_lastClick.Reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    // wparam is the icon id and lparam the mouse message, posted as the icon's callback message.
    m_platform.PostWindowMessage(owner, it->second.callbackMessage, id,
                                 static_cast<intptr_t>(mouse));
    return TRUE;
}

int GtkTray::TrackMenu(const std::vector<MenuEntry>& items, WindowHandle owner, Point screenPoint,
                       unsigned flags, const std::function<void(const bool&)>& runModal) {
    // With no items, nothing shows and 0 is returned.
    if (items.empty()) return 0;
    MenuState state;
    // Held across the modal loop, which may end with the menu destroyed.
    GObjectPtr<GtkWidget> held = GObjectPtr<GtkWidget>::Sink(gtk_menu_new());
    GtkWidget* menu = held.Get();
    for (const MenuEntry& entry : items) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
        g_object_set_data(G_OBJECT(item), "kavo-command", GINT_TO_POINTER(entry.id));
        g_signal_connect(item, "activate", G_CALLBACK(MenuItemThunk), &state);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
    }
    g_signal_connect(menu, "deactivate", G_CALLBACK(MenuDoneThunk), &state);
    GdkWindow* root = gdk_get_default_root_window();
    // A 1x1 rectangle at the screen point, with north-west gravity on both sides, puts the menu's
    // top-left corner there.
    GdkRectangle at{screenPoint.x, screenPoint.y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), root, &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, m_lastClick.Get());
    // A menu that failed to appear skips the loop, which leaves no choice recorded.
    if (gtk_widget_get_visible(menu)) runModal(state.done);
    // Handlers are disconnected before the menu is destroyed, so no signal writes into the stack
    // state afterwards.
    g_signal_handlers_disconnect_by_data(menu, &state);
    gtk_widget_destroy(menu);
    held.Reset();
    int chosen = state.chosen;
    bool known = false;
    // Only a command from the given items counts; anything else returns 0.
    for (const MenuEntry& entry : items) known = known || entry.id == chosen;
    if (!known) return 0;
    // Unless kTpmReturnCmd is set, the command is also posted to a live owner; it is returned
    // either way.
    if (!(flags & kTpmReturnCmd) && m_platform.IsWindowAlive(owner))
        m_platform.PostWindowMessage(owner, kWmCommand, MakeWParam(chosen, 0), 0);
    return chosen;
}

}  // namespace kavo::gtk
