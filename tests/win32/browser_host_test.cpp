// The browser host's COM side: Invoke fed directly, the document host's
// answers, and the WebBrowser control itself under Wine.

#include <winsock2.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/boundary.h"
#include "platform/web_browser_event_handler.h"
#include "platform/win32/browser_events.h"
#include "platform/win32/browser_site.h"
#include "platform/win32/doc_host.h"
#include "skin/webbrowser.h"
#include "test_support.h"
#include "tiny_test.h"

namespace kavo::wintest {

namespace {

using win32::ComPtr;

// One event as the sink saw it, with copies of what the pointers showed.
struct SeenEvent {
    // The DISPID exactly as the site handed it to OnBrowserEvent. The tests compare it against
    // both the Win32 DISPID_* constants and the kDispid* values.
    int dispid = 0;
    // Copied from the args. It is false only when Invoke was called with an interface identifier
    // other than IID_NULL (see InvokeGivesTheSinksAnswerAndValue).
    bool nullInterfaceId = false;
    bool hasResult = false;
    // Kept as a raw pointer and only compared by identity with FakeBrowserDispatch(); it is never
    // dereferenced.
    ComObject* dispatch = nullptr;
    // Copied by value through Copy, so the record stays readable after the Store and the
    // DISPPARAMS it came from are gone.
    Variant url, flags, targetFrameName, postData, headers, statusCode;
    bool hasCancel = false;
    // The cancel value as it arrived, read before the sink may overwrite it with kVariantTrue.
    VariantBool cancelIn = 0;
    int32_t command = 0;
    VariantBool enable = 0;
    // The address of the caller's out slot, not what it holds. NewWindow3 checks that it equals
    // &store.newWindow.
    ComObject** newDispatch = nullptr;
    uint32_t newWindowFlags = 0;
    WString contextUrl, newUrl, text;
};

// A null argument pointer (an argument that is absent or of the wrong type) becomes an empty
// Variant. The record then never points back into the caller's memory.
Variant Copy(const Variant* v) {
    return v ? *v : Variant{};
}

// Records every event and can answer in three ways: by writing the cancel flag, by writing a
// result value, or by returning `answer`. It can also throw after recording.
class RecordingSink : public IBrowserEventSink {
public:
    // The event is pushed into `seen` before the result is written and before any throw. A
    // throwing handler therefore still leaves its record.
    HResult OnBrowserEvent(int dispid, BrowserEventArgs& args) override {
        SeenEvent e;
        e.dispid = dispid;
        e.nullInterfaceId = args.nullInterfaceId;
        e.hasResult = args.result != nullptr;
        e.dispatch = args.dispatch;
        e.url = Copy(args.url);
        e.flags = Copy(args.flags);
        e.targetFrameName = Copy(args.targetFrameName);
        e.postData = Copy(args.postData);
        e.headers = Copy(args.headers);
        e.statusCode = Copy(args.statusCode);
        e.hasCancel = args.cancel != nullptr;
        if (args.cancel) {
            e.cancelIn = *args.cancel;
            // Writes only when `cancel` is set. Otherwise the caller's flag keeps whatever value
            // it arrived with.
            if (cancel) *args.cancel = kVariantTrue;
        }
        e.command = args.command;
        e.enable = args.enable;
        e.newDispatch = args.newDispatch;
        e.newWindowFlags = args.newWindowFlags;
        e.contextUrl = args.contextUrl;
        e.newUrl = args.newUrl;
        e.text = args.text;
        seen.push_back(e);
        // An empty resultValue means "leave the result alone", and so does a call that passed no
        // result pointer.
        if (args.result && resultValue.kind != Variant::Kind::kEmpty) *args.result = resultValue;
        // Thrown only after recording. The ThrowInAnEventHandler child relies on this to reach the
        // host's exception handling.
        if (throws) throw std::runtime_error("handler fails");
        // Whatever is returned here becomes Invoke's HRESULT. For example, kDispEMemberNotFound
        // comes back as DISP_E_MEMBERNOTFOUND.
        return answer;
    }
    std::vector<SeenEvent> seen;
    bool cancel = false;
    bool throws = false;
    HResult answer = kSOk;
    Variant resultValue;
};

// DISPPARAMS built in declared order (stored last first, as COM does).
class Params {
public:
    // Stores the raw pointer with no AddRef. Params never clears its VARIANTs, so no Release is
    // made either, which lets a non-COM address travel as the dispatch argument.
    Params& Dispatch(IDispatch* d) {
        VARIANT v;
        ::VariantInit(&v);
        V_VT(&v) = VT_DISPATCH;
        V_DISPATCH(&v) = d;
        m_args.push_back(v);
        return *this;
    }
    // A by-reference VARIANT pointing into the Store. The host reads, and could write, the
    // caller's variant, while ownership stays with the Store.
    Params& ByRefVariant(VARIANT* target) {
        VARIANT v;
        ::VariantInit(&v);
        V_VT(&v) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&v) = target;
        m_args.push_back(v);
        return *this;
    }
    // Used for the cancel flag. A write through this pointer lands in Store::cancel, which is what
    // CancelWrittenByTheSinkReachesTheBrowser checks.
    Params& ByRefBool(VARIANT_BOOL* target) {
        VARIANT v;
        ::VariantInit(&v);
        V_VT(&v) = VT_BYREF | VT_BOOL;
        V_BOOLREF(&v) = target;
        m_args.push_back(v);
        return *this;
    }
    // The out slot of NewWindow3, where a new window's dispatch would be written.
    Params& ByRefDispatch(IDispatch** target) {
        VARIANT v;
        ::VariantInit(&v);
        V_VT(&v) = VT_BYREF | VT_DISPATCH;
        V_DISPATCHREF(&v) = target;
        m_args.push_back(v);
        return *this;
    }
    Params& Long(LONG value) {
        VARIANT v;
        ::VariantInit(&v);
        V_VT(&v) = VT_I4;
        V_I4(&v) = value;
        m_args.push_back(v);
        return *this;
    }
    // Maps to COM's VARIANT_TRUE (-1) or VARIANT_FALSE (0), never to 1.
    Params& Bool(bool value) {
        VARIANT v;
        ::VariantInit(&v);
        V_VT(&v) = VT_BOOL;
        V_BOOL(&v) = value ? VARIANT_TRUE : VARIANT_FALSE;
        m_args.push_back(v);
        return *this;
    }
    // The string is owned by the caller's variant store.
    Params& String(BSTR s) {
        // Copies only the BSTR pointer. The VARIANT is not cleared here, so the string is freed
        // exactly once, by ~Store.
        VARIANT v;
        ::VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = s;
        m_args.push_back(v);
        return *this;
    }
    // Reverses on each call, as COM stores positional arguments last first. For BeforeNavigate2
    // declared as dispatch, url … headers, cancel, rgvarg[0] is the cancel flag and rgvarg[6] the
    // dispatch. The returned pointer is valid until the next Get or until Params dies.
    DISPPARAMS* Get() {
        m_reversed.assign(m_args.rbegin(), m_args.rend());
        m_params.rgvarg = m_reversed.data();
        m_params.cArgs = static_cast<UINT>(m_reversed.size());
        // Positional arguments only, so an event can be matched only by argument count and
        // position.
        m_params.rgdispidNamedArgs = nullptr;
        m_params.cNamedArgs = 0;
        return &m_params;
    }

private:
    // m_args keeps declaration order; m_reversed is the array the DISPPARAMS points at.
    std::vector<VARIANT> m_args, m_reversed;
    DISPPARAMS m_params{};
};

// Values the browser's by-reference arguments point at.
struct Store {
    Store() {
        // Every variant is initialised first, so the destructor's VariantClear is valid on all
        // six.
        for (VARIANT* v : {&url, &flags, &frame, &post, &headers, &status}) ::VariantInit(v);
        V_VT(&url) = VT_BSTR;
        // This address contains "client=". Here it is only compared as text; InterceptingSink is
        // what cancels such addresses.
        V_BSTR(&url) = ::SysAllocString(L"http://127.0.0.1:18517/enter?client=7&zone=1");
        V_VT(&flags) = VT_I4;
        // 64 is only echoed back: the test checks that flags.intValue is 64.
        V_I4(&flags) = 64;
        V_VT(&frame) = VT_BSTR;
        V_BSTR(&frame) = ::SysAllocString(L"main");
        V_VT(&headers) = VT_BSTR;
        V_BSTR(&headers) = ::SysAllocString(L"Referer: x\r\n");
        V_VT(&status) = VT_I4;
        // Read back as statusCode in the NavigateError case.
        V_I4(&status) = 404;
        // A three-byte array holding 'a', '=', '1'. It must arrive as the Variant's bytes in that
        // order.
        SAFEARRAY* bytes = ::SafeArrayCreateVector(VT_UI1, 0, 3);
        unsigned char* data = nullptr;
        ::SafeArrayAccessData(bytes, reinterpret_cast<void**>(&data));
        data[0] = 'a';
        data[1] = '=';
        data[2] = '1';
        ::SafeArrayUnaccessData(bytes);
        // Set as an array of UI1 so that VariantClear in the destructor destroys the array. It was
        // unlocked just before this, since a locked safe array cannot be destroyed.
        V_VT(&post) = VT_ARRAY | VT_UI1;
        V_ARRAY(&post) = bytes;
        // These three are plain BSTRs passed by value through Params::String. The Store alone
        // frees them.
        context = ::SysAllocString(L"http://127.0.0.1:18517/login.html");
        popup = ::SysAllocString(L"http://127.0.0.1:18517/popup.html");
        text = ::SysAllocString(L"完成");
    }
    // VariantClear frees the BSTRs and the safe array held in the variants. The loose BSTRs are
    // freed separately.
    ~Store() {
        for (VARIANT* v : {&url, &flags, &frame, &post, &headers, &status}) ::VariantClear(v);
        ::SysFreeString(context);
        ::SysFreeString(popup);
        ::SysFreeString(text);
    }
    VARIANT url, flags, frame, post, headers, status;
    // Starts false, so any true seen after an event was written by the host on the sink's behalf.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    // Starts null; NewWindow3 compares the slot's address rather than its contents.
    IDispatch* newWindow = nullptr;
    BSTR context, popup, text;
};

// A stand-in IDispatch for the browser or frame an event is about.
IDispatch* FakeBrowserDispatch() {
    // A fixed non-null address that is never dereferenced. Tests only compare it with what the
    // sink received.
    return reinterpret_cast<IDispatch*>(static_cast<uintptr_t>(0x1234560));
}

// Calls as a method with the user's default locale and no exception or argument-error outputs.
// IID_NULL is the default; any other identifier should reach the sink with nullInterfaceId false.
HRESULT Invoke(IDispatch* target, DISPID id, DISPPARAMS* params, VARIANT* result = nullptr,
               REFIID riid = IID_NULL) {
    return target->Invoke(id, riid, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, result, nullptr,
                          nullptr);
}

ComPtr<win32::ContainerSite> NewSite() {
    // Attach adopts the new object's pointer without adding a reference. The site starts with a
    // null argument and has no event sink until SetEventSink is called.
    return ComPtr<win32::ContainerSite>::Attach(new win32::ContainerSite(nullptr));
}

}  // namespace

