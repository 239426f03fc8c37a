#pragma once

#include <cstdint>

#include "browser/com_types.h"

namespace kavo {

struct Msg;

// The callback interface through which a browser control reports its
// navigations and asks its document-host questions. Windows that show a page
// derive from it and override what they need; every body here is the answer
// a window gives when it does not.
class CWebBrowserEventHandler {
public:
    virtual ~CWebBrowserEventHandler() = default;

    virtual void BeforeNavigate2(IDispatch* pDisp, Variant*& url, Variant*& flags,
                                 Variant*& targetFrameName, Variant*& postData, Variant*& headers,
                                 VariantBool*& cancel) {
        (void)pDisp, (void)url, (void)flags, (void)targetFrameName, (void)postData, (void)headers,
            (void)cancel;
    }
    virtual void NavigateError(IDispatch* pDisp, Variant*& url, Variant*& targetFrameName,
                               Variant*& statusCode, VariantBool*& cancel) {
        (void)pDisp, (void)url, (void)targetFrameName, (void)statusCode, (void)cancel;
    }
    virtual void NavigateComplete2(IDispatch* pDisp, Variant*& url, const WString& controlName) {
        (void)pDisp, (void)url, (void)controlName;
    }
    virtual void ProgressChange(int32_t progress, int32_t progressMax) {
        (void)progress, (void)progressMax;
    }
    // Left alone, the browser opens the new window in its own way.
    virtual void NewWindow3(IDispatch** ppDisp, VariantBool*& cancel, uint32_t flags,
                            const WString& urlContext, const WString& url) {
        (void)ppDisp, (void)cancel, (void)flags, (void)urlContext, (void)url;
    }
    virtual void CommandStateChange(int32_t command, VariantBool enable) {
        (void)command, (void)enable;
    }
    // S_OK: pages show no context menu.
    virtual HResult ShowContextMenu(uint32_t menuId, Point* pt, IUnknown* target,
                                    IDispatch* object) {
        (void)menuId, (void)pt, (void)target, (void)object;
        return kS_OK;
    }
    virtual HResult GetHostInfo(DocHostUiInfo* info) {
        if (info) info->dwFlags |= kDOCHOSTUIFLAG_NO3DBORDER;
        return kS_OK;
    }
    // S_FALSE: the browser shows its own UI.
    virtual HResult ShowUI(uint32_t id, IOleInPlaceActiveObject* activeObject,
                           IOleCommandTarget* commandTarget, IOleInPlaceFrame* frame,
                           IOleInPlaceUIWindow* doc) {
        (void)id, (void)activeObject, (void)commandTarget, (void)frame, (void)doc;
        return kS_FALSE;
    }
    virtual HResult HideUI() { return kS_OK; }
    virtual HResult UpdateUI() { return kS_OK; }
    virtual HResult EnableModeless(bool enable) {
        (void)enable;
        return kS_OK;
    }
    virtual HResult OnDocWindowActivate(bool activate) {
        (void)activate;
        return kS_OK;
    }
    virtual HResult OnFrameWindowActivate(bool activate) {
        (void)activate;
        return kS_OK;
    }
    virtual HResult ResizeBorder(const Rect* border, IOleInPlaceUIWindow* uiWindow,
                                 bool frameWindow) {
        (void)border, (void)uiWindow, (void)frameWindow;
        return kS_OK;
    }
    // S_FALSE: the browser handles the key itself.
    virtual HResult TranslateAccelerator(const Msg* msg, const Guid* cmdGroup, uint32_t cmdId) {
        (void)msg, (void)cmdGroup, (void)cmdId;
        return kS_FALSE;
    }
    virtual HResult GetOptionKeyPath(char16_t** key, uint32_t reserved) {
        (void)key, (void)reserved;
        return kS_OK;
    }
    // E_NOTIMPL: the browser keeps its own drop target.
    virtual HResult GetDropTarget(IDropTarget* dropTarget, IDropTarget** replacement) {
        (void)dropTarget, (void)replacement;
        return kE_NOTIMPL;
    }
    // E_NOTIMPL: pages get no host object through window.external.
    virtual HResult GetExternal(IDispatch** external) {
        (void)external;
        return kE_NOTIMPL;
    }
    virtual HResult TranslateUrl(uint32_t translate, const char16_t* urlIn, char16_t** urlOut) {
        (void)translate, (void)urlIn, (void)urlOut;
        return kS_OK;
    }
    virtual HResult FilterDataObject(IDataObject* in, IDataObject** out) {
        (void)in, (void)out;
        return kS_OK;
    }
    virtual HResult Download(IMoniker* moniker, IBindCtx* bindCtx, uint32_t bindVerb,
                             int32_t bindFlags, BindInfo* bindInfo, const char16_t* headers,
                             const char16_t* redirect, uint32_t codePage) {
        (void)moniker, (void)bindCtx, (void)bindVerb, (void)bindFlags, (void)bindInfo,
            (void)headers, (void)redirect, (void)codePage;
        return kS_OK;
    }
};

}  // namespace kavo
