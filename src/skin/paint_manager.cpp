/*
 * Implements the per-window control manager: it owns the root control tree and keeps a name table
 * plus raw pointers to the focused, hovered and captured controls, which ForgetAll and ReapObjects
 * clear before those controls go. HandleEvent routes input. Mouse moves go to the captured control
 * or to the one under the pointer. A button press updates hover, focus and capture, and the
 * release drops capture and finds the hover control again. Keys go to the focused control, while
 * Tab and Alt shortcuts go to PreTranslateKey. Layout is deferred: OnSize and NeedUpdate only set
 * a flag, and UpdateLayout, which Paint calls first, lays out either the whole tree at the client
 * size or only the marked controls, sending "windowinit" once per attached root. The resource
 * provider, skin archive and resource path are file-scope state shared by every manager in the
 * process.
 */
#include "skin/paint_manager.h"

#include <algorithm>
#include <cstring>

#include "skin/container.h"
#include "skin/keys.h"
#include "skin/render.h"

namespace kavo {

namespace {

// Shared by all managers and not owned; set and read only through the static accessors at the end
// of this file.
IResourceProvider* g_resourceProvider = nullptr;
const SkinArchive* g_skinArchive = nullptr;

// A function-local static is built on first call, so the path needs no ordering of static
// initialisation across files.
WString& ResourcePath() {
    static WString path;
    return path;
}

// Calls `fn` on every control of the subtree, a control before its children.
template <typename Fn>
void ForEachControl(Control* control, Fn&& fn) {
    // A null subtree is skipped; every control is visited whether or not it is visible or enabled,
    // and recursion depth equals tree depth.
    if (!control) return;
    fn(control);
    if (ContainerControl* container = control->AsContainer()) {
        for (int i = 0; i < container->GetCount(); ++i) ForEachControl(container->GetItemAt(i), fn);
    }
}

// The first visible control needing layout, a control before its children.
Control* FindMarked(Control* control) {
    // An invisible control hides its whole subtree, so a marked control under a hidden parent is
    // never returned.
    if (!control || !control->IsVisible()) return nullptr;
    if (control->NeedsLayout()) return control;
    if (ContainerControl* container = control->AsContainer()) {
        for (int i = 0; i < container->GetCount(); ++i) {
            if (Control* found = FindMarked(container->GetItemAt(i))) return found;
        }
    }
    return nullptr;
}

// Fills the canvas clip with one pixel value: the first row by hand, the
// others as copies of it, which runs at memory speed.
void FillClip(Canvas& canvas, uint32_t pixel) {
    const Rect& r = canvas.clip;
    // Width in pixels; Paint calls this only after checking the clip is non-empty. For clip
    // {10,5,110,45}, n is 100, row 5 is filled and rows 6 to 44 are 39 copies of it.
    const size_t n = static_cast<size_t>(r.right - r.left);
    uint32_t* first = canvas.row(r.top) + r.left;
    // The pixel 0 is all-zero bytes, so memset gives the same result as fill_n.
    if (pixel == 0) {
        std::memset(first, 0, n * sizeof(uint32_t));
    } else {
        std::fill_n(first, n, pixel);
    }
    for (int y = r.top + 1; y < r.bottom; ++y) {
        std::memcpy(canvas.row(y) + r.left, first, n * sizeof(uint32_t));
    }
}

bool IsTabStop(Control* c) {
    return c->IsVisible() && c->IsEnabled() && c->AcceptsFocus();
}

}  // namespace

PaintManager::PaintManager() = default;

PaintManager::~PaintManager() {
    // Controls report their deletion here, so the tree goes while every
    // member is still alive.
    m_root.reset();
}

// ---------------------------------------------------------------------- tree

bool PaintManager::AttachRoot(std::unique_ptr<Control> root) {
    if (!root) return false;
    // Focus, hover and capture point into the old tree, so they are cleared (and host capture
    // released) before it is deleted.
    ForgetAll();
    m_root.reset();
    m_root = std::move(root);
    // The root gets this manager and no parent.
    m_root->SetManager(this, nullptr);
    // Names are entered in pre-order and emplace never overwrites, so with duplicate names the
    // control earlier in document order is found.
    ForEachControl(m_root.get(), [this](Control* c) { RegisterName(c); });
    m_root->NeedUpdate();
    m_updateNeeded = true;
    // Re-arms "windowinit" for the next complete layout of the new tree.
    m_windowInitSent = false;
    return true;
}

void PaintManager::ForgetRoot() {
    ForgetAll();
    m_root.reset();
}

void PaintManager::ForgetAll() {
    DropCapture();
    m_focus = nullptr;
    m_hover = nullptr;
    m_names.clear();
}

void PaintManager::DropCapture() {
    if (!m_captured) return;
    // Cleared before the host call, so a CaptureLost event raised during ReleaseCapture finds
    // nothing captured and sends no MouseLeave.
    m_captured = nullptr;
    if (m_host) m_host->ReleaseCapture();
}

void PaintManager::ReapObjects(Control* control) {
    if (!control) return;
    if (m_focus == control) m_focus = nullptr;
    if (m_hover == control) m_hover = nullptr;
    if (m_captured == control) DropCapture();
    // The table is keyed by name, so every entry is scanned and each one pointing at the control
    // is erased.
    for (auto it = m_names.begin(); it != m_names.end();) {
        if (it->second == control) {
            it = m_names.erase(it);
        } else {
            ++it;
        }
    }
}

void PaintManager::RegisterName(Control* control) {
    if (!control || control->GetName().IsEmpty()) return;
    m_names.emplace(control->GetName().str(), control);
}

Control* PaintManager::FindControl(std::u16string_view name) const {
    // The map has no heterogeneous lookup, so a temporary string is built for each search.
    auto it = m_names.find(std::u16string(name));
    return it == m_names.end() ? nullptr : it->second;
}

Control* PaintManager::FindControlAt(Point pt) const {
    return m_root ? m_root->FindControlAt(pt) : nullptr;
}

// ------------------------------------------------------------- notifications

void PaintManager::AddNotifier(INotifyReceiver* receiver) {
    // Null and already registered receivers are ignored, so each receiver gets a notification at
    // most once.
    if (receiver &&
        std::find(m_notifiers.begin(), m_notifiers.end(), receiver) == m_notifiers.end())
        m_notifiers.push_back(receiver);
}

void PaintManager::RemoveNotifier(INotifyReceiver* receiver) {
    m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), receiver),
                      m_notifiers.end());
}

