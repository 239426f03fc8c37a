// The browser peer on WebKitGTK. WebKit's signals become the events of the
// Windows browser control: navigation policy decisions are BeforeNavigate2
// (cancelled by ignoring them), committed loads NavigateComplete2 once the
// document's title is known, failures NavigateError, new-window requests
// NewWindow3 (then opened in a window of the client), back/forward changes
// CommandStateChange. A script of the platform's own, in a world pages
// cannot see, tells frames apart and reports their documents.

#include "platform/gtk/gtk_browser.h"

#include <cstring>

#include "platform/gtk/background_play.h"
#include "platform/gtk/data_folder.h"
#include "platform/gtk/gtk_local_pages.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/page_dialogs.h"
#include "platform/gtk/page_popup.h"
#include "platform/gtk/render_policy.h"
#include "platform/web_browser_event_handler.h"
#include "skin/webbrowser.h"

namespace kavo::gtk {

namespace {

constexpr int32_t kCscNavigateForward = 1;
constexpr int32_t kCscNavigateBack = 2;
constexpr uint32_t kNwmfUserInitiated = 0x2;
constexpr int32_t kInetResourceNotFound = static_cast<int32_t>(0x800C0005u);
constexpr int32_t kInetDownloadFailure = static_cast<int32_t>(0x800C0008u);
constexpr int32_t kInetUnknownProtocol = static_cast<int32_t>(0x800C000Du);
constexpr int32_t kInetNoSession = static_cast<int32_t>(0x800C0003u);
constexpr size_t kHintLimit = 16;
constexpr size_t kPendingLimit = 8;
constexpr size_t kFrameLimit = 64;
constexpr guint kSnapshotDelayMs = 60;
constexpr guint kSnapshotRefreshMs = 1000;
// How often an unseen game page gets a frame: at most 30 a second, half a
// display's rate, enough for engines that step their game per frame.
constexpr guint kUnseenFrameMs = 33;

// Runs at the end of every document, top page and frames alike.
constexpr const char* kHostScript = R"JS(
(function () {
  if (window.__kavoHost) return;
  window.__kavoHost = true;
  var top = window === window.top;
  var frame = Math.random().toString(36).slice(2) + Date.now().toString(36);
  function post(kind, target) {
    var m = { kind: kind, top: top, frame: frame, url: String(location.href),
              title: String(document.title || ''), target: String(target || '') };
    try { window.webkit.messageHandlers.kavo.postMessage(m); } catch (e) {}
  }
  post('ready');
  if (document.readyState === 'complete') post('load');
  else window.addEventListener('load', function () { post('load'); });
  window.addEventListener('error', function () { post('scripterror'); });
  if (!top) {
    document.addEventListener('click', function (e) {
      var a = e.target;
      while (a && !(a.tagName === 'A' && a.href)) a = a.parentElement;
      if (a) post('navigate', a.href);
    }, true);
    document.addEventListener('submit', function (e) {
      if (e.target && e.target.action) post('navigate', e.target.action);
    }, true);
  } else if (document.documentElement) {
    var waiting = false;
    new MutationObserver(function () {
      if (waiting) return;
      waiting = true;
      setTimeout(function () { waiting = false; post('changed'); }, 150);
    }).observe(document.documentElement,
               { subtree: true, childList: true, attributes: true, characterData: true });
  }
})();
)JS";

constexpr const char* kCleanBodyScript = R"JS(
(function () {
  var b = document.body;
  if (!b) return;
  b.setAttribute('scroll', 'no');
  b.style.overflow = 'hidden';
  b.style.border = 'none';
  b.style.borderStyle = 'none';
  if (document.documentElement) document.documentElement.style.overflow = 'hidden';
})();
)JS";

using UserScript = Owner<WebKitUserScript, webkit_user_script_unref>;

std::string PropertyString(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> v(jsc_value_object_get_property(object, name));
    if (!v || !jsc_value_is_string(v.Get())) return {};
    GChars s(jsc_value_to_string(v.Get()));
    return s ? s.Get() : "";
}

bool PropertyBool(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> v(jsc_value_object_get_property(object, name));
    return v && jsc_value_to_boolean(v.Get());
}

// Addresses on this machine answer or fail whether a network is up or not.
bool ReachableWithoutNetwork(const char* uri) {
    const GChars scheme(uri ? g_uri_parse_scheme(uri) : nullptr);
    const bool web =
        scheme && (g_str_equal(scheme.Get(), "http") || g_str_equal(scheme.Get(), "https"));
    if (!web) return true;
    const GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
    const char* name = parsed ? g_uri_get_host(parsed.Get()) : nullptr;
    return !name || g_str_equal(name, "localhost") || g_str_has_prefix(name, "127.") ||
           g_str_equal(name, "::1") || g_str_equal(name, "[::1]");
}

GtkBrowserPeer* PeerOf(gpointer data) {
    return static_cast<GtkBrowserPeer*>(data);
}

gboolean DecidePolicyThunk(WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer data) {
    return Guarded("decide-policy", [&] { return PeerOf(data)->OnDecidePolicy(decision, type); });
}

