// The fake's message queue and loop, painting, timers and injected input.

#include <algorithm>

#include "platform/fake/fake_platform.h"

namespace kavo::fake {

namespace {
// Caps the messages one loop or pump call processes, so a message that keeps reposting itself ends
// the run instead of hanging the test.
constexpr int kLoopMessageLimit = 1000000;
constexpr intptr_t kKeyUpFlags = static_cast<intptr_t>(0xC0000001u);

// The character TranslateMessage makes of a key, or 0.
char16_t CharOfVirtualKey(int vk, bool shift) {
    switch (static_cast<unsigned>(vk)) {
        case kVkReturn:
            return u'\r';
        case kVkEscape:
            return 0x1B;
        case kVkTab:
            return u'\t';
        case kVkBack:
            return 0x08;
        case kVkSpace:
            return u' ';
        default:
            break;
    }
    // Digit and letter virtual keys equal their uppercase ASCII codes: 'A' without Shift gives
    // 'a', with Shift 'A'; digits ignore Shift, so Shift+1 gives '1'. Anything else gives 0,
    // meaning no character.
    if (vk >= '0' && vk <= '9') return static_cast<char16_t>(vk);
    if (vk >= 'A' && vk <= 'Z') return static_cast<char16_t>(shift ? vk : vk - 'A' + 'a');
    return 0;
}
}  // namespace

void FakePlatform::Log(std::string name, WindowHandle window, std::vector<intptr_t> args,
                       WString text) {
    // Every call is appended in order; the log grows until ClearLog.
    m_calls.push_back({std::move(name), window, std::move(args), std::move(text)});
}

std::vector<FakeCall> FakePlatform::CallsNamed(const std::string& name) const {
    std::vector<FakeCall> out;
    // Copies of the matching entries, in log order.
    for (const auto& c : m_calls)
        if (c.name == name) out.push_back(c);
    return out;
}

int FakePlatform::CountCalls(const std::string& name) const {
    return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(),
                                          [&](const FakeCall& c) { return c.name == name; }));
}

std::vector<uint32_t> FakePlatform::MessagesTo(WindowHandle window) const {
    std::vector<uint32_t> out;
    // Only messages recorded in m_delivered count, which ClearLog empties.
    for (const auto& m : m_delivered)
        if (m.window == window) out.push_back(m.message);
    return out;
}

// ---- Painting ---------------------------------------------------------------

Rect FakePlatform::BeginPaint(WindowHandle window) {
    // The window model computes the paint area; the fake only flags the window so tests can see
    // painting happens between BeginPaint and EndPaint.
    Rect r = WindowModel::BeginPaint(window);
    if (FakeWindow* w = FindAlive(window)) w->inPaint = true;
    return r;
}

void FakePlatform::EndPaint(WindowHandle window) {
    if (FakeWindow* w = FindAlive(window)) w->inPaint = false;
}

void FakePlatform::PresentOpaque(WindowHandle window, const Canvas& canvas, const Rect& area) {
    Log("PresentOpaque", window, {area.left, area.top, area.right, area.bottom});
    FakeWindow* w = FindAlive(window);
    if (!w) return;
    // The bitmap is reset only when the canvas size changes, so pixels outside `area` keep what
    // earlier presents left, as a partial repaint would.
    if (w->presented.width() != canvas.width || w->presented.height() != canvas.height)
        w->presented.Reset(canvas.width, canvas.height);
    // The area is clipped to the canvas so every row copy stays in bounds; presented has the
    // canvas width, so row y starts at y * canvas.width.
    Rect r = area.intersect(canvas.bounds());
    for (int y = r.top; y < r.bottom; ++y)
        std::copy(canvas.row(y) + r.left, canvas.row(y) + r.right,
                  w->presented.pixels().data() + static_cast<size_t>(y) * canvas.width + r.left);
    w->presentedLayered = false;
    ++w->presentCount;
}