KT_TEST(InvokePassesEachEventsArgumentsInDeclaredOrder) {
    // One sink, site and Store serve every scope below. `seen` keeps growing, so each scope reads
    // its own event with back().
    RecordingSink sink;
    ComPtr<win32::ContainerSite> site = NewSite();
    site->SetEventSink(&sink);
    // Picks the site's IDispatch base explicitly, since the site implements several interfaces.
    IDispatch* dispatch = static_cast<IDispatch*>(site.Get());
    Store store;
    const std::u16string url = u"http://127.0.0.1:18517/enter?client=7&zone=1";

    {
        KT_SCOPE("BeforeNavigate2");
        Params p;
        // BeforeNavigate2's seven arguments, in the order the event declares them.
        p.Dispatch(FakeBrowserDispatch())
            .ByRefVariant(&store.url)
            .ByRefVariant(&store.flags)
            .ByRefVariant(&store.frame)
            .ByRefVariant(&store.post)
            .ByRefVariant(&store.headers)
            .ByRefBool(&store.cancel);
        KT_CHECK_EQ(Invoke(dispatch, DISPID_BEFORENAVIGATE2, p.Get()), S_OK);
        KT_REQUIRE(sink.seen.size() == 1);
        const SeenEvent& e = sink.seen.back();
        KT_CHECK_EQ(e.dispid, kDispidBeforeNavigate2);
        KT_CHECK(e.nullInterfaceId);
        // The dispatch argument reaches the sink as the same address, only retyped as ComObject*.
        KT_CHECK(e.dispatch == reinterpret_cast<ComObject*>(FakeBrowserDispatch()));
        KT_CHECK_EQ(e.url.stringValue.str(), url);
        KT_CHECK_EQ(e.flags.intValue, 64);
        KT_CHECK_EQ(e.targetFrameName.stringValue.str(), std::u16string(u"main"));
        // The safe array's three bytes arrive as the Variant's byte vector.
        KT_CHECK(e.postData.bytes == (std::vector<uint8_t>{'a', '=', '1'}));
        KT_CHECK_EQ(e.headers.stringValue.str(), std::u16string(u"Referer: x\r\n"));
        KT_CHECK(e.hasCancel);
    }
    {
        KT_SCOPE("NavigateComplete2 and DocumentComplete");
        // Both events take just a dispatch and a URL. With no by-reference bool among the
        // arguments, the sink sees no cancel pointer.
        for (DISPID id : {DISPID_NAVIGATECOMPLETE2, DISPID_DOCUMENTCOMPLETE}) {
            Params p;
            p.Dispatch(FakeBrowserDispatch()).ByRefVariant(&store.url);
            KT_CHECK_EQ(Invoke(dispatch, id, p.Get()), S_OK);
            KT_CHECK_EQ(sink.seen.back().dispid, static_cast<int>(id));
            KT_CHECK_EQ(sink.seen.back().url.stringValue.str(), url);
            KT_CHECK(!sink.seen.back().hasCancel);
        }
    }
    {
        KT_SCOPE("NavigateError");
        Params p;
        // NavigateError has five arguments: dispatch, URL, frame, status code and cancel.
        p.Dispatch(FakeBrowserDispatch())
            .ByRefVariant(&store.url)
            .ByRefVariant(&store.frame)
            .ByRefVariant(&store.status)
            .ByRefBool(&store.cancel);
        KT_CHECK_EQ(Invoke(dispatch, DISPID_NAVIGATEERROR, p.Get()), S_OK);
        const SeenEvent& e = sink.seen.back();
        KT_CHECK_EQ(e.dispid, kDispidNavigateError);
        KT_CHECK_EQ(e.url.stringValue.str(), url);
        KT_CHECK_EQ(e.targetFrameName.stringValue.str(), std::u16string(u"main"));
        KT_CHECK_EQ(e.statusCode.intValue, 404);
        KT_CHECK(e.hasCancel);
    }
    {
        KT_SCOPE("NewWindow3");
        Params p;
        // NewWindow3 has no leading dispatch. Its arguments are the out slot, cancel, flags, the
        // context URL and the new URL, given here by value as BSTRs.
        p.ByRefDispatch(&store.newWindow)
            .ByRefBool(&store.cancel)
            .Long(6)
            .String(store.context)
            .String(store.popup);
        KT_CHECK_EQ(Invoke(dispatch, DISPID_NEWWINDOW3, p.Get()), S_OK);
        const SeenEvent& e = sink.seen.back();
        // The sink gets a pointer to the Store's slot itself, so whatever it writes there reaches
        // the caller.
        KT_CHECK(e.newDispatch == reinterpret_cast<ComObject**>(&store.newWindow));
        KT_CHECK(e.hasCancel);
        KT_CHECK_EQ(e.newWindowFlags, 6u);
        KT_CHECK_EQ(e.contextUrl.str(), std::u16string(u"http://127.0.0.1:18517/login.html"));
        KT_CHECK_EQ(e.newUrl.str(), std::u16string(u"http://127.0.0.1:18517/popup.html"));
    }
    {
        KT_SCOPE("CommandStateChange and StatusTextChange");
        Params command;
        // Command 2, enabled. The VARIANT_TRUE from Params::Bool must arrive as kVariantTrue.
        command.Long(2).Bool(true);
        KT_CHECK_EQ(Invoke(dispatch, DISPID_COMMANDSTATECHANGE, command.Get()), S_OK);
        KT_CHECK_EQ(sink.seen.back().command, 2);
        KT_CHECK_EQ(sink.seen.back().enable, kVariantTrue);
        Params status;
        status.String(store.text);
        KT_CHECK_EQ(Invoke(dispatch, DISPID_STATUSTEXTCHANGE, status.Get()), S_OK);
        KT_CHECK_EQ(sink.seen.back().text.str(), std::u16string(u"完成"));
    }
}