void LoadChangedThunk(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    Guarded("load-changed", [&] { PeerOf(data)->OnLoadChanged(event); });
}

gboolean LoadFailedThunk(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                         gpointer data) {
    return Guarded("load-failed", [&] { return PeerOf(data)->OnLoadFailed(uri, error); });
}

GtkWidget* CreateThunk(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    return Guarded("create", [&] { return PeerOf(data)->OnCreate(action); });
}

gboolean ContextMenuThunk(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                          gpointer data) {
    return Guarded("context-menu", [&] { return PeerOf(data)->OnContextMenu(); });
}

gboolean ScriptDialogThunk(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    return Guarded("script-dialog", [&] { return PeerOf(data)->OnScriptDialog(dialog); });
}

void TitleThunk(GObject*, GParamSpec*, gpointer data) {
    Guarded("notify::title", [&] { PeerOf(data)->OnTitleChanged(); });
}

void BackForwardThunk(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer data) {
    Guarded("back-forward-list changed", [&] { PeerOf(data)->OnBackForwardChanged(); });
}

void ScriptMessageThunk(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    Guarded("script-message-received",
            [&] { PeerOf(data)->OnScriptMessage(webkit_javascript_result_get_js_value(result)); });
}

gboolean PermissionThunk(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // Pages get no camera, microphone, location or notifications.
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean ViewButtonThunk(GtkWidget*, GdkEventButton*, gpointer data) {
    return Guarded("web view button-press-event", [&] { return PeerOf(data)->OnButtonPress(); });
}

void ProcessTerminatedThunk(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    Guarded("web-process-terminated", [&] { PeerOf(data)->OnProcessTerminated(reason); });
}

void ResponsiveThunk(GObject*, GParamSpec*, gpointer data) {
    Guarded("notify::is-web-process-responsive", [&] { PeerOf(data)->OnResponsivenessChanged(); });
}

void ViewMappedThunk(GtkWidget*, gpointer data) {
    Guarded("web view map", [&] { PeerOf(data)->OnViewMapped(); });
}

void ViewDestroyThunk(GtkWidget*, gpointer data) {
    Guarded("web view destroy", [&] { PeerOf(data)->OnViewDestroyed(); });
}

void SnapshotReadyThunk(GObject*, GAsyncResult* result, gpointer data) {
    auto* token = static_cast<std::shared_ptr<PeerToken>*>(data);
    Guarded("snapshot finished", [&] {
        if ((*token)->peer) (*token)->peer->OnSnapshotDone(result);
    });
    delete token;
}

// WebKit finds a page silent only when the page leaves input it was sent
// unanswered, and a game left to run gets no input while the player waits
// for it. A script of the client's own world, sent every second, finds it
// without: unanswered for as long as WebKit's own check waits, the page
// counts as not responding.
constexpr guint kProbeIntervalMs = 1000;
constexpr gint64 kProbeAnswerUs = 3 * G_USEC_PER_SEC;

void ProbeAnsweredThunk(GObject* source, GAsyncResult* result, gpointer data) {
    auto* token = static_cast<std::shared_ptr<PeerToken>*>(data);
    Guarded("responsiveness probe answered", [&] {
        // Any answer counts, an error too: the process took the message.
        GObjectPtr<JSCValue>(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        if ((*token)->peer) (*token)->peer->OnProbeAnswered();
    });
    delete token;
}

gboolean ProbeTimerThunk(gpointer data) {
    Guarded("responsiveness probe timer", [&] { PeerOf(data)->Probe(); });
    return G_SOURCE_CONTINUE;
}

gboolean UnseenFrameThunk(gpointer data) {
    Guarded("unseen frame timer", [&] { PeerOf(data)->TakeUnseenFrame(); });
    return G_SOURCE_CONTINUE;
}

gboolean SnapshotTimerThunk(gpointer data) {
    Guarded("snapshot timer", [&] { PeerOf(data)->TakeSnapshot(); });
    return G_SOURCE_REMOVE;
}

gboolean SnapshotRefreshThunk(gpointer data) {
    Guarded("snapshot refresh timer", [&] { PeerOf(data)->ScheduleSnapshot(); });
    return G_SOURCE_CONTINUE;
}

void PageCapturedThunk(GObject*, GAsyncResult* result, gpointer data) {
    auto* token = static_cast<std::shared_ptr<PeerToken>*>(data);
    Guarded("page picture taken", [&] {
        if ((*token)->peer) (*token)->peer->OnPageCaptured(result);
    });
    delete token;
}

// Cairo's ARGB32 image: premultiplied 0xAARRGGBB words, as the kit's.
Bitmap BitmapOfSurface(cairo_surface_t* surface) {
    Bitmap bitmap;
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 &&
         cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24))
        return bitmap;
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    bitmap.Reset(width, height);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        uint32_t* out = bitmap.pixels().data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) out[x] = opaque ? (row[x] | 0xFF000000u) : row[x];
    }
    return bitmap;
}