void PaintManager::SendNotify(Control* sender, std::u16string_view type, uintptr_t wParam,
                              intptr_t lParam) {
    Notification n;
    n.type = WString(type);
    n.sender = sender;
    n.wParam = wParam;
    n.lParam = lParam;
    SendNotify(n);
}

void PaintManager::SendNotify(Notification& notification) {
    // A receiver may remove itself (or another) while being notified.
    std::vector<INotifyReceiver*> receivers = m_notifiers;
    for (INotifyReceiver* r : receivers) {
        // Receivers removed by an earlier Notify in this loop are skipped; receivers added during
        // the loop wait for the next notification.
        if (std::find(m_notifiers.begin(), m_notifiers.end(), r) == m_notifiers.end()) continue;
        r->Notify(notification);
    }
}

// ------------------------------------------------------------------ settings

void PaintManager::SetInitSize(int cx, int cy) {
    m_settings.initSize = {cx, cy};
    // Without a host the size is only recorded.
    if (m_host) m_host->ResizeWindow(cx, cy);
}

void PaintManager::SetAlpha(int alpha) {
    // For example 300 becomes 255 and -5 becomes 0.
    m_settings.alpha = std::clamp(alpha, 0, 255);
}

int PaintManager::AddFont(const FontSpec& font) {
    // With no text renderer every font is accepted. Fonts are never removed here, so a returned
    // index stays valid.
    if (m_textRenderer && !m_textRenderer->IsAvailable(font)) return -1;
    m_fonts.push_back(font);
    return static_cast<int>(m_fonts.size()) - 1;
}

const FontSpec& PaintManager::GetFont(int index) const {
    // With three fonts, index 3 or -1 gives the default font.
    if (index < 0 || index >= GetFontCount()) return m_defaultFont;
    return m_fonts[static_cast<size_t>(index)];
}

int PaintManager::GetLineHeight(int fontIndex) const {
    // Zero when no text renderer is set.
    return m_textRenderer ? m_textRenderer->GetLineHeight(GetFont(fontIndex)) : 0;
}

ImageSource PaintManager::GetImageSource() const {
    ImageSource source;
    source.archive = GetSkinArchive();
    source.resources = GetResourceProvider();
    source.currentDirectory = true;
    return source;
}

const ImageData* PaintManager::GetImage(const WString& name, const WString& resType,
                                        uint32_t mask) {
    if (name.IsEmpty()) return nullptr;
    return m_images.GetImage(name, resType, mask, GetImageSource(), IsLayered());
}

