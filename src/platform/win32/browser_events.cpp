/*
 * Turns the browser control's event and host calls arriving through IDispatch::Invoke into the
 * kit's BrowserEventArgs and hands them to an IBrowserEventSink. Invoke runs InvokeBrowserHost
 * inside Guarded; with no sink, AnswerWithoutHost answers only the ambient download-control
 * property. With a sink, a call whose riid is IID_NULL has its argument count checked, then Fill
 * reads the DISPPARAMS through Arguments into an EventFrame that keeps the converted values alive
 * while the sink runs. Afterwards the frame writes the cancel flag back into the browser's
 * by-reference slot, and any answer the sink gave is converted into the native result.
 */
#include "platform/win32/browser_events.h"

#include <array>

#include "platform/win32/browser_com.h"
#include "platform/win32/win32_guard.h"

namespace kavo::win32 {

namespace {

// The number of arguments each event carries; other counts are refused.
int ExpectedArgumentCount(DISPID id) {
    // Each count matches the positions Fill reads: BeforeNavigate2 reads indexes 0 through 6, so
    // it needs 7.
    switch (id) {
        case DISPID_STATUSTEXTCHANGE:
        case DISPID_TITLECHANGE:
            return 1;
        case DISPID_COMMANDSTATECHANGE:
        case DISPID_PROGRESSCHANGE:
        case DISPID_NAVIGATECOMPLETE2:
        case DISPID_DOCUMENTCOMPLETE:
            return 2;
        case DISPID_NAVIGATEERROR:
        case DISPID_NEWWINDOW3:
            return 5;
        case DISPID_BEFORENAVIGATE2:
            return 7;
        default:
            return -1;  // not an event the kit knows: passed on without arguments
    }
}

// Invoke's arguments in declared order (DISPPARAMS holds them last first).
class Arguments {
public:
    explicit Arguments(DISPPARAMS* params) : m_params(params) {}
    UINT Count() const { return m_params ? m_params->cArgs : 0; }
    VARIANT* At(UINT index) const {
        if (!m_params || !m_params->rgvarg || index >= m_params->cArgs) return nullptr;
        // rgvarg holds the last argument first: with cArgs 7, index 0 maps to rgvarg[6] and index
        // 6 to rgvarg[0]. A missing array or an index past the count gives nullptr, which the
        // accessors below turn into nullptr or an empty Variant.
        return &m_params->rgvarg[m_params->cArgs - 1 - index];
    }
    ComObject* Object(UINT index) const {
        const VARIANT* v = At(index);
        if (!v) return nullptr;
        // Only a direct dispatch or unknown pointer is taken, without AddRef; a by-reference
        // object or any other type gives nullptr.
        if (V_VT(v) == VT_DISPATCH) return reinterpret_cast<ComObject*>(V_DISPATCH(v));
        if (V_VT(v) == VT_UNKNOWN) return reinterpret_cast<ComObject*>(V_UNKNOWN(v));
        return nullptr;
    }
    // Only VT_BYREF | VT_DISPATCH yields a slot, through which a NewWindow3 handler can write a
    // new window's dispatch into the browser's own variable.
    ComObject** ObjectSlot(UINT index) const {
        VARIANT* v = At(index);
        if (v && V_VT(v) == (VT_BYREF | VT_DISPATCH))
            return reinterpret_cast<ComObject**>(V_DISPATCHREF(v));
        return nullptr;
    }
    VARIANT_BOOL* BoolSlot(UINT index) const {
        VARIANT* v = At(index);
        if (v && V_VT(v) == (VT_BYREF | VT_BOOL)) return V_BOOLREF(v);
        return nullptr;
    }
    Variant Value(UINT index) const { return ToKitVariant(At(index)); }

private:
    DISPPARAMS* m_params;
};

// The kit's view of one event: the arguments' values live here while the
// sink runs, and Cancel is copied back afterwards.
struct EventFrame {
    BrowserEventArgs args;
    std::array<Variant, 5> values;
    VariantBool cancel = kVariantFalse;
    VARIANT_BOOL* cancelSlot = nullptr;