void ClearDoneThunk(GObject* source, GAsyncResult* result, gpointer data) {
    auto* done = static_cast<std::function<void(bool)>*>(data);
    Guarded("website data cleared", [&] {
        bool ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                           result, nullptr);
        (*done)(ok);
    });
    delete done;
}

// Ignores the request when the handler cancels it, else lets it go on. The
// decision is held across the handler, which may run a nested loop (a
// message box) or end the view.
template <typename Handler>
gboolean AnswerPolicy(WebKitPolicyDecision* policy, Handler cancelled) {
    GObjectPtr<WebKitPolicyDecision> held = GObjectPtr<WebKitPolicyDecision>::Share(policy);
    if (cancelled())
        webkit_policy_decision_ignore(policy);
    else
        webkit_policy_decision_use(policy);
    return TRUE;
}

}  // namespace

// ---- The data store --------------------------------------------------------------

BrowserContext::BrowserContext(Platform& platform) {
    std::string data = std::string(g_get_user_data_dir()) + "/" + g_get_prgname();
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + g_get_prgname();
    // The engine only warns in its own words; the player's support gets the
    // client's line.
    const std::string problem = DataFolderProblem({data, cache});
    if (!problem.empty())
        platform.WriteDiagnostic("kavo: cannot write to " + problem +
                                 ": cookies and page data of this run will not be kept");
    m_data.Reset(webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                 "base-cache-directory", cache.c_str(), nullptr));
    m_context.Reset(webkit_web_context_new_with_website_data_manager(m_data.Get()));
    // A game client shows one login page and one game page and never goes
    // back and forth between sites: a browser's back-forward cache and large
    // memory cache would only hold memory. The disk cache stays.
    webkit_web_context_set_cache_model(m_context.Get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    RegisterLocalPages(m_context.Get());
    // Cookies outlive the process, as the system browser's do: a login stays.
    std::string cookies = data + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(m_data.Get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

BrowserContext::~BrowserContext() {
    if (m_firstView)
        g_object_remove_weak_pointer(G_OBJECT(m_firstView),
                                     reinterpret_cast<gpointer*>(&m_firstView));
}

WebKitWebView* BrowserContext::NewView(bool simplePage) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    UserScript script(webkit_user_script_new_for_world(
        kHostScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kScriptWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.Get(), script.Get());
    GObjectPtr<WebKitSettings> owned(webkit_settings_new());
    WebKitSettings* settings = owned.Get();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Pages may open windows without a click, as the Windows control lets
    // them: a login page's sign-in through another site often opens its
    // window from a script that runs after an answer, not from the click.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    if (simplePage) {
        ApplyRenderPolicy(settings, PlainPagePolicy());
    } else {
        ApplyRenderPolicy(settings, GamePagePolicy(DetectGl()));
        KeepRunningInBackground(settings);
    }
    // A related view joins the first view's web process: the pane and the
    // game page share one (the pane stays loaded behind the game).
    auto* view = WEBKIT_WEB_VIEW(
        m_firstView
            ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", m_firstView,
                           "user-content-manager", content.Get(), "settings", settings, nullptr)
            : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.Get(),
                           "user-content-manager", content.Get(), "settings", settings, nullptr));
    if (!m_firstView) {
        m_firstView = view;
        g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&m_firstView));
    }
    return view;
}

void BrowserContext::ClearFetchedContent(std::function<void(bool)> done) {
    // What a URL cache holds: copies of what was fetched from the network.
    // What pages stored on purpose (cookies, local and session storage,
    // IndexedDB) stays, so remembered accounts and game settings survive.
    auto types = static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
                                                     WEBKIT_WEBSITE_DATA_DISK_CACHE |
                                                     WEBKIT_WEBSITE_DATA_OFFLINE_APPLICATION_CACHE);
    webkit_website_data_manager_clear(m_data.Get(), types, 0, nullptr, ClearDoneThunk,
                                      new std::function<void(bool)>(std::move(done)));
}

// ---- The peer -----------------------------------------------------------------------

GtkBrowserPeer::GtkBrowserPeer(GtkPlatform& platform, WindowHandle parent, const Rect& rect)
    : m_platform(platform), m_parent(parent), m_token(std::make_shared<PeerToken>()), m_rect(rect) {
    m_token->peer = this;
    // An empty widget holds the view's place until the web engine may start.
    m_placeholder = GObjectPtr<GtkWidget>::Sink(gtk_drawing_area_new());
    m_host = m_platform.CreateChildForWidget(parent, m_placeholder.Get(), rect);
    if (!m_host) return;
    m_cancellable.Reset(g_cancellable_new());
    m_refreshTimer.Reset(g_timeout_add(kSnapshotRefreshMs, SnapshotRefreshThunk, this));
    m_platform.RegisterPeer(this);
    std::shared_ptr<PeerToken> token = m_token;
    m_platform.WhenFirstFrameShown([token] {
        if (token->peer) token->peer->StartView();
    });
}