KT_TEST(CancelWrittenByTheSinkReachesTheBrowser) {
    // Each pass builds a fresh site and Store, so store.cancel starts at VARIANT_FALSE both times.
    for (bool cancel : {false, true}) {
        KT_SCOPE(cancel ? "cancelled" : "let through");
        RecordingSink sink;
        sink.cancel = cancel;
        ComPtr<win32::ContainerSite> site = NewSite();
        site->SetEventSink(&sink);
        Store store;
        Params p;
        p.Dispatch(FakeBrowserDispatch())
            .ByRefVariant(&store.url)
            .ByRefVariant(&store.flags)
            .ByRefVariant(&store.frame)
            .ByRefVariant(&store.post)
            .ByRefVariant(&store.headers)
            .ByRefBool(&store.cancel);
        Invoke(static_cast<IDispatch*>(site.Get()), DISPID_BEFORENAVIGATE2, p.Get());
        // The browser reads the flag through the by-reference pointer in the Store. The sink's
        // kVariantTrue must therefore end up as VARIANT_TRUE there, and otherwise the flag stays
        // false.
        KT_CHECK_EQ(store.cancel, cancel ? VARIANT_TRUE : VARIANT_FALSE);
    }
}

KT_TEST(InvokeGivesTheSinksAnswerAndValue) {
    RecordingSink sink;
    ComPtr<win32::ContainerSite> site = NewSite();
    site->SetEventSink(&sink);
    IDispatch* dispatch = static_cast<IDispatch*>(site.Get());

    // The sink decides about identifiers it does not handle.
    sink.answer = kDispEMemberNotFound;
    Params progress;
    progress.Long(1).Long(10);
    // ProgressChange is passed to the sink rather than filtered out by the site, so the sink's
    // DISP_E_MEMBERNOTFOUND is what the caller gets.
    KT_CHECK_EQ(Invoke(dispatch, DISPID_PROGRESSCHANGE, progress.Get()), DISP_E_MEMBERNOTFOUND);

    // A property value the sink answers comes back in the result.
    sink.answer = kSOk;
    // Only echoed: the result must come back as VT_I4 with this same value.
    sink.resultValue = Variant::Int(0x30);
    VARIANT result;
    ::VariantInit(&result);
    Params none;
    // No arguments, but a result pointer is given, so the sink sees hasResult and writes
    // resultValue through it.
    KT_CHECK_EQ(Invoke(dispatch, DISPID_AMBIENT_DLCONTROL, none.Get(), &result), S_OK);
    KT_CHECK_EQ(V_VT(&result), VT_I4);
    KT_CHECK_EQ(V_I4(&result), 0x30L);
    KT_CHECK(sink.seen.back().hasResult);

    // A non-null interface identifier reaches the sink marked as such.
    sink.answer = kEInvalidArg;
    // The previous event (the download-control property) had nullInterfaceId true. The check that
    // follows therefore passes only if this call also reached the sink.
    KT_CHECK_EQ(Invoke(dispatch, DISPID_BEFORENAVIGATE2, none.Get(), nullptr, IID_IDispatch),
                E_INVALIDARG);
    KT_CHECK(!sink.seen.back().nullInterfaceId);
}

