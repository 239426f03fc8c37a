// The whole Windows path of the browser's callbacks: Invoke and the document
// host's COM calls fed directly into the container, through the client's
// browser host, to a window's handler, with the real WebBrowser peer below.

#include <functional>
#include <string>
#include <vector>

#include "browser/browser_host.h"
#include "platform/web_browser_event_handler.h"
#include "platform/win32/browser_site.h"
#include "platform/win32/doc_host.h"
#include "skin/webbrowser.h"
#include "test_support.h"
#include "tiny_test.h"

namespace kavo::wintest {

namespace {

using win32::ComPtr;

// A window's handler that records the calls and cancels keyword addresses.
class RecordingHandler : public CWebBrowserEventHandler {
public:
    // Records the URL and cancels when it contains "client=". The cancel target is written only
    // when the caller supplied one, and that write is what sends VARIANT_TRUE back through the
    // by-reference argument in the first test.
    void BeforeNavigate2(ComObject*, Variant*& url, Variant*&, Variant*&, Variant*&, Variant*&,
                         VariantBool*& cancel) override {
        calls.push_back("BeforeNavigate2 " + url->stringValue.ToUtf8());
        if (url->stringValue.Find(u"client=") >= 0 && cancel) *cancel = kVariantTrue;
    }
    // The control name in the record is the one given to SetName, which shows the event came
    // through that control.
    void NavigateComplete2(ComObject*, Variant*& url, const WString& controlName) override {
        calls.push_back("NavigateComplete2 " + url->stringValue.ToUtf8() + " " +
                        controlName.ToUtf8());
    }
    void ProgressChange(int32_t, int32_t) override { calls.push_back("ProgressChange"); }
    void NewWindow3(ComObject**, VariantBool*&, uint32_t flags, const WString&,
                    const WString& url) override {
        calls.push_back("NewWindow3 " + std::to_string(flags) + " " + url.ToUtf8());
    }
    // Each call appends one line. The tests compare the whole list, so both order and absence
    // matter.
    std::vector<std::string> calls;
};

// A control with a real browser below it and the client's host over that.
struct Chain {
    // The browser peer is created inside a visible 320 by 240 popup. If no peer can be made, host
    // stays null and the site gets a null sink; each test then stops at its KT_REQUIRE. A null
    // handler leaves the control with none.
    explicit Chain(CWebBrowserEventHandler* handler)
        : window(0, 0, 320, 240, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN) {
        control.SetName(u"WebBrowser");
        if (handler) control.SetWebBrowserEventHandler(handler);
        std::unique_ptr<IBrowserPeer> peer =
            TestPlatform().CreateBrowser(window.Handle(), Rect{0, 0, 320, 240});
        if (peer) host = std::make_unique<BrowserHost>(TestPlatform(), control, std::move(peer));
        // The site forwards dispatched events to the host, and documentHost answers the document's
        // UI questions for the control.
        site = ComPtr<win32::ContainerSite>::Attach(new win32::ContainerSite(nullptr));
        site->SetEventSink(host.get());
        documentHost = ComPtr<win32::DocHostHandler>::Attach(new win32::DocHostHandler());
        documentHost->SetControl(&control);
    }
    // Calls the site's IDispatch::Invoke as a method call. riid defaults to IID_NULL, and one test
    // passes another interface id to see it refused.
    HRESULT Invoke(DISPID id, DISPPARAMS* params, VARIANT* result = nullptr,
                   REFIID riid = IID_NULL) {
        return static_cast<IDispatch*>(site.Get())
            ->Invoke(id, riid, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, result, nullptr,
                     nullptr);
    }