void GtkBrowserPeer::StartView() {
    if (m_view || !m_platform.IsWindowAlive(m_host)) return;
    // A colour-keyed window (the login pane) shows a plain login page, whose
    // pixels are read back for the key.
    m_view = GObjectPtr<WebKitWebView>::Sink(
        m_platform.Browsers().NewView(m_platform.WantsSnapshots(m_parent)));
    m_platform.ReplaceChildWidget(m_host, GTK_WIDGET(m_view.Get()));
    m_placeholder.Reset();
    g_signal_connect(m_view.Get(), "decide-policy", G_CALLBACK(DecidePolicyThunk), this);
    g_signal_connect(m_view.Get(), "load-changed", G_CALLBACK(LoadChangedThunk), this);
    g_signal_connect(m_view.Get(), "load-failed", G_CALLBACK(LoadFailedThunk), this);
    g_signal_connect(m_view.Get(), "create", G_CALLBACK(CreateThunk), this);
    g_signal_connect(m_view.Get(), "context-menu", G_CALLBACK(ContextMenuThunk), this);
    g_signal_connect(m_view.Get(), "script-dialog", G_CALLBACK(ScriptDialogThunk), this);
    g_signal_connect(m_view.Get(), "notify::title", G_CALLBACK(TitleThunk), this);
    g_signal_connect(m_view.Get(), "permission-request", G_CALLBACK(PermissionThunk), this);
    g_signal_connect(m_view.Get(), "button-press-event", G_CALLBACK(ViewButtonThunk), this);
    g_signal_connect(m_view.Get(), "destroy", G_CALLBACK(ViewDestroyThunk), this);
    g_signal_connect(m_view.Get(), "web-process-terminated", G_CALLBACK(ProcessTerminatedThunk),
                     this);
    g_signal_connect(m_view.Get(), "notify::is-web-process-responsive",
                     G_CALLBACK(ResponsiveThunk), this);
    m_probeTimer.Reset(g_timeout_add(kProbeIntervalMs, ProbeTimerThunk, this));
    g_signal_connect(webkit_web_view_get_back_forward_list(m_view.Get()), "changed",
                     G_CALLBACK(BackForwardThunk), this);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view.Get());
    g_signal_connect(content, "script-message-received::kavo", G_CALLBACK(ScriptMessageThunk),
                     this);
    webkit_user_content_manager_register_script_message_handler_in_world(content, kMessageHandler,
                                                                         kScriptWorld);
    if (!m_platform.WantsSnapshots(m_parent)) {
        m_platform.KeepPageSeen(m_parent);
        // The engine watches the view's window from when the view is shown in it.
        g_signal_connect_after(m_view.Get(), "map", G_CALLBACK(ViewMappedThunk), this);
    }
    webkit_web_view_set_is_muted(m_view.Get(), m_platform.SoundMuted());
    std::vector<std::string> loads;
    loads.swap(m_waitingLoads);
    for (const std::string& uri : loads) webkit_web_view_load_uri(m_view.Get(), uri.c_str());
}

GtkBrowserPeer::~GtkBrowserPeer() {
    m_token->peer = nullptr;
    m_platform.UnregisterPeer(this);
    m_refreshTimer.Reset();
    m_unseenFrameTimer.Reset();
    m_probeTimer.Reset();
    m_snapshotTimer.Reset();
    if (m_cancellable) {
        g_cancellable_cancel(m_cancellable.Get());
        m_cancellable.Reset();
    }
    if (WebKitWebView* view = m_view.Get()) {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view), this);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view), this);
        g_signal_handlers_disconnect_by_data(view, this);
        if (!m_viewDestroyed) {
            webkit_web_view_stop_loading(view);
            gtk_widget_destroy(GTK_WIDGET(view));
        }
    }
    if (m_host && m_platform.IsWindowAlive(m_host)) m_platform.DestroyNativeWindow(m_host);
    m_view.Reset();
    if (m_placeholder) gtk_widget_destroy(m_placeholder.Get());
    m_placeholder.Reset();
    if (m_platform.IsWindowAlive(m_parent)) m_platform.UpdateContentShape(m_parent);
}

void GtkBrowserPeer::OnViewMapped() {
    m_platform.KeepPageSeen(m_parent);
}

void GtkBrowserPeer::OnViewDestroyed() {
    m_viewDestroyed = true;
}

bool GtkBrowserPeer::Usable() const {
    return m_view && !m_viewDestroyed;
}

ComObject* GtkBrowserPeer::TopObject() const {
    return reinterpret_cast<ComObject*>(const_cast<FrameIdentity*>(&m_top));
}

ComObject* GtkBrowserPeer::BrowserObject() const {
    return TopObject();
}

WString GtkBrowserPeer::LocalPageAddress(const WString& page) const {
    return LocalPageAddressOf(page);
}

ComObject* GtkBrowserPeer::FrameObject(const std::string& id) {
    auto it = m_frames.find(id);
    if (it == m_frames.end()) {
        if (m_frames.size() >= kFrameLimit) m_frames.clear();
        it = m_frames.emplace(id, std::make_unique<FrameIdentity>()).first;
    }
    return reinterpret_cast<ComObject*>(it->second.get());
}

