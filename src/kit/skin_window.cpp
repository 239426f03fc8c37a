// The skinned window's creation, message dispatch, notifications and end.

#include "kit/skin_window.h"

#include "kit/kit.h"
#include "kit/skin_window_host.h"

namespace kavo {

namespace {

constexpr char16_t kLoadFailedText[] = u"加载资源文件失败";
constexpr char16_t kLoadFailedCaption[] = u"SkinKit";

// An empty string answers false, so it still gets a separator. A trailing slash counts as well as
// a backslash.
bool EndsWithSeparator(const WString& s) {
    return !s.IsEmpty() && (s[s.GetLength() - 1] == u'\\' || s[s.GetLength() - 1] == u'/');
}

}  // namespace

SkinWindow::SkinWindow()
    : m_host(std::make_unique<PaintHost>(*this)), m_alive(std::make_shared<bool>(true)) {}

// The flag is cleared first, so running code that holds a copy sees the deletion. The host is
// detached here because m_host is declared after m_PaintManager and is destroyed before it. The
// manager must not reach the host after that.
SkinWindow::~SkinWindow() {
    *m_alive = false;
    Kit::RemovePreMessage(m_PaintManager);
    m_PaintManager.SetHost(nullptr);
}

intptr_t SkinWindow::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    bool handled = true;
    intptr_t result = 0;
    switch (message) {
        case kWmCreate:
            result = OnCreate(message, wParam, lParam, handled);
            break;
        case kWmClose:
            result = OnClose(message, wParam, lParam, handled);
            break;
        case kWmDestroy:
            result = OnDestroy(message, wParam, lParam, handled);
            break;
        case kWmNcActivate:
            result = OnNcActivate(message, wParam, lParam, handled);
            break;
        case kWmNcCalcSize:
            result = OnNcCalcSize(message, wParam, lParam, handled);
            break;
        case kWmNcPaint:
            result = OnNcPaint(message, wParam, lParam, handled);
            break;
        case kWmNcHitTest:
            result = OnNcHitTest(message, wParam, lParam, handled);
            break;
        case kWmGetMinMaxInfo:
            result = OnGetMinMaxInfo(message, wParam, lParam, handled);
            break;
        case kWmMouseWheel:
            result = OnMouseWheel(message, wParam, lParam, handled);
            break;
        case kWmSize:
            result = OnSize(message, wParam, lParam, handled);
            break;
        case kWmChar:
            result = OnChar(message, wParam, lParam, handled);
            break;
        case kWmSysCommand:
            result = OnSysCommand(message, wParam, lParam, handled);
            break;
        case kWmKeyDown:
            result = OnKeyDown(message, wParam, lParam, handled);
            break;
        case kWmKillFocus:
            result = OnKillFocus(message, wParam, lParam, handled);
            break;
        case kWmSetFocus:
            result = OnSetFocus(message, wParam, lParam, handled);
            break;
        case kWmLButtonUp:
            result = OnLButtonUp(message, wParam, lParam, handled);
            break;
        case kWmLButtonDown:
            result = OnLButtonDown(message, wParam, lParam, handled);
            break;
        case kWmMouseMove:
            result = OnMouseMove(message, wParam, lParam, handled);
            break;
        case kWmEraseBkgnd:
            result = OnErasebkgnd(message, wParam, lParam, handled);
            break;
        default:
            handled = false;
            break;
    }
    if (handled) return result;
    // A handler may have ended the window (and the object with it).
    std::shared_ptr<bool> alive = m_alive;
    // The flag copy is taken because any later step may delete this object. After each step the
    // copy is checked, and if it is cleared the result is returned without touching a member.
    result = HandleCustomMessage(message, wParam, lParam, handled);
    if (handled || !*alive) return result;
    // Size messages go both ways. OnSize leaves handled false, and the manager records the new
    // size but reports it untaken, so default processing also runs.
    if (HandleManagerMessage(message, wParam, lParam, result) || !*alive) return result;
    return NativeWindow::HandleMessage(message, wParam, lParam);
}

