#pragma once

// The notification-area icons and the popup menus of the menu resource.
// Where the desktop runs a StatusNotifierItem host (GNOME with its extension,
// KDE, most panels today) an icon is a StatusNotifierItem on the session bus,
// its menu exported beside it; otherwise it is a GtkStatusIcon, which any
// host of the older X11 system tray protocol embeds.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_handles.h"
#include "platform/platform.h"

namespace kavo::gtk {

class GtkPlatform;

struct MenuEntry {
    int id = 0;
    std::string text;  // UTF-8
};

// The items of popup `index` of a menu resource (<Menu><Popup><Item id text>).
std::vector<MenuEntry> ParseMenuPopup(std::string_view xml, int index);

class GtkTray {
public:
    explicit GtkTray(GtkPlatform& platform);
    ~GtkTray();
    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;

    bool Notify(unsigned action, const TrayIconData& data);
    int TrackMenu(const std::vector<MenuEntry>& items, WindowHandle owner, Point screenPoint,
                  unsigned flags, const std::function<void(const bool&)>& runModal);

    // Whether the desktop shows the icon where the player can click it.
    bool Reachable(WindowHandle owner, unsigned id) const;

    // Signal handlers of an icon.
    gboolean OnIconButton(GtkStatusIcon* icon, GdkEventButton* event);
    void OnIndicatorItem(GtkMenuItem* item);

private:
    struct Icon {
        GObjectPtr<GtkStatusIcon> status;  // on the X11 tray
        GObjectPtr<GObject> indicator;     // or the StatusNotifierItem
        GObjectPtr<GtkWidget> menu;        // the item's menu, built ahead
        std::string pictureFolder;         // where the item's picture is written
        int pictureSerial = 0;
        uint32_t callbackMessage = 0;
        bool notifies = false;
    };
    void Apply(Icon& icon, const TrayIconData& data, unsigned flags);
    void AddIndicator(Icon& icon, const TrayIconData& data);
    void SetIndicatorPicture(Icon& icon, GdkPixbuf* picture, const std::string& tip);
    void Remove(Icon& icon);

    GtkPlatform& m_platform;
    std::map<std::pair<WindowHandle, unsigned>, Icon> m_icons;
    GdkEventPtr m_lastClick;  // the click that may open a menu
};

}  // namespace kavo::gtk