// ---- Commands ---------------------------------------------------------------------------

void GtkBrowserPeer::Navigate(const WString& url) {
    bool starting = !m_view && m_host;
    if (!Usable() && !starting) return;
    std::string uri = url.ToUtf8();
    if (m_pendingNavigations.size() >= kPendingLimit) m_pendingNavigations.pop_front();
    // As the Windows control raises BeforeNavigate2 inside Navigate2, the
    // event of this navigation reaches only a sink connected now.
    m_pendingNavigations.push_back({uri, m_sink != nullptr});
    if (starting) {
        if (m_waitingLoads.size() >= kPendingLimit) m_waitingLoads.erase(m_waitingLoads.begin());
        m_waitingLoads.push_back(uri);
        return;
    }
    EndSilentProcess();
    webkit_web_view_load_uri(m_view.Get(), uri.c_str());
}

void GtkBrowserPeer::Refresh() {
    if (!Usable()) return;
    EndSilentProcess();
    webkit_web_view_reload(m_view.Get());
}

void GtkBrowserPeer::EndSilentProcess() {
    // A process that does not answer would never start the load: it ends
    // first (with the other pages it holds), and the load starts a new one.
    if (!Silent()) return;
    webkit_web_view_terminate_web_process(m_view.Get());
}

void GtkBrowserPeer::SetRect(const Rect& rect) {
    m_rect = rect;
    if (m_platform.IsWindowAlive(m_host))
        m_platform.MoveNativeWindow(m_host, rect.left, rect.top, rect.width(), rect.height(), true);
    if (m_platform.WantsSnapshots(m_parent)) {
        m_platform.UpdateContentShape(m_parent);
        ScheduleSnapshot();
    }
}

void GtkBrowserPeer::SetVisible(bool visible) {
    m_visible = visible;
    if (m_platform.IsWindowAlive(m_host))
        m_platform.ShowNativeWindow(m_host, visible ? kSwShowNa : kSwHide);
    if (m_platform.WantsSnapshots(m_parent)) m_platform.UpdateContentShape(m_parent);
}

bool GtkBrowserPeer::GetTitle(WString& title) {
    if (!Usable() || m_committedUri.empty()) return false;
    const gchar* current = webkit_web_view_get_title(m_view.Get());
    title = current && *current ? WString::FromUtf8(current) : m_title;
    return true;
}

void GtkBrowserPeer::CleanDocumentBody() {
    if (!Usable()) return;
    webkit_web_view_evaluate_javascript(m_view.Get(), kCleanBodyScript, -1, kScriptWorld, nullptr,
                                        nullptr, nullptr, nullptr);
}

void GtkBrowserPeer::AttachDocumentHost(const WebBrowserControl* control) {
    m_documentControl = control;
}

void GtkBrowserPeer::SetMuted(bool muted) {
    if (Usable()) webkit_web_view_set_is_muted(m_view.Get(), muted);
}