KT_TEST(MalformedOrFailingInvokesStopAtTheHost) {
    RecordingSink sink;
    ComPtr<win32::ContainerSite> site = NewSite();
    site->SetEventSink(&sink);
    IDispatch* dispatch = static_cast<IDispatch*>(site.Get());
    Store store;
    // A BeforeNavigate2 with two arguments instead of seven.
    Params shortened;
    // Two arguments where BeforeNavigate2 takes seven. The site rejects the call before the sink,
    // so `seen` stays empty.
    shortened.Dispatch(FakeBrowserDispatch()).ByRefVariant(&store.url);
    KT_CHECK_EQ(Invoke(dispatch, DISPID_BEFORENAVIGATE2, shortened.Get()), DISP_E_BADPARAMCOUNT);
    KT_CHECK(sink.seen.empty());
    // Wrongly typed arguments read as empty values, never as pointers.
    Params wrong;
    // The right count with every argument a VT_I4. Pointer-typed slots such as dispatch and cancel
    // then arrive null, while the URL slot carries the int value itself.
    wrong.Long(1).Long(2).Long(3).Long(4).Long(5).Long(6).Long(7);
    KT_CHECK_EQ(Invoke(dispatch, DISPID_BEFORENAVIGATE2, wrong.Get()), S_OK);
    KT_REQUIRE(sink.seen.size() == 1);
    KT_CHECK(sink.seen.back().dispatch == nullptr);
    KT_CHECK(!sink.seen.back().hasCancel);
    // A by-value int is delivered as an int Variant, not read as a pointer to a VARIANT.
    KT_CHECK(sink.seen.back().url.kind == Variant::Kind::kInt);
}

// An exception in the sink's handler never unwinds into the browser: it ends
// the process, so it runs in a child process.
KT_CHILD(ThrowInAnEventHandler) {
    RecordingSink sink;
    ComPtr<win32::ContainerSite> site = NewSite();
    site->SetEventSink(&sink);
    Store store;
    // The sink records the event and then throws "handler fails" out of OnBrowserEvent.
    sink.throws = true;
    Params complete;
    complete.Dispatch(FakeBrowserDispatch()).ByRefVariant(&store.url);
    // The result is ignored because the child is expected to end inside this call.
    Invoke(static_cast<IDispatch*>(site.Get()), DISPID_NAVIGATECOMPLETE2, complete.Get());
}

KT_TEST(AnExceptionInAComMethodIsLoggedAndEndsTheProcess) {
    // Runs the KT_CHILD of that name in a separate process. The process is expected to end with
    // the unhandled-exception exit code.
    const ChildRun run = RunChild("ThrowInAnEventHandler");
    KT_REQUIRE(run.finished);
    KT_CHECK_EQ(run.exitCode, static_cast<DWORD>(kUnhandledExceptionExitCode));
    // The logged line names the interface and method, followed by the exception's message, which
    // was thrown by RecordingSink.
    ExpectLogged(run,
                 "kavo: unhandled exception in a COM method (DWebBrowserEvents2::Invoke): handler "
                 "fails\n");
}