void FakePlatform::PresentLayered(WindowHandle window, const Canvas& canvas) {
    Log("PresentLayered", window, {canvas.width, canvas.height});
    FakeWindow* w = FindAlive(window);
    if (!w) return;
    // A layered present marks the window layered, which SetLayeredAttributes requires, and
    // replaces the whole image.
    w->exStyle |= kWsExLayered;
    w->presented.Reset(canvas.width, canvas.height);
    for (int y = 0; y < canvas.height; ++y)
        std::copy(canvas.row(y), canvas.row(y) + canvas.width,
                  w->presented.pixels().data() + static_cast<size_t>(y) * canvas.width);
    w->presentedLayered = true;
    ++w->presentCount;
}

bool FakePlatform::SetLayeredAttributes(WindowHandle window, uint32_t colorKey, uint8_t alpha,
                                        unsigned flags) {
    Log("SetLayeredWindowAttributes", window,
        {static_cast<intptr_t>(colorKey), alpha, static_cast<intptr_t>(flags)});
    FakeWindow* w = FindAlive(window);
    // Refused unless the window is layered, by style or after a PresentLayered.
    if (!w || !(w->exStyle & kWsExLayered)) return false;
    w->hasLayeredAttributes = true;
    w->colorKey = colorKey;
    w->alpha = alpha;
    w->layeredFlags = flags;
    return true;
}

void FakePlatform::SetRoundRegion(WindowHandle window, const Rect& rect, int ellipseWidth,
                                  int ellipseHeight, bool redraw) {
    Log("SetRoundRegion", window,
        {rect.left, rect.top, rect.right, rect.bottom, ellipseWidth, ellipseHeight,
         redraw ? 1 : 0});
    FakeWindow* w = FindAlive(window);
    if (!w) return;
    w->hasRegion = true;
    w->regionRect = rect;
    w->regionEllipse = {ellipseWidth, ellipseHeight};
    // A null rectangle invalidates the whole window.
    if (redraw) InvalidateRectangle(window, nullptr);
}

// ---- Timers and messages ------------------------------------------------------

bool FakePlatform::StartTimer(WindowHandle window, uintptr_t id, unsigned milliseconds) {
    Log("SetTimer", window, {static_cast<intptr_t>(id), static_cast<intptr_t>(milliseconds)});
    FakeWindow* w = FindAlive(window);
    if (!w) return false;
    // The interval is only stored, and restarting an id replaces it; timers fire only when a test
    // calls FireTimer.
    w->timers[id] = milliseconds;
    return true;
}

bool FakePlatform::StopTimer(WindowHandle window, uintptr_t id) {
    Log("KillTimer", window, {static_cast<intptr_t>(id)});
    FakeWindow* w = FindAlive(window);
    // False when the window is dead or the id was not running.
    return w && w->timers.erase(id) > 0;
}

bool FakePlatform::FireTimer(WindowHandle window, uintptr_t id) {
    FakeWindow* w = FindAlive(window);
    // Only a running timer on a live window can fire; the WM_TIMER goes straight onto the queue,
    // without a log entry.
    if (!w || !w->timers.count(id)) return false;
    m_queue.push_back({window, kWmTimer, id, 0});
    return true;
}

bool FakePlatform::PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam) {
    // Logged before posting, so the log shows posts even when the window model refuses them.
    Log("PostMessage", window,
        {static_cast<intptr_t>(message), static_cast<intptr_t>(wParam), lParam});
    return WindowModel::PostWindowMessage(window, message, wParam, lParam);
}

void FakePlatform::PostQuit(int code) {
    Log("PostQuitMessage", nullptr, {code});
    WindowModel::PostQuit(code);
}

char16_t FakePlatform::CharOfKey(const Message& keyDown) {
    return CharOfVirtualKey(static_cast<int>(keyDown.wParam), IsKeyDown(kVkShift));
}