    // The slot must be 0 to 4. The stored values live as long as the frame, so the Variant
    // pointers handed out stay valid until InvokeBrowserHost returns.
    Variant* Keep(int slot, Variant value) {
        values[slot] = std::move(value);
        return &values[slot];
    }
    // The browser's flag is copied into the frame's own VariantBool so that args.cancel has the
    // kit's type; with no slot, args.cancel is left as it was and nothing is written back later.
    void TakeCancel(VARIANT_BOOL* slot) {
        cancelSlot = slot;
        if (!slot) return;
        cancel = *slot;
        args.cancel = &cancel;
    }
    void GiveBackCancel() const {
        if (cancelSlot) *cancelSlot = cancel;
    }
};

void Fill(EventFrame& frame, DISPID id, const Arguments& in) {
    BrowserEventArgs& args = frame.args;
    switch (id) {
        case DISPID_STATUSTEXTCHANGE:
        case DISPID_TITLECHANGE:
            args.text = in.Value(0).stringValue;
            break;
        case DISPID_COMMANDSTATECHANGE:
            args.command = in.Value(0).intValue;
            args.enable = in.Value(1).boolValue;
            break;
        case DISPID_BEFORENAVIGATE2:
            args.dispatch = in.Object(0);
            args.url = frame.Keep(0, in.Value(1));
            args.flags = frame.Keep(1, in.Value(2));
            args.targetFrameName = frame.Keep(2, in.Value(3));
            args.postData = frame.Keep(3, in.Value(4));
            args.headers = frame.Keep(4, in.Value(5));
            frame.TakeCancel(in.BoolSlot(6));
            break;
        case DISPID_NAVIGATECOMPLETE2:
        case DISPID_DOCUMENTCOMPLETE:
            args.dispatch = in.Object(0);
            args.url = frame.Keep(0, in.Value(1));
            break;
        case DISPID_NAVIGATEERROR:
            args.dispatch = in.Object(0);
            args.url = frame.Keep(0, in.Value(1));
            args.targetFrameName = frame.Keep(1, in.Value(2));
            args.statusCode = frame.Keep(2, in.Value(3));
            frame.TakeCancel(in.BoolSlot(4));
            break;
        case DISPID_NEWWINDOW3:
            // NewWindow3 carries its cancel slot at index 1, between the new-window slot and the
            // flags, unlike the other events, which carry it last.
            args.newDispatch = in.ObjectSlot(0);
            frame.TakeCancel(in.BoolSlot(1));
            args.newWindowFlags = static_cast<uint32_t>(in.Value(2).intValue);
            args.contextUrl = in.Value(3).stringValue;
            args.newUrl = in.Value(4).stringValue;
            break;
        default:
            break;
    }
}

// For example, bounds 0 to 9 give 10 bytes. Any dimension count other than 1, an empty range or a
// failed access gives an empty vector.
std::vector<uint8_t> BytesOf(SAFEARRAY* array) {
    std::vector<uint8_t> bytes;
    if (!array || ::SafeArrayGetDim(array) != 1) return bytes;
    // If both bound queries fail, these starting values leave upper below lower, so the range
    // check returns an empty vector.
    LONG lower = 0, upper = -1;
    ::SafeArrayGetLBound(array, 1, &lower);
    ::SafeArrayGetUBound(array, 1, &upper);
    if (upper < lower) return bytes;
    void* data = nullptr;
    if (FAILED(::SafeArrayAccessData(array, &data))) return bytes;
    const auto* first = static_cast<const uint8_t*>(data);
    bytes.assign(first, first + (static_cast<size_t>(upper) - lower + 1));
    ::SafeArrayUnaccessData(array);
    return bytes;
}

}  // namespace

// A by-reference variant is unwrapped recursively. A null pointer or an unlisted type gives a
// default Variant. Unsigned values are reinterpreted as int32_t, so 0xFFFFFFFF becomes -1.
Variant ToKitVariant(const VARIANT* value) {
    Variant out;
    if (!value) return out;
    switch (V_VT(value)) {
        case VT_BYREF | VT_VARIANT:
            return ToKitVariant(V_VARIANTREF(value));
        case VT_BSTR: {
            BSTR s = V_BSTR(value);
            return Variant::String(s ? FromWide(s, ::SysStringLen(s)) : WString());
        }
        case VT_BYREF | VT_BSTR: {
            BSTR s = V_BSTRREF(value) ? *V_BSTRREF(value) : nullptr;
            return Variant::String(s ? FromWide(s, ::SysStringLen(s)) : WString());
        }
        case VT_I4:
        case VT_INT:
            return Variant::Int(V_I4(value));
        case VT_UI4:
        case VT_UINT:
            return Variant::Int(static_cast<int32_t>(V_UI4(value)));
        case VT_I2:
            return Variant::Int(V_I2(value));
        case VT_BYREF | VT_I4:
            return Variant::Int(V_I4REF(value) ? *V_I4REF(value) : 0);
        case VT_BOOL:
            return Variant::Bool(V_BOOL(value) != VARIANT_FALSE);
        case VT_DISPATCH:
        case VT_UNKNOWN:
            out.kind = Variant::Kind::kObject;
            out.object = reinterpret_cast<ComObject*>(V_UNKNOWN(value));
            return out;
        case VT_ARRAY | VT_UI1:
            out.kind = Variant::Kind::kBytes;
            out.bytes = BytesOf(V_ARRAY(value));
            return out;
        case VT_BYREF | VT_ARRAY | VT_UI1:
            out.kind = Variant::Kind::kBytes;
            out.bytes = BytesOf(V_ARRAYREF(value) ? *V_ARRAYREF(value) : nullptr);
            return out;
        default:
            return out;
    }
}

// VariantClear releases whatever `out` held first; only bool, int and string are written, so any
// other kind leaves `out` cleared.
void ToNativeVariant(const Variant& value, VARIANT* out) {
    ::VariantClear(out);
    switch (value.kind) {
        case Variant::Kind::kBool:
            V_VT(out) = VT_BOOL;
            V_BOOL(out) = value.boolValue ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case Variant::Kind::kInt:
            V_VT(out) = VT_I4;
            V_I4(out) = value.intValue;
            break;
        case Variant::Kind::kString:
            V_VT(out) = VT_BSTR;
            V_BSTR(out) = ::SysAllocStringLen(Wide(value.stringValue),
                                              static_cast<UINT>(value.stringValue.GetLength()));
            break;
        default:
            break;
    }
}

namespace {

// Invoke while no host is connected (before the browser's first
// navigations): the same refusals, and the download-control property, so
// every page of the browser loads with it.
HRESULT AnswerWithoutHost(DISPID id, REFIID riid, VARIANT* result) {
    // This path answers only calls with IID_NULL, and only the ambient download-control property;
    // every other identifier is refused as an unknown member.
    if (!IsEqualIID(riid, IID_NULL)) return E_INVALIDARG;
    if (id != DISPID_AMBIENT_DLCONTROL) return DISP_E_MEMBERNOTFOUND;
    if (result) ToNativeVariant(Variant::Int(kDownloadControlFlags), result);
    return S_OK;
}

}  // namespace

HRESULT InvokeBrowserHost(IBrowserEventSink* sink, DISPID id, REFIID riid, DISPPARAMS* params,
                          VARIANT* result) {
    if (!sink) return AnswerWithoutHost(id, riid, result);
    EventFrame frame;
    // Arguments are read only under IID_NULL; with any other riid the sink still receives the
    // call, with nullInterfaceId false and the args left unfilled.
    frame.args.nullInterfaceId = IsEqualIID(riid, IID_NULL) != FALSE;
    // A call the host refuses for its identifier carries nothing to read.
    if (frame.args.nullInterfaceId) {
        const Arguments in(params);
        const int expected = ExpectedArgumentCount(id);
        // A known event with another count is refused before the sink runs, so Fill's fixed
        // positions never go past the array; unknown ids skip this check.
        if (expected >= 0 && in.Count() != static_cast<UINT>(expected)) return DISP_E_BADPARAMCOUNT;
        Fill(frame, id, in);
    }
    Variant answer;
    // The sink writes into a local Variant; the native result is changed only when that answer is
    // not empty.
    frame.args.result = result ? &answer : nullptr;
    const HRESULT status = sink->OnBrowserEvent(id, frame.args);
    // The cancel flag is copied back whatever status the sink returned, so a handler's cancel
    // reaches the browser even alongside a failing HRESULT.
    frame.GiveBackCancel();
    if (result && answer.kind != Variant::Kind::kEmpty) ToNativeVariant(answer, result);
    return status;
}

STDMETHODIMP BrowserEventDispatch::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return S_OK;
}

STDMETHODIMP BrowserEventDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP BrowserEventDispatch::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

// The type-information and name-lookup methods above report nothing, so callers reach events only
// by DISPID through this method.
STDMETHODIMP BrowserEventDispatch::Invoke(DISPID id, REFIID riid, LCID, WORD, DISPPARAMS* params,
                                          VARIANT* result, EXCEPINFO*, UINT*) {
    // The sink's handlers are the client's code: nothing may unwind into the
    // browser.
    return Guarded(BoundaryKind::kComMethod, "DWebBrowserEvents2::Invoke",
                   [&] { return InvokeBrowserHost(m_sink, id, riid, params, result); });
}

}  // namespace kavo::win32