KT_TEST(WithoutAHostOnlyTheDownloadControlIsAnswered) {
    // No sink is set on this site, so only answers the site gives by itself can come back.
    ComPtr<win32::ContainerSite> site = NewSite();
    IDispatch* dispatch = static_cast<IDispatch*>(site.Get());
    VARIANT result;
    ::VariantInit(&result);
    Params none;
    // Even without a sink, the download-control property is answered as a VT_I4 holding 0x30.
    KT_CHECK_EQ(Invoke(dispatch, DISPID_AMBIENT_DLCONTROL, none.Get(), &result), S_OK);
    KT_CHECK_EQ(V_VT(&result), VT_I4);
    KT_CHECK_EQ(V_I4(&result), 0x30L);
    // A non-null interface identifier is refused even for the one property the site answers
    // itself.
    KT_CHECK_EQ(Invoke(dispatch, DISPID_AMBIENT_DLCONTROL, none.Get(), &result, IID_IDispatch),
                E_INVALIDARG);
    // Events go unanswered without a sink.
    KT_CHECK_EQ(Invoke(dispatch, DISPID_NAVIGATECOMPLETE2, none.Get()), DISP_E_MEMBERNOTFOUND);
}

KT_TEST(TheContainerAnswersTheBrowsersInterfaces) {
    ComPtr<win32::ContainerSite> site = NewSite();
    // Each row names an interface and whether the site should hand it out. The two false rows are
    // interfaces the document host answers instead.
    const struct {
        const IID* iid;
        const char* name;
        bool answered;
    } rows[] = {
        {&IID_IUnknown, "IUnknown", true},
        {&IID_IOleClientSite, "IOleClientSite", true},
        {&IID_IOleWindow, "IOleWindow", true},
        {&IID_IOleInPlaceSite, "IOleInPlaceSite", true},
        {&IID_IOleInPlaceFrame, "IOleInPlaceFrame", true},
        {&IID_IOleInPlaceUIWindow, "IOleInPlaceUIWindow", true},
        {&IID_IDispatch, "IDispatch", true},
        {&DIID_DWebBrowserEvents2, "DWebBrowserEvents2", true},
        {&IID_IDocHostUIHandler, "IDocHostUIHandler", false},
        {&IID_IOleCommandTarget, "IOleCommandTarget", false},
    };
    for (const auto& row : rows) {
        KT_SCOPE(row.name);
        ComPtr<IUnknown> out;
        const HRESULT hr = site->QueryInterface(*row.iid, reinterpret_cast<void**>(out.Put()));
        // The test checks both the HRESULT and the out pointer, so a refused interface must also
        // leave `out` null.
        KT_CHECK_EQ(hr == S_OK, row.answered);
        KT_CHECK_EQ(static_cast<bool>(out), row.answered);
    }
}

namespace {

// A window's handler that records the document's questions and gives set
// answers.
class RecordingHandler : public CWebBrowserEventHandler {
public:
    // Records the menu id and only the point's x coordinate. In
    // UiQuestionsPassThroughWithTheirArguments a menu id of 5 at (12, 34) gives "ShowContextMenu 5
    // 12".
    HResult ShowContextMenu(uint32_t menuId, const Point* point, ComObject*, ComObject*) override {
        calls.push_back("ShowContextMenu " + std::to_string(menuId) +
                        (point ? " " + std::to_string(point->x) : std::string()));
        return kSOk;
    }
    HResult GetHostInfo(DocHostUiInfo*) override { return Record("GetHostInfo"); }
    HResult ShowUI(uint32_t, ComObject*, ComObject*, ComObject*, ComObject*) override {
        calls.push_back("ShowUI");
        // S_FALSE is returned so that the document host can be seen passing the window's answer
        // through unchanged.
        return kSFalse;
    }
    HResult HideUI() override { return Record("HideUI"); }
    HResult UpdateUI() override { return Record("UpdateUI"); }
    HResult EnableModeless(bool enable) override {
        return Record(enable ? "EnableModeless 1" : "EnableModeless 0");
    }
    HResult OnDocWindowActivate(bool) override { return Record("OnDocWindowActivate"); }
    HResult OnFrameWindowActivate(bool) override { return Record("OnFrameWindowActivate"); }
    // Records the border's right edge, or -1 when there is no border.
    HResult ResizeBorder(const Rect* border, ComObject*, bool) override {
        return Record("ResizeBorder " + std::to_string(border ? border->right : -1));
    }
    // Records wParam as an int. VK_F8 is 0x77, so the expected entry is "TranslateAccelerator
    // 119".
    HResult TranslateAccelerator(const Message* message, const void*, uint32_t) override {
        calls.push_back("TranslateAccelerator " +
                        std::to_string(message ? static_cast<int>(message->wParam) : -1));
        return kSFalse;
    }
    HResult GetOptionKeyPath(WString* key, uint32_t) override {
        // Writes optionKey even when it is empty. The document host must then give the caller a
        // null string, as OutStringsAreTheCallersToFree expects.
        if (key) *key = optionKey;
        return Record("GetOptionKeyPath");
    }
    HResult GetDropTarget(ComObject*, ComObject**) override {
        calls.push_back("GetDropTarget");
        return kENotImpl;
    }
    HResult GetExternal(ComObject** out) override {
        calls.push_back("GetExternal");
        // Clears the out pointer before refusing. The test presets it to 1 to show the clear
        // reaches the caller.
        if (out) *out = nullptr;
        return kENotImpl;
    }
    HResult TranslateUrl(uint32_t, const WString& url, WString* translated,
                         bool* hasTranslation) override {
        calls.push_back("TranslateUrl " + url.ToUtf8());
        // A translation is written only when one is set. Otherwise the out values stay as the
        // caller passed them.
        if (!translation.IsEmpty()) {
            *translated = translation;
            *hasTranslation = true;
        }
        return kSOk;
    }
    HResult FilterDataObject(ComObject*, ComObject**) override {
        return Record("FilterDataObject");
    }
    HResult Download(ComObject*, ComObject*, uint32_t verb, int32_t flags, ComObject*,
                     const WString& headers, const WString& redirect, uint32_t codePage) override {
        calls.push_back("Download " + std::to_string(verb) + " " + std::to_string(flags) + " " +
                        headers.ToUtf8() + " " + redirect.ToUtf8() + " " +
                        std::to_string(codePage));
        return kSOk;
    }

