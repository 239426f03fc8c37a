#include "platform/gtk/gtk_tray.h"

#include <cstdlib>

#include "platform/gtk/gtk_platform.h"
#include "skin/xml_document.h"

namespace kavo::gtk {

namespace {

constexpr uint32_t kWmLButtonDownMsg = kWmLButtonDown;

gboolean IconButtonThunk(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
    return Guarded("tray icon button event",
                   [&] { return static_cast<GtkTray*>(data)->OnIconButton(icon, event); });
}

struct MenuState {
    bool done = false;
    int chosen = 0;
};

void MenuItemThunk(GtkMenuItem* item, gpointer data) {
    static_cast<MenuState*>(data)->chosen =
        GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "kavo-command"));
}

void MenuDoneThunk(GtkMenuShell*, gpointer data) {
    static_cast<MenuState*>(data)->done = true;
}

}  // namespace

std::vector<MenuEntry> ParseMenuPopup(std::string_view xml, int index) {
    std::vector<MenuEntry> items;
    XmlDocument document;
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
        if (id.empty() || *end != '\0' || value <= 0 || value > 0xFFFF) continue;
        items.push_back(
            {static_cast<int>(value), WString(item.GetAttributeValue(u"text")).ToUtf8()});
    }
    return items;
}

GtkTray::GtkTray(GtkPlatform& platform) : m_platform(platform) {}

GtkTray::~GtkTray() {
    for (auto& entry : m_icons) Remove(entry.second);
    m_icons.clear();
}

void GtkTray::Apply(Icon& icon, const TrayIconData& data, unsigned flags) {
    if (flags & kNifMessage) {
        icon.callbackMessage = data.callbackMessage;
        icon.notifies = true;
    }
    if ((flags & kNifIcon) && data.icon && IconOf(data.icon)->pixbuf)
        gtk_status_icon_set_from_pixbuf(icon.status.Get(), IconOf(data.icon)->pixbuf.Get());
    if (flags & kNifTip) {
        std::string tip = data.tip.ToUtf8();
        gtk_status_icon_set_tooltip_text(icon.status.Get(), tip.c_str());
    }
}

void GtkTray::Remove(Icon& icon) {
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
            if (it != m_icons.end() || !m_platform.IsWindowAlive(data.owner) ||
                data.tip.GetLength() > 127)
                return false;
            Icon icon;
            icon.status.Reset(gtk_status_icon_new());
            GtkStatusIcon* status = icon.status.Get();
            gtk_status_icon_set_name(status, g_get_prgname());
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
    auto owner = static_cast<WindowHandle>(g_object_get_data(G_OBJECT(status), "kavo-owner"));
    unsigned id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(status), "kavo-id"));
    auto it = m_icons.find({owner, id});
    if (it == m_icons.end() || !it->second.notifies || !m_platform.IsWindowAlive(owner))
        return TRUE;
    if (m_platform.InputBlocked()) return TRUE;
    m_platform.NoteUserTime(event->time);
    uint32_t mouse = 0;
    bool left = event->button == 1, right = event->button == 3;
    if (event->type == GDK_BUTTON_PRESS)
        mouse = left ? kWmLButtonDownMsg : right ? kWmRButtonDown : 0;
    else if (event->type == GDK_2BUTTON_PRESS)
        mouse = left ? kWmLButtonDblClk : right ? kWmRButtonDblClk : 0;
    else if (event->type == GDK_BUTTON_RELEASE)
        mouse = left ? kWmLButtonUp : right ? kWmRButtonUp : 0;
    if (!mouse) return TRUE;
    m_lastClick.Reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    m_platform.PostWindowMessage(owner, it->second.callbackMessage, id,
                                 static_cast<intptr_t>(mouse));
    return TRUE;
}

int GtkTray::TrackMenu(const std::vector<MenuEntry>& items, WindowHandle owner, Point screenPoint,
                       unsigned flags, const std::function<void(const bool&)>& runModal) {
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
    GdkRectangle at{screenPoint.x, screenPoint.y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), root, &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, m_lastClick.Get());
    if (gtk_widget_get_visible(menu)) runModal(state.done);
    g_signal_handlers_disconnect_by_data(menu, &state);
    gtk_widget_destroy(menu);
    held.Reset();
    int chosen = state.chosen;
    bool known = false;
    for (const MenuEntry& entry : items) known = known || entry.id == chosen;
    if (!known) return 0;
    if (!(flags & kTpmReturnCmd) && m_platform.IsWindowAlive(owner))
        m_platform.PostWindowMessage(owner, kWmCommand, MakeWParam(chosen, 0), 0);
    return chosen;
}

}  // namespace kavo::gtk