intptr_t SkinWindow::OnCreate(uint32_t, uintptr_t, intptr_t, bool& handled) {
    Platform& platform = GetPlatform();
    // 1. No system frame: the skin covers the whole window.
    platform.SetWindowField(m_hWnd, kGwlStyle,
                            static_cast<intptr_t>(GetStyle() | kWsClipSiblings | kWsClipChildren));
    // Setting the style alone does not redo the frame. Repositioning with the frame-changed flag
    // makes the platform recompute the non-client area, which OnNcCalcSize gives to the client.
    Rect client;
    platform.GetClientRectangle(m_hWnd, client);
    platform.SetWindowPosition(m_hWnd, nullptr, client.left, client.top, client.width(),
                               client.height(), kSwpFrameChanged);

    // 2. The paint manager serves this window and pre-translates its messages.
    m_PaintManager.SetHost(m_host.get());
    m_PaintManager.SetTextRenderer(&platform.TextRenderer());
    m_PaintManager.SetBrowserFactory(Kit::GetBrowserFactory());
    Kit::AddPreMessage(m_PaintManager, *this);
    // This object becomes a message filter, so MessageHandler is offered messages first. The
    // filter is removed in OnFinalMessage, while the pre-message entry stays until the destructor.
    Kit::AddMessageFilter(m_PaintManager, this);

    // 3-4. The resource folder and skin archive, prepared before the window
    // was made.
    handled = true;
    // Without a prepared skin the window stays up with no controls: no tree, no notifier and no
    // InitWindow call.
    if (!m_skinReady) return 0;

    // 5-6. The control tree.
    LayoutBuilder builder;
    // Building may run code that ends the window and deletes this object, so the copy is checked
    // before any member is used.
    std::shared_ptr<bool> alive = m_alive;
    std::unique_ptr<Control> root = builder.Create(GetLayoutFile().view(), this, &m_PaintManager);
    if (!*alive) return 0;
    // A layout that cannot be built ends the whole process with exit code 1 after the message box.
    if (!root) {
        // The player sees the kit's box; whoever made the skin reads why.
        platform.WriteDiagnostic("kavo: cannot build the window from the skin: " +
                                 builder.GetError());
        platform.ShowMessageBox(nullptr, kLoadFailedText, kLoadFailedCaption, kMbIconError);
        platform.EndProcess(1);
        return 0;
    }

    // 7. Attach it, receive its notifications, let the class initialise.
    m_PaintManager.AttachRoot(std::move(root));
    m_PaintManager.AddNotifier(this);
    InitWindow();
    return 0;
}

// Runs before the window exists. It points the manager at the platform's resources, stores
// PrepareSkin's answer for OnCreate, and starts decoding the layout's background picture, with the
// scale asked for with a null handle.
void SkinWindow::OnBeforeCreate() {
    Platform& platform = GetPlatform();
    PaintManager::SetResourceProvider(&platform.Resources());
    m_skinReady = PrepareSkin();
    if (!m_skinReady) return;
    // Making the window takes a while (GTK loads its theme for the first
    // one): the background picture, the largest as a rule and the first the
    // first paint needs, decodes on another thread meanwhile.
    const LayoutBuilder::Background background =
        LayoutBuilder::PeekBackground(GetLayoutFile().view());
    m_PaintManager.DecodeAhead(background.image.view(), background.layered,
                               platform.GetWindowScale(nullptr));
}

bool SkinWindow::PrepareSkin() {
    WString folder = Kit::GetExecutableFolder() + GetSkinDir();
    if (!EndsWithSeparator(folder)) folder += u'\\';
    PaintManager::SetResourcePath(folder);
    switch (GetResourceType()) {
        case kSkinZipResource:
            // Only an archive held as a program resource can fail here. Its load result decides
            // whether OnCreate builds controls.
            return Kit::LoadSkinArchive(GetResourceID());
        default:
            // Files, or an archive opened by an earlier window. A zip file
            // outside the program is not supported: the layout is then
            // looked up like a file.
            return true;
    }
}

