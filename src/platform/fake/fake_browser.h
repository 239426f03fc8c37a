#pragma once

#include <memory>
#include <set>
#include <vector>

#include "platform/browser_peer.h"
#include "platform/common/browser_events.h"

namespace kavo::fake {

class FakePlatform;

// What a test sees of one fake browser. It outlives the peer (the client
// deletes the peer with its control), so a test can look at it afterwards.
struct FakeBrowserState {
    WindowHandle parent = nullptr;
    WindowHandle host = nullptr;  // the child window holding the page
    bool alive = true;            // the peer has not been deleted
    Rect rect;
    bool visible = true;
    std::vector<WString> navigations;  // every Navigate, in order
    int refreshes = 0;
    int bodyCleanups = 0;
    WString currentUrl;
    WString title;
    bool hasDocument = false;
    // The control whose handler answers the document's questions (null:
    // detached).
    const WebBrowserControl* documentControl = nullptr;
    IBrowserEventSink* sink = nullptr;
    std::vector<Message> translatedKeys;  // every TranslateKey call
    std::set<int> consumedKeys;           // virtual keys TranslateKey consumes
    // Navigate raises BeforeNavigate2 and, unless cancelled, NavigateComplete2
    // and DocumentComplete, when events are connected (as the Windows control
    // does synchronously).
    bool raiseEventsOnNavigate = true;
    std::vector<int> deliveredEvents;  // DISPIDs delivered to the sink
    // What the page shows: CapturePage hands it over at once.
    Bitmap picture;

    // Identities of the browser (top window) and of its frames.
    ComObject* TopObject() const;
    ComObject* FrameObject(int index) const;

    // Events a test raises. Each is delivered only while a sink is connected;
    // the results are what the sink answered.
    // BeforeNavigate2: true when the sink cancelled.
    bool RaiseBeforeNavigate(const WString& url, ComObject* frame = nullptr,
                             const WString& targetFrame = WString());
    void RaiseNavigateComplete(const WString& url, ComObject* frame = nullptr);
    void RaiseDocumentComplete(const WString& url, ComObject* frame = nullptr);
    // NavigateError: true when the sink cancelled.
    bool RaiseNavigateError(const WString& url, int32_t statusCode, ComObject* frame = nullptr);
    void RaiseCommandStateChange(int32_t command, bool enable);
    // The page's process ended on its own; the page stopped (false) or
    // started again (true) answering.
    void RaisePageProcessEnded(PageProcessEnd reason = PageProcessEnd::kCrashed);
    void RaisePageResponsiveness(bool responsive);
    // NewWindow3: true when the sink cancelled.
    bool RaiseNewWindow(const WString& url, const WString& contextUrl, uint32_t flags = 0);
    void RaiseStatusText(const WString& text);
    // The page changed its title: `title` becomes the document's title and
    // TitleChange is raised.
    void RaiseTitleChange(const WString& title);
    HResult RaiseEvent(int dispid, BrowserEventArgs& args);
    // A navigation of the top page as the user would cause it: BeforeNavigate2,
    // then, unless cancelled, NavigateComplete2 and DocumentComplete. True
    // when it went through.
    bool NavigateAsUser(const WString& url, ComObject* frame = nullptr);

private:
    BrowserEventRaiser Raiser();

    char m_identity[8] = {};  // addresses serve as object identities
};

// The peer handed to the client.
class FakeBrowserPeer : public IBrowserPeer {
public:
    FakeBrowserPeer(FakePlatform& platform, std::shared_ptr<FakeBrowserState> state);
    ~FakeBrowserPeer() override;

    WindowHandle HostWindow() const override { return m_state->host; }
    ComObject* BrowserObject() const override { return m_state->TopObject(); }
    WString LocalPageAddress(const WString& page) const override {
        return WString(u"kavo-test://pages/") + page;
    }
    void Navigate(const WString& url) override;
    void Refresh() override;
    void SetRect(const Rect& rect) override;
    void SetVisible(bool visible) override;
    bool GetTitle(WString& title) override;
    void CleanDocumentBody() override;
    void AttachDocumentHost(const WebBrowserControl* control) override;
    HResult TranslateKey(const Message& message) override;
    void CapturePage(std::function<void(Bitmap)> done) override { done(m_state->picture); }
    void ConnectEvents(IBrowserEventSink* sink) override;
    void DisconnectEvents() override;

private:
    FakePlatform& m_platform;
    std::shared_ptr<FakeBrowserState> m_state;
};

}  // namespace kavo::fake