void GtkBrowserPeer::CapturePage(std::function<void(Bitmap)> done) {
    if (!Usable()) {
        done(Bitmap());
        return;
    }
    m_captureWaiting.push_back(std::move(done));
    if (m_captureWaiting.size() > 1) return;  // the picture being taken serves it too
    webkit_web_view_get_snapshot(m_view.Get(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, m_cancellable.Get(),
                                 PageCapturedThunk, new std::shared_ptr<PeerToken>(m_token));
}

void GtkBrowserPeer::OnPageCaptured(GAsyncResult* result) {
    Bitmap picture;
    if (Usable()) {
        CairoSurface surface(webkit_web_view_get_snapshot_finish(m_view.Get(), result, nullptr));
        picture = BitmapOfSurface(surface.Get());
    }
    std::vector<std::function<void(Bitmap)>> waiting;
    waiting.swap(m_captureWaiting);
    for (auto& done : waiting) done(picture);
}

HResult GtkBrowserPeer::TranslateKey(const Message&) {
    // WebKit handles its own keys when GTK hands them on.
    return kSFalse;
}

void GtkBrowserPeer::ConnectEvents(IBrowserEventSink* sink) {
    m_sink = sink;
}

void GtkBrowserPeer::DisconnectEvents() {
    m_sink = nullptr;
}

// ---- Raising events ----------------------------------------------------------------------

HResult GtkBrowserPeer::Raise(int dispid, BrowserEventArgs& args) {
    return m_sink ? m_sink->OnBrowserEvent(dispid, args) : kSOk;
}

BrowserEventRaiser GtkBrowserPeer::Raiser() {
    return [this](int dispid, BrowserEventArgs& args) { return Raise(dispid, args); };
}

bool GtkBrowserPeer::RaiseBeforeNavigate(const std::string& uri, ComObject* frame, bool isPost) {
    return RaiseBeforeNavigate2(Raiser(), frame, WString::FromUtf8(uri), WString(), isPost);
}

void GtkBrowserPeer::RaiseNavigateComplete(const std::string& uri, ComObject* frame) {
    RaiseNavigateComplete2(Raiser(), frame, WString::FromUtf8(uri));
}

void GtkBrowserPeer::RaiseDocumentComplete(const std::string& uri, ComObject* frame) {
    kavo::RaiseDocumentComplete(Raiser(), frame, WString::FromUtf8(uri));
}

bool GtkBrowserPeer::RaiseNavigateError(const std::string& uri, int32_t status, ComObject* frame) {
    return kavo::RaiseNavigateError(Raiser(), frame, WString::FromUtf8(uri), status);
}

void GtkBrowserPeer::RaiseCommandState() {
    if (!Usable()) return;
    bool back = webkit_web_view_can_go_back(m_view.Get());
    bool forward = webkit_web_view_can_go_forward(m_view.Get());
    std::shared_ptr<PeerToken> token = m_token;
    if (back != m_canGoBack) {
        m_canGoBack = back;
        RaiseCommandStateChange(Raiser(), kCscNavigateBack, back);
        if (!token->peer) return;
    }
    if (forward != m_canGoForward) {
        m_canGoForward = forward;
        RaiseCommandStateChange(Raiser(), kCscNavigateForward, forward);
    }
}

// ---- Signals -----------------------------------------------------------------------------

bool GtkBrowserPeer::TakePendingNavigation(const std::string& uri, bool& deliver) {
    for (size_t i = 0; i < m_pendingNavigations.size(); ++i) {
        if (m_pendingNavigations[i].uri != uri) continue;
        deliver = m_pendingNavigations[i].deliver;
        m_pendingNavigations.erase(m_pendingNavigations.begin(),
                                   m_pendingNavigations.begin() + static_cast<long>(i) + 1);
        return true;
    }
    return false;
}

gboolean GtkBrowserPeer::DecideNavigation(WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri =
        webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    auto* policy = WEBKIT_POLICY_DECISION(decision);
    bool deliver = true;
    if (webkit_navigation_action_is_redirect(action)) {
        // A server's redirect is part of the navigation the page already
        // made, not one of its own: the Windows control raises no
        // BeforeNavigate2 for it either.
        webkit_policy_decision_use(policy);
        return TRUE;
    }
    if (type == WEBKIT_NAVIGATION_TYPE_RELOAD) {
        // A reload raises no navigation events, as with the Windows control.
        m_reloading = true;
        webkit_policy_decision_use(policy);
        return TRUE;
    }
    if (type == WEBKIT_NAVIGATION_TYPE_OTHER && TakePendingNavigation(uri, deliver) && !deliver) {
        webkit_policy_decision_use(policy);
        return TRUE;
    }
    ComObject* frame = TopObject();
    for (auto it = m_frameHints.begin(); it != m_frameHints.end(); ++it) {
        if (it->first != uri) continue;
        frame = FrameObject(it->second);
        m_frameHints.erase(it);
        break;
    }
    const char* method = webkit_uri_request_get_http_method(request);
    bool isPost = method && std::strcmp(method, "POST") == 0;
    std::shared_ptr<PeerToken> token = m_token;
    return AnswerPolicy(policy, [&] { return RaiseBeforeNavigate(uri, frame, isPost); });
}

gboolean GtkBrowserPeer::DecideResponse(WebKitResponsePolicyDecision* decision) {
    auto* policy = WEBKIT_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    guint status = webkit_uri_response_get_status_code(response);
    const gchar* uri = webkit_uri_response_get_uri(response);
    if (status >= 400) {
        return AnswerPolicy(policy, [&] {
            return RaiseNavigateError(uri ? uri : "", static_cast<int32_t>(status), TopObject());
        });
    }
    // Nothing here saves files: what the view cannot show is not downloaded.
    if (!webkit_response_policy_decision_is_mime_type_supported(decision)) {
        webkit_policy_decision_ignore(policy);
        return TRUE;
    }
    return FALSE;
}

gboolean GtkBrowserPeer::OnDecidePolicy(WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type) {
    if (!Usable()) return FALSE;
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            return DecideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return DecideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        default:
            return FALSE;  // new windows go on to "create"
    }
}

void GtkBrowserPeer::OnLoadChanged(WebKitLoadEvent event) {
    if (!Usable()) return;
    std::shared_ptr<PeerToken> token = m_token;
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            m_topCompletePending = false;
            break;
        case WEBKIT_LOAD_COMMITTED: {
            const gchar* uri = webkit_web_view_get_uri(m_view.Get());
            m_committedUri = uri ? uri : "";
            m_title = WString();
            // NavigateComplete2 follows when the document reports itself,
            // with its title known; a reload raises none.
            m_topCompletePending = !m_reloading;
            RaiseCommandState();
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            if (m_topCompletePending) {
                m_topCompletePending = false;
                RaiseNavigateComplete(m_committedUri, TopObject());
                if (!token->peer) return;
            }
            m_reloading = false;
            RaiseDocumentComplete(m_committedUri, TopObject());
            if (!token->peer) return;
            ScheduleSnapshot();
            break;
        default:
            break;
    }
}