    // Fields are destroyed in reverse order. The site and documentHost, which are given pointers
    // to the host and the control, therefore go before them, and the window goes last.
    TestWindow window;
    WebBrowserControl control;
    std::unique_ptr<BrowserHost> host;
    ComPtr<win32::ContainerSite> site;
    ComPtr<win32::DocHostHandler> documentHost;
};

// DISPPARAMS of the events used here, arguments stored last first.
struct Event {
    // DISPPARAMS stores arguments right to left, so args are written in declared order and Get
    // reverses them.
    std::vector<VARIANT> args;  // in declared order
    DISPPARAMS params{};
    std::vector<VARIANT> reversed;
    // Rebuilds the reversed copy on every call, so one Event can be passed several times. The
    // returned pointer points into this object, which must outlive the Invoke.
    DISPPARAMS* Get() {
        reversed.assign(args.rbegin(), args.rend());
        // No arguments gives a null array and a count of zero.
        params.rgvarg = reversed.empty() ? nullptr : reversed.data();
        params.cArgs = static_cast<UINT>(reversed.size());
        return &params;
    }
};

// Only the type is set here; callers fill in the value that matches it.
VARIANT Make(VARTYPE type) {
    VARIANT v;
    ::VariantInit(&v);
    V_VT(&v) = type;
    return v;
}

}  // namespace

KT_TEST(EventsReachTheWindowsHandlerThroughTheHost) {
    RecordingHandler handler;
    Chain chain(&handler);
    KT_REQUIRE(chain.host != nullptr);

    // The URL carries "client=", so the handler cancels this navigation.
    VARIANT url = Make(VT_BSTR);
    V_BSTR(&url) = ::SysAllocString(L"http://127.0.0.1:18517/game.html?client=1");
    VARIANT empty = Make(VT_EMPTY);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    // Wraps a pointer to another VARIANT as VT_BYREF | VT_VARIANT, the form the URL and the other
    // in-out arguments take here.
    auto byRef = [](VARIANT* target) {
        VARIANT v = Make(VT_BYREF | VT_VARIANT);
        V_VARIANTREF(&v) = target;
        return v;
    };
    VARIANT frame = Make(VT_DISPATCH);
    V_DISPATCH(&frame) = nullptr;
    // cancel goes by reference, so the handler's answer lands in the local `cancel`.
    VARIANT cancelRef = Make(VT_BYREF | VT_BOOL);
    V_BOOLREF(&cancelRef) = &cancel;

    Event before;
    before.args = {frame,         byRef(&url),   byRef(&empty), byRef(&empty),
                   byRef(&empty), byRef(&empty), cancelRef};
    KT_CHECK_EQ(chain.Invoke(DISPID_BEFORENAVIGATE2, before.Get()), S_OK);
    // The handler's cancel came back through the site, the host and the by-reference VARIANT.
    KT_CHECK_EQ(cancel, VARIANT_TRUE);

    Event complete;
    complete.args = {frame, byRef(&url)};
    KT_CHECK_EQ(chain.Invoke(DISPID_NAVIGATECOMPLETE2, complete.Get()), S_OK);
    // Consumed by the host: the page's body is cleaned, the handler hears nothing.
    KT_CHECK_EQ(chain.Invoke(DISPID_DOCUMENTCOMPLETE, complete.Get()), S_OK);

    Event progress;
    VARIANT one = Make(VT_I4);
    V_I4(&one) = 1;
    progress.args = {one, one};
    // Progress is not passed on. The site answers member-not-found, and the recorded calls hold no
    // ProgressChange.
    KT_CHECK_EQ(chain.Invoke(DISPID_PROGRESSCHANGE, progress.Get()), DISP_E_MEMBERNOTFOUND);

    Event status;
    VARIANT text = Make(VT_BSTR);
    V_BSTR(&text) = ::SysAllocString(L"done");
    status.args = {text};
    // Status text is accepted and leads to no handler call.
    KT_CHECK_EQ(chain.Invoke(DISPID_STATUSTEXTCHANGE, status.Get()), S_OK);

    // NewWindow3 arguments in declared order are the created-window out pointer, cancel, flags,
    // the context URL and the target URL. The record keeps the flags and the target.
    Event popup;
    IDispatch* created = nullptr;
    VARIANT createdRef = Make(VT_BYREF | VT_DISPATCH);
    V_DISPATCHREF(&createdRef) = &created;
    VARIANT flags = Make(VT_I4);
    V_I4(&flags) = 6;
    VARIANT context = Make(VT_BSTR);
    V_BSTR(&context) = ::SysAllocString(L"http://127.0.0.1:18517/login.html");
    VARIANT target = Make(VT_BSTR);
    V_BSTR(&target) = ::SysAllocString(L"http://127.0.0.1:18517/popup.html");
    popup.args = {createdRef, cancelRef, flags, context, target};
    KT_CHECK_EQ(chain.Invoke(DISPID_NEWWINDOW3, popup.Get()), S_OK);

    Event none;
    // An id with no event behind it is not found.
    KT_CHECK_EQ(chain.Invoke(9999, none.Get()), DISP_E_MEMBERNOTFOUND);
    // A non-null interface id is refused, so this second NavigateComplete2 adds no record.
    KT_CHECK_EQ(chain.Invoke(DISPID_NAVIGATECOMPLETE2, complete.Get(), nullptr, IID_IDispatch),
                E_INVALIDARG);

    // Only these three events reach the handler, in this order.
    const std::vector<std::string> expected = {
        "BeforeNavigate2 http://127.0.0.1:18517/game.html?client=1",
        "NavigateComplete2 http://127.0.0.1:18517/game.html?client=1 WebBrowser",
        "NewWindow3 6 http://127.0.0.1:18517/popup.html"};
    KT_CHECK(handler.calls == expected);
    // Only the VARIANTs holding strings allocated here are cleared; the others point at locals.
    for (VARIANT* v : {&url, &text, &context, &target}) ::VariantClear(v);
}

KT_TEST(TheHostAnswersTheDownloadControlProperty) {
    RecordingHandler handler;
    Chain chain(&handler);
    KT_REQUIRE(chain.host != nullptr);
    VARIANT result;
    ::VariantInit(&result);
    Event none;
    // A property read with no arguments: the host writes an integer into result and the handler
    // hears nothing.
    KT_CHECK_EQ(chain.Invoke(DISPID_AMBIENT_DLCONTROL, none.Get(), &result), S_OK);
    KT_CHECK_EQ(V_VT(&result), VT_I4);
    KT_CHECK_EQ(V_I4(&result), 0x30L);
    KT_CHECK(handler.calls.empty());
}

// The document's questions get the handler's answers while the window has a
// handler (here one that keeps every default), the host's own before it has
// one; the handler is looked up at each question.
KT_TEST(DocumentQuestionsGetTheHostsAnswers) {
    RecordingHandler handler;
    // The chain starts without a handler; the handler is attached only in the second pass of the
    // loop below.
    Chain chain(nullptr);
    KT_REQUIRE(chain.host != nullptr);
    win32::DocHostHandler& doc = *chain.documentHost.Get();
    ComPtr<IDownloadManager> downloads;
    // The download manager comes from QueryService, and its Download is asked along with the other
    // questions.
    KT_REQUIRE(doc.QueryService(win32::kIidDownloadManager, win32::kIidDownloadManager,
                                reinterpret_cast<void**>(downloads.Put())) == S_OK);
    POINT point{1, 2};
    RECT border{0, 0, 10, 10};
    MSG key{};
    key.message = WM_KEYDOWN;
    key.wParam = VK_F8;
    // This is a writable array because TranslateUrl takes a non-const string.
    wchar_t address[] = L"http://127.0.0.1/";
    LPWSTR translated = nullptr;
    LPOLESTR optionKey = nullptr;
    IDispatch* external = nullptr;
    IDropTarget* dropTarget = nullptr;
    IDataObject* filtered = nullptr;
    // Each row names a question, asks it, and gives the expected result with and without the
    // window's handler.
    const struct {
        const char* question;
        std::function<HRESULT()> ask;
        HRESULT withHandler;
        HRESULT withoutHandler;
    } rows[] = {
        {"ShowContextMenu", [&] { return doc.ShowContextMenu(0, &point, nullptr, nullptr); }, S_OK,
         S_OK},
        {"ShowUI", [&] { return doc.ShowUI(0, nullptr, nullptr, nullptr, nullptr); }, S_FALSE,
         S_OK},
        {"HideUI", [&] { return doc.HideUI(); }, S_OK, S_OK},
        {"UpdateUI", [&] { return doc.UpdateUI(); }, S_OK, S_OK},
        {"EnableModeless", [&] { return doc.EnableModeless(TRUE); }, S_OK, S_OK},
        {"OnDocWindowActivate", [&] { return doc.OnDocWindowActivate(TRUE); }, S_OK, S_OK},
        {"OnFrameWindowActivate", [&] { return doc.OnFrameWindowActivate(TRUE); }, S_OK,
         E_NOTIMPL},
        {"ResizeBorder", [&] { return doc.ResizeBorder(&border, nullptr, TRUE); }, S_OK,
         E_NOTIMPL},
        {"TranslateAccelerator", [&] { return doc.TranslateAccelerator(&key, nullptr, 0); },
         S_FALSE, S_FALSE},
        {"GetOptionKeyPath", [&] { return doc.GetOptionKeyPath(&optionKey, 0); }, S_OK,
         E_NOTIMPL},
        {"GetDropTarget", [&] { return doc.GetDropTarget(nullptr, &dropTarget); }, E_NOTIMPL,
         S_FALSE},
        {"GetExternal", [&] { return doc.GetExternal(&external); }, E_NOTIMPL, S_FALSE},
        {"TranslateUrl", [&] { return doc.TranslateUrl(0, address, &translated); }, S_OK,
         E_NOTIMPL},
        {"FilterDataObject", [&] { return doc.FilterDataObject(nullptr, &filtered); }, S_OK,
         E_NOTIMPL},
        {"Download",
         [&] { return downloads->Download(nullptr, nullptr, 0, 0, nullptr, L"", L"", 0); }, S_OK,
         S_OK},
    };
    // A value no answer writes, to see which out pointers are cleared.
    auto* const untouched = reinterpret_cast<IDataObject*>(1);
    // Once set, the handler stays, so the pass without it must come first.
    for (bool withHandler : {false, true}) {
        KT_SCOPE(withHandler ? "with a handler" : "without a handler");
        if (withHandler) chain.control.SetWebBrowserEventHandler(&handler);
        // Reset before each pass to a non-null value, so the check below sees TranslateUrl write
        // null each time.
        translated = reinterpret_cast<LPWSTR>(1);
        filtered = untouched;
        for (const auto& row : rows) {
            KT_SCOPE(row.question);
            KT_CHECK_EQ(row.ask(), withHandler ? row.withHandler : row.withoutHandler);
        }
        // No translation either way; the data object is cleared only by the
        // host's own answer, the handler writes nothing.
        KT_CHECK(translated == nullptr);
        KT_CHECK(filtered == (withHandler ? untouched : nullptr));
        // optionKey is not reset between passes and stays null in both.
        KT_CHECK(optionKey == nullptr);

        // The host's own answers, whatever the handler.
        DOCHOSTUIINFO info{};
        info.cbSize = sizeof(info);
        // Preset to a value other than the default, to see GetHostInfo overwrite it.
        info.dwDoubleClick = DOCHOSTUIDBLCLK_SHOWCODE;
        KT_CHECK_EQ(doc.GetHostInfo(&info), S_OK);
        KT_CHECK_EQ(info.dwFlags,
                    static_cast<DWORD>(DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO));
        KT_CHECK_EQ(info.dwDoubleClick, static_cast<DWORD>(DOCHOSTUIDBLCLK_DEFAULT));
        // A null info pointer is refused.
        KT_CHECK_EQ(doc.GetHostInfo(nullptr), E_INVALIDARG);
        VARIANT out;
        ::VariantInit(&out);
        // The script-error command is answered with a true VT_BOOL in both passes.
        KT_CHECK_EQ(doc.Exec(&win32::kCgidDocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0,
                             nullptr, &out),
                    S_OK);
        KT_CHECK_EQ(V_VT(&out), VT_BOOL);
        KT_CHECK_EQ(V_BOOL(&out), VARIANT_TRUE);
    }
}

}  // namespace kavo::wintest