bool PaintManager::AddImage(const WString& name, ImageData image, bool alpha) {
    if (name.IsEmpty() || image.width <= 0 || image.height <= 0) return false;
    image.alpha = alpha;
    image.mask = 0;
    return m_images.Add(name, std::move(image));
}

void PaintManager::DecodeAhead(std::u16string_view description, bool layered, Scale scale) {
    // Uses the caller's layered flag and scale instead of this window's settings, so decoding can
    // begin before the Window element is applied.
    for (const ImageDescriptionItem& entry : ParseImageDescription(description))
        m_images.DecodeAhead(entry.name, entry.resType, entry.mask, GetImageSource(), layered,
                             scale);
}

bool PaintManager::DrawImage(Canvas& canvas, const Rect& item, const Rect& paint,
                             std::u16string_view description) {
    if (description.empty()) return false;
    return RenderEngine::DrawImageString(canvas, m_images, GetImageSource(), IsLayered(), item,
                                         paint, description);
}

void PaintManager::AddDefaultAttributeList(std::u16string_view element, std::u16string_view list) {
    // The first list for an element wins; lookup by string_view works because the map uses
    // std::less<>.
    if (m_defaultLists.find(element) != m_defaultLists.end()) return;
    m_defaultLists.emplace(std::u16string(element), WString(list));
}

const WString* PaintManager::GetDefaultAttributeList(std::u16string_view element) const {
    auto it = m_defaultLists.find(element);
    return it == m_defaultLists.end() ? nullptr : &it->second;
}

// --------------------------------------------------------------------- input

void PaintManager::SendControlEvent(Control* control, ControlEventType type, const UiEvent& event) {
    // A null control is ignored, so callers may pass a hover or focus pointer without checking it.
    if (!control) return;
    ControlEvent e;
    e.type = type;
    e.pt = event.pt;
    e.key = event.key;
    e.modifiers = event.modifiers;
    control->DoEvent(e);
}

void PaintManager::SetHover(Control* control, Point pt, unsigned modifiers) {
    if (control == m_hover) return;
    UiEvent at{UiEventType::MouseMove, pt, 0, modifiers};
    Control* old = m_hover;
    // Hover changes before MouseLeave is sent, so the leaving control's handler already sees the
    // new hover.
    m_hover = control;
    SendControlEvent(old, ControlEventType::MouseLeave, at);
    // MouseEnter is skipped when the leave handler changed the hover again, for example through
    // ReapObjects.
    if (m_hover == control) SendControlEvent(control, ControlEventType::MouseEnter, at);
}

void PaintManager::RouteMouseMove(Point pt, unsigned modifiers) {
    UiEvent at{UiEventType::MouseMove, pt, 0, modifiers};
    // While a control holds capture, moves go only to it; hover and cursor stay as they were.
    if (m_captured) {
        SendControlEvent(m_captured, ControlEventType::MouseMove, at);
        return;
    }
    SetHover(FindControlAt(pt), pt, modifiers);
    SendControlEvent(m_hover, ControlEventType::MouseMove, at);
    if (m_host) m_host->SetCursor(m_hover ? m_hover->GetCursor() : CursorKind::Arrow);
}

bool PaintManager::RouteButtonDown(const UiEvent& event) {
    Control* control = FindControlAt(event.pt);
    if (!control) return false;
    SetHover(control, event.pt, event.modifiers);
    if (m_hover != control) return true;  // deleted while notified
    // SetFocus also rejects hidden controls and controls of another manager.
    if (control->IsEnabled() && control->AcceptsFocus()) SetFocus(control);
    // Focus handlers may rebuild or move the tree, so the control must still be under the point
    // before it is captured.
    if (FindControlAt(event.pt) != control) return true;
    // Captured before the press is sent, so later moves and the release reach it even outside its
    // rectangle.
    m_captured = control;
    if (m_host) m_host->SetCapture();
    SendControlEvent(control,
                     event.type == UiEventType::LButtonDblClk ? ControlEventType::DblClick
                                                              : ControlEventType::ButtonDown,
                     event);
    return true;
}

bool PaintManager::RouteButtonUp(const UiEvent& event) {
    // A release with no captured control is not taken.
    if (!m_captured) return false;
    Control* control = m_captured;
    // Capture is dropped before ButtonUp, so the control's handler runs with nothing captured.
    DropCapture();
    SendControlEvent(control, ControlEventType::ButtonUp, event);
    // The pointer may have ended over another control.
    if (m_root) SetHover(FindControlAt(event.pt), event.pt, event.modifiers);
    return true;
}