    HResult Record(std::string call) {
        calls.push_back(std::move(call));
        return kSOk;
    }
    std::vector<std::string> calls;
    WString optionKey;
    WString translation;
};

// A document host attached to a browser control whose window's handler
// records.
struct AttachedDocHost {
    // Members are built in declaration order, so the window exists before the control stores a
    // pointer to it. On destruction the document host is released first and the window goes last.
    AttachedDocHost() : doc(ComPtr<win32::DocHostHandler>::Attach(new win32::DocHostHandler())) {
        control.SetWebBrowserEventHandler(&window);
        // Connects the document host to the control whose handler is `window`; calls the host
        // forwards land in window.calls.
        doc->SetControl(&control);
    }
    RecordingHandler window;
    WebBrowserControl control;
    ComPtr<win32::DocHostHandler> doc;
};

}  // namespace

KT_TEST(TheDocumentHostAnswersOnlyItsFourInterfaces) {
    // This interface identifier is written out here rather than taken from a header. The document
    // host must refuse it.
    const IID iidDocHostUIHandler2 = {
        0x3050f6d0, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};
    AttachedDocHost attached;
    win32::DocHostHandler* doc = attached.doc.Get();
    const struct {
        const IID* iid;
        const char* name;
        bool answered;
    } rows[] = {
        {&IID_IUnknown, "IUnknown", true},
        {&IID_IDocHostUIHandler, "IDocHostUIHandler", true},
        {&IID_IDispatch, "IDispatch", true},
        {&IID_IServiceProvider, "IServiceProvider", true},
        {&IID_IOleCommandTarget, "IOleCommandTarget", true},
        {&IID_IOleClientSite, "IOleClientSite", false},
        {&IID_IOleInPlaceSite, "IOleInPlaceSite", false},
        {&win32::kIidDownloadManager, "IDownloadManager", false},
        {&iidDocHostUIHandler2, "IDocHostUIHandler2", false},
    };
    for (const auto& row : rows) {
        KT_SCOPE(row.name);
        ComPtr<IUnknown> out;
        const HRESULT hr = doc->QueryInterface(*row.iid, reinterpret_cast<void**>(out.Put()));
        KT_CHECK_EQ(hr == S_OK, row.answered);
    }
}

KT_TEST(HostInfoComesFromTheHostWithTheSystemsSize) {
    AttachedDocHost attached;
    win32::DocHostHandler* doc = attached.doc.Get();
    RecordingHandler& window = attached.window;
    DOCHOSTUIINFO info{};
    info.cbSize = sizeof(info);
    // The caller's dialog flag and a non-default double-click action go in. They show which fields
    // the host keeps and which it overwrites.
    info.dwFlags = DOCHOSTUIFLAG_DIALOG;
    info.dwDoubleClick = DOCHOSTUIDBLCLK_SHOWPROPERTIES;
    KT_CHECK_EQ(doc->GetHostInfo(&info), S_OK);
    // cbSize comes back as the system structure's size, whatever the caller passed.
    KT_CHECK_EQ(info.cbSize, static_cast<ULONG>(sizeof(DOCHOSTUIINFO)));
    // The caller's DOCHOSTUIFLAG_DIALOG is kept, and the no-3D-border and no-scroll flags are
    // added to it.
    KT_CHECK_EQ(info.dwFlags, static_cast<DWORD>(DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_NO3DBORDER |
                                                 DOCHOSTUIFLAG_SCROLL_NO));
    KT_CHECK_EQ(info.dwDoubleClick, static_cast<DWORD>(DOCHOSTUIDBLCLK_DEFAULT));
    // A null info pointer is refused rather than forwarded.
    KT_CHECK_EQ(doc->GetHostInfo(nullptr), E_INVALIDARG);
    // The window's own host info is never asked.
    KT_CHECK(window.calls.empty());
}

KT_TEST(ScriptErrorsKeepScriptsRunningWithoutADialog) {
    AttachedDocHost attached;
    win32::DocHostHandler* doc = attached.doc.Get();
    RecordingHandler& window = attached.window;
    // An arbitrary group that only has to differ from the document host's command group.
    const GUID other = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
    struct Row {
        const GUID* group;
        DWORD command;
        HRESULT expected;
        const char* name;
    };
    // Each row is tried in turn: a null group and a foreign group fail as unknown, the right group
    // with another command as unsupported, and only a script error succeeds.
    const Row rows[] = {
        {nullptr, OLECMDID_SHOWSCRIPTERROR, OLECMDERR_E_UNKNOWNGROUP, "no group"},
        {&other, OLECMDID_SHOWSCRIPTERROR, OLECMDERR_E_UNKNOWNGROUP, "other group"},
        {&win32::kCgidDocHostCommandHandler, OLECMDID_SHOWMESSAGE, OLECMDERR_E_NOTSUPPORTED,
         "other command"},
        {&win32::kCgidDocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, S_OK, "script error"},
    };
    for (const Row& row : rows) {
        KT_SCOPE(row.name);
        VARIANT out;
        ::VariantInit(&out);
        // The output variant stays VT_EMPTY on every refusal. On success it holds VT_BOOL true,
        // which keeps scripts running without a dialog.
        KT_CHECK_EQ(doc->Exec(row.group, row.command, 0, nullptr, &out), row.expected);
        if (row.expected == S_OK) {
            KT_CHECK_EQ(V_VT(&out), VT_BOOL);
            KT_CHECK_EQ(V_BOOL(&out), VARIANT_TRUE);
        } else {
            KT_CHECK_EQ(V_VT(&out), VT_EMPTY);
        }
    }
    // QueryStatus is refused even for the host's own group, with null command and text arrays.
    KT_CHECK_EQ(doc->QueryStatus(&win32::kCgidDocHostCommandHandler, 0, nullptr, nullptr),
                OLECMDERR_E_NOTSUPPORTED);
    // Script errors are the host's own answer: the window is not asked.
    KT_CHECK(window.calls.empty());
}

