#pragma once

// Browsers on WebKitGTK: one shared data store (cookies, cache, storage) for
// every view of the process, and one peer per view translating WebKit's
// signals into the browser events of the kit's model.

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser_peer.h"
#include "platform/common/browser_events.h"
#include "platform/platform.h"
#include "platform/gtk/gtk_handles.h"

namespace kavo::gtk {

class GtkPlatform;

// The script world the platform's own page scripts run in. Pages cannot
// reach it: the message handler lives only there, so no host object is
// exposed to the pages themselves.
inline constexpr const char* kScriptWorld = "kavo-host";
inline constexpr const char* kMessageHandler = "kavo";

// The process's browser data: persistent cookies, disk cache and storage in
// the user's data and cache folders under the program's name. Every view
// shares one network process, and one web process where the engine allows.
// Folders that cannot be written are reported through `platform`'s
// diagnostics.
class BrowserContext {
public:
    explicit BrowserContext(Platform& platform);
    ~BrowserContext();
    BrowserContext(const BrowserContext&) = delete;
    BrowserContext& operator=(const BrowserContext&) = delete;

    // A view; `simplePage` views (the login pane) and other views (the
    // game page) draw as render_policy.h chooses for them.
    WebKitWebView* NewView(bool simplePage);
    // Clears the memory and disk caches and the offline application cache,
    // keeping cookies and web storage; calls `done(success)` when finished.
    void ClearFetchedContent(std::function<void(bool)> done);

private:
    // Declared in this order so that the context, which uses the data
    // manager, goes first.
    GObjectPtr<WebKitWebsiteDataManager> m_data;
    GObjectPtr<WebKitWebContext> m_context;
    // The first view still alive: later views are made related to it, so
    // they share its web process.
    WebKitWebView* m_firstView = nullptr;  // weak
};

class GtkBrowserPeer;

// Lets asynchronous WebKit callbacks find out whether their peer still lives.
struct PeerToken {
    GtkBrowserPeer* peer = nullptr;
};

// COM-style identities: the browser and each frame document are told apart
// by the address of one of these.
struct FrameIdentity {
    char tag = 0;
};

class GtkBrowserPeer : public IBrowserPeer {
public:
    GtkBrowserPeer(GtkPlatform& platform, WindowHandle parent, const Rect& rect);
    ~GtkBrowserPeer() override;
    GtkBrowserPeer(const GtkBrowserPeer&) = delete;
    GtkBrowserPeer& operator=(const GtkBrowserPeer&) = delete;

    // The view itself starts once the platform lets the web engine start
    // (after the first frame is on screen); navigations wait until then.
    bool Valid() const { return m_host != nullptr; }
    void StartView();

    WindowHandle HostWindow() const override { return m_host; }
    ComObject* BrowserObject() const override;
    WString LocalPageAddress(const WString& page) const override;
    void Navigate(const WString& url) override;
    void Refresh() override;
    void SetRect(const Rect& rect) override;
    void SetVisible(bool visible) override;
    bool GetTitle(WString& title) override;
    void CleanDocumentBody() override;
    void AttachDocumentHost(const WebBrowserControl* control) override;
    void CapturePage(std::function<void(Bitmap)> done) override;
    HResult TranslateKey(const Message& message) override;
    void SetMuted(bool muted);
    void OnPageCaptured(GAsyncResult* result);
    void ConnectEvents(IBrowserEventSink* sink) override;
    void DisconnectEvents() override;

    // A snapshot of what the view shows, as 0xAARRGGBB pixels (empty until
    // the first one has been taken), for colour-keyed windows.
    const std::vector<uint32_t>& SnapshotPixels() const { return m_snapshot; }
    Size SnapshotSize() const { return m_snapshotSize; }
    Rect Placement() const { return m_rect; }
    bool IsVisible() const { return m_visible; }
    WindowHandle Parent() const { return m_parent; }
    // The window holding a page that plays on unseen left the screen
    // (false) or came back: while it is off, the page's frames are taken
    // from the engine without being drawn anywhere.
    void SetWindowSeen(bool seen);
    void TakeUnseenFrame();
    // Takes a new snapshot soon (after the page changed).
    void ScheduleSnapshot();
    void TakeSnapshot();