bool PaintManager::RouteKey(const UiEvent& event) {
    // Tab key-downs bypass the focus check; PreTranslateKey returns false for Ctrl+Tab and
    // Alt+Tab.
    if (event.type == UiEventType::KeyDown && event.key == kVkTab) return PreTranslateKey(event);
    if (!m_focus) return false;
    // Only KeyDown, KeyUp and Char reach here, so anything else is Char.
    ControlEventType type = event.type == UiEventType::KeyDown ? ControlEventType::KeyDown
                            : event.type == UiEventType::KeyUp ? ControlEventType::KeyUp
                                                               : ControlEventType::Char;
    SendControlEvent(m_focus, type, event);
    return true;
}

bool PaintManager::HandleEvent(const UiEvent& event) {
    switch (event.type) {
        case UiEventType::MouseMove:
            RouteMouseMove(event.pt, event.modifiers);
            return m_hover != nullptr || m_captured != nullptr;
        case UiEventType::MouseLeave:
            // Leaving the window while captured keeps the hover and is not taken.
            if (m_captured) return false;
            SetHover(nullptr, event.pt, event.modifiers);
            return true;
        case UiEventType::LButtonDown:
        case UiEventType::LButtonDblClk:
            return RouteButtonDown(event);
        case UiEventType::LButtonUp:
            return RouteButtonUp(event);
        case UiEventType::KeyDown:
        case UiEventType::KeyUp:
        case UiEventType::Char:
            return RouteKey(event);
        case UiEventType::CaptureLost:
            // Capture was taken away, so the host is not asked to release it; the control gets
            // MouseLeave and stops being the hover control.
            if (Control* control = m_captured) {
                m_captured = nullptr;
                SendControlEvent(control, ControlEventType::MouseLeave, event);
                if (m_hover == control) m_hover = nullptr;
                return true;
            }
            return false;
        case UiEventType::SetFocus:
        case UiEventType::KillFocus:
            return false;
    }
    return false;
}

bool PaintManager::PreTranslateKey(const UiEvent& event) {
    if (event.type != UiEventType::KeyDown) return false;
    // Shift reverses the direction; Ctrl or Alt with Tab falls through and is not consumed.
    if (event.key == kVkTab && !(event.modifiers & (kModControl | kModAlt))) {
        SetNextTabControl(!(event.modifiers & kModShift));
        return true;
    }
    // Alt with a character code from 33 to 127. Both sides are uppercased, so shortcut 'o' matches
    // key 0x4F.
    if ((event.modifiers & kModAlt) && event.key > 32 && event.key < 0x80) {
        char16_t wanted = UpperAscii(static_cast<char16_t>(event.key));
        Control* target = nullptr;
        // The walk covers the whole tree, but the first match in pre-order is kept.
        ForEachControl(m_root.get(), [&](Control* c) {
            if (!target && c->GetShortcut() != 0 && UpperAscii(c->GetShortcut()) == wanted &&
                c->IsVisible() && c->IsEnabled())
                target = c;
        });
        if (!target) return false;
        // A control that refuses focus is still activated.
        if (target->AcceptsFocus()) SetFocus(target);
        target->Activate();
        return true;
    }
    return false;
}

void PaintManager::SetFocus(Control* control) {
    if (control == m_focus) return;
    // A hidden, disabled or foreign control becomes null, so the call only removes the focus.
    if (control &&
        (control->GetManager() != this || !control->IsVisible() || !control->IsEnabled()))
        control = nullptr;
    Control* old = m_focus;
    // Cleared before KillFocus, so the old control's handler sees no focus.
    m_focus = nullptr;
    UiEvent none;
    if (old) {
        SendControlEvent(old, ControlEventType::KillFocus, none);
        SendNotify(old, u"killfocus");
    }
    if (control) {
        m_focus = control;
        SendControlEvent(control, ControlEventType::SetFocus, none);
        // "setfocus" is sent only if the SetFocus handler left the focus on this control.
        if (m_focus == control) SendNotify(control, u"setfocus");
    }
}