KT_TEST(UiQuestionsPassThroughWithTheirArguments) {
    AttachedDocHost attached;
    win32::DocHostHandler* doc = attached.doc.Get();
    RecordingHandler& window = attached.window;
    POINT point{12, 34};
    // Each call below is forwarded to the window's handler, and the expected list records them in
    // this order.
    KT_CHECK_EQ(doc->ShowContextMenu(5, &point, nullptr, nullptr), S_OK);
    KT_CHECK_EQ(doc->ShowUI(1, nullptr, nullptr, nullptr, nullptr), S_FALSE);
    KT_CHECK_EQ(doc->EnableModeless(TRUE), S_OK);
    // Only the right edge, 77, appears in the record.
    RECT border{0, 0, 77, 0};
    KT_CHECK_EQ(doc->ResizeBorder(&border, nullptr, TRUE), S_OK);
    MSG key{};
    key.message = WM_KEYDOWN;
    key.wParam = VK_F8;
    KT_CHECK_EQ(doc->TranslateAccelerator(&key, nullptr, 0), S_FALSE);
    // Preset to a non-null value so that the null checked afterwards must have been written by the
    // host.
    IDispatch* external = reinterpret_cast<IDispatch*>(1);
    KT_CHECK_EQ(doc->GetExternal(&external), E_NOTIMPL);
    KT_CHECK(external == nullptr);
    KT_CHECK_EQ(doc->GetDropTarget(nullptr, nullptr), E_NOTIMPL);
    const std::vector<std::string> expected = {
        "ShowContextMenu 5 12",     "ShowUI",      "EnableModeless 1", "ResizeBorder 77",
        "TranslateAccelerator 119", "GetExternal", "GetDropTarget"};
    // The whole list is compared, so a missing, extra or reordered forward fails.
    KT_CHECK(window.calls == expected);
}

KT_TEST(OutStringsAreTheCallersToFree) {
    AttachedDocHost attached;
    win32::DocHostHandler* doc = attached.doc.Get();
    RecordingHandler& window = attached.window;
    wchar_t address[] = L"http://127.0.0.1/a";
    // Preset to a non-null value; with no translation the host must reset it to null.
    LPWSTR translated = reinterpret_cast<LPWSTR>(1);
    KT_CHECK_EQ(doc->TranslateUrl(0, address, &translated), S_OK);
    KT_CHECK(translated == nullptr);  // no translation

    // With a translation set, the host returns a new string that the caller frees with
    // CoTaskMemFree.
    window.translation = u"http://127.0.0.1/b";
    KT_CHECK_EQ(doc->TranslateUrl(0, address, &translated), S_OK);
    KT_REQUIRE(translated != nullptr);
    KT_CHECK_EQ(std::u16string(reinterpret_cast<char16_t*>(translated)),
                std::u16string(u"http://127.0.0.1/b"));
    ::CoTaskMemFree(translated);

    LPOLESTR key = nullptr;
    KT_CHECK_EQ(doc->GetOptionKeyPath(&key, 0), S_OK);
    KT_CHECK(key == nullptr);  // the host wrote nothing
    // Once optionKey is set, the key path comes back as a string the caller must free.
    window.optionKey = u"Software\\Kavo";
    KT_CHECK_EQ(doc->GetOptionKeyPath(&key, 0), S_OK);
    KT_REQUIRE(key != nullptr);
    KT_CHECK_EQ(std::u16string(reinterpret_cast<char16_t*>(key)),
                std::u16string(u"Software\\Kavo"));
    ::CoTaskMemFree(key);
}

KT_TEST(DownloadsReachTheHostThroughTheServiceProvider) {
    AttachedDocHost attached;
    win32::DocHostHandler* doc = attached.doc.Get();
    RecordingHandler& window = attached.window;
    ComPtr<IDownloadManager> downloads;
    // The service and the interface are both the download manager's identifier. The object
    // returned forwards Download to the window's handler.
    KT_REQUIRE(doc->QueryService(win32::kIidDownloadManager, win32::kIidDownloadManager,
                                     reinterpret_cast<void**>(downloads.Put())) == S_OK);
    KT_CHECK_EQ(downloads->Download(nullptr, nullptr, 2, 16, nullptr, L"H: v", L"http://r/", 65001),
                S_OK);
    // Exactly one call was forwarded, with its arguments formatted as in
    // RecordingHandler::Download.
    KT_CHECK(window.calls == std::vector<std::string>{"Download 2 16 H: v http://r/ 65001"});
    ComPtr<IUnknown> other;
    // Any other service is refused with E_NOINTERFACE.
    KT_CHECK_EQ(doc->QueryService(IID_IOleClientSite, IID_IUnknown,
                                      reinterpret_cast<void**>(other.Put())),
                E_NOINTERFACE);
    // Once the host is detached nothing reaches it.
    doc->SetControl(nullptr);
    // The download object obtained earlier is still held. After SetControl(nullptr) it answers
    // E_NOTIMPL instead of forwarding.
    KT_CHECK_EQ(downloads->Download(nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, 0),
                E_NOTIMPL);
    KT_CHECK_EQ(doc->HideUI(), E_NOTIMPL);
    // Still one call: neither the download nor HideUI reached the window after the detach.
    KT_CHECK_EQ(window.calls.size(), 1u);
}

