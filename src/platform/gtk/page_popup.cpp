/*
 * Opens the windows a page asks for as top-level windows, each with its own WebKit view related to
 * the opener's view, and keeps a registry of the open ones so MutePagePopups reaches all of them.
 * A PagePopup deletes itself when its window's destroy signal fires, and its destructor removes it
 * from the registry. The window stays hidden until WebKit emits ready-to-show. A pop-up's own
 * create signal goes through OpenPagePopup again, so nested pop-ups take the same path.
 */
#include "platform/gtk/page_popup.h"

#include <set>
#include <string>

#include "platform/gtk/gtk_handles.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/page_dialogs.h"

namespace kavo::gtk {

namespace {

constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;
// If a requested side is below this, including the 0 reported when the page asked for no size, the
// default size is kept.
constexpr int kMinimumSide = 100;

class PagePopup;
// A function-local static, built on first use. It holds raw pointers that stay valid because each
// destructor erases its own entry.
std::set<PagePopup*>& OpenPopups() {
    static std::set<PagePopup*> popups;
    return popups;
}

// One pop-up: its window and view, alive until the window is destroyed.
class PagePopup {
public:
    PagePopup(GtkPlatform& platform, WebKitWebView* opener) : m_platform(platform) {
        // Its own (empty) user content: the opener's scripts and message
        // handler report the opener's documents, not this page's.
        GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
        // Sink takes ownership of the new view's floating reference. related-view makes WebKit
        // place the view in the opener's web process. The opener's WebKitSettings object is
        // passed, so both views use the same settings.
        m_ownedView = GObjectPtr<WebKitWebView>::Sink(WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "user-content-manager",
                         content.Get(), "settings", webkit_web_view_get_settings(opener), nullptr)));
        m_view = m_ownedView.Get();
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(m_window), platform.ApplicationName().ToUtf8().c_str());
        gtk_window_set_default_size(GTK_WINDOW(m_window), kDefaultWidth, kDefaultHeight);
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        g_signal_connect(m_window, "destroy", G_CALLBACK(WindowDestroyed), this);
        g_signal_connect(m_view, "ready-to-show", G_CALLBACK(ReadyToShow), this);
        g_signal_connect(m_view, "close", G_CALLBACK(CloseRequested), this);
        g_signal_connect(m_view, "notify::title", G_CALLBACK(TitleChanged), this);
        g_signal_connect(m_view, "create", G_CALLBACK(CreateRequested), this);
        g_signal_connect(m_view, "script-dialog", G_CALLBACK(ScriptDialog), this);
        // These handlers get null data because they never touch the PagePopup.
        g_signal_connect(m_view, "context-menu", G_CALLBACK(NoContextMenu), nullptr);
        g_signal_connect(m_view, "permission-request", G_CALLBACK(DenyPermission), nullptr);
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(DecidePolicy), nullptr);
        // Starts with the current mute state; later changes arrive through MutePagePopups.
        webkit_web_view_set_is_muted(m_view, platform.SoundMuted());
        OpenPopups().insert(this);
    }

    ~PagePopup() {
        OpenPopups().erase(this);
        // Only handlers given this as data are removed. m_ownedView still holds the view until the
        // members are destroyed.
        g_signal_handlers_disconnect_by_data(m_view, this);
    }

    void SetMuted(bool muted) { webkit_web_view_set_is_muted(m_view, muted); }
    PagePopup(const PagePopup&) = delete;
    PagePopup& operator=(const PagePopup&) = delete;

    GtkWidget* View() const { return GTK_WIDGET(m_view); }

private:
    static PagePopup* Of(gpointer data) { return static_cast<PagePopup*>(data); }

    static void WindowDestroyed(GtkWidget*, gpointer data) {
        // The window's destroy signal is the only place a PagePopup is deleted.
        Guarded("pop-up window", [&] { delete Of(data); });
    }

    static void ReadyToShow(WebKitWebView* view, gpointer data) {
        Guarded("pop-up window", [&] {
            PagePopup* self = Of(data);
            // The size the page asked for (window.open's features), if any.
            GdkRectangle asked{0, 0, 0, 0};
            webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view),
                                                  &asked);
            // Both sides must be at least kMinimumSide. For example, a 300x50 request keeps
            // 800x600.
            if (asked.width >= kMinimumSide && asked.height >= kMinimumSide)
                gtk_window_set_default_size(GTK_WINDOW(self->m_window), asked.width,
                                            asked.height);
            gtk_widget_show_all(self->m_window);
            gtk_window_present(GTK_WINDOW(self->m_window));
        });
    }

    static void CloseRequested(WebKitWebView*, gpointer data) {
        // A script's window.close destroys the window, whose destroy signal then deletes this
        // object.
        Guarded("pop-up window", [&] { gtk_widget_destroy(Of(data)->m_window); });
    }

    static void TitleChanged(GObject*, GParamSpec*, gpointer data) {
        Guarded("pop-up window", [&] {
            PagePopup* self = Of(data);
            const gchar* title = webkit_web_view_get_title(self->m_view);
            // A null or empty title keeps the current one, which starts as the application name.
            if (title && *title) gtk_window_set_title(GTK_WINDOW(self->m_window), title);
        });
    }

    static GtkWidget* CreateRequested(WebKitWebView* view, WebKitNavigationAction*,
                                      gpointer data) {
        // This pop-up's view is the opener here. The returned widget is the new pop-up's view.
        return Guarded("pop-up create", [&] { return OpenPagePopup(Of(data)->m_platform, view); });
    }

    static gboolean ScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        return Guarded(
            "pop-up script-dialog", [&] {
                PagePopup* self = Of(data);
                // A null owner makes AnswerPageDialog put a modal grab on the box. Returning TRUE
                // marks the dialog as handled.
                AnswerPageDialog(self->m_platform, GTK_WINDOW(self->m_window), nullptr, dialog);
                return TRUE;
            });
    }

    static gboolean NoContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
        // Returning TRUE means no context menu is shown.
        return TRUE;
    }

    static gboolean DenyPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
        webkit_permission_request_deny(request);
        return TRUE;
    }

    static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
        // Nothing is saved to disk: what the view cannot show is dropped.
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Types the view can show follow the default path; all other responses are ignored, so no
        // download starts.
        if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    GtkPlatform& m_platform;
    GObjectPtr<WebKitWebView> m_ownedView;
    WebKitWebView* m_view = nullptr;
    GtkWidget* m_window = nullptr;
};

}  // namespace

GtkWidget* OpenPagePopup(GtkPlatform& platform, WebKitWebView* opener) {
    // The new object is owned by its window and freed in WindowDestroyed.
    return (new PagePopup(platform, opener))->View();
}

void MutePagePopups(bool muted) {
    for (PagePopup* popup : OpenPopups()) popup->SetMuted(muted);
}

}  // namespace kavo::gtk