int FakePlatform::RunMessageLoop(IMessagePreTranslator* preTranslator) {
    Log("RunMessageLoop");
    m_loopStarved = false;
    // Only real messages count towards the limit; idle steps do not.
    for (int processed = 0; processed < kLoopMessageLimit;) {
        // A recorded exit code ends the loop at once with that code, checked before every message.
        if (m_exitCode) return *m_exitCode;
        Message message;
        // With the queue empty, one idle step runs and the queue is checked again, since the step
        // may post messages.
        if (!NextMessage(message)) {
            if (m_idleSteps.empty()) break;
            auto step = std::move(m_idleSteps.front());
            m_idleSteps.pop_front();
            step();
            continue;
        }
        // WM_QUIT ends the loop with its wParam; it is neither processed nor counted.
        if (message.message == kWmQuit) return static_cast<int>(message.wParam);
        ProcessMessage(message, preTranslator);
        ++processed;
    }
    // Reached when the queue and idle steps are both exhausted, or after kLoopMessageLimit
    // messages.
    m_loopStarved = true;
    return -1;
}

int FakePlatform::Pump(IMessagePreTranslator* preTranslator) {
    int processed = 0;
    // Unlike RunMessageLoop, Pump runs no idle steps and never flags starvation; a quit message
    // stops it and its code is kept in m_quitCode.
    while (processed < kLoopMessageLimit && !m_exitCode) {
        Message message;
        if (!NextMessage(message)) break;
        if (message.message == kWmQuit) {
            m_quitCode = static_cast<int>(message.wParam);
            break;
        }
        ProcessMessage(message, preTranslator);
        ++processed;
    }
    return processed;
}

void FakePlatform::WhenIdle(std::function<void()> step) {
    m_idleSteps.push_back(std::move(step));
}

// ---- Input ---------------------------------------------------------------------

void FakePlatform::MouseButton(WindowHandle window, Point client, uint32_t clientMessage,
                               uint32_t ncMessage) {
    FakeWindow* w = FindAlive(window);
    if (!w) return;
    Point screen = client;
    ClientToScreen(window, screen);
    // The cursor moves to the event's screen point, which BeginSystemDrag records as the drag
    // start.
    m_cursorPos = screen;
    // The left button's state is tracked so moves carry kMkLButton while it is held; the right
    // button is not tracked.
    if (clientMessage == kWmLButtonDown || clientMessage == kWmLButtonDblClk)
        m_keys[kVkLButton] = true;
    if (clientMessage == kWmLButtonUp) m_keys[kVkLButton] = false;
    uintptr_t keys = (IsKeyDown(kVkLButton) ? kMkLButton : 0) |
                     (IsKeyDown(kVkShift) ? kMkShift : 0) |
                     (IsKeyDown(kVkControl) ? kMkControl : 0);

    // During a system drag, input bypasses routing: moves drive ContinueDrag, a left release ends
    // the drag, and anything else is swallowed.
    if (m_drag.window) {
        if (clientMessage == kWmMouseMove) ContinueDrag(screen);
        if (clientMessage == kWmLButtonUp) EndDrag();
        return;
    }
    RouteMouse(window, clientMessage, ncMessage, client, screen, keys);
}

void FakePlatform::MouseMove(WindowHandle window, Point client) {
    MouseButton(window, client, kWmMouseMove, kWmNcMouseMove);
}

void FakePlatform::MouseDown(WindowHandle window, Point client) {
    MouseButton(window, client, kWmLButtonDown, kWmNcLButtonDown);
}

void FakePlatform::MouseUp(WindowHandle window, Point client) {
    MouseButton(window, client, kWmLButtonUp, kWmNcLButtonUp);
}

void FakePlatform::Click(WindowHandle window, Point client) {
    MouseDown(window, client);
    MouseUp(window, client);
}