namespace {

// A listening socket on the loopback address, to see whether the browser
// makes a request.
class Listener {
public:
    // WSAStartup here is paired with WSACleanup in the destructor, one of each per Listener.
    Listener() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // Port 0 (left zeroed) lets the system choose a free port, which getsockname then reads
        // back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        int length = sizeof(address);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_socket, 4);
        // The listening socket is non-blocking, so accept returns at once when nothing is waiting.
        u_long nonBlocking = 1;
        ::ioctlsocket(m_socket, FIONBIO, &nonBlocking);
    }
    ~Listener() {
        ::closesocket(m_socket);
        ::WSACleanup();
    }
    int Port() const { return m_port; }
    // The request line of a waiting connection, or empty.
    std::string TakeRequestLine() {
        // On Windows an accepted socket inherits non-blocking mode, so it is switched back to
        // blocking to let recv wait for the request.
        SOCKET client = ::accept(m_socket, nullptr, nullptr);
        if (client == INVALID_SOCKET) return {};
        u_long blocking = 0;
        ::ioctlsocket(client, FIONBIO, &blocking);
        char buffer[512] = {};
        // A single recv of at most 511 bytes. The zeroed buffer keeps a terminator free.
        const int got = ::recv(client, buffer, sizeof(buffer) - 1, 0);
        ::closesocket(client);
        // A failed or empty read gives an empty string, which callers read as "no request".
        std::string text(buffer, got > 0 ? got : 0);
        // Keeps the text up to the first CRLF; "GET /home.html HTTP/1.1\r\nHost: …" gives "GET
        // /home.html HTTP/1.1". Without a CRLF the whole text is kept. The connection is closed
        // without any answer.
        return text.substr(0, text.find("\r\n"));
    }

private:
    SOCKET m_socket;
    int m_port = 0;
};

// Cancels every navigation whose address holds "client=".
class InterceptingSink : public IBrowserEventSink {
public:
    // Records the address of every BeforeNavigate2 that has both a URL and a cancel pointer. Find
    // returns a non-negative position when "client=" occurs, and then the sink cancels.
    HResult OnBrowserEvent(int dispid, BrowserEventArgs& args) override {
        if (dispid == kDispidBeforeNavigate2 && args.url && args.cancel) {
            before.push_back(args.url->stringValue);
            if (args.url->stringValue.Find(u"client=") >= 0) *args.cancel = kVariantTrue;
        }
        if (dispid == kDispidNavigateError && args.url) errors.push_back(args.url->stringValue);
        return kSOk;
    }
    std::vector<WString> before, errors;
};

}  // namespace

KT_TEST(TheRealBrowserHonoursCancelAndRequestsOtherwise) {
    TestWindow window(0, 0, 400, 300, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    // The browser is placed as a child at 10,20 to 310,220, so its host window must be 300 wide.
    std::unique_ptr<IBrowserPeer> peer =
        TestPlatform().CreateBrowser(window.Handle(), Rect{10, 20, 310, 220});
    KT_REQUIRE(peer != nullptr);
    HWND host = win32::ToHwnd(peer->HostWindow());
    KT_CHECK(::GetParent(host) == window.Get());
    RECT placed{};
    ::GetWindowRect(host, &placed);
    KT_CHECK_EQ(placed.right - placed.left, 300L);
    KT_CHECK(peer->BrowserObject() != nullptr);

    InterceptingSink sink;
    Listener server;
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    auto seen = [&](const WString& url) {
        return std::find(sink.before.begin(), sink.before.end(), url) != sink.before.end();
    };
    std::string request;
    // Each call takes and stores the next request line, and reports whether there was one.
    // PumpUntil keeps calling it, so `request` always holds the last line read.
    auto requested = [&] { return !(request = server.TakeRequestLine()).empty(); };

    // The host's first steps: a blank page, the home page, then the sink.
    peer->Navigate(u"about:blank");
    // The home page loads before any sink is connected, so this navigation is never cancelled.
    peer->Navigate(WString::FromUtf8(base + "/home.html"));
    peer->ConnectEvents(&sink);
    PumpUntil(requested, 10000);
    KT_CHECK_EQ(request, std::string("GET /home.html HTTP/1.1"));

    // Once a page is up the browser navigates asynchronously: wait for the
    // event, then for a request that must not come.
    const WString keyword = WString::FromUtf8(base + "/enter?client=7");
    // The address contains "client=". The test first waits until the sink has seen it, then checks
    // that no request follows within 1.5 seconds.
    peer->Navigate(keyword);
    KT_CHECK(PumpUntil([&] { return seen(keyword); }, 5000));
    // Cleared so that a line left over from an earlier step cannot satisfy the check.
    request.clear();
    PumpUntil(requested, 1500);
    KT_CHECK_EQ(request, std::string());

    // No "client=" here, so the sink lets the navigation through and the server sees the request.
    const WString plain = WString::FromUtf8(base + "/login.html");
    peer->Navigate(plain);
    KT_CHECK(PumpUntil([&] { return seen(plain); }, 5000));
    PumpUntil(requested, 10000);
    KT_CHECK_EQ(request, std::string("GET /login.html HTTP/1.1"));

    // After a disconnection no event reaches the sink.
    peer->DisconnectEvents();
    // The sink's count is taken before navigating, so any event reaching it after the
    // disconnection would show as growth.
    const size_t events = sink.before.size();
    peer->Navigate(WString::FromUtf8(base + "/other.html"));
    PumpUntil(requested, 10000);
    KT_CHECK_EQ(request, std::string("GET /other.html HTTP/1.1"));
    KT_CHECK_EQ(sink.before.size(), events);

    // Resizing the peer must resize the host window to the new width of 100.
    peer->SetRect(Rect{0, 0, 100, 50});
    ::GetWindowRect(host, &placed);
    KT_CHECK_EQ(placed.right - placed.left, 100L);
    peer->SetVisible(false);
    KT_CHECK(!::IsWindowVisible(host));
    // Destroying the peer also destroys its host window.
    peer.reset();
    KT_CHECK(!::IsWindow(host));
}

}  // namespace kavo::wintest