gboolean GtkBrowserPeer::OnLoadFailed(const char* uri, GError* error) {
    if (!Usable()) return FALSE;
    m_topCompletePending = false;
    m_reloading = false;
    // Navigations cancelled here (by a handler, or replaced by a newer one)
    // are not failures.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return FALSE;
    int32_t status = kInetDownloadFailure;
    if (error && error->domain == WEBKIT_NETWORK_ERROR) {
        status = error->code == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL ? kInetUnknownProtocol
                                                                      : kInetResourceNotFound;
    }
    if (status != kInetUnknownProtocol && !ReachableWithoutNetwork(uri) &&
        !g_network_monitor_get_network_available(g_network_monitor_get_default()))
        status = kInetNoSession;
    bool cancel = RaiseNavigateError(uri ? uri : "", status, TopObject());
    ScheduleSnapshot();
    // Cancelling keeps WebKit's own error page away.
    return cancel ? TRUE : FALSE;
}

GtkWidget* GtkBrowserPeer::OnCreate(WebKitNavigationAction* action) {
    if (!Usable()) return nullptr;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const gchar* context = webkit_web_view_get_uri(m_view.Get());
    ComObject* newDispatch = nullptr;
    VariantBool cancel = kVariantFalse;
    BrowserEventArgs args;
    args.newDispatch = &newDispatch;
    args.cancel = &cancel;
    args.newWindowFlags = webkit_navigation_action_is_user_gesture(action) ? kNwmfUserInitiated : 0;
    args.contextUrl = WString::FromUtf8(context ? context : "");
    args.newUrl = WString::FromUtf8(uri ? uri : "");
    WString address = args.newUrl;
    std::shared_ptr<PeerToken> token = m_token;
    Raise(kDispidNewWindow3, args);
    if (cancel != kVariantFalse || !token->peer || !Usable()) return nullptr;
    // A page's windows open in the client, in its session and with their
    // opener (an empty one too: pages write payment forms into it, and a
    // sign-in through another site posts back to the login page that
    // opened it), as the Windows control's own windows do.
    return OpenPagePopup(m_platform, m_view.Get());
}

gboolean GtkBrowserPeer::OnContextMenu() {
    // Until the document host is attached the page keeps WebKit's menu.
    if (!m_documentControl) return FALSE;
    CWebBrowserEventHandler* handler = m_documentControl->GetWebBrowserEventHandler();
    Point where = m_platform.GetCursorPosition();
    // Without a handler the host shows no context menu.
    const HResult answer = handler ? handler->ShowContextMenu(0, &where, nullptr, nullptr) : kSOk;
    return answer == kSOk ? TRUE : FALSE;
}

gboolean GtkBrowserPeer::OnScriptDialog(WebKitScriptDialog* dialog) {
    AnswerPageDialog(m_platform, m_platform.DialogParent(m_host), m_host, dialog);
    return TRUE;
}

void GtkBrowserPeer::OnTitleChanged() {
    if (!Usable()) return;
    const gchar* title = webkit_web_view_get_title(m_view.Get());
    m_title = WString::FromUtf8(title ? title : "");
    BrowserEventArgs args;
    args.text = m_title;
    Raise(kDispidTitleChange, args);
}

void GtkBrowserPeer::OnBackForwardChanged() {
    RaiseCommandState();
}