bool PaintManager::SetNextTabControl(bool forward) {
    std::vector<Control*> stops;
    ForEachControl(m_root.get(), [&](Control* c) {
        if (IsTabStop(c)) stops.push_back(c);
    });
    if (stops.empty()) return false;
    auto it = std::find(stops.begin(), stops.end(), m_focus);
    size_t next;
    // When the focus is not a tab stop, Tab starts at the first stop and Shift+Tab at the last.
    if (it == stops.end()) {
        next = forward ? 0 : stops.size() - 1;
    } else {
        size_t i = static_cast<size_t>(it - stops.begin());
        // Adding size first avoids unsigned underflow. With four stops, backward from 0 gives
        // (0+4-1)%4 = 3, and forward from 3 gives 0.
        next = forward ? (i + 1) % stops.size() : (i + stops.size() - 1) % stops.size();
    }
    SetFocus(stops[next]);
    return true;
}

// ------------------------------------------------------- layout and painting

void PaintManager::OnSize(Size clientSize) {
    // The stored size is used only when no host is set.
    m_clientSize = clientSize;
    if (m_root) m_root->NeedUpdate();
    m_updateNeeded = true;
}

Size PaintManager::GetClientSize() const {
    return m_host ? m_host->GetClientSize() : m_clientSize;
}

void PaintManager::UpdateLayout() {
    if (!m_root) return;
    Size client = GetClientSize();
    // An empty client area skips layout and leaves the update flag set for a later call.
    if (client.cx <= 0 || client.cy <= 0) return;
    // Any size change since the last complete layout forces a complete one.
    if (!(client == m_laidOutSize)) {
        m_root->NeedUpdate();
        m_updateNeeded = true;
    }
    if (!m_updateNeeded) return;
    m_updateNeeded = false;
    // A marked root lays out the whole tree; otherwise only the marked subtrees are placed.
    if (m_root->NeedsLayout()) {
        m_root->SetPos({0, 0, client.cx, client.cy});
        m_laidOutSize = client;
    } else {
        LayoutMarkedControls();
    }
    // Sent once per attached root, and only after the whole tree has been laid out.
    if (!m_windowInitSent && !m_root->NeedsLayout()) {
        m_windowInitSent = true;
        SendNotify(m_root.get(), u"windowinit");
    }
}

void PaintManager::LayoutMarkedControls() {
    // Each round clears at least one mark; the bound only guards against a
    // control that marks itself again while being placed.
    size_t rounds = 0;
    // The bound is the control count.
    ForEachControl(m_root.get(), [&rounds](Control*) { ++rounds; });
    while (rounds-- > 0) {
        Control* marked = FindMarked(m_root.get());
        if (!marked) break;
        // Placing a control again at its current rectangle redoes its layout in place.
        marked->SetPos(marked->GetPos());
    }
}

void PaintManager::Invalidate(const Rect& rect) {
    if (m_host) m_host->Invalidate(rect);
}

void PaintManager::Paint(Canvas& canvas, const Rect& paint) {
    UpdateLayout();
    Size client = GetClientSize();
    Rect clientRect{0, 0, client.cx, client.cy};
    // A layered window ignores the paint rectangle and redraws the whole client area, still
    // limited to the canvas bounds in logical coordinates.
    Rect area = (IsLayered() ? clientRect : paint.intersect(clientRect))
                    .intersect(canvas.scale.ToLogicalCover(canvas.bounds()));
    ClipScope clip(canvas, area);
    // Nothing to draw, so no fill and no paint.
    if (canvas.clip.empty()) return;
    // A layered window starts from fully transparent pixels, so its shape is
    // what its images cover; an opaque window starts from black.
    FillClip(canvas, IsLayered() ? 0x00000000u : 0xFF000000u);
    // The root paints only the clipped area, converted back to logical coordinates.
    if (m_root && m_root->IsVisible())
        m_root->DoPaint(canvas, canvas.scale.ToLogicalCover(canvas.clip));
}

// -------------------------------------------------------------- process-wide

void PaintManager::SetResourceProvider(IResourceProvider* provider) {
    // One provider for all managers; the manager does not own it.
    g_resourceProvider = provider;
}
IResourceProvider* PaintManager::GetResourceProvider() {
    return g_resourceProvider;
}
void PaintManager::SetSkinArchive(const SkinArchive* archive) {
    g_skinArchive = archive;
}
const SkinArchive* PaintManager::GetSkinArchive() {
    return g_skinArchive;
}
void PaintManager::SetResourcePath(const WString& path) {
    ResourcePath() = path;
}
const WString& PaintManager::GetResourcePath() {
    return ResourcePath();
}

}  // namespace kavo
