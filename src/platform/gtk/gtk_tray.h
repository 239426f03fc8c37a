#pragma once

// The notification-area icons (GtkStatusIcon, shown by any tray host that
// speaks the system tray protocol) and the popup menus of the menu resource.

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

    // Signal handler of an icon.
    gboolean OnIconButton(GtkStatusIcon* icon, GdkEventButton* event);

private:
    struct Icon {
        GObjectPtr<GtkStatusIcon> status;
        uint32_t callbackMessage = 0;
        bool notifies = false;
    };
    void Apply(Icon& icon, const TrayIconData& data, unsigned flags);
    void Remove(Icon& icon);

    GtkPlatform& m_platform;
    std::map<std::pair<WindowHandle, unsigned>, Icon> m_icons;
    GdkEventPtr m_lastClick;  // the click that may open a menu
};

}  // namespace kavo::gtk