void FakePlatform::DoubleClick(WindowHandle window, Point client) {
    Click(window, client);
    FakeWindow* w = FindAlive(window);
    if (!w) return;
    // The second press is a double-click only when the window's class has kCsDblClks; otherwise it
    // arrives as a plain button-down. The sequence is down, up, double-click or down, up.
    bool dbl = (w->classStyle & kCsDblClks) != 0;
    MouseButton(window, client, dbl ? kWmLButtonDblClk : kWmLButtonDown, kWmNcLButtonDblClk);
    MouseUp(window, client);
}

void FakePlatform::RightClick(WindowHandle window, Point client) {
    MouseButton(window, client, kWmRButtonDown, 0);
    MouseButton(window, client, kWmRButtonUp, 0);
}

WindowHandle FakePlatform::WindowAtScreen(Point screen) const {
    // m_zOrder runs from the top down, so the first top-level window containing the point decides,
    // even if none of its children contain it.
    for (WindowHandle h : m_zOrder) {
        const FakeWindow* w = Find(h);
        if (!w || !w->alive || !w->visible || w->minimized() || !ScreenRect(h).contains(screen))
            continue;
        // Descend into the children, the last created lying on top.
        WindowHandle found = h;
        for (bool deeper = true; deeper;) {
            deeper = false;
            // Each pass walks the records from the back and takes the first visible child of the
            // current window containing the point, then searches that child's children, until none
            // matches.
            for (auto it = Records().rbegin(); it != Records().rend(); ++it) {
                const WindowRecord& c = *it->second;
                if (c.alive && c.isChild() && c.parent == found && c.visible &&
                    ScreenRect(c.handle).contains(screen)) {
                    found = c.handle;
                    deeper = true;
                    break;
                }
            }
        }
        return found;
    }
    return nullptr;
}

void FakePlatform::ClickAtScreen(Point screen) {
    WindowHandle h = WindowAtScreen(screen);
    if (!h) return;
    Point c = screen;
    // Converted to the found window's client coordinates, then delivered as a full click.
    ScreenToClient(h, c);
    Click(h, c);
}

void FakePlatform::SetKeyState(int virtualKey, bool down) {
    m_keys[virtualKey] = down;
}

bool FakePlatform::IsKeyDown(int virtualKey) {
    auto it = m_keys.find(virtualKey);
    return it != m_keys.end() && it->second;
}

void FakePlatform::KeyDown(int virtualKey, bool alt) {
    // The focus window, else the active window; the key state is updated even with neither, so
    // IsKeyDown still reflects the press.
    WindowHandle target = GetFocusWindow();
    if (!target) target = GetActiveNativeWindow();
    Log("KeyDown", target, {virtualKey, alt ? 1 : 0});
    m_keys[virtualKey] = true;
    if (!target) return;
    // F10 counts as a system key even without Alt.
    bool sys = alt || virtualKey == kVkF10;
    // lParam is a repeat count of 1, plus the Alt flag for system keys pressed with Alt.
    m_queue.push_back({target, sys ? kWmSysKeyDown : kWmKeyDown, static_cast<uintptr_t>(virtualKey),
                       1 | (alt ? kKeyAltDownFlag : 0)});
}

void FakePlatform::KeyUp(int virtualKey, bool alt) {
    WindowHandle target = GetFocusWindow();
    if (!target) target = GetActiveNativeWindow();
    // Unlike KeyDown, a release is not logged.
    m_keys[virtualKey] = false;
    if (!target) return;
    bool sys = alt || virtualKey == kVkF10;
    m_queue.push_back({target, sys ? kWmSysKeyUp : kWmKeyUp, static_cast<uintptr_t>(virtualKey),
                       kKeyUpFlags | (alt ? kKeyAltDownFlag : 0)});
}

void FakePlatform::PressKey(int virtualKey, bool alt) {
    KeyDown(virtualKey, alt);
    KeyUp(virtualKey, alt);
}

}  // namespace kavo::fake