    // Signal handlers.
    gboolean OnDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void OnLoadChanged(WebKitLoadEvent event);
    gboolean OnLoadFailed(const char* uri, GError* error);
    GtkWidget* OnCreate(WebKitNavigationAction* action);
    gboolean OnContextMenu();
    gboolean OnScriptDialog(WebKitScriptDialog* dialog);
    void OnTitleChanged();
    void OnBackForwardChanged();
    void OnScriptMessage(JSCValue* value);
    void OnProcessTerminated(WebKitWebProcessTerminationReason reason);
    void OnResponsivenessChanged();
    void Probe();
    void OnProbeAnswered();
    gboolean OnButtonPress();
    void OnSnapshotDone(GAsyncResult* result);
    void OnViewMapped();
    void OnViewDestroyed();

private:
    struct PendingNavigation {
        std::string uri;
        bool deliver = false;  // events were connected when it was issued
    };

    bool Usable() const;
    void EndSilentProcess();
    HResult Raise(int dispid, BrowserEventArgs& args);
    BrowserEventRaiser Raiser();
    bool RaiseBeforeNavigate(const std::string& uri, ComObject* frame, bool isPost);
    void RaiseNavigateComplete(const std::string& uri, ComObject* frame);
    void RaiseDocumentComplete(const std::string& uri, ComObject* frame);
    bool RaiseNavigateError(const std::string& uri, int32_t status, ComObject* frame);
    void RaiseCommandState();
    // The page's process has left WebKit's input or the client's probe
    // unanswered for too long.
    bool Silent() const;
    void UpdateResponsiveness();
    ComObject* FrameObject(const std::string& id);
    ComObject* TopObject() const;
    bool TakePendingNavigation(const std::string& uri, bool& deliver);
    gboolean DecideNavigation(WebKitNavigationPolicyDecision* decision);
    gboolean DecideResponse(WebKitResponsePolicyDecision* decision);

    GtkPlatform& m_platform;
    WindowHandle m_parent = nullptr;
    WindowHandle m_host = nullptr;
    GObjectPtr<WebKitWebView> m_view;      // empty until started
    GObjectPtr<GtkWidget> m_placeholder;   // holds the view's place until then
    std::vector<std::string> m_waitingLoads;  // navigations asked for before the start
    bool m_viewDestroyed = false;
    std::shared_ptr<PeerToken> m_token;
    Rect m_rect;
    bool m_visible = true;
    IBrowserEventSink* m_sink = nullptr;
    const WebBrowserControl* m_documentControl = nullptr;  // whose handler answers
    std::deque<PendingNavigation> m_pendingNavigations;
    // Addresses frames are about to open, with the frame document's id.
    std::deque<std::pair<std::string, std::string>> m_frameHints;
    std::map<std::string, std::unique_ptr<FrameIdentity>> m_frames;
    FrameIdentity m_top;
    WString m_title;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_topCompletePending = false;  // committed, NavigateComplete2 not yet raised
    bool m_reloading = false;
    bool m_responsive = true;  // as last reported
    gint64 m_probeSentAt = 0;  // when the unanswered probe went out, or 0
    SourceId m_probeTimer;
    std::string m_committedUri;
    std::vector<uint32_t> m_snapshot;
    Size m_snapshotSize;
    bool m_snapshotRunning = false;
    bool m_snapshotAgain = false;
    SourceId m_snapshotTimer;
    SourceId m_refreshTimer;
    SourceId m_unseenFrameTimer;
    std::vector<std::function<void(Bitmap)>> m_captureWaiting;
    CairoContext m_unseenTarget;  // a 1 by 1 picture nobody looks at
    GObjectPtr<GCancellable> m_cancellable;
};

}  // namespace kavo::gtk