// The handle is already cleared here. The filter, the notifier and the root are dropped, while the
// pre-message entry and the host stay until the destructor.
void SkinWindow::OnFinalMessage(WindowHandle) {
    Kit::RemoveMessageFilter(m_PaintManager, this);
    m_PaintManager.RemoveNotifier(this);
    m_PaintManager.ForgetRoot();
}

// Without a sender the name is empty and no branch matches. Close posts the close message with
// code 1. The other buttons send system commands synchronously through OnSysCommand, which passes
// them to default processing.
void SkinWindow::OnClick(Notification& notification) {
    const WString& name = notification.sender ? notification.sender->GetName() : WString();
    if (name == u"closebtn" || IsLinkButton(name)) {
        Close(1);
    } else if (name == u"minbtn") {
        SendMessageW(kWmSysCommand, kScMinimize, 0);
    } else if (name == u"maxbtn") {
        SendMessageW(kWmSysCommand, kScMaximize, 0);
    } else if (name == u"restorebtn") {
        SendMessageW(kWmSysCommand, kScRestore, 0);
    }
}

intptr_t SkinWindow::ResponseDefaultKeyEvent(uintptr_t key) {
    if (key == kVkEscape) {
        Close();
        return 1;
    }
    return 0;
}

// The map is built once, on first call. Its null base ends the chain. Its one entry takes clicks
// from any control, so a derived map with its own click entry for any control shadows it, because
// the walk stops at the first map with a match.
const MessageMap* SkinWindow::BaseMessageMap() {
    static const MessageMapEntry entries[] = {
        MapEntry<SkinWindow, &SkinWindow::OnClick>(u"click", u""),
    };
    static const MessageMap map{nullptr, entries, sizeof(entries) / sizeof(entries[0])};
    return &map;
}

const MessageMap* SkinWindow::GetMessageMap() const {
    return BaseMessageMap();
}

void SkinWindow::Notify(Notification& notification) {
    LoopDispatch(notification);
}

intptr_t SkinWindow::MessageHandler(uint32_t message, uintptr_t wParam, intptr_t, bool&) {
    // Offered the key, never consuming it: it is dispatched afterwards.
    if (message == kWmKeyDown && (wParam == kVkReturn || wParam == kVkEscape))
        return ResponseDefaultKeyEvent(wParam);
    return 0;
}

Control* SkinWindow::CreateControl(std::u16string_view) {
    return nullptr;
}

// The live style is read and the caption bits are removed. OnCreate writes this back with the clip
// flags added, so a style with a caption loses it.
uint32_t SkinWindow::GetStyle() const {
    auto style = static_cast<uint32_t>(GetPlatform().GetWindowField(m_hWnd, kGwlStyle));
    return style & ~kWsCaption;
}

// Each generated handler clears handled and returns 0, so its message goes on to
// HandleCustomMessage, the manager and default processing. The generated HandleCustomMessage also
// leaves handled false.
#define KAVO_UNHANDLED(Name)                                                  \
    intptr_t SkinWindow::Name(uint32_t, uintptr_t, intptr_t, bool& handled) { \
        handled = false;                                                      \
        return 0;                                                             \
    }
KAVO_UNHANDLED(OnClose)
KAVO_UNHANDLED(OnDestroy)
KAVO_UNHANDLED(OnMouseWheel)
KAVO_UNHANDLED(OnMouseHover)
KAVO_UNHANDLED(OnChar)
KAVO_UNHANDLED(OnKeyDown)
KAVO_UNHANDLED(OnKillFocus)
KAVO_UNHANDLED(OnSetFocus)
KAVO_UNHANDLED(OnLButtonDown)
KAVO_UNHANDLED(OnLButtonUp)
KAVO_UNHANDLED(OnMouseMove)
KAVO_UNHANDLED(HandleCustomMessage)
#undef KAVO_UNHANDLED

}  // namespace kavo