void GtkBrowserPeer::OnProcessTerminated(WebKitWebProcessTerminationReason reason) {
    // An end this program asked for is no fault of the page.
    if (!Usable() || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // The process took the document and its frames with it; a load in
    // flight will not finish.
    m_topCompletePending = false;
    m_reloading = false;
    m_frameHints.clear();
    m_frames.clear();
    m_responsive = true;
    m_probeSentAt = 0;
    std::shared_ptr<PeerToken> token = m_token;
    RaisePageProcessEnded(Raiser(), reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                        ? PageProcessEnd::kMemoryLimit
                                        : PageProcessEnd::kCrashed);
    if (token->peer) ScheduleSnapshot();
}

void GtkBrowserPeer::OnResponsivenessChanged() {
    if (Usable()) UpdateResponsiveness();
}

void GtkBrowserPeer::Probe() {
    if (!Usable()) return;
    if (m_probeSentAt == 0) {
        m_probeSentAt = g_get_monotonic_time();
        webkit_web_view_evaluate_javascript(m_view.Get(), "0", -1, kScriptWorld, nullptr, nullptr,
                                            ProbeAnsweredThunk,
                                            new std::shared_ptr<PeerToken>(m_token));
    }
    UpdateResponsiveness();
}

void GtkBrowserPeer::OnProbeAnswered() {
    m_probeSentAt = 0;
    if (Usable()) UpdateResponsiveness();
}

bool GtkBrowserPeer::Silent() const {
    const bool overdue =
        m_probeSentAt != 0 && g_get_monotonic_time() - m_probeSentAt > kProbeAnswerUs;
    return overdue || !webkit_web_view_get_is_web_process_responsive(m_view.Get());
}

void GtkBrowserPeer::UpdateResponsiveness() {
    const bool responsive = !Silent();
    if (responsive == m_responsive) return;
    m_responsive = responsive;
    RaisePageResponsiveness(Raiser(), responsive);
}

void GtkBrowserPeer::OnScriptMessage(JSCValue* value) {
    if (!Usable() || !value || !jsc_value_is_object(value)) return;
    std::string kind = PropertyString(value, "kind");
    bool top = PropertyBool(value, "top");
    std::string frame = PropertyString(value, "frame");
    std::string url = PropertyString(value, "url");
    if (kind == "ready") {
        if (top) {
            std::string title = PropertyString(value, "title");
            if (!title.empty()) m_title = WString::FromUtf8(title);
            if (m_topCompletePending && url == m_committedUri) {
                m_topCompletePending = false;
                RaiseNavigateComplete(m_committedUri, TopObject());
            }
        } else {
            RaiseNavigateComplete(url, FrameObject(frame));
        }
    } else if (kind == "load") {
        if (!top) RaiseDocumentComplete(url, FrameObject(frame));
    } else if (kind == "navigate") {
        if (!top) {
            if (m_frameHints.size() >= kHintLimit) m_frameHints.pop_front();
            m_frameHints.emplace_back(PropertyString(value, "target"), frame);
        }
    } else if (kind == "scripterror") {
        // The host's own answer: scripts keep running and nothing is shown.
    } else if (kind == "changed") {
        ScheduleSnapshot();
    }
}

gboolean GtkBrowserPeer::OnButtonPress() {
    if (m_platform.InputRefused(m_host)) return TRUE;
    if (GdkEventPtr current{gtk_get_current_event()})
        m_platform.NoteUserTime(gdk_event_get_time(current.Get()));
    // A click into the page gives the page the keyboard focus.
    if (m_platform.GetFocusWindow() != m_host) m_platform.SetFocusWindow(m_host);
    return FALSE;
}

// ---- A page playing on unseen -------------------------------------------------------------

void GtkBrowserPeer::SetWindowSeen(bool seen) {
    if (seen) {
        m_unseenFrameTimer.Reset();
        return;
    }
    if (!m_unseenFrameTimer)
        m_unseenFrameTimer.Reset(g_timeout_add(kUnseenFrameMs, UnseenFrameThunk, this));
}

void GtkBrowserPeer::TakeUnseenFrame() {
    if (!Usable()) return;
    // The engine draws a page's next frame only once the view has shown
    // the last one, and answers the page's requestAnimationFrame with it.
    // Off screen GTK draws nothing, so the view is asked to draw into a
    // single pixel: the frame counts as shown, at the cost of that pixel.
    if (!m_unseenTarget) {
        CairoSurface pixel(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
        m_unseenTarget.Reset(cairo_create(pixel.Get()));
    }
    gtk_widget_draw(GTK_WIDGET(m_view.Get()), m_unseenTarget.Get());
}

// ---- Snapshots for colour-keyed windows ----------------------------------------------------

void GtkBrowserPeer::ScheduleSnapshot() {
    if (!Usable() || !m_platform.WantsSnapshots(m_parent) || !m_visible) return;
    if (m_snapshotRunning) {
        m_snapshotAgain = true;
        return;
    }
    if (!m_snapshotTimer)
        m_snapshotTimer.Reset(g_timeout_add(kSnapshotDelayMs, SnapshotTimerThunk, this));
}

void GtkBrowserPeer::TakeSnapshot() {
    m_snapshotTimer.Release();  // the timer ends by returning G_SOURCE_REMOVE
    if (!Usable() || m_snapshotRunning) return;
    m_snapshotRunning = true;
    m_snapshotAgain = false;
    webkit_web_view_get_snapshot(m_view.Get(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, m_cancellable.Get(),
                                 SnapshotReadyThunk, new std::shared_ptr<PeerToken>(m_token));
}

void GtkBrowserPeer::OnSnapshotDone(GAsyncResult* result) {
    m_snapshotRunning = false;
    if (!Usable()) return;
    CairoSurface snapshot(webkit_web_view_get_snapshot_finish(m_view.Get(), result, nullptr));
    cairo_surface_t* surface = snapshot.Get();
    if (surface && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) {
        cairo_surface_flush(surface);
        int width = cairo_image_surface_get_width(surface);
        int height = cairo_image_surface_get_height(surface);
        int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels.data() + static_cast<size_t>(y) * width,
                        data + static_cast<size_t>(y) * stride, static_cast<size_t>(width) * 4);
        bool changed =
            pixels != m_snapshot || m_snapshotSize.cx != width || m_snapshotSize.cy != height;
        m_snapshot = std::move(pixels);
        m_snapshotSize = {width, height};
        if (changed) m_platform.UpdateContentShape(m_parent);
    }
    if (m_snapshotAgain) ScheduleSnapshot();
}

}  // namespace kavo::gtk
