#pragma once

#include <cstdint>

#include "platform/browser_peer.h"
#include "skin/geometry.h"
#include "skin/wstring.h"

namespace kavo {

// The callback interface through which a browser control reports its
// navigations and asks its document-host questions. Windows that show a page
// derive from it and override what they need; every body here is the answer
// a window gives when it does not. Arguments passed as references to pointers
// point at the event's own values: writing kVariantTrue through `cancel`
// cancels.
class CWebBrowserEventHandler {
public:
    virtual ~CWebBrowserEventHandler() = default;

    virtual void BeforeNavigate2(ComObject* pDisp, Variant*& url, Variant*& flags,
                                 Variant*& targetFrameName, Variant*& postData, Variant*& headers,
                                 VariantBool*& cancel) {
        (void)pDisp, (void)url, (void)flags, (void)targetFrameName, (void)postData, (void)headers,
            (void)cancel;
    }
    virtual void NavigateError(ComObject* pDisp, Variant*& url, Variant*& targetFrameName,
                               Variant*& statusCode, VariantBool*& cancel) {
        (void)pDisp, (void)url, (void)targetFrameName, (void)statusCode, (void)cancel;
    }
    virtual void NavigateComplete2(ComObject* pDisp, Variant*& url, const WString& controlName) {
        (void)pDisp, (void)url, (void)controlName;
    }
    virtual void ProgressChange(int32_t progress, int32_t progressMax) {
        (void)progress, (void)progressMax;
    }
    // Left alone, the browser opens the new window in its own way.
    virtual void NewWindow3(ComObject** ppDisp, VariantBool*& cancel, uint32_t flags,
                            const WString& urlContext, const WString& url) {
        (void)ppDisp, (void)cancel, (void)flags, (void)urlContext, (void)url;
    }
    virtual void CommandStateChange(int32_t command, VariantBool enable) {
        (void)command, (void)enable;
    }
    // Browsers whose pages run in a process apart: that process ended on its
    // own (`reason`), leaving no page; the page stopped answering or answers again.
    virtual void PageProcessEnded(PageProcessEnd reason) { (void)reason; }
    virtual void PageResponsivenessChange(bool responsive) { (void)responsive; }
    // kSOk: pages show no context menu.
    virtual HResult ShowContextMenu(uint32_t menuId, const Point* point, ComObject* target,
                                    ComObject* object) {
        (void)menuId, (void)point, (void)target, (void)object;
        return kSOk;
    }
    virtual HResult GetHostInfo(DocHostUiInfo* info) {
        if (info) info->flags |= kDocHostUiFlagNo3dBorder;
        return kSOk;
    }
    // kSFalse: the browser shows its own UI.
    virtual HResult ShowUI(uint32_t id, ComObject* activeObject, ComObject* commandTarget,
                           ComObject* frame, ComObject* doc) {
        (void)id, (void)activeObject, (void)commandTarget, (void)frame, (void)doc;
        return kSFalse;
    }
    virtual HResult HideUI() { return kSOk; }
    virtual HResult UpdateUI() { return kSOk; }
    virtual HResult EnableModeless(bool enable) {
        (void)enable;
        return kSOk;
    }
    virtual HResult OnDocWindowActivate(bool activate) {
        (void)activate;
        return kSOk;
    }
    virtual HResult OnFrameWindowActivate(bool activate) {
        (void)activate;
        return kSOk;
    }
    virtual HResult ResizeBorder(const Rect* border, ComObject* uiWindow, bool frameWindow) {
        (void)border, (void)uiWindow, (void)frameWindow;
        return kSOk;
    }
    // kSFalse: the browser handles the key itself.
    virtual HResult TranslateAccelerator(const Message* message, const void* commandGroup,
                                         uint32_t commandId) {
        (void)message, (void)commandGroup, (void)commandId;
        return kSFalse;
    }
    virtual HResult GetOptionKeyPath(WString* key, uint32_t reserved) {
        (void)key, (void)reserved;
        return kSOk;
    }
    // kENotImpl: the browser keeps its own drop target.
    virtual HResult GetDropTarget(ComObject* dropTarget, ComObject** replacement) {
        (void)dropTarget, (void)replacement;
        return kENotImpl;
    }
    // kENotImpl: pages get no host object through window.external.
    virtual HResult GetExternal(ComObject** external) {
        (void)external;
        return kENotImpl;
    }
    virtual HResult TranslateUrl(uint32_t flags, const WString& url, WString* translated,
                                 bool* hasTranslation) {
        (void)flags, (void)url, (void)translated, (void)hasTranslation;
        return kSOk;
    }
    virtual HResult FilterDataObject(ComObject* data, ComObject** out) {
        (void)data, (void)out;
        return kSOk;
    }
    virtual HResult Download(ComObject* moniker, ComObject* bindContext, uint32_t bindVerb,
                             int32_t bindFlags, ComObject* bindInfo, const WString& headers,
                             const WString& redirect, uint32_t codePage) {
        (void)moniker, (void)bindContext, (void)bindVerb, (void)bindFlags, (void)bindInfo,
            (void)headers, (void)redirect, (void)codePage;
        return kSOk;
    }
};

}  // namespace kavo
