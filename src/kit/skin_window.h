#pragma once

#include <cstdint>
#include <memory>

#include "kit/message_filter.h"
#include "kit/native_window.h"
#include "kit/notify_pump.h"
#include "skin/canvas.h"
#include "skin/layout_builder.h"
#include "skin/paint_manager.h"

namespace kavo {

// Where a window's layout and images come from (GetResourceType).
enum SkinResourceType : int {
    kSkinFile = 1,         // files in the resource folder (or the open archive)
    kSkinZipFile = 2,      // a zip file in the resource folder
    kSkinResource = 3,     // treated as files
    kSkinZipResource = 4,  // a zip archive held as a program resource
};

// A frameless window whose content is a skin: its control tree is built from
// a layout while the window is created, the skin covers the whole window, and
// the layout's caption, sizebox, roundcorner and mininfo settings become a
// drag area, resize borders, a rounded region and size limits. Control
// notifications reach the class through its message map (OnClick for
// "click"). A class supplies the window class name, the skin folder and the
// layout file, and overrides the handlers it needs.
//
// Handlers take the message with a `handled` flag that starts true; leaving
// it false passes the message on to HandleCustomMessage, then to the paint
// manager, then to the default processing.
class SkinWindow : public NativeWindow,
                   public NotifyPump,
                   public INotifyReceiver,
                   public IMessageFilter,
                   public IControlFactory {
public:
    SkinWindow();
    ~SkinWindow() override;

    PaintManager& GetPaintManager() { return m_PaintManager; }

    // Handlers and answers, in the order of the window base's operations.
    uint32_t GetClassStyle() const override { return kCsDblClks; }
    intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void OnBeforeCreate() override;
    void OnFinalMessage(WindowHandle window) override;
    virtual void InitWindow() {}
    virtual void OnClick(Notification& notification);
    // Whether the control of that name opens an address outside the window;
    // the default click answer closes the window for it as for "closebtn".
    virtual bool IsLinkButton(const WString&) const { return false; }
    virtual WString GetSkinDir() = 0;
    virtual WString GetLayoutFile() = 0;
    // Return and Escape key-downs pre-translated for this window: Escape
    // closes it (1); every other key does nothing (0).
    virtual intptr_t ResponseDefaultKeyEvent(uintptr_t key);
    virtual int GetResourceType() const { return kSkinFile; }
    virtual WString GetZIPFileName() const { return WString(); }
    virtual int GetResourceID() const { return 0; }
    virtual intptr_t OnClose(uint32_t message, uintptr_t wParam, intptr_t lParam, bool& handled);
    virtual intptr_t OnDestroy(uint32_t message, uintptr_t wParam, intptr_t lParam, bool& handled);
    virtual intptr_t OnNcActivate(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                  bool& handled);
    virtual intptr_t OnNcCalcSize(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                  bool& handled);
    virtual intptr_t OnNcPaint(uint32_t message, uintptr_t wParam, intptr_t lParam, bool& handled);
    virtual intptr_t OnNcHitTest(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                 bool& handled);
    virtual intptr_t OnGetMinMaxInfo(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                     bool& handled);
    virtual intptr_t OnMouseWheel(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                  bool& handled);
    virtual intptr_t OnMouseHover(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                  bool& handled);
    virtual intptr_t OnSize(uint32_t message, uintptr_t wParam, intptr_t lParam, bool& handled);
    virtual intptr_t OnChar(uint32_t message, uintptr_t wParam, intptr_t lParam, bool& handled);
    virtual intptr_t OnSysCommand(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                  bool& handled);
    virtual intptr_t OnCreate(uint32_t message, uintptr_t wParam, intptr_t lParam, bool& handled);
    virtual intptr_t OnKeyDown(uint32_t message, uintptr_t wParam, intptr_t lParam, bool& handled);
    virtual intptr_t OnKillFocus(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                 bool& handled);
    virtual intptr_t OnSetFocus(uint32_t message, uintptr_t wParam, intptr_t lParam, bool& handled);
    virtual intptr_t OnLButtonDown(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                   bool& handled);
    virtual intptr_t OnLButtonUp(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                 bool& handled);
    virtual intptr_t OnMouseMove(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                 bool& handled);
    virtual intptr_t OnErasebkgnd(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                  bool& handled);
    // Called with `handled` false for messages no handler took.
    virtual intptr_t HandleCustomMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                         bool& handled);
    // The window's style without the caption bits.
    virtual uint32_t GetStyle() const;

    // The other bases.
    const MessageMap* GetMessageMap() const override;
    void Notify(Notification& notification) override;
    intptr_t MessageHandler(uint32_t message, uintptr_t wParam, intptr_t lParam,
                            bool& handled) override;
    Control* CreateControl(std::u16string_view element) override;

    // SkinWindow's own map, for derived maps to chain to.
    static const MessageMap* BaseMessageMap();

protected:
    PaintManager m_PaintManager;

private:
    class PaintHost;

    // Step 4 of the dispatch: the paint manager's share of the messages
    // (painting, mouse, keys, focus, cursor). True when it took the message.
    bool HandleManagerMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                              intptr_t& result);
    void PaintWindow();
    // Fills the resource folder and opens the skin; false when the window
    // gets no controls.
    bool PrepareSkin();

    std::unique_ptr<PaintHost> m_host;
    bool m_skinReady = false;  // PrepareSkin's answer before this window was made
    Bitmap m_bitmap;
    CursorShape m_cursor = CursorShape::kArrow;
    // Shared with code that must notice that the object was deleted while
    // it was running (a handler may end the window).
    std::shared_ptr<bool> m_alive;
};

}  // namespace kavo
